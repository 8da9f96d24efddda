/* SPDX-License-Identifier: BSD-2-Clause */
#include "quarveldec.h"

#include <gst/audio/audio.h>
#include <quarvel/decoder.h>
#include <string.h>

GST_DEBUG_CATEGORY_STATIC(quarvel_dec_debug);
#define GST_CAT_DEFAULT quarvel_dec_debug

/* Output buffers hold this many frames of PCM: one parsed frame in and the
 * silence of a small gap fit in one; more goes out in further buffers. */
#define OUT_FRAMES 2

/* A gap in parsed input longer than this many frames (six seconds and
 * more) is taken for a new timeline, not for lost frames. */
#define MAX_GAP_SLOTS 256

enum { PROP_0, PROP_RATE, PROP_PRECISION, PROP_OUTPUT, PROP_CRC, PROP_DEEMPHASIS };

struct _QuarvelDec {
    GstAudioDecoder parent;

    /* The properties (under the object lock). rate is read when a decoder is
     * made; a change of the others bumps serial, and the streaming thread
     * moves to a decoder with the new options at the next frame. */
    gint rate;
    gint precision;
    gint output;
    gint crc;
    gint deemphasis;
    guint serial;

    /* The streaming thread's. */
    quarvel_decoder* decoder; /* made at the first input after start */
    guint decoder_serial;     /* the settings it was made with */
    gboolean fed;             /* input went in since the last restart */
    gboolean finished;        /* drained: restart before the next input */
    gboolean parsed;          /* whole frames with timestamps come in (a parser's caps) */
    GstFlowReturn flow;       /* of the last buffer pushed while decoding */
    guint64 pcm_bytes;        /* read from the decoder */

    /* The output format set on the source pad, and the buffer being filled. */
    gboolean negotiated;
    GstAudioInfo info;
    GstBuffer* out;
    GstMapInfo out_map;
    gsize out_used;

    /* The input fed to the decoder since the start of the last frame slot it
     * handed out (offsets count from the first byte fed since it was made or
     * restarted), so that a decoder made with other options can take over
     * from the next slot with that frame as its synthesis history. */
    GQueue replay;       /* GstBuffer references, oldest first */
    guint64 replay_from; /* offset of the first byte of the first one */
    gboolean have_slot;  /* a slot was handed out since the last restart */
    guint64 slot_offset; /* the last slot's input offset */
    gint slot_status;    /* and its QUARVEL_FRAME_* */

    /* Counts: those of the decoders this one took over from (up to the slot
     * where it took over) and of the gaps the element filled; the records
     * of the current decoder (what it counted up to its last slot); the
     * frames it decoded only as history; the counts last posted. */
    quarvel_counters retired;
    quarvel_counters tally;
    guint64 primed;
    quarvel_counters posted;
    gint decoder_crc; /* the crc option the current decoder was made with */

    /* Parsed input: where the next frame is expected, to find the frames a
     * parser dropped; the frames and bytes of the run so far. */
    GstClockTime next_pts;
    guint64 next_offset;
    guint64 run_frames;
    guint64 run_bytes;
    guint64 gap_slots;   /* lost before the buffer next decoded */
    guint64 gap_skipped; /* bytes the parser dropped there */
    GstClockTime shift;  /* the time of the frames filled where the timestamps ran on */
};

G_DEFINE_TYPE(QuarvelDec, quarvel_dec, GST_TYPE_AUDIO_DECODER)

/* The property types, named as the settings name their choices. */
#define DEFINE_ENUM_TYPE(function, type_name, ...)                               \
    static GType function(void) {                                                \
        static gsize type = 0;                                                   \
        static const GEnumValue values[] = {__VA_ARGS__, {0, NULL, NULL}};       \
        if (g_once_init_enter(&type)) {                                          \
            g_once_init_leave(&type, g_enum_register_static(type_name, values)); \
        }                                                                        \
        return (GType)type;                                                      \
    }

DEFINE_ENUM_TYPE(quarvel_dec_rate_get_type, "QuarvelDecRate",
                 {QUARVEL_RATE_FULL, "Full: the stream's sample rate", "full"},
                 {QUARVEL_RATE_HALF, "Half the stream's sample rate", "half"},
                 {QUARVEL_RATE_QUARTER, "A quarter of the stream's sample rate", "quarter"})
DEFINE_ENUM_TYPE(quarvel_dec_precision_get_type, "QuarvelDecPrecision",
                 {QUARVEL_PRECISION_INTEGER, "Integer arithmetic, 16-bit samples", "integer"},
                 {QUARVEL_PRECISION_FLOATING, "Floating-point arithmetic, 16-bit samples", "floating"},
                 {QUARVEL_PRECISION_MIXED, "Mixed arithmetic, 16-bit samples", "mixed"},
                 {QUARVEL_PRECISION_QUICK, "Quick arithmetic, 16-bit samples", "quick"},
                 {QUARVEL_PRECISION_REFERENCE,
                  "Reference: exact dequantisation, single-precision synthesis, rounded to each format", "reference"})
DEFINE_ENUM_TYPE(quarvel_dec_output_get_type, "QuarvelDecOutput",
                 {QUARVEL_OUTPUT_STEREO, "Stereo: both channels", "stereo"},
                 {QUARVEL_OUTPUT_MONO, "Mono: the mean of both channels", "mono"},
                 {QUARVEL_OUTPUT_LEFT, "The left channel alone", "left"},
                 {QUARVEL_OUTPUT_RIGHT, "The right channel alone", "right"})
DEFINE_ENUM_TYPE(quarvel_dec_crc_get_type, "QuarvelDecCrc",
                 {QUARVEL_CRC_VERIFY, "Check each protected frame; conceal and count those that fail", "verify"},
                 {QUARVEL_CRC_IGNORE, "Decode protected frames without checking them", "ignore"})
DEFINE_ENUM_TYPE(quarvel_dec_deemphasis_get_type, "QuarvelDecDeemphasis",
                 {QUARVEL_DEEMPHASIS_AUTO, "Undo the pre-emphasis the stream's header declares", "auto"},
                 {QUARVEL_DEEMPHASIS_OFF, "The samples as the stream holds them", "off"})

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 2 ]"));

/* Every precision writes every format (the settings' four carry their 16-bit
 * samples in the top bits of S24LE and S32LE); S16LE first, as the command
 * writes it. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, S24LE, S32LE, F32LE }, layout = (string) interleaved, "
                    "rate = (int) [ 2000, 48000 ], channels = (int) [ 1, 2 ]"));

/* ---------------------------------------------------------------------- */
/* Counts                                                                  */
/* ---------------------------------------------------------------------- */

static void add_counts(quarvel_counters* sum, const quarvel_counters* c) {
    sum->frames_decoded += c->frames_decoded;
    sum->frames_concealed += c->frames_concealed;
    sum->bytes_skipped += c->bytes_skipped;
    sum->subband_saturations += c->subband_saturations;
    sum->samples_clipped += c->samples_clipped;
    sum->crc_errors += c->crc_errors;
    sum->scf_crc_errors += c->scf_crc_errors;
    sum->crc_unchecked += c->crc_unchecked;
}

/* The stream's counts so far: the decoders before this one, the gaps filled,
 * and this decoder's own (less the frames it decoded for history alone). */
static quarvel_counters stream_counts(const QuarvelDec* self) {
    quarvel_counters total = self->retired;
    if (self->decoder == NULL) return total;
    quarvel_counters c = {.struct_size = sizeof c};
    quarvel_decoder_counters(self->decoder, &c);
    c.frames_decoded -= MIN(c.frames_decoded, self->primed);
    add_counts(&total, &c);
    return total;
}

static void post_counters(QuarvelDec* self) {
    const quarvel_counters c = stream_counts(self);
    GstStructure* s = gst_structure_new(
        "quarvel-counters", "frames-decoded", G_TYPE_UINT64, c.frames_decoded, "frames-concealed", G_TYPE_UINT64,
        c.frames_concealed, "bytes-skipped", G_TYPE_UINT64, c.bytes_skipped, "samples-clipped", G_TYPE_UINT64,
        c.samples_clipped, "crc-errors", G_TYPE_UINT64, c.crc_errors, "scf-crc-errors", G_TYPE_UINT64, c.scf_crc_errors,
        "crc-unchecked", G_TYPE_UINT64, c.crc_unchecked, NULL);
    self->posted = c;
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

/* Damage is worth a message as soon as it is counted; the decoded frames alone are not. */
static void post_counters_if_damaged(QuarvelDec* self) {
    const quarvel_counters c = stream_counts(self);
    const quarvel_counters* p = &self->posted;
    if (c.frames_concealed != p->frames_concealed || c.bytes_skipped != p->bytes_skipped ||
        c.crc_errors != p->crc_errors || c.scf_crc_errors != p->scf_crc_errors)
        post_counters(self);
}

/* Each slot handed out: where it began, for a later change of options, and
 * what it adds to the counts up to it. */
static void on_frame(void* context, const quarvel_frame_record* frame) {
    QuarvelDec* self = context;
    self->have_slot = TRUE;
    self->slot_offset = frame->offset;
    self->slot_status = frame->status;
    quarvel_counters* t = &self->tally;
    if (frame->status == QUARVEL_FRAME_DECODED)
        t->frames_decoded++;
    else
        t->frames_concealed++;
    t->bytes_skipped += frame->skipped;
    if (frame->struct_size >= offsetof(quarvel_frame_record, scf_crc) + sizeof frame->scf_crc) {
        t->crc_errors += frame->crc == QUARVEL_FRAME_CRC_FAILED;
        t->scf_crc_errors += frame->scf_crc == QUARVEL_FRAME_CRC_FAILED;
        /* Unchecked for a reason the counter names only when CRCs were to be checked. */
        t->crc_unchecked += frame->crc == QUARVEL_FRAME_CRC_UNCHECKED && self->decoder_crc == QUARVEL_CRC_VERIFY;
    }
}

/* Posts the element error and returns GST_FLOW_ERROR, so that callers can return its result
   directly. It needs a live decoder to ask for the text. */
static GstFlowReturn fail(QuarvelDec* self, int status) {
    const char* text = quarvel_decoder_error_text(self->decoder);
    /* The decoder has words of its own only when the input turned out to be something it cannot
       decode; for other errors the status's fixed text stands in. */
    if (text[0] == '\0') text = quarvel_status_text(status);
    /* These three mean that the input is not a usable Layer II stream, which applications can tell
       apart from a failure while decoding. */
    if (status == QUARVEL_ERROR_UNSUPPORTED || status == QUARVEL_ERROR_CONTAINER || status == QUARVEL_ERROR_NO_STREAM)
        GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, (NULL), ("%s", text));
    else
        GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL), ("%s", text));
    return GST_FLOW_ERROR;
}

/* ---------------------------------------------------------------------- */
/* Output                                                                  */
/* ---------------------------------------------------------------------- */

/* The caps format of the decoder's PCM (S24 is packed in three bytes, as
 * S24LE is); FALSE for a format this element does not know. */
static gboolean audio_format_of(int format, GstAudioFormat* audio) {
    switch ((enum quarvel_format)format) {
        case QUARVEL_FORMAT_S16:
            *audio = GST_AUDIO_FORMAT_S16LE;
            return TRUE;
        case QUARVEL_FORMAT_S24:
            *audio = GST_AUDIO_FORMAT_S24LE;
            return TRUE;
        case QUARVEL_FORMAT_S32:
            *audio = GST_AUDIO_FORMAT_S32LE;
            return TRUE;
        case QUARVEL_FORMAT_F32:
            *audio = GST_AUDIO_FORMAT_F32LE;
            return TRUE;
    }
    return FALSE;
}

/* The decoder's format of a caps format name; -1 for none of ours. */
static int format_named(const char* name) {
    static const int formats[] = {QUARVEL_FORMAT_S16, QUARVEL_FORMAT_S24, QUARVEL_FORMAT_S32, QUARVEL_FORMAT_F32};
    for (size_t i = 0; name != NULL && i < G_N_ELEMENTS(formats); i++) {
        GstAudioFormat audio;
        if (audio_format_of(formats[i], &audio) && strcmp(name, gst_audio_format_to_string(audio)) == 0)
            return formats[i];
    }
    return -1;
}

/* The format downstream prefers among those the decoder writes: the first
 * of ours in the order of its caps (S16LE when it takes any). A decoder
 * that takes over within a stream keeps the format negotiated while
 * downstream still takes it. */
static int choose_format(QuarvelDec* self) {
    GstPad* src = GST_AUDIO_DECODER_SRC_PAD(self);
    GstCaps* ours = gst_pad_get_pad_template_caps(src);
    GstCaps* downstream = gst_pad_peer_query_caps(src, NULL);
    GstCaps* peer = downstream != NULL ? gst_caps_intersect_full(downstream, ours, GST_CAPS_INTERSECT_FIRST) : NULL;
    if (downstream != NULL) gst_caps_unref(downstream);
    gst_caps_unref(ours);
    int chosen = QUARVEL_FORMAT_S16;
    if (peer != NULL && !gst_caps_is_empty(peer) && !gst_caps_is_any(peer)) {
        const char* current = self->negotiated ? GST_AUDIO_INFO_NAME(&self->info) : NULL;
        GstCaps* kept = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, current ? current : "", NULL);
        if (current != NULL && gst_caps_can_intersect(peer, kept)) {
            chosen = format_named(current);
        } else {
            GstStructure* s = gst_structure_copy(gst_caps_get_structure(peer, 0));
            gst_structure_fixate_field(s, "format");
            const int named = format_named(gst_structure_get_string(s, "format"));
            if (named >= 0) chosen = named;
            gst_structure_free(s);
        }
        gst_caps_unref(kept);
    }
    if (peer != NULL) gst_caps_unref(peer);
    return chosen;
}

/* Sets the source pad's format to the decoder's PCM when it differs (the
 * first frame, a new stream, another output choice). */
static gboolean set_output_format(QuarvelDec* self, const quarvel_stream_info* stream) {
    GstAudioFormat format;
    if (!audio_format_of(stream->format, &format)) return FALSE;
    GstAudioInfo audio;
    gst_audio_info_init(&audio);
    gst_audio_info_set_format(&audio, format, (gint)stream->output_rate, stream->output_channels, NULL);
    if (self->negotiated && gst_audio_info_is_equal(&audio, &self->info)) return TRUE;
    if (!gst_audio_decoder_set_output_format(GST_AUDIO_DECODER(self), &audio)) return FALSE;
    /* A frame's PCM waits for the header after it. */
    const gint samples = stream->layer == 1 ? QUARVEL_FRAME_SAMPLES / 3 : QUARVEL_FRAME_SAMPLES;
    const GstClockTime frame = gst_util_uint64_scale_int(GST_SECOND, samples, (gint)stream->sample_rate);
    gst_audio_decoder_set_latency(GST_AUDIO_DECODER(self), frame, frame);
    self->info = audio;
    self->negotiated = TRUE;
    return TRUE;
}

/* Unmaps the buffer being filled and cuts it to its PCM; NULL when it holds none. */
static GstBuffer* take_output(QuarvelDec* self) {
    GstBuffer* out = self->out;
    if (out == NULL) return NULL;
    gst_buffer_unmap(out, &self->out_map);
    self->out = NULL;
    if (self->out_used == 0) {
        gst_buffer_unref(out);
        return NULL;
    }
    gst_buffer_resize(out, 0, (gssize)self->out_used);
    return out;
}

/* A buffer of the downstream allocator for the decoder's next frames, once
 * its output format is known. */
static gboolean open_output(QuarvelDec* self) {
    quarvel_stream_info stream = {.struct_size = sizeof stream};
    if (quarvel_decoder_stream_info(self->decoder, &stream) != QUARVEL_OK) return FALSE;
    if (!set_output_format(self, &stream)) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL), ("the output format was not accepted"));
        self->flow = GST_FLOW_NOT_NEGOTIATED;
        return FALSE;
    }
    GstBuffer* out = gst_audio_decoder_allocate_output_buffer(GST_AUDIO_DECODER(self), OUT_FRAMES * stream.frame_bytes);
    if (out == NULL || !gst_buffer_map(out, &self->out_map, GST_MAP_WRITE)) {
        if (out != NULL) gst_buffer_unref(out);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, (NULL), ("no output buffer"));
        self->flow = GST_FLOW_ERROR;
        return FALSE;
    }
    self->out = out;
    self->out_used = 0;
    return TRUE;
}

/* A full buffer goes out at once; the input it came from is finished later. */
static void push_full_output(QuarvelDec* self) {
    GstBuffer* out = take_output(self);
    const GstFlowReturn ret = gst_audio_decoder_finish_subframe(GST_AUDIO_DECODER(self), out);
    if (ret != GST_FLOW_OK && self->flow == GST_FLOW_OK) self->flow = ret;
}

/* Room for at least one whole sample of every channel, or FALSE. */
static gboolean output_room(QuarvelDec* self) {
    if (self->out != NULL && self->out_used + 8 > self->out_map.size) push_full_output(self);
    return self->flow == GST_FLOW_OK && (self->out != NULL || open_output(self));
}

/* Reads every PCM byte the decoder can give now straight into output
 * buffers; the status that stopped it. */
static int read_pcm(QuarvelDec* self) {
    for (;;) {
        size_t got = 0;
        int status;
        if (output_room(self)) {
            status = quarvel_decoder_read(self->decoder, self->out_map.data + self->out_used,
                                          self->out_map.size - self->out_used, &got);
            self->out_used += got;
            self->pcm_bytes += got;
        } else if (self->flow != GST_FLOW_OK) {
            return QUARVEL_NEED_INPUT;
        } else {
            /* The format is known from the first frame on: until then, one
             * sample of at most two channels of four bytes. */
            guint8 first[8];
            status = quarvel_decoder_read(self->decoder, first, sizeof first, &got);
            if (got > 0 && output_room(self)) {
                memcpy(self->out_map.data, first, got);
                self->out_used = got;
            }
            self->pcm_bytes += got;
        }
        if (status != QUARVEL_OK) return status;
    }
}

/* Frame slots of silence for frames lost before the input just fed. */
static void write_silence(QuarvelDec* self, guint64 slots) {
    quarvel_stream_info stream = {.struct_size = sizeof stream};
    if (slots == 0 || quarvel_decoder_stream_info(self->decoder, &stream) != QUARVEL_OK) return;
    gsize bytes = (gsize)slots * stream.frame_bytes;
    while (bytes > 0 && output_room(self)) {
        const gsize n = MIN(bytes, self->out_map.size - self->out_used);
        memset(self->out_map.data + self->out_used, 0, n);
        self->out_used += n;
        bytes -= n;
    }
    self->retired.frames_concealed += slots;
}

/* Hands on the PCM gathered as the output of the oldest `frames` input
 * buffers (in the base class's count: -1 all of them, -2 all but the last). */
static GstFlowReturn finish_output(QuarvelDec* self, gint frames) {
    GstBuffer* out = take_output(self);
    GstFlowReturn ret = self->flow;
    self->flow = GST_FLOW_OK;
    if (ret != GST_FLOW_OK) {
        if (out != NULL) gst_buffer_unref(out);
        return ret;
    }
    if (out != NULL || frames == -1) ret = gst_audio_decoder_finish_frame(GST_AUDIO_DECODER(self), out, frames);
    return ret;
}

/* ---------------------------------------------------------------------- */
/* Decoding                                                                */
/* ---------------------------------------------------------------------- */

static void clear_replay(QuarvelDec* self) {
    GstBuffer* b;
    while ((b = g_queue_pop_head(&self->replay)) != NULL) gst_buffer_unref(b);
    self->replay_from = 0;
    self->have_slot = FALSE;
}

/* The decoder forgets its input and history; offsets count afresh. */
static void restart_decoder(QuarvelDec* self) {
    if (self->decoder != NULL) quarvel_decoder_restart(self->decoder, 0);
    clear_replay(self);
    self->fed = FALSE;
    self->finished = FALSE;
}

/* Keeps the input from the start of the last slot handed out on. */
static void trim_replay(QuarvelDec* self) {
    if (!self->have_slot) return;
    GstBuffer* b;
    while ((b = g_queue_peek_head(&self->replay)) != NULL &&
           self->replay_from + gst_buffer_get_size(b) <= self->slot_offset) {
        self->replay_from += gst_buffer_get_size(b);
        gst_buffer_unref(g_queue_pop_head(&self->replay));
    }
}

static GstFlowReturn decode_bytes(QuarvelDec* self, const guint8* data, gsize size) {
    while (size > 0 && self->flow == GST_FLOW_OK) {
        size_t taken = 0;
        int status = quarvel_decoder_feed(self->decoder, data, size, &taken);
        if (status < 0) return fail(self, status);
        self->fed = TRUE;
        data += taken;
        size -= taken;
        const guint64 before = self->pcm_bytes;
        status = read_pcm(self);
        if (status < 0) return fail(self, status);
        if (taken == 0 && self->pcm_bytes == before && self->flow == GST_FLOW_OK) {
            GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL), ("the decoder took no input and gave no output"));
            return GST_FLOW_ERROR;
        }
    }
    return GST_FLOW_OK;
}

/* Feeds one input buffer and keeps a reference to it for a later change. */
static GstFlowReturn decode_buffer(QuarvelDec* self, GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, RESOURCE, READ, (NULL), ("the input buffer could not be read"));
        return GST_FLOW_ERROR;
    }
    const GstFlowReturn ret = decode_bytes(self, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    g_queue_push_tail(&self->replay, gst_buffer_ref(buffer));
    return ret;
}

/* Feeds the decoder, restarted, the input held from the start of the last
 * slot on: that slot's frame is decoded again and dropped, as the history
 * of the frames after it. A concealed slot's offset is that of the frame
 * after its gap, which is still to be decoded. */
static GstFlowReturn feed_again(QuarvelDec* self) {
    const guint64 from = self->have_slot ? self->slot_offset : self->replay_from;
    const gboolean prime = self->have_slot && self->slot_status == QUARVEL_FRAME_DECODED;
    GQueue input = self->replay;
    guint64 at = self->replay_from;
    g_queue_init(&self->replay);
    clear_replay(self);
    self->finished = FALSE;
    self->fed = FALSE;
    quarvel_decoder_restart(self->decoder, prime ? 1 : 0);
    self->primed += prime;
    GstFlowReturn ret = GST_FLOW_OK;
    GstBuffer* b;
    while ((b = g_queue_pop_head(&input)) != NULL) {
        const gsize size = gst_buffer_get_size(b);
        if (ret == GST_FLOW_OK && at + size > from) {
            const gsize skip = from > at ? (gsize)(from - at) : 0;
            GstBuffer* part =
                skip == 0 ? gst_buffer_ref(b) : gst_buffer_copy_region(b, GST_BUFFER_COPY_MEMORY, skip, size - skip);
            ret = decode_buffer(self, part);
            gst_buffer_unref(part);
        }
        at += size;
        gst_buffer_unref(b);
    }
    return ret;
}

static GstFlowReturn make_decoder(QuarvelDec* self) {
    quarvel_options o;
    quarvel_options_init(&o);
    GST_OBJECT_LOCK(self);
    o.rate = self->rate;
    o.precision = self->precision;
    o.output = self->output;
    o.crc = self->crc;
    self->decoder_crc = o.crc;
    o.deemphasis = self->deemphasis;
    self->decoder_serial = self->serial;
    GST_OBJECT_UNLOCK(self);
    o.format = choose_format(self);
    o.on_frame = on_frame;
    o.frame_context = self;
    const int status = quarvel_decoder_create(&o, &self->decoder);
    if (status != QUARVEL_OK) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, (NULL), ("%s", quarvel_status_text(status)));
        return GST_FLOW_ERROR;
    }
    self->tally = (quarvel_counters){.struct_size = sizeof self->tally};
    self->primed = 0;
    GST_DEBUG_OBJECT(self, "decoder: rate %d, precision %d, output %d, format %d, crc %d", o.rate, o.precision,
                     o.output, o.format, o.crc);
    return GST_FLOW_OK;
}

/* Options changed while decoding: a decoder with the new ones takes over at
 * the next frame slot. It is fed again from the start of the last slot
 * handed out, whose PCM it decodes and drops, so that the slots after it
 * have the synthesis history they would have had: the PCM from there on is
 * that of a decode with the new options throughout. The cost is one frame
 * decoded twice. The old decoder's counts are kept up to that slot. */
static GstFlowReturn change_decoder(QuarvelDec* self) {
    quarvel_decoder* old = self->decoder;
    quarvel_counters c = {.struct_size = sizeof c};
    quarvel_decoder_counters(old, &c);
    const gboolean resume = self->fed && !self->finished;
    if (resume) {
        /* Only what the records counted: the new decoder counts the rest again. */
        self->tally.samples_clipped = c.samples_clipped;
        self->tally.subband_saturations = c.subband_saturations;
        add_counts(&self->retired, &self->tally);
    } else {
        c.frames_decoded -= MIN(c.frames_decoded, self->primed);
        add_counts(&self->retired, &c);
    }
    self->decoder = NULL;
    GstFlowReturn ret = make_decoder(self);
    if (ret != GST_FLOW_OK) {
        self->decoder = old;
        return ret;
    }
    quarvel_decoder_destroy(old);
    if (!resume) {
        clear_replay(self);
        self->finished = FALSE;
        self->fed = FALSE;
        return GST_FLOW_OK;
    }
    return feed_again(self);
}

/* Parsed input: the frame slots lost before this buffer. A demuxer's
 * timestamps jump over lost frames; a parser's run on without a jump and
 * mark the buffer after the damage as a discontinuity, whose byte offset
 * shows how much it dropped (counted as skipped) and so how many frames, at
 * the run's mean frame length. */
static guint64 lost_slots(QuarvelDec* self, GstBuffer* buffer, guint64* skipped, gboolean* timed) {
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const guint64 offset = GST_BUFFER_OFFSET(buffer);
    const gsize size = gst_buffer_get_size(buffer);
    guint64 slots = 0;
    if (self->run_frames > 0) {
        const GstClockTime frame = GST_BUFFER_DURATION(buffer);
        if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(self->next_pts) && GST_CLOCK_TIME_IS_VALID(frame) &&
            frame > 0 && pts > self->next_pts + frame / 2) {
            slots = (pts - self->next_pts + frame / 2) / frame;
            *timed = TRUE;
        }
        if (GST_BUFFER_IS_DISCONT(buffer) && offset != GST_BUFFER_OFFSET_NONE &&
            self->next_offset != GST_BUFFER_OFFSET_NONE && offset > self->next_offset) {
            *skipped = offset - self->next_offset;
            if (slots == 0) slots = (2 * *skipped * self->run_frames + self->run_bytes) / (2 * self->run_bytes);
        }
    }
    self->next_pts = GST_CLOCK_TIME_IS_VALID(pts) && GST_BUFFER_DURATION_IS_VALID(buffer)
                         ? pts + GST_BUFFER_DURATION(buffer)
                         : GST_CLOCK_TIME_NONE;
    self->next_offset = offset != GST_BUFFER_OFFSET_NONE ? offset + size : GST_BUFFER_OFFSET_NONE;
    self->run_frames++;
    self->run_bytes += size;
    return slots;
}

static void forget_run(QuarvelDec* self) {
    self->next_pts = GST_CLOCK_TIME_NONE;
    self->next_offset = GST_BUFFER_OFFSET_NONE;
    self->run_frames = 0;
    self->run_bytes = 0;
    self->gap_slots = 0;
    self->gap_skipped = 0;
    self->shift = 0;
}

/* Parsed input's gaps are measured before the base class sees the buffer.
 * A discontinuity within a run is the parser's mark of damage it dropped,
 * which the element fills itself: the mark is taken off, lest the base
 * class drain the decoder (losing its history), and the timestamps, which
 * the parser ran on over the gap, move on by the frames filled in, as the
 * base class takes each input timestamp for its output. */
static GstPadProbeReturn measure_gap(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    QuarvelDec* self = data;
    (void)pad;
    /* Backwards, the marks divide the pieces the base class gathers. */
    if (!self->parsed || GST_AUDIO_DECODER(self)->input_segment.rate < 0.0) return GST_PAD_PROBE_OK;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const gboolean in_run = self->run_frames > 0;
    guint64 skipped = 0;
    gboolean timed = FALSE;
    const guint64 slots = lost_slots(self, buffer, &skipped, &timed);
    if (slots > MAX_GAP_SLOTS) return GST_PAD_PROBE_OK;
    self->gap_slots += slots;
    self->gap_skipped += skipped;
    if (!timed && GST_BUFFER_DURATION_IS_VALID(buffer)) self->shift += slots * GST_BUFFER_DURATION(buffer);
    const gboolean mark = in_run && slots + skipped > 0 && GST_BUFFER_IS_DISCONT(buffer);
    if (!mark && (self->shift == 0 || !GST_BUFFER_PTS_IS_VALID(buffer))) return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    if (mark) GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
    if (GST_BUFFER_PTS_IS_VALID(buffer)) GST_BUFFER_PTS(buffer) += self->shift;
    if (GST_BUFFER_DTS_IS_VALID(buffer)) GST_BUFFER_DTS(buffer) += self->shift;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

/* The end of a continuous piece (end of stream, or a discontinuity): the
 * last frames, then the counts. */
static GstFlowReturn drain(QuarvelDec* self) {
    if (self->decoder == NULL || !self->fed || self->finished) return GST_FLOW_OK;
    self->finished = TRUE;
    int status = quarvel_decoder_finish(self->decoder);
    if (status == QUARVEL_OK) status = read_pcm(self);
    if (status < 0) {
        finish_output(self, -1);
        return fail(self, status);
    }
    const GstFlowReturn ret = finish_output(self, -1);
    post_counters(self);
    return ret;
}

static GstFlowReturn quarvel_dec_handle_frame(GstAudioDecoder* dec, GstBuffer* buffer) {
    QuarvelDec* self = QUARVEL_DEC(dec);
    if (buffer == NULL) return drain(self);
    GstFlowReturn ret = GST_FLOW_OK;
    if (self->decoder == NULL) ret = make_decoder(self);
    GST_OBJECT_LOCK(self);
    const gboolean changed = self->decoder != NULL && self->decoder_serial != self->serial;
    GST_OBJECT_UNLOCK(self);
    if (ret == GST_FLOW_OK && changed) ret = change_decoder(self);
    if (ret != GST_FLOW_OK) return ret;
    if (self->finished) restart_decoder(self);
    const guint64 lost = self->gap_slots;
    self->retired.bytes_skipped += self->gap_skipped;
    self->gap_slots = self->gap_skipped = 0;
    ret = decode_buffer(self, buffer);
    /* The PCM read so far is of the frames before this buffer's: the lost
     * ones come between. */
    if (ret == GST_FLOW_OK) write_silence(self, lost);
    trim_replay(self);
    /* The newest buffer's frame is still held; its PCM comes with the next one. */
    const GstFlowReturn pushed = finish_output(self, -2);
    if (ret == GST_FLOW_OK) ret = pushed;
    post_counters_if_damaged(self);
    return ret;
}

static gboolean quarvel_dec_set_format(GstAudioDecoder* dec, GstCaps* caps) {
    QuarvelDec* self = QUARVEL_DEC(dec);
    gboolean parsed = FALSE;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (!gst_structure_get_boolean(s, "parsed", &parsed)) gst_structure_get_boolean(s, "framed", &parsed);
    self->parsed = parsed;
    return TRUE;
}

static void quarvel_dec_flush(GstAudioDecoder* dec, gboolean hard) {
    QuarvelDec* self = QUARVEL_DEC(dec);
    GstBuffer* out = take_output(self);
    if (out != NULL) gst_buffer_unref(out);
    self->flow = GST_FLOW_OK;
    /* A seek drops what is held and starts afresh. A discontinuity was
     * drained before: the decoder goes on with the last frame as its
     * history, as across damage in one stream, and the run is kept to
     * measure the gap. */
    if (hard || !self->finished) {
        restart_decoder(self);
        forget_run(self);
    } else if (self->decoder != NULL) {
        feed_again(self);
    }
}

static void reset_stream(QuarvelDec* self) {
    quarvel_decoder_destroy(self->decoder);
    self->decoder = NULL;
    clear_replay(self);
    self->fed = FALSE;
    self->finished = FALSE;
    self->negotiated = FALSE;
    self->flow = GST_FLOW_OK;
    self->retired = self->tally = self->posted = (quarvel_counters){.struct_size = sizeof(quarvel_counters)};
    self->primed = 0;
    forget_run(self);
    GstBuffer* out = take_output(self);
    if (out != NULL) gst_buffer_unref(out);
}

/* A new stream (the base class has drained the last one) may have another
 * sample rate or channel count: it gets a decoder and an output format of its own. */
static gboolean quarvel_dec_sink_event(GstAudioDecoder* dec, GstEvent* event) {
    const gboolean new_stream = GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START;
    const gboolean handled = GST_AUDIO_DECODER_CLASS(quarvel_dec_parent_class)->sink_event(dec, event);
    if (new_stream) {
        GST_AUDIO_DECODER_STREAM_LOCK(dec);
        reset_stream(QUARVEL_DEC(dec));
        GST_AUDIO_DECODER_STREAM_UNLOCK(dec);
    }
    return handled;
}

static gboolean quarvel_dec_start(GstAudioDecoder* dec) {
    reset_stream(QUARVEL_DEC(dec));
    /* Unparsed input comes in a segment of bytes, which the base class turns
     * into time from the bit rate it measures. */
    gst_audio_decoder_set_estimate_rate(dec, TRUE);
    return TRUE;
}

static gboolean quarvel_dec_stop(GstAudioDecoder* dec) {
    reset_stream(QUARVEL_DEC(dec));
    return TRUE;
}

/* ---------------------------------------------------------------------- */
/* Properties                                                              */
/* ---------------------------------------------------------------------- */

static void set_live(QuarvelDec* self, gint* field, gint value) {
    if (*field != value) self->serial++;
    *field = value;
}

static void quarvel_dec_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    QuarvelDec* self = QUARVEL_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_RATE:
            self->rate = g_value_get_enum(value);
            break;
        case PROP_PRECISION:
            set_live(self, &self->precision, g_value_get_enum(value));
            break;
        case PROP_OUTPUT:
            set_live(self, &self->output, g_value_get_enum(value));
            break;
        case PROP_CRC:
            set_live(self, &self->crc, g_value_get_enum(value));
            break;
        case PROP_DEEMPHASIS:
            set_live(self, &self->deemphasis, g_value_get_enum(value));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(self);
}

static void quarvel_dec_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    QuarvelDec* self = QUARVEL_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_RATE:
            g_value_set_enum(value, self->rate);
            break;
        case PROP_PRECISION:
            g_value_set_enum(value, self->precision);
            break;
        case PROP_OUTPUT:
            g_value_set_enum(value, self->output);
            break;
        case PROP_CRC:
            g_value_set_enum(value, self->crc);
            break;
        case PROP_DEEMPHASIS:
            g_value_set_enum(value, self->deemphasis);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(self);
}

static void quarvel_dec_finalize(GObject* object) {
    QuarvelDec* self = QUARVEL_DEC(object);
    reset_stream(self);
    G_OBJECT_CLASS(quarvel_dec_parent_class)->finalize(object);
}

static void quarvel_dec_class_init(QuarvelDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstAudioDecoderClass* decoder_class = GST_AUDIO_DECODER_CLASS(klass);

    object_class->set_property = quarvel_dec_set_property;
    object_class->get_property = quarvel_dec_get_property;
    object_class->finalize = quarvel_dec_finalize;

    /* rate changes the output's timeline and is read when the element
     * starts; the others take effect at the next frame while playing. */
    const GParamFlags ready = (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    const GParamFlags live = (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(object_class, PROP_RATE,
                                    g_param_spec_enum("rate", "Rate", "Output sample rate against the stream's",
                                                      quarvel_dec_rate_get_type(), QUARVEL_RATE_FULL, ready));
    g_object_class_install_property(
        object_class, PROP_PRECISION,
        g_param_spec_enum("precision", "Precision", "Synthesis arithmetic (from the next frame on)",
                          quarvel_dec_precision_get_type(), QUARVEL_PRECISION_REFERENCE, live));
    g_object_class_install_property(
        object_class, PROP_OUTPUT,
        g_param_spec_enum("output", "Output",
                          "Output channels (from the next frame on; a change of channel count "
                          "renegotiates the caps)",
                          quarvel_dec_output_get_type(), QUARVEL_OUTPUT_STEREO, live));
    g_object_class_install_property(
        object_class, PROP_CRC,
        g_param_spec_enum("crc", "CRC", "The CRC-16 of protected frames (from the next frame on)",
                          quarvel_dec_crc_get_type(), QUARVEL_CRC_VERIFY, live));
    g_object_class_install_property(
        object_class, PROP_DEEMPHASIS,
        g_param_spec_enum("deemphasis", "De-emphasis",
                          "What is done with a stream whose header declares pre-emphasis, 50/15 us or CCITT J.17 "
                          "(from the next frame on)",
                          quarvel_dec_deemphasis_get_type(), QUARVEL_DEEMPHASIS_AUTO, live));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "QUARVEL MPEG audio Layer II decoder", "Codec/Decoder/Audio",
        "Decodes MPEG-1 and MPEG-2 (lower sampling frequencies) audio Layer II to S16LE, S24LE, S32LE or F32LE; "
        "conceals damage and the frames a parser dropped; posts \"quarvel-counters\" element messages when damage "
        "is counted and at the end",
        "The QUARVEL developers");

    decoder_class->start = GST_DEBUG_FUNCPTR(quarvel_dec_start);
    decoder_class->stop = GST_DEBUG_FUNCPTR(quarvel_dec_stop);
    decoder_class->set_format = GST_DEBUG_FUNCPTR(quarvel_dec_set_format);
    decoder_class->handle_frame = GST_DEBUG_FUNCPTR(quarvel_dec_handle_frame);
    decoder_class->flush = GST_DEBUG_FUNCPTR(quarvel_dec_flush);
    decoder_class->sink_event = GST_DEBUG_FUNCPTR(quarvel_dec_sink_event);

    gst_type_mark_as_plugin_api(quarvel_dec_rate_get_type(), 0);
    gst_type_mark_as_plugin_api(quarvel_dec_precision_get_type(), 0);
    gst_type_mark_as_plugin_api(quarvel_dec_output_get_type(), 0);
    gst_type_mark_as_plugin_api(quarvel_dec_crc_get_type(), 0);
    gst_type_mark_as_plugin_api(quarvel_dec_deemphasis_get_type(), 0);
    GST_DEBUG_CATEGORY_INIT(quarvel_dec_debug, "quarveldec", 0, "QUARVEL MPEG audio Layer II decoder");
}

static void quarvel_dec_init(QuarvelDec* self) {
    self->rate = QUARVEL_RATE_FULL;
    self->precision = QUARVEL_PRECISION_REFERENCE;
    self->output = QUARVEL_OUTPUT_STEREO;
    self->crc = QUARVEL_CRC_VERIFY;
    self->deemphasis = QUARVEL_DEEMPHASIS_AUTO;
    g_queue_init(&self->replay);
    forget_run(self);
    GstAudioDecoder* dec = GST_AUDIO_DECODER(self);
    /* Input buffers go in as they come, frames or not: the decoder finds the frames itself. */
    gst_audio_decoder_set_needs_format(dec, FALSE);
    gst_audio_decoder_set_use_default_pad_acceptcaps(dec, TRUE);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_DECODER_SINK_PAD(dec));
    gst_pad_add_probe(GST_AUDIO_DECODER_SINK_PAD(dec), GST_PAD_PROBE_TYPE_BUFFER, measure_gap, self, NULL);
}
