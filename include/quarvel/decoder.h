/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * quarvel/decoder.h - a decoder per stream: MPEG-1 and MPEG-2 (lower
 * sampling frequencies) audio Layer II, fed in chunks of any size.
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
 * IEEE floats as quarvel_options.format says; 1152 >> rate samples per
 * channel and frame, at the stream's sample rate >> rate, with the channel
 * count of the first frame: a single-channel stream gives one channel,
 * whatever the output choice.
 *
 * Stream input: the MPEG audio frames themselves, with or without an ID3v2
 * tag before them, an ID3v1 or APEv2 tag after them, or a RIFF/WAVE (BWF)
 * file around them. Damage is skipped and each lost frame slot is replaced
 * by one frame of silence, so that the timeline keeps its length; the
 * counters say how much.
 *
 * Memory: 61,760 bytes per decoder on x86-64 (60.3 KB: 32 KB of input,
 * 18.9 KB of engine and synthesis history, one frame of PCM of up to 9 KB)
 * besides the caller's buffers, in the one allocation quarvel_decoder_create
 * makes; nothing is allocated later. The calls use at most 30 KB of stack.
 *
 * Results: QUARVEL_OK (0), a positive status that is not an error
 * (QUARVEL_NEED_INPUT, QUARVEL_END, QUARVEL_INPUT_FULL), or a negative
 * error; quarvel_status_text names each.
 */
#ifndef QUARVEL_DECODER_H
#define QUARVEL_DECODER_H

#include <stddef.h>
#include <stdint.h>

#if defined(QUARVEL_BUILDING_LIBRARY)
#define QUARVEL_DECODER_API __attribute__((visibility("default")))
#else
#define QUARVEL_DECODER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
enum {
    QUARVEL_OK = 0,
    QUARVEL_NEED_INPUT = 1,         /* read: nothing more until more input or finish */
    QUARVEL_END = 2,                /* read: after finish, everything has been handed out */
    QUARVEL_INPUT_FULL = 3,         /* feed: took less than offered; read PCM, then feed the rest */
    QUARVEL_ERROR_ARGUMENT = -1,    /* a null pointer, an option out of range, a struct_size too small */
    QUARVEL_ERROR_MEMORY = -2,      /* allocation failed */
    QUARVEL_ERROR_UNSUPPORTED = -3, /* MPEG audio of another layer (I or III), or a first frame Layer II forbids */
    QUARVEL_ERROR_CONTAINER = -4,   /* an MPEG transport or program stream, a RIFF/WAVE file of other audio */
    QUARVEL_ERROR_NO_STREAM = -5,   /* finish: no Layer II frame was found in the input */
    QUARVEL_ERROR_FINISHED = -6,    /* feed after finish */
    QUARVEL_ERROR_IO = -7           /* a file could not be opened or read (errno tells why) */
};

/* A fixed English text for a result ("need more input", ...); never NULL. */
QUARVEL_DECODER_API const char* quarvel_status_text(int status);

/* The library's version: "MAJOR.MINOR.PATCH", and MAJOR << 16 | MINOR << 8 | PATCH. */
QUARVEL_DECODER_API const char* quarvel_version_string(void);
QUARVEL_DECODER_API uint32_t quarvel_version(void);

/* ---------------------------------------------------------------------- */
/* Options                                                                 */
/* ---------------------------------------------------------------------- */

enum { QUARVEL_RATE_FULL = 0, QUARVEL_RATE_HALF = 1, QUARVEL_RATE_QUARTER = 2 };

/* The synthesis arithmetic: the four precisions of the library-wide exports
 * (their numbers are the settings file's nt), and REFERENCE: dequantisation
 * and synthesis in single precision with exact scale factors, full accuracy
 * in the ISO/IEC 11172-4 sense, loud streams (subband samples up to +-2.0)
 * included. The four keep 16-bit subband samples and give 16-bit PCM. */
enum {
    QUARVEL_PRECISION_INTEGER = 0,
    QUARVEL_PRECISION_FLOATING = 1,
    QUARVEL_PRECISION_MIXED = 2,
    QUARVEL_PRECISION_QUICK = 3,
    QUARVEL_PRECISION_REFERENCE = 4
};

enum { QUARVEL_OUTPUT_STEREO = 0, QUARVEL_OUTPUT_MONO = 1, QUARVEL_OUTPUT_LEFT = 2, QUARVEL_OUTPUT_RIGHT = 3 };

/* Sample formats. S24 is three bytes per sample. With REFERENCE each
 * format gets its own rounding (half away from zero; integers saturate and
 * count samples_clipped; F32 is not clipped: values beyond +-1.0 are kept).
 * The four design precisions carry their 16-bit samples in the top bits of
 * S24 and S32, and as sample / 32768 in F32. */
enum { QUARVEL_FORMAT_S16 = 0, QUARVEL_FORMAT_S24 = 1, QUARVEL_FORMAT_S32 = 2, QUARVEL_FORMAT_F32 = 3 };

typedef struct quarvel_options {
    uint32_t struct_size; /* sizeof(quarvel_options); set by quarvel_options_init */
    int32_t rate;         /* QUARVEL_RATE_*; default FULL */
    int32_t precision;    /* QUARVEL_PRECISION_*; default INTEGER */
    int32_t output;       /* QUARVEL_OUTPUT_*; default STEREO */
    int32_t format;       /* QUARVEL_FORMAT_*; default S16 */
} quarvel_options;

/* Fills *options with the defaults and its own size. Later versions only
 * append fields; a host built against an older header keeps working. */
QUARVEL_DECODER_API void quarvel_options_init(quarvel_options* options);

/* ---------------------------------------------------------------------- */
/* The decoder                                                             */
/* ---------------------------------------------------------------------- */

typedef struct quarvel_decoder quarvel_decoder;

/* Makes a decoder (*decoder receives it; NULL on failure). options NULL
 * means the defaults, as quarvel_options_init sets them (Full, Integer,
 * Stereo, S16); QUARVEL_ERROR_ARGUMENT when decoder is NULL or an option is
 * out of range. */
QUARVEL_DECODER_API int quarvel_decoder_create(const quarvel_options* options, quarvel_decoder** decoder);

/* Frees a decoder and everything it holds. NULL is harmless. */
QUARVEL_DECODER_API void quarvel_decoder_destroy(quarvel_decoder* decoder);

/* Offers `bytes` bytes of input. *taken receives how many were copied in:
 * all of them (QUARVEL_OK), or fewer (QUARVEL_INPUT_FULL) when the decoder
 * holds as much as it can before its PCM is read; offer the rest again
 * after quarvel_decoder_read. The data is not kept after the call. Nothing
 * is decoded here: quarvel_decoder_read decodes. Once the input is known to
 * be no Layer II stream, that error is returned. */
QUARVEL_DECODER_API int quarvel_decoder_feed(quarvel_decoder* decoder, const void* data, size_t bytes, size_t* taken);

/* Says that no more input follows, so that the last frames (which no later
 * header confirms) are decoded and the trailing bytes judged. Then read
 * until QUARVEL_END. An error here means the whole input held no frame
 * (QUARVEL_ERROR_NO_STREAM, or UNSUPPORTED / CONTAINER naming what it was). */
QUARVEL_DECODER_API int quarvel_decoder_finish(quarvel_decoder* decoder);

/* Writes up to `capacity` bytes of PCM (whole samples of every channel) into
 * `pcm`; *written receives the count. QUARVEL_OK when it wrote something,
 * QUARVEL_NEED_INPUT when nothing can be written before more input (or
 * finish), QUARVEL_END after finish once everything is out, or an error
 * (UNSUPPORTED, CONTAINER; NO_STREAM when the first 32678 bytes of the
 * stream hold no frame) as soon as the input is known to be no Layer II
 * stream; QUARVEL_ERROR_ARGUMENT for a capacity below one sample of every
 * channel. A frame's PCM comes out as soon as the header after it has
 * arrived (damage may need up to 8 KB more, or two frames more where
 * free-format frames are longer than 4 KB; where "TAG" lies in the last
 * 128 bytes fed, which may be an ID3v1 tag ending the stream, up to 128
 * bytes more or finish). With S16 and a capacity of at
 * least quarvel_stream_info.frame_bytes, frames are decoded straight into
 * `pcm`. */
QUARVEL_DECODER_API int quarvel_decoder_read(quarvel_decoder* decoder, void* pcm, size_t capacity, size_t* written);

/* Forgets the input held and the synthesis history, keeping the options, the
 * stream facts and the counters, so that input from another position can be
 * fed; the PCM of the next `drop_frames` frames is decoded and discarded.
 * Before the first frame was confirmed it starts afresh, as a new decoder.
 * See quarvel_decoder_seek. */
QUARVEL_DECODER_API int quarvel_decoder_restart(quarvel_decoder* decoder, uint32_t drop_frames);

/* ---------------------------------------------------------------------- */
/* Stream facts and counters                                               */
/* ---------------------------------------------------------------------- */

enum {
    QUARVEL_WRAPPER_NONE = 0,
    QUARVEL_WRAPPER_RIFF = 1,
    QUARVEL_WRAPPER_BWF = 2 /* RIFF/WAVE with a "bext" chunk */
};
enum { QUARVEL_TAG_ID3V2 = 1, QUARVEL_TAG_ID3V1 = 2, QUARVEL_TAG_APEV2 = 4 };

typedef struct quarvel_stream_info {
    uint32_t struct_size;   /* set by the caller: sizeof(quarvel_stream_info) */
    int32_t version;        /* 1 MPEG-1, 2 MPEG-2 lower sampling frequencies */
    int32_t layer;          /* 2 */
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
    uint32_t frame_bytes; /* PCM bytes per frame */
    int32_t wrapper;      /* QUARVEL_WRAPPER_* */
    int32_t tags;         /* QUARVEL_TAG_* bits seen so far (those at the end once finished) */
} quarvel_stream_info;

/* Fills *info once the first frame is confirmed (QUARVEL_OK); before that
 * QUARVEL_NEED_INPUT and *info untouched except struct_size. */
QUARVEL_DECODER_API int quarvel_decoder_stream_info(const quarvel_decoder* decoder, quarvel_stream_info* info);

typedef struct quarvel_counters {
    uint32_t struct_size;         /* set by the caller: sizeof(quarvel_counters) */
    uint64_t frames_decoded;      /* frames whose PCM was produced from the stream */
    uint64_t frames_concealed;    /* frame slots replaced by silence */
    uint64_t bytes_skipped;       /* bytes passed over that held no frame (not tags or wrappers) */
    uint64_t subband_saturations; /* subband samples held at the 16-bit limit */
    uint64_t samples_clipped;     /* PCM samples held at the output format's limit by a precision that counts
                                     them; the four precisions saturate to 16 bits uncounted: 0 */
} quarvel_counters;

/* What the input was found to be when the decoder stopped with an error,
 * in words for users ("MPEG Layer III audio is not decoded", "MPEG transport
 * stream: extract the audio first"); "" while there is no such error. Valid
 * as long as the decoder. */
QUARVEL_DECODER_API const char* quarvel_decoder_error_text(const quarvel_decoder* decoder);

/* Fills *counters (since creation; restart keeps them). */
QUARVEL_DECODER_API int quarvel_decoder_counters(const quarvel_decoder* decoder, quarvel_counters* counters);

/* ---------------------------------------------------------------------- */
/* Exact length and seeking                                                */
/* ---------------------------------------------------------------------- */

typedef struct quarvel_scan {
    uint32_t struct_size;      /* set by the caller: sizeof(quarvel_scan) */
    uint64_t frames;           /* frame slots of the timeline, concealed ones included */
    uint64_t samples;          /* per channel at the stream's rate: frames x 1152 */
    uint32_t sample_rate;      /* Hz */
    uint64_t duration_us;      /* samples / sample_rate, in microseconds (rounded down) */
    uint64_t frames_concealed; /* as a decode would count them */
    uint64_t bytes_skipped;
    uint64_t stream_start; /* byte offset of the first frame */
    uint64_t stream_end;   /* byte offset after the last frame */
    int32_t wrapper;       /* QUARVEL_WRAPPER_* */
    int32_t tags;          /* QUARVEL_TAG_* bits */
    int32_t changes;       /* QUARVEL_CHANGES_* bits: frames unlike the first */
} quarvel_scan;

enum { QUARVEL_CHANGES_BIT_RATE = 1, QUARVEL_CHANGES_MODE = 2 };

/* Walks the frames of a whole stream in memory (or in the file at `path`)
 * without decoding them. frame_offsets, when not NULL, receives the input
 * offset of each of the first `offsets_capacity` frame slots (a concealed
 * slot gets the offset of the frame after its gap); it is what
 * quarvel_decoder_seek takes. */
QUARVEL_DECODER_API int quarvel_scan_memory(const void* data, size_t bytes, quarvel_scan* scan, uint64_t* frame_offsets,
                                            size_t offsets_capacity);
QUARVEL_DECODER_API int quarvel_scan_file(const char* path, quarvel_scan* scan, uint64_t* frame_offsets,
                                          size_t offsets_capacity);

/* Prepares a decoder to continue at frame slot `frame` of the stream whose
 * offsets quarvel_scan_* gave (`frames` of them): *feed_from receives the
 * input offset to feed from. The PCM read next is, sample for sample, what a
 * decode from the start gives from that frame on (one frame before it is
 * decoded and dropped to fill the synthesis history); across damage the
 * decode goes on from the frame after the gap. The output format is the
 * stream's first frame's, so the decoder must have seen it: before
 * quarvel_decoder_stream_info says QUARVEL_OK, QUARVEL_NEED_INPUT (feed the
 * stream's start first). QUARVEL_ERROR_ARGUMENT for frame >= frames. */
QUARVEL_DECODER_API int quarvel_decoder_seek(quarvel_decoder* decoder, const uint64_t* frame_offsets, uint64_t frames,
                                             uint64_t frame, uint64_t* feed_from);

/* ---------------------------------------------------------------------- */
/* Exact length of a stream that arrives in pieces                         */
/* ---------------------------------------------------------------------- */

/* What quarvel_scan_memory finds, for input that cannot be held or read
 * again (a pipe): the bytes are walked as they are fed, without decoding,
 * in the memory of one decoder (about 60 KB, allocated by create). One
 * scanner is used by one thread at a time. */
typedef struct quarvel_scanner quarvel_scanner;

/* Makes a scanner (*scanner receives it; NULL on failure). */
QUARVEL_DECODER_API int quarvel_scanner_create(quarvel_scanner** scanner);

/* Frees a scanner. NULL is harmless. */
QUARVEL_DECODER_API void quarvel_scanner_destroy(quarvel_scanner* scanner);

/* Walks `bytes` more bytes of input; all are taken (the data is not kept).
 * QUARVEL_OK, or the error (UNSUPPORTED, CONTAINER, NO_STREAM) as soon as
 * the input is known to be no Layer II stream: NO_STREAM when the first
 * 32678 bytes of the stream hold no frame, so that endless input without
 * frames ends there. */
QUARVEL_DECODER_API int quarvel_scanner_feed(quarvel_scanner* scanner, const void* data, size_t bytes);

/* Says that the input has ended and fills *scan (struct_size set by the
 * caller) as quarvel_scan_memory would for the same bytes; header, when not
 * NULL, receives the first frame's four header bytes (GETMP2HEADINFO of
 * quarvel.h reads them). Later calls give the same result. */
QUARVEL_DECODER_API int quarvel_scanner_finish(quarvel_scanner* scanner, quarvel_scan* scan, uint8_t header[4]);

/* The first frame's facts as quarvel_decoder_stream_info gives them (the
 * format and output fields those of a decoder with the default options),
 * and the words for an input that is no Layer II stream as
 * quarvel_decoder_error_text gives them (valid as long as the scanner). */
QUARVEL_DECODER_API int quarvel_scanner_stream_info(const quarvel_scanner* scanner, quarvel_stream_info* info);
QUARVEL_DECODER_API const char* quarvel_scanner_error_text(const quarvel_scanner* scanner);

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
QUARVEL_DECODER_API int quarvel_wave_header(const quarvel_stream_info* info, uint64_t data_bytes, int flags, void* out,
                                            size_t capacity, size_t* written);

/* The PCM bytes a decoder with `info` (once its first frame is confirmed)
 * is expected to give for the whole stream in the regular file open on
 * `fd`, as the library's own conversion estimates it before decoding: the
 * file's length less its tags (or a RIFF/WAVE wrapper's "data" chunk) at
 * the first frame's bit rate. Reads the file's start and end without moving
 * its position. 0 in *bytes when no estimate can be made (free format, not
 * a regular file). QUARVEL_ERROR_IO when the file cannot be measured. */
QUARVEL_DECODER_API int quarvel_estimate_pcm_bytes(int fd, const quarvel_stream_info* info, uint64_t* bytes);

#ifdef __cplusplus
}
#endif

#endif /* QUARVEL_DECODER_H */
