// SPDX-License-Identifier: BSD-2-Clause
// A private engine for one test, configured and fed from builder frames.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "support/frame_builder.h"

namespace quarvel::test {

struct EngineHarness {
    std::unique_ptr<EngineState> engine = std::make_unique<EngineState>();

    // Configures for the frame's header and the header's own frame length.
    uint16_t Configure(const Layer2Frame& frame, int rate = 0, int precision = 3, int output = 0) {
        return EngineConfigure(*engine, ToFrameFields(frame.header), static_cast<int16_t>(FrameLength(frame.header)),
                               static_cast<uint8_t>(rate), static_cast<uint8_t>(precision),
                               static_cast<uint8_t>(output));
    }

    // Unpacks bytes [0, size) of linear memory at `offset`, without synthesis.
    uint32_t Unpack(const std::vector<uint8_t>& bytes, uint32_t offset = 0) {
        return EngineUnpackFrame(*engine, FrameInput{bytes.data(), static_cast<uint32_t>(bytes.size()), offset, false});
    }

    const SubbandSampleBuffer& Samples() const { return engine->samples; }
};

inline bool SameSamples(const SubbandSampleBuffer& a, const SubbandSampleBuffer& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first value that differs, as "block b value i: got x, want y", or "".
std::string FirstDifference(const SubbandSampleBuffer& got, const SubbandSampleBuffer& want);

}  // namespace quarvel::test
