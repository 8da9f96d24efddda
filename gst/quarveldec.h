/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * quarveldec - the GStreamer audio decoder element over quarvel/decoder.h:
 * audio/mpeg (MPEG-1 and MPEG-2 lower sampling frequencies, Layer II),
 * parsed one frame per buffer or in chunks of any size, to interleaved PCM.
 */
#ifndef QUARVEL_GST_QUARVELDEC_H
#define QUARVEL_GST_QUARVELDEC_H

#include <gst/audio/gstaudiodecoder.h>

G_BEGIN_DECLS

#define QUARVEL_TYPE_DEC (quarvel_dec_get_type())
G_DECLARE_FINAL_TYPE(QuarvelDec, quarvel_dec, QUARVEL, DEC, GstAudioDecoder)

G_END_DECLS

#endif /* QUARVEL_GST_QUARVELDEC_H */
