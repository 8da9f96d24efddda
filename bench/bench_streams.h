// SPDX-License-Identifier: BSD-2-Clause
// The committed test streams, read whole for the micro-benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quarvel::bench {

// tests/data/<name>; empty when it is missing.
inline std::vector<uint8_t> ReadStream(const char* name) {
    std::string path = __FILE__;
    path = path.substr(0, path.rfind('/')) + "/../tests/data/" + name;
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

}  // namespace quarvel::bench
