/* SPDX-License-Identifier: BSD-2-Clause */
/* A plain C host of quarvel/decoder.h alone, built against the installed
 * headers and library: decodes a stream fed in small pieces with a record of
 * each frame, scans it, and seeks to a frame, checking the records against
 * the scan and the seek against the decode from the start. */
#include <quarvel/decoder.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;
#define CHECK(cond)                                                     \
    do {                                                                \
        if (!(cond)) {                                                  \
            fprintf(stderr, "decoder_host: check failed: %s\n", #cond); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

static unsigned char* ReadAll(const char* path, size_t* length) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    *length = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* data = malloc(*length);
    if (data != NULL && fread(data, 1, *length, f) != *length) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

/* The frame records of a decode: how many, and whether each came at the
 * offset the scan gave its slot. */
struct Records {
    const uint64_t* offsets;
    uint64_t count;
    uint64_t misplaced;
};

static void OnFrame(void* context, const quarvel_frame_record* frame) {
    struct Records* r = context;
    if (frame->slot != r->count || frame->offset != r->offsets[frame->slot] || frame->struct_size < 40) ++r->misplaced;
    ++r->count;
}

/* Feeds stream[from, length) in pieces of `piece` bytes, then finishes;
 * appends the PCM to pcm (capacity `room`), returns the bytes of PCM. */
static size_t Decode(quarvel_decoder* d, const unsigned char* stream, size_t from, size_t length, size_t piece,
                     unsigned char* pcm, size_t room) {
    size_t got = 0, n = 0;
    while (from < length) {
        size_t taken = 0;
        size_t offer = length - from < piece ? length - from : piece;
        int r = quarvel_decoder_feed(d, stream + from, offer, &taken);
        CHECK(r == QUARVEL_OK || r == QUARVEL_INPUT_FULL);
        if (r < 0) return got;
        from += taken;
        while (got < room && quarvel_decoder_read(d, pcm + got, room - got, &n) == QUARVEL_OK) got += n;
    }
    CHECK(quarvel_decoder_finish(d) == QUARVEL_OK);
    int r;
    while (got < room && (r = quarvel_decoder_read(d, pcm + got, room - got, &n)) == QUARVEL_OK) got += n;
    return got;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: decoder_host STREAM\n");
        return 2;
    }
    size_t length = 0;
    unsigned char* stream = ReadAll(argv[1], &length);
    CHECK(stream != NULL);
    if (stream == NULL) return 1;
    CHECK(quarvel_version() >> 16 == (uint32_t)atoi(quarvel_version_string()));

    quarvel_scan scan;
    memset(&scan, 0, sizeof scan);
    scan.struct_size = sizeof scan;
    uint64_t* offsets = malloc(sizeof(uint64_t) * (length / 48 + 1));
    CHECK(quarvel_scan_file(argv[1], &scan, NULL, 0) == QUARVEL_OK);
    uint64_t frames = scan.frames;
    CHECK(quarvel_scan_memory(stream, length, &scan, offsets, length / 48 + 1) == QUARVEL_OK);
    CHECK(scan.frames == frames && frames > 40 && scan.duration_us > 0);

    struct Records records = {offsets, 0, 0};
    quarvel_options options;
    quarvel_options_init(&options);
    options.rate = QUARVEL_RATE_HALF;
    options.format = QUARVEL_FORMAT_S32;
    options.on_frame = OnFrame;
    options.frame_context = &records;
    quarvel_decoder* d = NULL;
    CHECK(quarvel_decoder_create(&options, &d) == QUARVEL_OK);
    size_t room = (size_t)frames * 4608 * 2;
    unsigned char* full = malloc(room);
    unsigned char* part = malloc(room);
    size_t fullBytes = Decode(d, stream, 0, length, 333, full, room);
    quarvel_stream_info info;
    memset(&info, 0, sizeof info);
    info.struct_size = sizeof info;
    CHECK(quarvel_decoder_stream_info(d, &info) == QUARVEL_OK);
    CHECK(info.layer == 2 && info.output_rate == info.sample_rate / 2 && info.format == QUARVEL_FORMAT_S32);
    CHECK(fullBytes == frames * info.frame_bytes);
    quarvel_counters counters;
    memset(&counters, 0, sizeof counters);
    counters.struct_size = sizeof counters;
    CHECK(quarvel_decoder_counters(d, &counters) == QUARVEL_OK && counters.frames_decoded == frames);
    CHECK(records.count == frames && records.misplaced == 0);

    uint64_t target = frames / 2, feedFrom = 0;
    CHECK(quarvel_decoder_seek(d, offsets, frames, target, &feedFrom) == QUARVEL_OK);
    size_t partBytes = Decode(d, stream, (size_t)feedFrom, length, 4096, part, room);
    CHECK(partBytes == fullBytes - target * info.frame_bytes);
    CHECK(memcmp(part, full + target * info.frame_bytes, partBytes) == 0);
    CHECK(strcmp(quarvel_status_text(QUARVEL_NEED_INPUT), quarvel_status_text(QUARVEL_END)) != 0);
    quarvel_decoder_destroy(d);
    free(offsets);
    free(full);
    free(part);
    free(stream);
    if (failures == 0) printf("decoder_host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
