// SPDX-License-Identifier: BSD-2-Clause
#include "shard.h"

#include <charconv>

namespace quarvel::cli {

bool ParseShard(const std::string& text, Shard& shard, std::string& error) {
    const size_t slash = text.find('/');
    size_t k = 0, n = 0;
    const char* end = text.data() + text.size();
    const bool read = slash != std::string::npos &&
                      std::from_chars(text.data(), text.data() + slash, k).ptr == text.data() + slash &&
                      slash + 1 < text.size() && std::from_chars(text.data() + slash + 1, end, n).ptr == end;
    if (!read || n == 0 || k == 0 || k > n) {
        error = "--shard takes K/N with 1 <= K <= N (e.g. 3/8), not '" + text + "'";
        return false;
    }
    shard = Shard{k, n};
    return true;
}

uint64_t SliceHash(std::string_view path) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char c : path) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

}  // namespace quarvel::cli
