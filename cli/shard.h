// SPDX-License-Identifier: BSD-2-Clause
// --shard K/N: the K-th of N slices of the inputs, for the tasks of a job
// array. An input's slice follows from its own path below its input root
// alone, so that adding, removing or reordering other inputs never moves it
// to another slice: a task that runs while files are added converts what it
// converted before, and a re-submitted array finds each file where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel::cli {

struct Shard {
    size_t index = 1;  // K, from 1
    size_t count = 1;  // N
};

// "K/N" with 1 <= K <= N; false (with the reason) otherwise.
bool ParseShard(const std::string& text, Shard& shard, std::string& error);

// The slice key of a path: FNV-1a (64 bits) over its bytes, mixed by the
// SplitMix64 finaliser so that its low bits are as good as its high ones.
// Stated in the man page: scripts may compute it to plan the slices.
uint64_t SliceHash(std::string_view path);

// Whether the input whose path below its input root is `relative` ('/'
// between components) belongs to the shard: slice SliceHash(relative) mod
// N, plus 1.
inline bool InShard(const Shard& shard, std::string_view relative) {
    return SliceHash(relative) % shard.count == shard.index - 1;
}

}  // namespace quarvel::cli
