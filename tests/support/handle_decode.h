// SPDX-License-Identifier: BSD-2-Clause
// A whole stream through a quarvel_decoder, fed and read in pieces of sizes
// a seed chooses, for tests that compare the handle with the other roads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarvel/decoder.h"

namespace quarvel::test {

using Bytes = std::vector<uint8_t>;

struct Pieces {
    uint32_t seed = 0;     // 0: one feed of everything, reads of 1 MB
    uint32_t maxFeed = 1;  // with a seed: feeds of 1..maxFeed bytes
    uint32_t maxRead = 1;  // and reads of 1..maxRead bytes (rounded up to one sample of every channel)
};

struct HandleRun {
    int created = QUARVEL_OK;
    int status = QUARVEL_OK;  // the first error met, or QUARVEL_END
    Bytes pcm;
    quarvel_stream_info info{};
    quarvel_counters counters{};
    std::string errorText;
};

quarvel_options Options(int rate, int precision, int output, int format = QUARVEL_FORMAT_S16);
HandleRun DecodeWithHandle(const Bytes& stream, const quarvel_options& options, const Pieces& pieces = {});

// tests/data/realworld/<name>.
Bytes ReadRealWorld(const std::string& name);

}  // namespace quarvel::test
