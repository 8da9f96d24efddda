/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * seek_time: one second of a stream from a given time on. The file is
 * scanned once for the offset of every frame (without decoding), the
 * decoder sees the stream's start so that it knows the output format, and
 * quarvel_decoder_seek then says where to feed from; the PCM that follows
 * is, sample for sample, what a decode from the start gives there.
 *
 *     seek_time FILE SECONDS OUT.raw
 *
 * A seek lands on a frame boundary: the PCM starts at the frame that holds
 * the time asked for (1152 samples per channel and frame). Reference
 * precision, 16-bit samples, as `quarvel decode` by default.
 */
#include <quarvel/decoder.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char* what, int status) {
    fprintf(stderr, "seek_time: %s: %s\n", what, quarvel_status_text(status));
    return 1;
}

/* Where the PCM goes: `left` more bytes to `out`; the rest is dropped. */
struct sink {
    FILE* out;
    size_t left;
};

/* Hands all the PCM decoded so far to the sink; returns how reading ended
 * (QUARVEL_NEED_INPUT, QUARVEL_END or an error). */
static int drain(quarvel_decoder* d, struct sink* s) {
    static unsigned char pcm[4608];
    size_t got = 0;
    int r;
    while ((r = quarvel_decoder_read(d, pcm, sizeof pcm, &got)) == QUARVEL_OK) {
        size_t keep = got < s->left ? got : s->left;
        if (keep > 0 && fwrite(pcm, 1, keep, s->out) != keep) return QUARVEL_ERROR_IO;
        s->left -= keep;
    }
    return r;
}

/* Feeds the next block of the file (finishes the stream at its end) and
 * drains the decoder. Returns QUARVEL_END once everything is out. */
static int step(FILE* in, quarvel_decoder* d, struct sink* s) {
    static unsigned char input[4096];
    size_t n = fread(input, 1, sizeof input, in);
    if (n == 0) {
        int r = quarvel_decoder_finish(d);
        return r < 0 ? r : drain(d, s);
    }
    for (size_t at = 0; at < n;) {
        size_t taken = 0;
        int r = quarvel_decoder_feed(d, input + at, n - at, &taken);
        if (r < 0) return r;
        at += taken;
        r = drain(d, s);
        if (r < 0) return r;
    }
    return QUARVEL_NEED_INPUT;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: seek_time FILE SECONDS OUT.raw\n");
        return 2;
    }
    const double seconds = atof(argv[2]);

    /* First the number of frames, then their offsets. */
    quarvel_scan scan;
    scan.struct_size = sizeof scan;
    int r = quarvel_scan_file(argv[1], &scan, NULL, 0);
    if (r != QUARVEL_OK) return fail(argv[1], r);
    uint64_t* offsets = malloc((size_t)scan.frames * sizeof *offsets);
    if (offsets == NULL) return fail("frame offsets", QUARVEL_ERROR_MEMORY);
    r = quarvel_scan_file(argv[1], &scan, offsets, (size_t)scan.frames);
    if (r != QUARVEL_OK) return fail(argv[1], r);
    const uint64_t frame = (uint64_t)(seconds * scan.sample_rate / QUARVEL_FRAME_SAMPLES);
    if (seconds < 0 || frame >= scan.frames) {
        fprintf(stderr, "seek_time: %s lasts %.3f s\n", argv[1], scan.duration_us / 1e6);
        return 1;
    }

    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[3], "wb");
    if (in == NULL || out == NULL) {
        perror(in == NULL ? argv[1] : argv[3]);
        return 1;
    }
    quarvel_options options;
    quarvel_options_init(&options);
    options.precision = QUARVEL_PRECISION_REFERENCE;
    quarvel_decoder* d = NULL;
    r = quarvel_decoder_create(&options, &d);
    if (r != QUARVEL_OK) return fail("decoder", r);
    /* The stream's start, until the decoder knows the output format. */
    quarvel_stream_info info;
    info.struct_size = sizeof info;
    struct sink dropped = {NULL, 0};
    while (quarvel_decoder_stream_info(d, &info) != QUARVEL_OK) {
        r = step(in, d, &dropped);
        if (r < 0 || r == QUARVEL_END) return fail(argv[1], r < 0 ? r : QUARVEL_ERROR_NO_STREAM);
    }

    uint64_t feed_from = 0;
    r = quarvel_decoder_seek(d, offsets, scan.frames, frame, &feed_from);
    if (r != QUARVEL_OK) return fail("seek", r);
    if (fseek(in, (long)feed_from, SEEK_SET) != 0) return fail(argv[1], QUARVEL_ERROR_IO);
    /* One second: the output rate's samples of every channel, 2 bytes
     * each; less where the stream ends before. */
    const size_t second = (size_t)info.output_rate * (size_t)info.output_channels * 2;
    struct sink kept = {out, second};
    while (kept.left > 0 && (r = step(in, d, &kept)) == QUARVEL_NEED_INPUT) {
    }
    if (r < 0) return fail(argv[1], r);

    printf("frame %llu at %.6f s (byte %llu): %zu bytes of PCM\n", (unsigned long long)frame,
           (double)frame * QUARVEL_FRAME_SAMPLES / scan.sample_rate, (unsigned long long)offsets[frame],
           second - kept.left);
    quarvel_decoder_destroy(d);
    free(offsets);
    fclose(in);
    return fclose(out) == 0 ? 0 : 1;
}
