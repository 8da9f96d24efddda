// SPDX-License-Identifier: BSD-2-Clause
// What a conversion found, as a record and a report line both give it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace quarvel::cli {

struct ConversionCounts {
    uint64_t framesDecoded = 0, framesConcealed = 0, bytesSkipped = 0, crcErrors = 0;
    uint64_t crcUnchecked = 0, scfCrcErrors = 0;
    std::string pcmMd5;  // empty in a build without checksums
};

inline void PutCounts(nlohmann::ordered_json& j, const ConversionCounts& c) {
    j["frames_decoded"] = c.framesDecoded;
    j["frames_concealed"] = c.framesConcealed;
    j["bytes_skipped"] = c.bytesSkipped;
    j["crc_errors"] = c.crcErrors;
    j["crc_unchecked"] = c.crcUnchecked;
    j["scf_crc_errors"] = c.scfCrcErrors;
    if (!c.pcmMd5.empty()) j["pcm_md5"] = c.pcmMd5;
}

}  // namespace quarvel::cli
