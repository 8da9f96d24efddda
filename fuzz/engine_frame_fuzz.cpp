// SPDX-License-Identifier: BSD-2-Clause
// One engine, configured from the first three bytes for Layer I or II,
// decodes the rest as a frame: from exact-size linear memory, then from the bitstream block where
// it wraps at the block's end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine_state.h"
#include "stream/frame_header.h"

namespace {

// Layer code 3 is Layer I, 2 Layer II.
quarvel::FrameFields HeaderFrom(uint8_t a, uint8_t b, bool layer1) {
    quarvel::FrameFields h{};
    h.syncword = 1;
    h.ID = static_cast<uint8_t>(a & 1);
    h.layer = layer1 ? 3 : 2;
    h.mode = static_cast<uint8_t>((a >> 1) & 3);
    h.mode_extension = static_cast<uint8_t>((a >> 3) & 3);
    h.sampling_frequency = static_cast<uint8_t>((a >> 5) & 3);
    h.bitrate_index = static_cast<uint8_t>(b & 15);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static std::unique_ptr<quarvel::EngineState> engine = std::make_unique<quarvel::EngineState>();
    static std::vector<uint8_t> block(65536);
    // Rate, precision and output in bits 0-5; bit 6: a Layer I frame, at the
    // reference precision it is decoded at.
    const uint8_t settings = data[2];
    const bool layer1 = (settings & 0x40) != 0;
    const uint8_t precision = layer1 ? quarvel::kReferencePrecision : static_cast<uint8_t>((settings >> 2) & 3);
    if (!quarvel::EngineConfigure(*engine, HeaderFrom(data[0], data[1], layer1), static_cast<int16_t>(48 + data[1] * 4),
                                  settings & 3, precision, (settings >> 4) & 3))
        return 0;
    std::vector<uint8_t> frame(data + 3, data + size);
    std::vector<uint8_t> pcm(quarvel::EngineFrameOutputBytes(*engine));
    quarvel::EngineDecodeFrame(
        *engine, quarvel::FrameInput{frame.data(), static_cast<uint32_t>(frame.size()), 0, false}, pcm.data());

    const uint32_t start = 65536 - static_cast<uint32_t>(frame.size() % 5000);
    for (size_t i = 0; i < frame.size() && i < 65536; ++i) block[(start + i) % 65536] = frame[i];
    quarvel::EngineDecodeFrame(*engine, quarvel::FrameInput{block.data(), 65536, start % 65536, true}, pcm.data());
    return 0;
}
