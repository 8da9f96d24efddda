/* SPDX-License-Identifier: BSD-2-Clause */
#include "quarveldec.h"

#include <gst/audio/audio.h>
#include <quarvel/decoder.h>

GST_DEBUG_CATEGORY_STATIC(quarvel_dec_debug);
#define GST_CAT_DEFAULT quarvel_dec_debug

/* What one read asks for: a few frames of the widest output (1152 samples,
 * two channels, four bytes each). */
#define PCM_CHUNK_BYTES (4 * QUARVEL_FRAME_SAMPLES * 2 * 4)

enum { PROP_0, PROP_RATE, PROP_PRECISION, PROP_OUTPUT };

struct _QuarvelDec {
    GstAudioDecoder parent;

    /* The properties (under the object lock); read when a decoder is made. */
    gint rate;
    gint precision;
    gint output;

    /* The streaming thread's. */
    quarvel_decoder* decoder; /* made at the first input after start */
    gboolean fed;             /* input went in since the last restart */
    gboolean finished;        /* drained: restart before the next input */
    gboolean negotiated;      /* the output format is set */
    quarvel_counters posted;  /* the counts of the last message */
    GByteArray* pcm;          /* decoded, not yet handed on */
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
                 {QUARVEL_PRECISION_INTEGER, "Integer arithmetic, 16-bit PCM", "integer"},
                 {QUARVEL_PRECISION_FLOATING, "Floating-point arithmetic, 16-bit PCM", "floating"},
                 {QUARVEL_PRECISION_MIXED, "Mixed arithmetic, 16-bit PCM", "mixed"},
                 {QUARVEL_PRECISION_QUICK, "Quick arithmetic, 16-bit PCM", "quick"},
                 {QUARVEL_PRECISION_REFERENCE,
                  "Reference: exact dequantisation, single-precision synthesis (16-bit, 32-bit or float PCM)",
                  "reference"})
DEFINE_ENUM_TYPE(quarvel_dec_output_get_type, "QuarvelDecOutput",
                 {QUARVEL_OUTPUT_STEREO, "Stereo: both channels", "stereo"},
                 {QUARVEL_OUTPUT_MONO, "Mono: the mean of both channels", "mono"},
                 {QUARVEL_OUTPUT_LEFT, "The left channel alone", "left"},
                 {QUARVEL_OUTPUT_RIGHT, "The right channel alone", "right"})

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) 2"));

/* The four settings' precisions give S16LE alone; Reference also S32LE and F32LE. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, S32LE, F32LE }, layout = (string) interleaved, "
                    "rate = (int) [ 4000, 48000 ], channels = (int) [ 1, 2 ]"));

static void post_counters(QuarvelDec* self) {
    quarvel_counters c = {.struct_size = sizeof c};
    quarvel_decoder_counters(self->decoder, &c);
    GstStructure* s =
        gst_structure_new("quarvel-counters", "frames-decoded", G_TYPE_UINT64, c.frames_decoded, "frames-concealed",
                          G_TYPE_UINT64, c.frames_concealed, "bytes-skipped", G_TYPE_UINT64, c.bytes_skipped,
                          "samples-clipped", G_TYPE_UINT64, c.samples_clipped, NULL);
    self->posted = c;
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

/* Damage is worth a message as soon as it is counted; the decoded frames alone are not. */
static void post_counters_if_damaged(QuarvelDec* self) {
    quarvel_counters c = {.struct_size = sizeof c};
    quarvel_decoder_counters(self->decoder, &c);
    if (c.frames_concealed != self->posted.frames_concealed || c.bytes_skipped != self->posted.bytes_skipped)
        post_counters(self);
}

static GstFlowReturn fail(QuarvelDec* self, int status) {
    const char* text = quarvel_decoder_error_text(self->decoder);
    if (text[0] == '\0') text = quarvel_status_text(status);
    if (status == QUARVEL_ERROR_UNSUPPORTED || status == QUARVEL_ERROR_CONTAINER || status == QUARVEL_ERROR_NO_STREAM)
        GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, (NULL), ("%s", text));
    else
        GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL), ("%s", text));
    return GST_FLOW_ERROR;
}

/* Reference writes any format itself: the first of S16LE, S32LE and F32LE
 * that downstream accepts, so 16-bit PCM unless downstream refuses it. */
static int choose_format(QuarvelDec* self, int precision) {
    if (precision != QUARVEL_PRECISION_REFERENCE) return QUARVEL_FORMAT_S16;
    GstCaps* peer = gst_pad_peer_query_caps(GST_AUDIO_DECODER_SRC_PAD(self), NULL);
    if (peer == NULL) return QUARVEL_FORMAT_S16;
    static const struct {
        const char* name;
        int format;
    } formats[] = {{"S16LE", QUARVEL_FORMAT_S16}, {"S32LE", QUARVEL_FORMAT_S32}, {"F32LE", QUARVEL_FORMAT_F32}};
    int chosen = QUARVEL_FORMAT_S16;
    for (size_t i = 0; i < G_N_ELEMENTS(formats); i++) {
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, formats[i].name, NULL);
        const gboolean accepted = gst_caps_can_intersect(peer, caps);
        gst_caps_unref(caps);
        if (accepted) {
            chosen = formats[i].format;
            break;
        }
    }
    gst_caps_unref(peer);
    return chosen;
}

static GstFlowReturn make_decoder(QuarvelDec* self) {
    quarvel_options o;
    quarvel_options_init(&o);
    GST_OBJECT_LOCK(self);
    o.rate = self->rate;
    o.precision = self->precision;
    o.output = self->output;
    GST_OBJECT_UNLOCK(self);
    o.format = choose_format(self, o.precision);
    const int status = quarvel_decoder_create(&o, &self->decoder);
    if (status != QUARVEL_OK) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, (NULL), ("%s", quarvel_status_text(status)));
        return GST_FLOW_ERROR;
    }
    GST_DEBUG_OBJECT(self, "decoder: rate %d, precision %d, output %d, format %d", o.rate, o.precision, o.output,
                     o.format);
    return GST_FLOW_OK;
}

/* Reads every PCM byte the decoder can give now; the status that stopped it. */
static int read_pcm(QuarvelDec* self) {
    for (;;) {
        const guint at = self->pcm->len;
        g_byte_array_set_size(self->pcm, at + PCM_CHUNK_BYTES);
        size_t got = 0;
        const int status = quarvel_decoder_read(self->decoder, self->pcm->data + at, PCM_CHUNK_BYTES, &got);
        g_byte_array_set_size(self->pcm, at + (guint)got);
        if (status != QUARVEL_OK) return status;
    }
}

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

static gboolean set_output_format(QuarvelDec* self) {
    quarvel_stream_info info = {.struct_size = sizeof info};
    if (quarvel_decoder_stream_info(self->decoder, &info) != QUARVEL_OK) return FALSE;
    GstAudioFormat format;
    if (!audio_format_of(info.format, &format)) return FALSE;
    GstAudioInfo audio;
    gst_audio_info_init(&audio);
    gst_audio_info_set_format(&audio, format, (gint)info.output_rate, info.output_channels, NULL);
    if (!gst_audio_decoder_set_output_format(GST_AUDIO_DECODER(self), &audio)) return FALSE;
    /* A frame's PCM waits for the header after it. */
    const GstClockTime frame = gst_util_uint64_scale_int(GST_SECOND, QUARVEL_FRAME_SAMPLES, (gint)info.sample_rate);
    gst_audio_decoder_set_latency(GST_AUDIO_DECODER(self), frame, frame);
    self->negotiated = TRUE;
    return TRUE;
}

/* Hands on the PCM gathered as the output of the oldest `frames` input
 * buffers (in the base class's count: -1 all of them, -2 all but the last). */
static GstFlowReturn push_pcm(QuarvelDec* self, gint frames) {
    GstAudioDecoder* dec = GST_AUDIO_DECODER(self);
    if (self->pcm->len == 0) return frames == -1 ? gst_audio_decoder_finish_frame(dec, NULL, -1) : GST_FLOW_OK;
    if (!self->negotiated && !set_output_format(self)) {
        g_byte_array_set_size(self->pcm, 0);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL), ("the output format was not accepted"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstBuffer* out = gst_buffer_new_memdup(self->pcm->data, self->pcm->len);
    g_byte_array_set_size(self->pcm, 0);
    return gst_audio_decoder_finish_frame(dec, out, frames);
}

static GstFlowReturn decode_input(QuarvelDec* self, const guint8* data, gsize size) {
    while (size > 0) {
        size_t taken = 0;
        int status = quarvel_decoder_feed(self->decoder, data, size, &taken);
        if (status < 0) return fail(self, status);
        self->fed = TRUE;
        data += taken;
        size -= taken;
        const guint before = self->pcm->len;
        status = read_pcm(self);
        if (status < 0) return fail(self, status);
        if (taken == 0 && self->pcm->len == before) {
            GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL), ("the decoder took no input and gave no output"));
            return GST_FLOW_ERROR;
        }
    }
    return GST_FLOW_OK;
}

/* The end of a continuous piece (end of stream, or a discontinuity): the
 * last frames, then the counts. */
static GstFlowReturn drain(QuarvelDec* self) {
    if (self->decoder == NULL || !self->fed || self->finished) return GST_FLOW_OK;
    self->finished = TRUE;
    int status = quarvel_decoder_finish(self->decoder);
    if (status == QUARVEL_OK) status = read_pcm(self);
    if (status < 0) return fail(self, status);
    const GstFlowReturn ret = push_pcm(self, -1);
    post_counters(self);
    return ret;
}

static GstFlowReturn quarvel_dec_handle_frame(GstAudioDecoder* dec, GstBuffer* buffer) {
    QuarvelDec* self = QUARVEL_DEC(dec);
    if (buffer == NULL) return drain(self);
    if (self->decoder == NULL) {
        const GstFlowReturn ret = make_decoder(self);
        if (ret != GST_FLOW_OK) return ret;
    }
    if (self->finished) {
        quarvel_decoder_restart(self->decoder, 0);
        self->finished = FALSE;
        self->fed = FALSE;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, RESOURCE, READ, (NULL), ("the input buffer could not be read"));
        return GST_FLOW_ERROR;
    }
    GstFlowReturn ret = decode_input(self, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    /* The newest buffer's frame is still held; its PCM comes with the next one. */
    if (ret == GST_FLOW_OK) ret = push_pcm(self, -2);
    post_counters_if_damaged(self);
    return ret;
}

static void quarvel_dec_flush(GstAudioDecoder* dec, gboolean hard) {
    QuarvelDec* self = QUARVEL_DEC(dec);
    (void)hard; /* a discontinuity was drained before; a seek drops what is held */
    if (self->decoder != NULL) quarvel_decoder_restart(self->decoder, 0);
    self->fed = FALSE;
    self->finished = FALSE;
    g_byte_array_set_size(self->pcm, 0);
}

/* A new stream (the base class has drained the last one) may have another
 * sample rate or channel count: it gets a decoder and an output format of its own. */
static gboolean quarvel_dec_sink_event(GstAudioDecoder* dec, GstEvent* event) {
    const gboolean new_stream = GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START;
    const gboolean handled = GST_AUDIO_DECODER_CLASS(quarvel_dec_parent_class)->sink_event(dec, event);
    if (new_stream) {
        QuarvelDec* self = QUARVEL_DEC(dec);
        GST_AUDIO_DECODER_STREAM_LOCK(dec);
        quarvel_decoder_destroy(self->decoder);
        self->decoder = NULL;
        self->fed = FALSE;
        self->finished = FALSE;
        self->negotiated = FALSE;
        self->posted = (quarvel_counters){.struct_size = sizeof self->posted};
        GST_AUDIO_DECODER_STREAM_UNLOCK(dec);
    }
    return handled;
}

static gboolean quarvel_dec_start(GstAudioDecoder* dec) {
    QuarvelDec* self = QUARVEL_DEC(dec);
    self->fed = FALSE;
    self->finished = FALSE;
    self->negotiated = FALSE;
    self->posted = (quarvel_counters){.struct_size = sizeof self->posted};
    g_byte_array_set_size(self->pcm, 0);
    /* Unparsed input comes in a segment of bytes, which the base class turns
     * into time from the bit rate it measures. */
    gst_audio_decoder_set_estimate_rate(dec, TRUE);
    return TRUE;
}

static gboolean quarvel_dec_stop(GstAudioDecoder* dec) {
    QuarvelDec* self = QUARVEL_DEC(dec);
    quarvel_decoder_destroy(self->decoder);
    self->decoder = NULL;
    g_byte_array_set_size(self->pcm, 0);
    return TRUE;
}

static void quarvel_dec_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    QuarvelDec* self = QUARVEL_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_RATE:
            self->rate = g_value_get_enum(value);
            break;
        case PROP_PRECISION:
            self->precision = g_value_get_enum(value);
            break;
        case PROP_OUTPUT:
            self->output = g_value_get_enum(value);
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
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(self);
}

static void quarvel_dec_finalize(GObject* object) {
    QuarvelDec* self = QUARVEL_DEC(object);
    quarvel_decoder_destroy(self->decoder);
    g_byte_array_unref(self->pcm);
    G_OBJECT_CLASS(quarvel_dec_parent_class)->finalize(object);
}

static void quarvel_dec_class_init(QuarvelDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstAudioDecoderClass* decoder_class = GST_AUDIO_DECODER_CLASS(klass);

    object_class->set_property = quarvel_dec_set_property;
    object_class->get_property = quarvel_dec_get_property;
    object_class->finalize = quarvel_dec_finalize;

    /* Read when the element next starts. */
    const GParamFlags flags = (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(object_class, PROP_RATE,
                                    g_param_spec_enum("rate", "Rate", "Output sample rate against the stream's",
                                                      quarvel_dec_rate_get_type(), QUARVEL_RATE_FULL, flags));
    g_object_class_install_property(
        object_class, PROP_PRECISION,
        g_param_spec_enum("precision", "Precision", "Synthesis arithmetic", quarvel_dec_precision_get_type(),
                          QUARVEL_PRECISION_REFERENCE, flags));
    g_object_class_install_property(object_class, PROP_OUTPUT,
                                    g_param_spec_enum("output", "Output", "Output channels",
                                                      quarvel_dec_output_get_type(), QUARVEL_OUTPUT_STEREO, flags));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "QUARVEL MPEG audio Layer II decoder", "Codec/Decoder/Audio",
        "Decodes MPEG-1 and MPEG-2 (lower sampling frequencies) audio Layer II; posts \"quarvel-counters\" "
        "element messages when damage is concealed and at the end",
        "The QUARVEL developers <quarvel@example.org>");

    decoder_class->start = GST_DEBUG_FUNCPTR(quarvel_dec_start);
    decoder_class->stop = GST_DEBUG_FUNCPTR(quarvel_dec_stop);
    decoder_class->handle_frame = GST_DEBUG_FUNCPTR(quarvel_dec_handle_frame);
    decoder_class->flush = GST_DEBUG_FUNCPTR(quarvel_dec_flush);
    decoder_class->sink_event = GST_DEBUG_FUNCPTR(quarvel_dec_sink_event);

    gst_type_mark_as_plugin_api(quarvel_dec_rate_get_type(), 0);
    gst_type_mark_as_plugin_api(quarvel_dec_precision_get_type(), 0);
    gst_type_mark_as_plugin_api(quarvel_dec_output_get_type(), 0);
    GST_DEBUG_CATEGORY_INIT(quarvel_dec_debug, "quarveldec", 0, "QUARVEL MPEG audio Layer II decoder");
}

static void quarvel_dec_init(QuarvelDec* self) {
    self->rate = QUARVEL_RATE_FULL;
    self->precision = QUARVEL_PRECISION_REFERENCE;
    self->output = QUARVEL_OUTPUT_STEREO;
    self->pcm = g_byte_array_new();
    GstAudioDecoder* dec = GST_AUDIO_DECODER(self);
    /* Input buffers go in as they come, frames or not: the decoder finds the frames itself. */
    gst_audio_decoder_set_needs_format(dec, FALSE);
    gst_audio_decoder_set_use_default_pad_acceptcaps(dec, TRUE);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_DECODER_SINK_PAD(dec));
}
