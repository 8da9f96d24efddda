/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * quarvel/playback.h - what a host of the library-wide playback exports
 * (LOADSYNCSOUND, PLAYSYNCSOUND, DOSOUNDSTUFF... of quarvel.h) can learn
 * beyond PlaybackInfo: the loaded sound's PCM format and how far decoding
 * has got ahead of the ear; and the precision playback decodes at.
 *
 * Named, as every export outside quarvel.h, in lower case with the prefix
 * quarvel_ (quarvel/export.h). Like the upper-case exports, call these from
 * one thread at a time (they take the same admission: from a second thread
 * while another is inside the library they do nothing and return 0).
 */
#ifndef QUARVEL_PLAYBACK_H
#define QUARVEL_PLAYBACK_H

#include <stdint.h>

#include "quarvel/quarvel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* First published size: 36 bytes (up to frames_decoded); the rules of
 * struct_size are those of quarvel/decoder.h. */
typedef struct quarvel_playback_state {
    uint32_t struct_size;    /* set by the caller: sizeof(quarvel_playback_state) */
    int32_t loaded;          /* 1 while a sound is loaded: from a load that returned 0 until STOPPLAY or a
                                failure of PLAYSYNCSOUND, DOSOUNDSTUFF or MODIFYDECODE */
    PCMWAVEFORMAT format;    /* the format the device plays; after MODIFYDECODE the new one */
    uint32_t sample_rate;    /* the stream's, Hz, before the rate reduction */
    uint32_t start_offset;   /* byte offset in the source of the first frame played */
    uint32_t frames_decoded; /* frame slots decoded into the wave buffers since the load, across
                                re-configurations; each is 1152 samples of the stream, and past the
                                stream's end each is one frame of silence */
} quarvel_playback_state;

/* Fills *state (all but struct_size zero when nothing is loaded). The
 * stream time where decoding has got to is frames_decoded x 1152 /
 * sample_rate seconds after the start; the PCM queued on the device (up to
 * five wave buffers) lies before it, and MODIFYDECODE resumes there.
 * Returns 1 when a sound is loaded, else 0 (also for a NULL state or a
 * struct_size below the first published size, which leaves *state as it
 * was). */
QUARVEL_API int16_t quarvel_playback_get_state(quarvel_playback_state* state);

/* The precision the playback road decodes at, beyond the settings' four:
 * QUARVEL_PRECISION_REFERENCE (4, quarvel/decoder.h: exact dequantisation,
 * single-precision synthesis, the PCM quarvel_decoder_read gives at that
 * precision) makes every later LOADSYNCSOUND and MODIFYDECODE decode at it
 * in place of the settings' nt; -1 goes back to nt (as at library load).
 * The settings themselves are left alone: SETDECODE, the settings file and
 * MODIFYDECODE take and check nt 0-3 as ever, and MODIFYDECODE still
 * compares its arguments with its last call's. A sound already loaded keeps
 * the precision it was decoded at until MODIFYDECODE or the next load.
 * Returns 1 when taken, 0 for any other value. */
QUARVEL_API int16_t quarvel_playback_set_precision(int32_t precision);

#ifdef __cplusplus
}
#endif

#endif /* QUARVEL_PLAYBACK_H */
