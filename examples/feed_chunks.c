/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * feed_chunks: a stream that arrives in small pieces (a pipe, a socket, a
 * radio link), decoded as it comes, by a decoder that lives in the host's
 * own static memory. Reads standard input 100 bytes at a time, writes the
 * PCM (16-bit little-endian, channels interleaved) to standard output as
 * soon as each frame is decoded, and reports on standard error what the
 * stream held, frame by frame records included.
 *
 *     some_source | feed_chunks > out.raw
 *
 * Nothing is allocated: the decoder is made in a static block with
 * quarvel_decoder_init, and the buffers are static too, as on a device
 * with no heap to speak of.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <quarvel/decoder.h>
#include <stddef.h>
#include <stdio.h>
#include <unistd.h>

enum { CHUNK = 100 };

/* Room for the decoder; quarvel_decoder_size says whether it is enough
 * for the library the host runs with. Any alignment will do. */
static unsigned char decoder_memory[64 * 1024];

/* What the frame records told: one per frame slot of the timeline. */
struct tally {
    unsigned long long slots, concealed, crc_protected;
};

/* Called from within quarvel_decoder_read for each slot whose PCM it hands
 * out; the record is valid during the call only. */
static void on_frame(void* context, const quarvel_frame_record* frame) {
    struct tally* t = context;
    ++t->slots;
    if (frame->status == QUARVEL_FRAME_CONCEALED) ++t->concealed;
    /* A library older than this header may fill fewer fields. */
    if (frame->struct_size >= offsetof(quarvel_frame_record, crc) + sizeof frame->crc &&
        frame->crc != QUARVEL_FRAME_CRC_NONE)
        ++t->crc_protected;
}

/* Writes all the PCM decoded so far to standard output; returns how
 * reading ended (QUARVEL_NEED_INPUT, QUARVEL_END or an error). */
static int drain(quarvel_decoder* d) {
    static unsigned char pcm[4608];
    size_t got = 0;
    int r;
    while ((r = quarvel_decoder_read(d, pcm, sizeof pcm, &got)) == QUARVEL_OK)
        if (fwrite(pcm, 1, got, stdout) != got) return QUARVEL_ERROR_IO;
    return r;
}

/* Each chunk as it comes; a decoder copies what it takes, so the chunk's
 * buffer is free again after the call. */
static int decode(int fd, quarvel_decoder* d) {
    static unsigned char chunk[CHUNK];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return QUARVEL_ERROR_IO;
        if (n == 0) break;
        for (size_t at = 0; at < (size_t)n;) {
            size_t taken = 0;
            int r = quarvel_decoder_feed(d, chunk + at, (size_t)n - at, &taken);
            if (r < 0) return r;
            at += taken;
            r = drain(d);
            if (r < 0) return r;
        }
    }
    int r = quarvel_decoder_finish(d);
    return r < 0 ? r : drain(d);
}

int main(void) {
    struct tally tally = {0, 0, 0};
    quarvel_options options;
    quarvel_options_init(&options);
    options.precision = QUARVEL_PRECISION_REFERENCE;
    options.on_frame = on_frame;
    options.frame_context = &tally;

    size_t needed = quarvel_decoder_size(&options);
    if (needed == 0 || needed > sizeof decoder_memory) {
        fprintf(stderr, "feed_chunks: a decoder needs %zu bytes, the static block holds %zu\n", needed,
                sizeof decoder_memory);
        return 1;
    }
    quarvel_decoder* d = NULL;
    int r = quarvel_decoder_init(decoder_memory, sizeof decoder_memory, &options, &d);
    if (r == QUARVEL_OK) r = decode(STDIN_FILENO, d);
    if (r != QUARVEL_END || fflush(stdout) != 0) {
        const char* text = d != NULL ? quarvel_decoder_error_text(d) : "";
        fprintf(stderr, "feed_chunks: %s\n", *text != '\0' ? text : quarvel_status_text(r));
        return 1;
    }

    quarvel_stream_info info;
    info.struct_size = sizeof info;
    quarvel_counters counters;
    counters.struct_size = sizeof counters;
    if (quarvel_decoder_stream_info(d, &info) != QUARVEL_OK || quarvel_decoder_counters(d, &counters) != QUARVEL_OK)
        return 1;
    fprintf(stderr, "feed_chunks: %u Hz, %d channel(s), %llu frames decoded, %llu concealed, %llu bytes skipped\n",
            (unsigned)info.output_rate, (int)info.output_channels, (unsigned long long)counters.frames_decoded,
            (unsigned long long)counters.frames_concealed, (unsigned long long)counters.bytes_skipped);
    fprintf(stderr, "feed_chunks: %llu frame records, %llu concealed, %llu with a CRC\n", tally.slots, tally.concealed,
            tally.crc_protected);
    /* The decoder lives in decoder_memory: destroy frees nothing, and the
     * block could take the next stream's decoder. */
    quarvel_decoder_destroy(d);
    return 0;
}
