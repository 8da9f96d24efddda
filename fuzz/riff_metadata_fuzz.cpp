// SPDX-License-Identifier: BSD-2-Clause
// The readers of what a WAV output carries over, over any bytes: the input
// as a whole file (RIFF chunks, tags at its start and end) and each tag
// reader on its own. Whatever is read, the chunks made from it must be a
// well-formed chunk list: each size within the list, each body padded to
// an even length, a bext no shorter than its fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/riff_metadata.h"

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void CheckChunkList(const std::vector<uint8_t>& list) {
    size_t at = 0;
    while (at < list.size()) {
        if (list.size() - at < 8) std::abort();
        const uint32_t size = Le32(list.data() + at + 4);
        if (size > list.size() - at - 8) std::abort();
        if (std::memcmp(list.data() + at, "bext", 4) == 0 && size < quarvel::cli::kBextFixedBytes) std::abort();
        at += 8 + size + (size & 1);
    }
    if (at != list.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarvel::cli;
    const InputMetadata m = ReadInputMetadata(RiffSource{-1, data, size});
    quarvel_stream_info info{};
    info.struct_size = sizeof info;
    info.version = 1;
    info.layer = 2;
    info.sample_rate = 48000;
    info.output_rate = size % 2 == 0 ? 48000 : 12000;
    info.output_channels = 2;
    CheckChunkList(MetadataChunks(m, info, "fuzz"));
    TagText text;
    ReadId3v2(data, size, text);
    ReadApeTag(data, size, text);
    if (size >= 128) ReadId3v1(data + size - 128, 128, text);
    return 0;
}
