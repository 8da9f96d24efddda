/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * quarvel/decoder.h - a decoder per stream: MPEG-1 and MPEG-2 (lower
 * sampling frequencies) audio Layer II, and Layer I at the reference
 * precision, fed in chunks of any size.
 *
 * A quarvel_decoder owns everything it decodes with: the frame engine, the
 * synthesis history, the sync state, its counters and buffers. It touches
 * nothing library-wide: no settings file, no message hook or message box,
 * no audio device, and it shares no state with the upper-case exports of
 * quarvel.h (which keep their one library-wide decoder).
 *
 * Threads: different decoders may be used from different threads at the
 * same time without locks; one decoder is used by one thread at a time.
 * The functions without a decoder argument are safe from any thread, and
 * none of them waits for the upper-case exports (whose guard refuses a
 * second thread).
 *
 * The road of a host:
 *
 *     quarvel_options o;
 *     quarvel_options_init(&o);            // then change what differs
 *     quarvel_decoder *d;
 *     if (quarvel_decoder_create(&o, &d) != QUARVEL_OK) ...;
 *     while (input arrives) {
 *         size_t taken;
 *         quarvel_decoder_feed(d, bytes, n, &taken);   // keep bytes + taken .. n for later
 *         while (quarvel_decoder_read(d, pcm, sizeof pcm, &got) == QUARVEL_OK) use(pcm, got);
 *     }
 *     quarvel_decoder_finish(d);
 *     while (quarvel_decoder_read(d, pcm, sizeof pcm, &got) == QUARVEL_OK) use(pcm, got);
 *     quarvel_decoder_destroy(d);
 *
 * PCM: interleaved (two channels left first), little-endian integers or
 * IEEE floats as quarvel_options.format says; QUARVEL_FRAME_SAMPLES (1152;
 * 384 for Layer I) >> rate samples per channel and frame, at the stream's sample rate >> rate, with the channel
 * count of the first frame: a single-channel stream gives one channel,
 * whatever the output choice.
 *
 * Stream input: the MPEG audio frames themselves, with or without an ID3v2
 * tag before them, an ID3v1 or APEv2 tag after them, or a RIFF/WAVE (BWF)
 * file around them. Damage is skipped and each lost frame slot is replaced
 * by one frame of silence, so that the timeline keeps its length; the
 * counters say how much. The first frame must lie wholly within the first
 * 32678 bytes of the stream (counted after ID3v2 tags and the zero padding
 * after them, or from the start of a RIFF/WAVE "data" chunk), on every road
 * of the library alike: input whose first 32678 bytes hold no whole frame
 * is no Layer II stream.
 *
 * Memory: 64,448 bytes per decoder on x86-64 (62.9 KB: 32 KB of input,
 * 18.6 KB of engine and synthesis history, one frame of PCM of up to 9 KB,
 * 2.6 KB for a transport stream's packets and tables)
 * besides the caller's buffers, in the one allocation quarvel_decoder_create
 * makes (or in the caller's memory: quarvel_decoder_init); nothing is
 * allocated later. The calls use at most 30 KB of stack.
 *
 * Results: QUARVEL_OK (0), a positive status that is not an error
 * (QUARVEL_NEED_INPUT, QUARVEL_END, QUARVEL_INPUT_FULL), or a negative
 * error; quarvel_status_text names each.
 *
 * Records that begin with struct_size (quarvel_options, quarvel_stream_info,
 * quarvel_counters, quarvel_frame, quarvel_scan, quarvel_frame_record, and
 * quarvel_playback_state of quarvel/playback.h) only ever grow, by fields
 * appended at their end, so that a host built against an older header
 * keeps working with a later library, and one built against a later header
 * works with an older library as far as that library's fields go:
 *
 *   - struct_size is the size of the record as the host's header has it:
 *     sizeof, or what quarvel_options_init set. Each record names its first
 *     published size (on 64-bit targets); a struct_size below it is
 *     QUARVEL_ERROR_ARGUMENT.
 *   - A record the host hands in (quarvel_options; a quarvel_stream_info
 *     given to quarvel_wave_header or quarvel_estimate_pcm_bytes) is read
 *     up to its struct_size: fields it does not reach take their defaults
 *     (a size that ends inside a field leaves that field at its default).
 *     Of a larger record than the library knows, the fields beyond are
 *     ignored in a quarvel_stream_info; in quarvel_options they must be
 *     zero, else QUARVEL_ERROR_ARGUMENT, since they ask for something the
 *     library cannot do (an appended option is zero for "as before").
 *   - A record the library fills is written no further than its struct_size
 *     and no further than the fields the library knows; struct_size then
 *     holds the bytes written, so a host built against a later header sees
 *     which of its fields an older library filled (it leaves the others as
 *     they were). Records the library hands out (quarvel_frame_record) carry
 *     the library's own size in struct_size.
 */
#ifndef QUARVEL_DECODER_H
#define QUARVEL_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "quarvel/export.h"
#include "quarvel/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
enum {
    QUARVEL_OK = 0,
    QUARVEL_NEED_INPUT = 1,         /* read: nothing more until more input or finish */
    QUARVEL_END = 2,                /* read: after finish, everything has been handed out */
    QUARVEL_INPUT_FULL = 3,         /* feed: took less than offered; read PCM, then feed the rest */
    QUARVEL_ERROR_ARGUMENT = -1,    /* a null pointer, an option out of range or unknown, a struct_size too small */
    QUARVEL_ERROR_MEMORY = -2,      /* allocation failed */
    QUARVEL_ERROR_UNSUPPORTED = -3, /* MPEG audio Layer III, Layer I at a precision other than REFERENCE, or a
                                       first frame Layer II forbids */
    QUARVEL_ERROR_CONTAINER = -4,   /* an MPEG transport or program stream, a RIFF/WAVE file of other audio */
    QUARVEL_ERROR_NO_STREAM = -5,   /* finish: no Layer II frame was found in the input */
    QUARVEL_ERROR_FINISHED = -6,    /* feed after finish */
    QUARVEL_ERROR_IO = -7           /* a file could not be opened or read (errno tells why) */
};

/* Samples per channel in a Layer II frame of the stream (a Layer I frame
 * holds 384: quarvel_stream_info.frame_bytes gives a stream's PCM per frame). */
enum { QUARVEL_FRAME_SAMPLES = 1152 };

/* A fixed English text for a result ("need more input", ...); never NULL. */
QUARVEL_API const char* quarvel_status_text(int status);

/* The library's version: "MAJOR.MINOR.PATCH", and MAJOR << 16 | MINOR << 8 | PATCH. */
QUARVEL_API const char* quarvel_version_string(void);
QUARVEL_API uint32_t quarvel_version(void);

/* Instruction-set features the synthesis can use, as bits. AVX2 stands for
 * AVX2 with FMA (x86-64). Every choice gives the same PCM bit for bit. */
enum { QUARVEL_CPU_AVX2 = 1 };

/* The features this processor has that this build of the library can use
 * (none where the library was built without them, or off x86-64). */
QUARVEL_API unsigned quarvel_cpu_flags(void);

/* Lets the synthesis use only the features in `mask` (QUARVEL_CPU_* bits; 0:
 * the baseline build alone) and returns the mask it replaces. The choice is
 * taken when a decoder is set up: by quarvel_decoder_create for that
 * decoder, and for the library-wide decoder of quarvel.h at each set-up and
 * re-configuration (PREPSYNCSOUND, DECODEFILETOFILE, LOADSYNCSOUND,
 * MODIFYDECODE); decoders set up earlier keep theirs. The mask at first
 * allows every feature, or none when the environment holds QUARVEL_SIMD=0
 * (read at the first set-up or call of this function). For timing, and for
 * checking a host on a processor without a feature. Safe from any thread. */
QUARVEL_API unsigned quarvel_set_cpu_mask(unsigned mask);

/* ---------------------------------------------------------------------- */
/* Options                                                                 */
/* ---------------------------------------------------------------------- */

/* The option enumerations are named so that a host's switch over them (a
 * field cast to its enumeration) can be checked for a missed value. */
enum quarvel_rate { QUARVEL_RATE_FULL = 0, QUARVEL_RATE_HALF = 1, QUARVEL_RATE_QUARTER = 2 };

/* The synthesis arithmetic: the four precisions of the library-wide exports
 * (their numbers are the settings file's nt), and REFERENCE: dequantisation
 * and synthesis in single precision with exact scale factors, full accuracy
 * in the ISO/IEC 11172-4 sense, loud streams (subband samples up to +-2.0)
 * included. The four keep 16-bit subband samples and give 16-bit PCM.
 * Layer I is decoded at REFERENCE only: asked for one of the four, the
 * decoder fails with QUARVEL_ERROR_UNSUPPORTED and the error text "MPEG
 * Layer I audio is decoded at the Reference precision only". */
enum quarvel_precision {
    QUARVEL_PRECISION_INTEGER = 0,
    QUARVEL_PRECISION_FLOATING = 1,
    QUARVEL_PRECISION_MIXED = 2,
    QUARVEL_PRECISION_QUICK = 3,
    QUARVEL_PRECISION_REFERENCE = 4
};

enum quarvel_output {
    QUARVEL_OUTPUT_STEREO = 0,
    QUARVEL_OUTPUT_MONO = 1,
    QUARVEL_OUTPUT_LEFT = 2,
    QUARVEL_OUTPUT_RIGHT = 3
};

/* Sample formats. S24 is three bytes per sample. With REFERENCE each
 * format gets its own rounding (half away from zero; integers saturate and
 * count samples_clipped; F32 is not clipped: values beyond +-1.0 are kept).
 * The settings' four precisions carry their 16-bit samples in the top bits of
 * S24 and S32, and as sample / 32768 in F32. */
enum quarvel_format { QUARVEL_FORMAT_S16 = 0, QUARVEL_FORMAT_S24 = 1, QUARVEL_FORMAT_S32 = 2, QUARVEL_FORMAT_F32 = 3 };

/* What a decoder does with the CRC-16 that protects a frame's header, bit
 * allocation and scale-factor selection when the frame carries one
 * (protection_bit 0). VERIFY conceals a frame whose CRC fails (one frame of
 * silence, counted in frames_concealed and crc_errors). IGNORE neither checks
 * nor counts. The library's other roads (DECODEFILETOFILE, the host's frame
 * decoding and playback of quarvel.h) verify as VERIFY does. The CRC does
 * not cover the protection bit itself: once a frame of the stream has
 * passed its CRC, a frame without the bit whose bytes after the header hold
 * a right CRC all the same lost the bit to damage, and is concealed and
 * counted as a failed CRC (a stream's first frame cannot be judged so).
 *
 * An encoder that writes wrong CRCs everywhere: while no frame of the stream
 * has passed its CRC, a frame that fails is judged with the seven frames
 * after it. When all eight are found at their lengths, are readable (their
 * audio data fits them) and fail, the stream's CRCs are taken to be wrong
 * throughout: that frame and every protected frame after it are decoded
 * unchecked (counted in crc_unchecked, not in crc_errors; their records say
 * QUARVEL_FRAME_CRC_UNCHECKED) for the rest of the stream, restarts and
 * seeks included. Otherwise the frame is concealed; once one frame has
 * passed, every failure is concealed. So a stream whose CRCs are right is
 * never taken for one whose CRCs are wrong unless its first eight protected
 * frames are all damaged in the fields the CRC covers; a stream of fewer
 * than eight frames with wrong CRCs is concealed whole. Where the frames
 * after it are not in sight (DECODEANAUDIOFRAME of quarvel.h on a frame the
 * host holds alone), the seven frames before it count instead: such a
 * stream's first seven frames are concealed, the rest decoded. The cost:
 * the first failing frame's PCM waits for the bytes of the seven frames
 * after it (up to 20480 bytes of input, see quarvel_decoder_read); once a
 * frame has passed, nothing waits. */
enum quarvel_crc { QUARVEL_CRC_VERIFY = 0, QUARVEL_CRC_IGNORE = 1 };

/* quarvel_options.deemphasis: what a decoder does with a stream whose
 * header says its audio was pre-emphasised (50/15 us or CCITT J.17; the
 * stream info's emphasis). AUTO applies the matching de-emphasis to the
 * output samples, at whatever output rate: a filter designed for that
 * rate, within 0.1 dB of the analogue curve up to 0.45 of it, its history
 * per channel kept across frames and forgotten on a restart or seek, as the
 * synthesis history is. OFF hands the samples out as the stream holds them,
 * as decoders have done before this field. A stream whose flag is "none"
 * (or the reserved value 2) decodes to the same samples either way. AUTO is
 * the default, also for hosts whose record ends before this field: a host
 * that never set it gets de-emphasised output from a flagged stream, which
 * is how such a stream is meant to be heard. Integer formats are rounded
 * and held at their limits once more after the filter; QUARVEL_FORMAT_F32
 * carries it unrounded. The library-wide conversions of quarvel.h (file to
 * file, host frames, playback) apply none. */
enum quarvel_deemphasis { QUARVEL_DEEMPHASIS_AUTO = 0, QUARVEL_DEEMPHASIS_OFF = 1 };

struct quarvel_frame_record;

/* Receives the record of each frame slot a decoder produces; see
 * quarvel_frame_record. */
typedef void (*quarvel_frame_callback)(void* context, const struct quarvel_frame_record* frame);

/* First published size: 20 bytes (up to format). */
typedef struct quarvel_options {
    uint32_t struct_size; /* set by quarvel_options_init */
    int32_t rate;         /* QUARVEL_RATE_*; default FULL */
    int32_t precision;    /* QUARVEL_PRECISION_*; default INTEGER */
    int32_t output;       /* QUARVEL_OUTPUT_*; default STEREO */
    int32_t format;       /* QUARVEL_FORMAT_*; default S16 */
    /* Appended to the first layout: */
    quarvel_frame_callback on_frame; /* default NULL: no records */
    void* frame_context;             /* passed to on_frame as it is */
    int32_t crc;                     /* QUARVEL_CRC_*; default VERIFY */
    int32_t dab;                     /* 1: the stream is DAB audio: its ScF-CRC is checked (scf_crc_errors),
                                        and scale factors it finds damaged are concealed; default 0 */
    int32_t deemphasis;              /* QUARVEL_DEEMPHASIS_*; default AUTO (also for a record too
                                        short to hold this field) */
    /* Which audio stream of an MPEG transport stream to decode (input that
     * is no transport stream ignores them): the first audio stream, in the
     * order of the programs in the PAT and of the streams in each PMT, that
     * matches all three. Default (zero, empty): the first audio stream. */
    int32_t ts_pid;      /* its PID, 16..8190; 0: any */
    int32_t ts_program;  /* its program_number, 1..65535; 0: any */
    char ts_language[4]; /* the ISO 639-2 code of its language descriptor, three lower-case
                            letters NUL-terminated ("deu"); "": any */
} quarvel_options;

/* Fills the `size` bytes at *options with the defaults (zero beyond the
 * fields this library knows) and sets struct_size to `size`: pass
 * sizeof(quarvel_options), as the quarvel_options_init macro below does.
 * QUARVEL_ERROR_ARGUMENT (nothing written) for NULL or a size below the
 * first layout's. */
QUARVEL_API int quarvel_options_init_sized(quarvel_options* options, size_t size);

/* The first layout's initialiser: writes the 20 bytes of that layout and
 * sets struct_size to 20, whatever the header the host was built with, so
 * that hosts built against the first header keep working. Hosts built
 * against this header reach quarvel_options_init_sized through the macro. */
QUARVEL_API void quarvel_options_init(quarvel_options* options);
#define quarvel_options_init(options) ((void)quarvel_options_init_sized((options), sizeof *(options)))

/* ---------------------------------------------------------------------- */
/* The decoder                                                             */
/* ---------------------------------------------------------------------- */

typedef struct quarvel_decoder quarvel_decoder;

/* Makes a decoder (*decoder receives it; NULL on failure). options NULL
 * means the defaults, as quarvel_options_init sets them (Full, Integer,
 * Stereo, S16); QUARVEL_ERROR_ARGUMENT when decoder is NULL or an option is
 * out of range. */
QUARVEL_WARN_UNUSED_RESULT QUARVEL_API int quarvel_decoder_create(const quarvel_options* options,
                                                                  quarvel_decoder** decoder);

/* A decoder in memory the caller owns (static storage, an arena, a pool of
 * many decoders), for hosts that must place every byte or allocate nothing
 * once running.
 *
 * quarvel_decoder_size gives the bytes a decoder with those options needs
 * (options NULL: the defaults), whatever the alignment of the memory: the
 * decoder is placed at the first suitably aligned byte within it (64,511
 * bytes on x86-64: the decoder's 64,448 and 63 to align them); 0 when an
 * option is out of range. The size is the same for every option today;
 * pass the options you will init with, so that a later library may differ.
 * Safe from any thread.
 *
 * quarvel_decoder_init makes a decoder in the `bytes` at `memory` as
 * quarvel_decoder_create makes one (*decoder receives it, at or after
 * `memory`; NULL on failure); nothing is allocated, then or later.
 * QUARVEL_ERROR_ARGUMENT when memory or decoder is NULL, bytes is less than
 * quarvel_decoder_size(options), or an option is out of range. The memory
 * belongs to the decoder until it is no longer used, and must not be moved
 * or copied meanwhile; quarvel_decoder_destroy may be called on it as on
 * any decoder and frees nothing. Then the caller frees or reuses the memory
 * (init again makes a new decoder in it). */
QUARVEL_WARN_UNUSED_RESULT QUARVEL_API size_t quarvel_decoder_size(const quarvel_options* options);
QUARVEL_WARN_UNUSED_RESULT QUARVEL_API int quarvel_decoder_init(void* memory, size_t bytes,
                                                                const quarvel_options* options,
                                                                quarvel_decoder** decoder) QUARVEL_NONNULL(1, 4);

/* Frees a decoder and everything it holds (a decoder of
 * quarvel_decoder_init: nothing; its memory is the caller's). NULL is
 * harmless. */
QUARVEL_API void quarvel_decoder_destroy(quarvel_decoder* decoder);

/* Offers `bytes` bytes of input. *taken receives how many were copied in:
 * all of them (QUARVEL_OK), or fewer (QUARVEL_INPUT_FULL) when the decoder
 * holds as much as it can before its PCM is read; offer the rest again
 * after quarvel_decoder_read. The data is not kept after the call. Nothing
 * is decoded here: quarvel_decoder_read decodes. Once the input is known to
 * be no Layer II stream, that error is returned. */
QUARVEL_API int quarvel_decoder_feed(quarvel_decoder* decoder, const void* data, size_t bytes, size_t* taken)
    QUARVEL_NONNULL(1, 4);

/* Says that no more input follows, so that the last frames (which no later
 * header confirms) are decoded and the trailing bytes judged. Then read
 * until QUARVEL_END. An error here means the whole input held no frame
 * (QUARVEL_ERROR_NO_STREAM, or UNSUPPORTED / CONTAINER naming what it was). */
QUARVEL_API int quarvel_decoder_finish(quarvel_decoder* decoder) QUARVEL_NONNULL(1);

/* Writes up to `capacity` bytes of PCM (whole samples of every channel) into
 * `pcm`; *written receives the count. QUARVEL_OK when it wrote something,
 * QUARVEL_NEED_INPUT when nothing can be written before more input (or
 * finish), QUARVEL_END after finish once everything is out, or an error
 * (UNSUPPORTED, CONTAINER; NO_STREAM when the first 32678 bytes of the
 * stream hold no whole frame) as soon as the input is known to be no Layer II
 * stream; QUARVEL_ERROR_ARGUMENT for a capacity below one sample of every
 * channel. A frame's PCM comes out as soon as the header after it has
 * arrived (damage may need up to 8 KB more, or two frames more where
 * free-format frames are longer than 4 KB; a frame whose CRC fails before
 * any frame of the stream passed its CRC, the seven frames after it, see
 * QUARVEL_CRC_VERIFY; where "TAG" lies in the last
 * 128 bytes fed, which may be an ID3v1 tag ending the stream, up to 128
 * bytes more or finish). With S16 and a capacity of at
 * least quarvel_stream_info.frame_bytes, frames are decoded straight into
 * `pcm`. */
QUARVEL_WARN_UNUSED_RESULT QUARVEL_API int quarvel_decoder_read(quarvel_decoder* decoder, void* pcm, size_t capacity,
                                                                size_t* written) QUARVEL_NONNULL(1, 4);

/* Forgets the input held and the synthesis history, keeping the options, the
 * stream facts and the counters, so that input from another position can be
 * fed; the PCM of the next `drop_frames` frames is decoded and discarded.
 * Before the first frame was confirmed it starts afresh, as a new decoder.
 * See quarvel_decoder_seek. */
QUARVEL_API int quarvel_decoder_restart(quarvel_decoder* decoder, uint32_t drop_frames) QUARVEL_NONNULL(1);

/* ---------------------------------------------------------------------- */
/* Stream facts and counters                                               */
/* ---------------------------------------------------------------------- */

enum {
    QUARVEL_WRAPPER_NONE = 0,
    QUARVEL_WRAPPER_RIFF = 1,
    QUARVEL_WRAPPER_BWF = 2, /* RIFF/WAVE with a "bext" chunk */
    QUARVEL_WRAPPER_TS = 3   /* an MPEG transport stream: the stream is the PES payload of one audio PID */
};
enum { QUARVEL_TAG_ID3V2 = 1, QUARVEL_TAG_ID3V1 = 2, QUARVEL_TAG_APEV2 = 4 };

/* First published size: 68 bytes (up to tags). */
typedef struct quarvel_stream_info {
    uint32_t struct_size;   /* set by the caller: sizeof(quarvel_stream_info) */
    int32_t version;        /* 1 MPEG-1, 2 MPEG-2 lower sampling frequencies */
    int32_t layer;          /* 1 or 2 */
    uint32_t sample_rate;   /* the stream's, Hz */
    int32_t mode;           /* first frame: 0 stereo, 1 joint, 2 dual, 3 single channel */
    int32_t mode_extension; /* first frame's mode_extension field (0-3) */
    uint32_t bit_rate;      /* first frame, bits/s (free format: from its length) */
    int32_t free_format;    /* 1 when bitrate_index is 0 */
    int32_t crc;            /* 1 when the first frame carries a CRC */
    int32_t emphasis;       /* 0 none, 1 50/15 us, 3 CCITT J.17 */
    uint32_t frame_length;  /* first frame, bytes without its padding slot */
    uint32_t output_rate;   /* Hz of the PCM */
    int32_t output_channels;
    int32_t format;       /* QUARVEL_FORMAT_* of the PCM */
    uint32_t frame_bytes; /* PCM bytes per frame: 384 (Layer I) or 1152 samples of the output */
    int32_t wrapper;      /* QUARVEL_WRAPPER_* */
    int32_t tags;         /* QUARVEL_TAG_* bits seen so far (those at the end once finished) */
} quarvel_stream_info;

/* Fills *info once the first frame is confirmed (QUARVEL_OK); before that
 * QUARVEL_NEED_INPUT and *info untouched except struct_size. */
QUARVEL_API int quarvel_decoder_stream_info(const quarvel_decoder* decoder, quarvel_stream_info* info)
    QUARVEL_NONNULL(1, 2);

/* First published size: 48 bytes (up to samples_clipped). */
typedef struct quarvel_counters {
    uint32_t struct_size;         /* set by the caller: sizeof(quarvel_counters) */
    uint64_t frames_decoded;      /* frames whose PCM was produced from the stream */
    uint64_t frames_concealed;    /* frame slots replaced by silence */
    uint64_t bytes_skipped;       /* bytes passed over that held no frame (not tags or wrappers) */
    uint64_t subband_saturations; /* subband samples held at the 16-bit limit */
    uint64_t samples_clipped;     /* PCM samples held at the output format's limit by a precision that counts
                                     them; the four precisions saturate to 16 bits uncounted: 0 */
    /* Appended to the first layout: */
    uint64_t crc_errors;     /* protected frames whose CRC-16 failed, each concealed (also in
                                frames_concealed); 0 with QUARVEL_CRC_IGNORE */
    uint64_t scf_crc_errors; /* with dab set: frames whose DAB ScF-CRC failed */
    uint64_t crc_unchecked;  /* protected frames decoded without their CRC checked, because the stream's
                                CRCs were found to be all wrong (see QUARVEL_CRC_VERIFY); 0 with IGNORE */
    /* Of an MPEG transport stream's chosen PID (0 for other input): */
    uint64_t ts_packets_lost;  /* packets its continuity counter shows missing; the frame slots whose
                                  bytes they carried are concealed (in frames_concealed) */
    uint64_t ts_bytes_dropped; /* transport stream bytes passed over: to find the packet sync again,
                                  malformed packets, payload past a PES length or before a PES start */
    uint64_t ts_malformed;     /* packets, tables and PES headers that were not as they claimed */
} quarvel_counters;

/* ---------------------------------------------------------------------- */
/* A record of each frame slot                                             */
/* ---------------------------------------------------------------------- */

enum {
    QUARVEL_FRAME_DECODED = 0,  /* a frame of the stream, decoded into the slot's PCM */
    QUARVEL_FRAME_CONCEALED = 1 /* a frame slot lost to damage: one frame of silence */
};

/* A frame's check results (quarvel_frame_record.crc and .scf_crc). */
enum {
    QUARVEL_FRAME_CRC_NONE = 0,     /* the frame carries no such check, or the slot is a gap */
    QUARVEL_FRAME_CRC_OK = 1,       /* checked and right */
    QUARVEL_FRAME_CRC_FAILED = 2,   /* checked and wrong */
    QUARVEL_FRAME_CRC_UNCHECKED = 3 /* carried but not checked (QUARVEL_CRC_IGNORE, or a stream whose CRCs
                                       were found to be all wrong; for the ScF-CRC: words left all zero) */
};

/* The MPEG-2 multichannel extension a frame carries in its ancillary field
 * (quarvel_frame_record.multichannel, quarvel_scan.multichannel): the
 * channels it adds to the two-channel base, which is what the decoder
 * decodes; the extension's own channels are not decoded. A stream is taken
 * to carry it once the same extension header has come in 4 frames in a
 * row, so the first 3 frames of a run are not marked (ordinary ancillary
 * data matches a header by chance only rarely, four times in a row not). */
enum {
    QUARVEL_MC_PRESENT = 1,                 /* the frame carries the extension; the bits below describe it */
    QUARVEL_MC_CENTER = 2,                  /* a center channel */
    QUARVEL_MC_CENTER_LIMITED = 4,          /* with CENTER: of limited bandwidth (phantom coding) */
    QUARVEL_MC_SURROUND_MONO = 8,           /* one surround channel */
    QUARVEL_MC_SURROUND_STEREO = 16,        /* two surround channels */
    QUARVEL_MC_SECOND_STEREO = 32,          /* no surround: the two further channels are a second stereo programme */
    QUARVEL_MC_LFE = 64,                    /* a low frequency effects channel */
    QUARVEL_MC_EXTENSION_STREAM = 128,      /* the rest of the extension lies in a separate extension stream */
    QUARVEL_MC_MULTILINGUAL_HALF_RATE = 256 /* the multilingual channels are sampled at half the stream's rate */
};

/* What became of one frame slot of the timeline. With on_frame set in the
 * options, a decoder calls it once for each frame slot whose PCM it hands
 * out, in the order of the PCM, from within quarvel_decoder_read: in the
 * read that hands out the slot's first PCM byte, before that read returns
 * (so at most one slot's record is ahead of the PCM read so far). Slots
 * whose PCM is dropped after quarvel_decoder_seek or quarvel_decoder_restart
 * get none.
 *
 * Lifetime and threads: the record is the decoder's, valid only during the
 * call; copy what you keep. on_frame runs on the thread that called
 * quarvel_decoder_read, and may call quarvel_decoder_stream_info,
 * quarvel_decoder_counters and quarvel_decoder_error_text on that decoder,
 * nothing else on it (any other decoder as usual). Nothing is allocated for
 * it; a decoder without on_frame decodes exactly as before.
 *
 * Offsets count input bytes as the frame_offsets of quarvel_scan_memory
 * do (a concealed slot has the offset of the frame after its gap): from the
 * first byte fed, after quarvel_decoder_seek from the start of the stream
 * whose offsets it took, after quarvel_decoder_restart from the first byte
 * fed since. Bytes skipped after the last frame (damage at the end) precede
 * no slot and are in the counters only; bytes that finish finds to belong
 * to a tag at the end leave the counters again, not the records already
 * handed out. struct_size holds the size of the record this library fills
 * (see the rule for records at the top of this header).
 *
 * A frame concealed for its CRC (or ScF-CRC) is a slot of status CONCEALED
 * that keeps its offset, length, header and data: the frame was found but
 * its PCM was not trusted. */
typedef struct quarvel_frame_record {
    uint32_t struct_size; /* bytes of the record filled; first published size 40, now 72 */
    int32_t status;       /* QUARVEL_FRAME_* */
    uint64_t slot;        /* the slot's number in the stream's timeline, from 0: its PCM starts at
                             slot x (1152 >> rate) samples per channel of a decode from the start
                             (slot x (384 >> rate) for a Layer I stream).
                             After quarvel_decoder_seek the target frame's number; after
                             quarvel_decoder_restart the numbers go on */
    uint64_t offset;      /* input offset of the frame's first byte */
    uint64_t skipped;     /* bytes passed over as damage since the slot before, or for the first
                             slot since the stream's front (tags and wrappers are no damage), as
                             bytes_skipped counts them; 0 when nothing lies between */
    uint32_t length;      /* the frame's bytes, padding included; 0 for a concealed slot */
    uint8_t header[4];    /* the frame's four header bytes (GETMP2HEADINFO of quarvel.h reads
                             them); zero for a concealed slot */
    /* Appended to the first layout (size 64): */
    int32_t crc;             /* QUARVEL_FRAME_CRC_*: the frame's CRC-16 */
    int32_t scf_crc;         /* QUARVEL_FRAME_CRC_*: its DAB ScF-CRC (with dab set; NONE otherwise) */
    const uint8_t* data;     /* the frame's `length` bytes, valid during the call only; NULL when
                                length is 0 */
    uint32_t ancillary_bit;  /* where the frame's ancillary data starts: bits from data[0]'s top bit */
    uint32_t ancillary_bits; /* its length in bits, to the frame's end (padding slot included); both 0
                                when the frame's audio data claims more bits than it holds */
    /* Appended (size 72): */
    uint32_t multichannel; /* QUARVEL_MC_* bits of the multichannel extension in the ancillary field; 0: none */
    uint32_t multilingual; /* with QUARVEL_MC_PRESENT: the multilingual channels it carries, 0-7 */
} quarvel_frame_record;

/* What the input was found to be when the decoder stopped with an error,
 * in words for users ("MPEG Layer III audio is not decoded", "MPEG transport
 * stream: extract the audio first"); "" while there is no such error. Valid
 * as long as the decoder. */
QUARVEL_API const char* quarvel_decoder_error_text(const quarvel_decoder* decoder);

/* Fills *counters (since creation; restart keeps them). */
QUARVEL_API int quarvel_decoder_counters(const quarvel_decoder* decoder, quarvel_counters* counters)
    QUARVEL_NONNULL(1, 2);

/* ---------------------------------------------------------------------- */
/* Frame headers                                                           */
/* ---------------------------------------------------------------------- */

/* First published size: 32 bytes (up to padding_bytes). */
typedef struct quarvel_frame {
    uint32_t struct_size;   /* set by the caller: sizeof(quarvel_frame) */
    int32_t version;        /* 1 MPEG-1, 2 MPEG-2 lower sampling frequencies, 3 MPEG-2.5 */
    int32_t layer;          /* 1, 2 or 3 (Layers I and II are decoded) */
    uint32_t bit_rate;      /* bits/s; 0 for free format (bitrate_index 0) */
    uint32_t sample_rate;   /* the stream's, Hz */
    uint32_t samples;       /* per channel in the frame: 384 Layer I, 1152, 576 Layer III below MPEG-1 */
    uint32_t frame_bytes;   /* the frame's length, padding included; 0 for free format */
    uint32_t padding_bytes; /* the padding slot's share of it: 0, or 1 (4 for Layer I) */
} quarvel_frame;

/* What the four bytes of a frame header say about their frame, for a host
 * that walks or cuts a stream itself (a free-format frame's length is
 * bytes to the next header: its frame_bytes is 0 and padding_bytes what
 * its padding adds). Reads exactly four bytes; fills the fields that
 * struct_size holds. QUARVEL_ERROR_NO_STREAM when the bytes are no frame
 * header (no sync word, a reserved version, layer or sampling frequency,
 * the forbidden bitrate_index 15), *frame untouched. Safe from any thread. */
QUARVEL_WARN_UNUSED_RESULT QUARVEL_API int quarvel_frame_geometry(const uint8_t header[4], quarvel_frame* frame)
    QUARVEL_NONNULL(1, 2);

/* ---------------------------------------------------------------------- */
/* Exact length and seeking                                                */
/* ---------------------------------------------------------------------- */

/* First published size: 84 bytes (up to changes); sizeof is 104 on x86-64. */
typedef struct quarvel_scan {
    uint32_t struct_size;      /* set by the caller: sizeof(quarvel_scan) */
    uint64_t frames;           /* frame slots of the timeline, concealed ones included */
    uint64_t samples;          /* per channel at the stream's rate: frames x QUARVEL_FRAME_SAMPLES (384 for Layer I) */
    uint32_t sample_rate;      /* Hz */
    uint64_t duration_us;      /* samples / sample_rate, in microseconds (rounded down) */
    uint64_t frames_concealed; /* as a decode would count them */
    uint64_t bytes_skipped;
    uint64_t stream_start; /* byte offset of the first frame */
    uint64_t stream_end;   /* byte offset after the last frame */
    int32_t wrapper;       /* QUARVEL_WRAPPER_* */
    int32_t tags;          /* QUARVEL_TAG_* bits */
    int32_t changes;       /* QUARVEL_CHANGES_* bits: frames unlike the first */
    int32_t streamed;      /* quarvel_scan_file: 1 when the path was no regular file (a FIFO, a
                              device) and was read once to its end; 0 otherwise */
    /* Appended to the first layout: */
    uint32_t multichannel;        /* QUARVEL_MC_* bits of the first frame marked with them; 0: none */
    uint32_t multilingual;        /* that frame's multilingual channels, 0-7 */
    uint64_t multichannel_frames; /* frames marked QUARVEL_MC_PRESENT */
} quarvel_scan;

enum { QUARVEL_CHANGES_BIT_RATE = 1, QUARVEL_CHANGES_MODE = 2 };

/* Walks the frames of a whole stream in memory (or in the file at `path`)
 * without decoding them. frame_offsets, when not NULL, receives the input
 * offset of each of the first `offsets_capacity` frame slots (a concealed
 * slot gets the offset of the frame after its gap); it is what
 * quarvel_decoder_seek takes. A path that is no regular file (a FIFO, a
 * device) is read once to its end as a quarvel_scanner reads it (a FIFO's
 * open waits for a writer), offsets counted from its first byte, and
 * scan->streamed says so. QUARVEL_ERROR_IO with errno when the path cannot
 * be opened or read (EISDIR: a directory). */
QUARVEL_WARN_UNUSED_RESULT QUARVEL_API int quarvel_scan_memory(const void* data, size_t bytes, quarvel_scan* scan,
                                                               uint64_t* frame_offsets, size_t offsets_capacity)
    QUARVEL_NONNULL(3);
QUARVEL_WARN_UNUSED_RESULT QUARVEL_API int quarvel_scan_file(const char* path, quarvel_scan* scan,
                                                             uint64_t* frame_offsets, size_t offsets_capacity)
    QUARVEL_NONNULL(1, 2);

/* Prepares a decoder to continue at frame slot `frame` of the stream whose
 * offsets quarvel_scan_* gave (`frames` of them): *feed_from receives the
 * input offset to feed from. The PCM read next is, sample for sample, what a
 * decode from the start gives from that frame on (one frame before it is
 * decoded and dropped to fill the synthesis history); across damage the
 * decode goes on from the frame after the gap. The output format is the
 * stream's first frame's, so the decoder must have seen it: before
 * quarvel_decoder_stream_info says QUARVEL_OK, QUARVEL_NEED_INPUT (feed the
 * stream's start first). QUARVEL_ERROR_ARGUMENT for frame >= frames. */
QUARVEL_WARN_UNUSED_RESULT QUARVEL_API int quarvel_decoder_seek(quarvel_decoder* decoder, const uint64_t* frame_offsets,
                                                                uint64_t frames, uint64_t frame, uint64_t* feed_from)
    QUARVEL_NONNULL(1, 2, 5);

/* ---------------------------------------------------------------------- */
/* Exact length of a stream that arrives in pieces                         */
/* ---------------------------------------------------------------------- */

/* What quarvel_scan_memory finds, for input that cannot be held or read
 * again (a pipe): the bytes are walked as they are fed, without decoding,
 * in the memory of one decoder (about 63 KB, allocated by create). One
 * scanner is used by one thread at a time. */
typedef struct quarvel_scanner quarvel_scanner;

/* Makes a scanner (*scanner receives it; NULL on failure). */
QUARVEL_WARN_UNUSED_RESULT QUARVEL_API int quarvel_scanner_create(quarvel_scanner** scanner) QUARVEL_NONNULL(1);

/* Frees a scanner. NULL is harmless. */
QUARVEL_API void quarvel_scanner_destroy(quarvel_scanner* scanner);

/* Walks `bytes` more bytes of input; all are taken (the data is not kept).
 * QUARVEL_OK, or the error (UNSUPPORTED, CONTAINER, NO_STREAM) as soon as
 * the input is known to be no Layer II stream: NO_STREAM when the first
 * 32678 bytes of the stream hold no whole frame, so that endless input
 * without frames ends there. */
QUARVEL_API int quarvel_scanner_feed(quarvel_scanner* scanner, const void* data, size_t bytes) QUARVEL_NONNULL(1);

/* Says that the input has ended and fills *scan (struct_size set by the
 * caller) as quarvel_scan_memory would for the same bytes; header, when not
 * NULL, receives the first frame's four header bytes (GETMP2HEADINFO of
 * quarvel.h reads them). Later calls give the same result. */
QUARVEL_WARN_UNUSED_RESULT QUARVEL_API int quarvel_scanner_finish(quarvel_scanner* scanner, quarvel_scan* scan,
                                                                  uint8_t header[4]) QUARVEL_NONNULL(1, 2);

/* The first frame's facts as quarvel_decoder_stream_info gives them (the
 * format and output fields those of a decoder with the default options),
 * and the words for an input that is no Layer II stream as
 * quarvel_decoder_error_text gives them (valid as long as the scanner). */
QUARVEL_API int quarvel_scanner_stream_info(const quarvel_scanner* scanner, quarvel_stream_info* info)
    QUARVEL_NONNULL(1, 2);
QUARVEL_API const char* quarvel_scanner_error_text(const quarvel_scanner* scanner);

/* Hands `callback` (NULL: none) the record of each frame slot the scanner
 * walks from the next call on, in the order of the stream, from within
 * quarvel_scanner_feed and quarvel_scanner_finish (the last frames are
 * confirmed only by the end). The record is a decoder's quarvel_frame_record
 * (struct_size the library's), but nothing is decoded: status
 * QUARVEL_FRAME_DECODED stands for a frame found, QUARVEL_FRAME_CONCEALED
 * for a slot lost to damage (the silence a decoder puts there); slot and
 * offset are the slot's number and the entry of quarvel_scan_memory's
 * frame_offsets for the same bytes, and skipped, length and header are what
 * a decoder's record carries. crc is OK or FAILED for a frame that carries
 * a CRC-16 (the check a decoder with QUARVEL_CRC_VERIFY makes, frame by
 * frame), NONE otherwise; scf_crc is NONE. data points at the frame's bytes
 * in the scanner's memory, and ancillary_bit and ancillary_bits say where in
 * them the ancillary data lies (a frame whose side information would run
 * past its end has crc NONE and no ancillary bits). The record and its data are valid during the
 * call only; the callback must not call the scanner. Nothing is allocated
 * for it. QUARVEL_ERROR_ARGUMENT when scanner is NULL. */
QUARVEL_API int quarvel_scanner_set_frame_callback(quarvel_scanner* scanner, quarvel_frame_callback callback,
                                                   void* context);

/* ---------------------------------------------------------------------- */
/* Playback estimate                                                       */
/* ---------------------------------------------------------------------- */

/* The duration in ms that the playback exports of quarvel.h estimate for
 * the stream in memory (or in the file at `path`) before playing it: the
 * stream's bytes (without its ID3v2, ID3v1 and APEv2 tags, or a RIFF/WAVE
 * wrapper's "data" chunk) at the first frame's bit rate (a free-format
 * stream's from the length its frames show). Unlike the exact length of
 * quarvel_scan_*, a stream whose bit rate changes is not measured right.
 * *duration_ms receives 0 when the stream gives no bit rate; beyond
 * 4294967295 bytes the stream counts as that many. Reads the file's start
 * and its tags only. QUARVEL_ERROR_IO when the file cannot be opened or
 * measured. Safe from any thread. */
QUARVEL_API int quarvel_estimate_duration_memory(const void* data, size_t bytes, uint32_t* duration_ms);
QUARVEL_API int quarvel_estimate_duration_file(const char* path, uint32_t* duration_ms);

/* ---------------------------------------------------------------------- */
/* WAV files of a decoder's PCM                                            */
/* ---------------------------------------------------------------------- */

/* The RIFF/WAVE header for `data_bytes` bytes of a decoder's PCM, in the
 * shape the sample format needs: S16 the plain 44-byte header, S24 and S32
 * WAVE_FORMAT_EXTENSIBLE (68 bytes, the speakers front centre for one
 * channel, front left and right for two), F32 IEEE float with a fact chunk
 * (58 bytes). The format, rate and channels come from `info` (output_rate,
 * output_channels, format: quarvel_decoder_stream_info's). Flags:
 *
 *   QUARVEL_WAVE_STREAMING   the output cannot be rewritten (a pipe) and its
 *                            size is not known: the RIFF, data and fact
 *                            sizes are 0xFFFFFFFF, which readers take for
 *                            "to the end"; data_bytes is not used.
 *   QUARVEL_WAVE_ROOM        for a file whose header is written again once
 *                            the size is known: 36 more bytes after "WAVE",
 *                            a JUNK chunk while the RIFF size fits 32 bits,
 *                            the ds64 chunk of RF64 beyond that, so the
 *                            header keeps its length as the data grows.
 *   QUARVEL_WAVE_ROOM_IF_NEAR  ROOM only when data_bytes (an estimate) comes
 *                            within an eighth of the RIFF limit: the header
 *                            is longer than the plain one exactly when the
 *                            room was given; pass ROOM when rewriting it.
 *
 * Without ROOM a size beyond the RIFF limit is stated as 0xFFFFFFFF. The
 * limit is 2^32 - 1 bytes of RIFF size (file length less 8), or less when
 * the environment variable QUARVEL_RF64_THRESHOLD (bytes, read once) says
 * so, for tests. At most QUARVEL_WAVE_HEADER_MAX bytes go to `out`;
 * *written receives the header's length, also with QUARVEL_ERROR_ARGUMENT
 * when `capacity` is too small for it. Safe from any thread. */
enum { QUARVEL_WAVE_STREAMING = 1, QUARVEL_WAVE_ROOM = 2, QUARVEL_WAVE_ROOM_IF_NEAR = 4 };
enum { QUARVEL_WAVE_HEADER_MAX = 128 };
QUARVEL_API int quarvel_wave_header(const quarvel_stream_info* info, uint64_t data_bytes, int flags, void* out,
                                    size_t capacity, size_t* written) QUARVEL_NONNULL(1, 6);

/* The PCM bytes a decoder with `info` (once its first frame is confirmed)
 * is expected to give for the whole stream in the regular file open on
 * `fd`, as the library's own conversion estimates it before decoding: the
 * file's length less its tags (or a RIFF/WAVE wrapper's "data" chunk) at
 * the first frame's bit rate. Reads the file's start and end without moving
 * its position. 0 in *bytes when no estimate can be made (free format, not
 * a regular file). QUARVEL_ERROR_IO when the file cannot be measured. */
QUARVEL_API int quarvel_estimate_pcm_bytes(int fd, const quarvel_stream_info* info, uint64_t* bytes);

/* MPEG transport streams (.ts, .m2ts, .mts, .trp; 188-byte packets, 192-byte
 * ones with a timecode before each, 204-byte ones with parity after each)
 * are decoded like any other input: the decoder finds the packets, reads
 * the program tables and decodes the audio stream that quarvel_options'
 * ts_pid, ts_program and ts_language choose; stream_info's wrapper is then
 * QUARVEL_WRAPPER_TS, and the offsets of frame records and of
 * quarvel_decoder_seek count bytes of that stream's payload, not of the
 * file. Lost packets conceal the frame slots whose bytes they carried
 * (ts_packets_lost in the counters). */

/* An audio stream that a transport stream's program tables list. */
typedef struct quarvel_ts_stream {
    uint32_t struct_size;     /* set by the caller: sizeof(quarvel_ts_stream) */
    int32_t program;          /* program_number, 1..65535 */
    int32_t pid;              /* 16..8190 */
    int32_t stream_type;      /* 0x03 (MPEG-1 audio), 0x04 (MPEG-2 audio), 0x06 (private data, marked MPEG audio) */
    char language[4];         /* ISO 639-2 code of its language descriptor, NUL-terminated; "": none */
    int32_t decodable;        /* 1: a Layer II stream was found in the bytes given, as info tells; else 0
                                 (the error it gives in status) */
    int32_t status;           /* QUARVEL_OK, or what a decoder of it answered (QUARVEL_ERROR_UNSUPPORTED...) */
    quarvel_stream_info info; /* its first frame's parameters when decodable */
} quarvel_ts_stream;

/* Lists the audio streams of the transport stream that starts at `data`
 * (`bytes` of it: its tables and, to tell each stream's parameters, a few
 * seconds of its packets; the whole of it does), in the order that a
 * choice by quarvel_options takes them: programs as the PAT lists them,
 * streams as each PMT does. Writes up to `capacity` records (each
 * struct_size set by the caller) and sets *count to the number listed
 * (more than capacity when more are; at most 16) and, when packet_size is
 * not NULL, the packet size (188, 192 or 204). QUARVEL_OK, also for a
 * stream with no audio (*count 0); QUARVEL_ERROR_NO_STREAM when the bytes
 * are no transport stream; QUARVEL_ERROR_ARGUMENT for NULL pointers or a
 * record too small. Allocates a decoder per stream for the call; thread-safe. */
QUARVEL_API int quarvel_ts_streams(const void* data, size_t bytes, quarvel_ts_stream* streams, size_t capacity,
                                   size_t* count, uint32_t* packet_size);

#ifdef __cplusplus
}
#endif

#endif /* QUARVEL_DECODER_H */
