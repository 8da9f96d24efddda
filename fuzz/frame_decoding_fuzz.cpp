// SPDX-License-Identifier: BSD-2-Clause
// Host frame decoding on arbitrary bytes: PREPSYNCSOUND, then
// DECODEANAUDIOFRAME frame after frame, then STOPPLAY. The first three
// bytes choose nr, nt and nc, a little beyond their ranges too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_settings.h"
#include "quarvel/quarvel.h"

using quarvel::fuzz::QuietMessage;
using quarvel::fuzz::Setting;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    SETMESSAGEHOOK(QuietMessage, nullptr);
    int16_t nr = Setting(data[0], 3), nt = Setting(data[1], 4), nc = Setting(data[2], 4);
    // An exact-size copy, so that a read past the stream is caught.
    std::vector<uint8_t> stream(data + 3, data + size);
    const uint8_t* bytes = stream.empty() ? nullptr : stream.data();
    PCMWAVEFORMAT format{};
    uint16_t pcmBytes = PREPSYNCSOUND(bytes, static_cast<uint32_t>(stream.size()), &format, nc, nt, nr);
    std::vector<uint8_t> pcm(pcmBytes > 0 ? pcmBytes : 1);
    for (size_t at = 0, frames = 0; bytes != nullptr && at < stream.size() && frames < 4000; ++frames) {
        uint16_t used = DECODEANAUDIOFRAME(bytes + at, pcm.data());
        if (used == 0) break;
        at += used;
    }
    STOPPLAY();
    return 0;
}
