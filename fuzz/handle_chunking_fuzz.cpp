// SPDX-License-Identifier: BSD-2-Clause
// A decoder on arbitrary input, fed and read in pieces of arbitrary sizes:
// the first five bytes choose the rate, precision, output, sample format and
// the pieces; the rest is the input. The pieces must not change anything:
// the PCM, the result and the counters equal those of one feed of
// everything, and in 16-bit PCM the PCM equals DECODEFILETOFILE's whenever
// the conversion succeeds (but for an APEv2 tag at the end, see below).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_settings.h"
#include "quarvel/decoder.h"
#include "quarvel/quarvel.h"

namespace {

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "handle_chunking_fuzz: %s\n", what);
    std::abort();
}

struct Run {
    int status = QUARVEL_OK;
    std::vector<uint8_t> pcm;
    quarvel_counters counters{};
    int32_t tags = 0;
};

// Pieces from a small generator seeded by one byte; 0 feeds everything at once.
struct Pieces {
    uint32_t state;
    uint32_t Next(uint32_t largest) {
        state = state * 1103515245u + 12345u;
        return 1 + (state >> 8) % largest;
    }
};

Run Decode(const uint8_t* data, size_t size, const quarvel_options& o, uint8_t seed) {
    Run run;
    quarvel_decoder* d = nullptr;
    if (quarvel_decoder_create(&o, &d) != QUARVEL_OK) Fault("no decoder");
    Pieces pieces{seed};
    const uint32_t largestFeed = seed == 0 ? 0xFFFFFFFFu : 1u + (seed & 0x3F) * 97u;
    const uint32_t largestRead = seed == 0 ? 1u << 20 : 6u + (seed >> 6) * 1500u;
    std::vector<uint8_t> out(1 << 20);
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
    run.counters.struct_size = sizeof run.counters;
    quarvel_decoder_counters(d, &run.counters);
    quarvel_stream_info info{};
    info.struct_size = sizeof info;
    if (quarvel_decoder_stream_info(d, &info) == QUARVEL_OK) run.tags = info.tags;
    quarvel_decoder_destroy(d);
    return run;
}

bool Same(const Run& a, const Run& b) {
    return a.status == b.status && a.pcm == b.pcm && a.counters.frames_decoded == b.counters.frames_decoded &&
           a.counters.frames_concealed == b.counters.frames_concealed &&
           a.counters.bytes_skipped == b.counters.bytes_skipped &&
           a.counters.subband_saturations == b.counters.subband_saturations;
}

// An APEv2 footer last, or before a last ID3v1 tag.
bool EndsWithApeTag(const uint8_t* data, size_t size) {
    for (const size_t back : {size_t{32}, size_t{32 + 128}})
        if (size >= back && std::memcmp(data + size - back, "APETAGEX", 8) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    quarvel_options o;
    quarvel_options_init(&o);
    o.rate = data[0] % 3;
    o.precision = data[1] % 4;
    o.output = data[2] % 4;
    o.format = data[3] % 4;
    const uint8_t seed = data[4] == 0 ? 1 : data[4];
    const uint8_t* stream = data + 5;
    const size_t bytes = size - 5;
    const Run whole = Decode(stream, bytes, o, 0);
    const Run pieces = Decode(stream, bytes, o, seed);
    if (!Same(whole, pieces)) Fault("pieces change the result");
    // The conversion knows the file's end before it decodes: an APEv2 tag
    // there, however long, is never taken for frames. A decoder learns of it
    // only at the end, after it may have decoded frames found inside it, or
    // refused the stream on the word of one (it then never learns of the tag).
    if (o.format != QUARVEL_FORMAT_S16 || (whole.tags & QUARVEL_TAG_APEV2) || EndsWithApeTag(stream, bytes)) return 0;
    static int in = memfd_create("quarvel-fuzz-in", MFD_CLOEXEC);
    static int out = memfd_create("quarvel-fuzz-out", MFD_CLOEXEC);
    if (in < 0 || out < 0 || ftruncate(in, 0) != 0 || ftruncate(out, 0) != 0) return 0;
    if (pwrite(in, stream, bytes, 0) != static_cast<ssize_t>(bytes)) return 0;
    lseek(out, 0, SEEK_SET);
    SETMESSAGEHOOK(quarvel::fuzz::QuietMessage, nullptr);
    if (DECODEFILETOFILE(in, out, static_cast<int16_t>(o.output), static_cast<int16_t>(o.precision),
                         static_cast<int16_t>(o.rate)) != 1)
        return 0;
    const off_t length = lseek(out, 0, SEEK_END);
    std::vector<uint8_t> wav(static_cast<size_t>(length));
    if (pread(out, wav.data(), wav.size(), 0) != length || length < 44) Fault("no WAV file");
    if (whole.status != QUARVEL_END) Fault("the conversion succeeds where the decoder fails");
    if (!std::equal(wav.begin() + 44, wav.end(), whole.pcm.begin(), whole.pcm.end()))
        Fault("PCM unlike the conversion's");
    return 0;
}
