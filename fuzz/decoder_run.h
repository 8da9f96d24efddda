// SPDX-License-Identifier: BSD-2-Clause
// A decoder run over a whole input, fed and read in pieces of sizes from a
// small generator (or all at once), for the targets that compare decoder
// roads with each other. Its buffers live across runs, so that a run costs
// the decoding and little else.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "quarvel/decoder.h"

namespace quarvel::fuzz {

[[noreturn]] inline void Fault(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

struct DecoderRun {
    int status = QUARVEL_OK;
    std::vector<uint8_t> pcm;
    quarvel_counters counters{};
    int32_t tags = 0;
};

// Pieces from a small generator seeded by one byte.
struct Pieces {
    uint32_t state;
    uint32_t Next(uint32_t largest) {
        state = state * 1103515245u + 12345u;
        return 1 + (state >> 8) % largest;
    }
};

// Decodes data[0, size) into *run. Seed 0 feeds everything at once and reads
// into room for a megabyte; any other seed draws the sizes of the feeds and
// of the reads.
inline void DecodeInPieces(const uint8_t* data, size_t size, const quarvel_options& o, uint8_t seed, DecoderRun& run) {
    static std::vector<uint8_t> out(1 << 20);
    run.status = QUARVEL_OK;
    run.pcm.clear();
    run.tags = 0;
    quarvel_decoder* d = nullptr;
    if (quarvel_decoder_create(&o, &d) != QUARVEL_OK) Fault("decoder run", "no decoder");
    Pieces pieces{seed};
    const uint32_t largestFeed = seed == 0 ? 0xFFFFFFFFu : 1u + (seed & 0x3F) * 97u;
    // Reads of a few bytes each split every frame's PCM as finely as a host
    // could; up to 64 bytes does that at an eighth of the calls of up to 8.
    const uint32_t largestRead = seed == 0 ? 1u << 20 : (seed >> 6) == 0 ? 64u : 6u + (seed >> 6) * 1500u;
    auto drain = [&] {
        for (;;) {
            size_t got = 0;
            // At least one sample of every channel: a smaller read is refused.
            const size_t room = seed == 0 ? out.size() : std::max<size_t>(8, pieces.Next(largestRead));
            const int r = quarvel_decoder_read(d, out.data(), room, &got);
            run.pcm.insert(run.pcm.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
            if (r != QUARVEL_OK) return r;
        }
    };
    int r = QUARVEL_OK;
    for (size_t at = 0; at < size && r >= 0;) {
        size_t taken = 0;
        const size_t n = seed == 0 ? size - at : std::min<size_t>(size - at, pieces.Next(largestFeed));
        r = quarvel_decoder_feed(d, data + at, n, &taken);
        at += taken;
        if (r >= 0) r = drain();
    }
    if (r >= 0) r = quarvel_decoder_finish(d);
    if (r >= 0) r = drain();
    run.status = r;
    run.counters = quarvel_counters{};
    run.counters.struct_size = sizeof run.counters;
    quarvel_decoder_counters(d, &run.counters);
    quarvel_stream_info info{};
    info.struct_size = sizeof info;
    if (quarvel_decoder_stream_info(d, &info) == QUARVEL_OK) run.tags = info.tags;
    quarvel_decoder_destroy(d);
}

// The options the first four bytes of an input choose: rate, precision (the
// settings' four), output and sample format.
inline quarvel_options OptionsFrom(const uint8_t* data) {
    quarvel_options o;
    quarvel_options_init(&o);
    o.rate = data[0] % 3;
    o.precision = data[1] % 4;
    o.output = data[2] % 4;
    o.format = data[3] % 4;
    return o;
}

}  // namespace quarvel::fuzz
