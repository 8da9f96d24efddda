/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * decode_file: an MPEG audio Layer II file to a WAV file through a decoder
 * of quarvel/decoder.h. The host reads the file in blocks, the decoder
 * takes the bytes and hands out PCM, and quarvel_wave_header writes the
 * WAV header in the shape the sample format needs.
 *
 *     decode_file IN.mp2 OUT.wav
 *
 * The settings are those `quarvel decode` uses by default: full rate, the
 * Reference precision, the stream's channels, 16-bit samples.
 */
#include <quarvel/decoder.h>
#include <stdio.h>

/* Not a status of the library: the WAV file could not be written. */
#define WRITE_FAILED (-100)

/* The WAV file being written. */
struct wave {
    FILE* file;
    quarvel_stream_info info;
    size_t header_bytes; /* 0 until the first PCM arrived */
    uint64_t data_bytes;
};

/* The header can only be written once the decoder knows the stream's
 * format, which is when it hands out its first PCM. The sizes in it are
 * put right at the end. */
static int start_wave(struct wave* w, const quarvel_decoder* d) {
    unsigned char header[QUARVEL_WAVE_HEADER_MAX];
    w->info.struct_size = sizeof w->info;
    if (quarvel_decoder_stream_info(d, &w->info) != QUARVEL_OK) return 0;
    if (quarvel_wave_header(&w->info, 0, 0, header, sizeof header, &w->header_bytes) != QUARVEL_OK) return 0;
    return fwrite(header, 1, w->header_bytes, w->file) == w->header_bytes;
}

/* Writes out all the PCM the decoder holds now. Returns how reading
 * ended: QUARVEL_NEED_INPUT (feed more), QUARVEL_END (after finish) or an
 * error. */
static int drain(struct wave* w, quarvel_decoder* d) {
    /* Room for a whole frame lets the decoder write straight into it. */
    static unsigned char pcm[16384];
    size_t got = 0;
    int r;
    while ((r = quarvel_decoder_read(d, pcm, sizeof pcm, &got)) == QUARVEL_OK) {
        if (w->header_bytes == 0 && !start_wave(w, d)) return WRITE_FAILED;
        if (fwrite(pcm, 1, got, w->file) != got) return WRITE_FAILED;
        w->data_bytes += got;
    }
    return r;
}

/* The header again, with the real sizes, over the first one (of the same
 * length: the flags are the same). */
static int finish_wave(struct wave* w) {
    unsigned char header[QUARVEL_WAVE_HEADER_MAX];
    size_t bytes = 0;
    if (quarvel_wave_header(&w->info, w->data_bytes, 0, header, sizeof header, &bytes) != QUARVEL_OK) return 0;
    if (bytes != w->header_bytes || fseek(w->file, 0, SEEK_SET) != 0) return 0;
    return fwrite(header, 1, bytes, w->file) == bytes && fclose(w->file) == 0;
}

/* Feeds the whole file, then finishes the stream; returns QUARVEL_END when
 * all of it was decoded and written. */
static int decode(FILE* in, struct wave* w, quarvel_decoder* d) {
    static unsigned char input[16384];
    size_t n;
    int r;
    while ((n = fread(input, 1, sizeof input, in)) > 0) {
        for (size_t at = 0; at < n;) {
            size_t taken = 0;
            r = quarvel_decoder_feed(d, input + at, n - at, &taken);
            if (r < 0) return r;
            at += taken;
            /* Reading makes room again when the decoder took only part of
             * the block (QUARVEL_INPUT_FULL). */
            r = drain(w, d);
            if (r < 0) return r;
        }
    }
    if (ferror(in)) return QUARVEL_ERROR_IO;
    /* The last frames come out only once the decoder knows nothing follows. */
    r = quarvel_decoder_finish(d);
    return r < 0 ? r : drain(w, d);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: decode_file IN.mp2 OUT.wav\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    struct wave w = {fopen(argv[2], "wb"), {0}, 0, 0};
    if (w.file == NULL) {
        perror(argv[2]);
        return 1;
    }

    quarvel_options options;
    quarvel_options_init(&options);
    options.precision = QUARVEL_PRECISION_REFERENCE;
    quarvel_decoder* d = NULL;
    int r = quarvel_decoder_create(&options, &d);
    if (r == QUARVEL_OK) r = decode(in, &w, d);
    if (r == WRITE_FAILED) {
        perror(argv[2]);
        return 1;
    }
    if (r != QUARVEL_END) {
        /* The decoder's own words say what the input was, where it knows. */
        const char* text = d != NULL ? quarvel_decoder_error_text(d) : "";
        fprintf(stderr, "decode_file: %s: %s\n", argv[1], *text != '\0' ? text : quarvel_status_text(r));
        quarvel_decoder_destroy(d);
        return 1;
    }
    quarvel_decoder_destroy(d);
    fclose(in);
    if (!finish_wave(&w)) {
        perror(argv[2]);
        return 1;
    }
    printf("%s: %llu bytes of PCM, %u Hz, %d channel(s)\n", argv[2], (unsigned long long)w.data_bytes,
           (unsigned)w.info.output_rate, (int)w.info.output_channels);
    return 0;
}
