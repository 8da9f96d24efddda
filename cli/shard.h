// SPDX-License-Identifier: BSD-2-Clause
// --shard K/N: the K-th of N slices of a list of inputs, the same on every
// machine that lists the same inputs, so that a job scheduler's array of N
// tasks converts the whole list, each input exactly once.
#pragma once

#include <cstddef>
#include <string>

namespace quarvel::cli {

struct Shard {
    size_t index = 1;  // K, from 1
    size_t count = 1;  // N
};

// "K/N" with 1 <= K <= N; false (with the reason) otherwise.
bool ParseShard(const std::string& text, Shard& shard, std::string& error);

// Whether the input at `position` (from 0) of the sorted list is in the
// shard: inputs are dealt out in turn, so that each slice gets as many long
// and short inputs as the others.
inline bool InShard(const Shard& shard, size_t position) { return position % shard.count == shard.index - 1; }

}  // namespace quarvel::cli
