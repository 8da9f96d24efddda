// SPDX-License-Identifier: BSD-2-Clause
// What `quarvel play` plays: a regular file by its name, or a stream that
// can only be read once (standard input, a named pipe, a character device)
// held in a memory block; and the stream's exact length.
#pragma once

#include <cstdint>
#include <string>

#include "quarvel/decoder.h"

namespace quarvel::cli {

// The most a stream read once is held to: four hours at 384 kbit/s, the
// highest Layer II bit rate.
inline constexpr uint64_t kHeldStreamLimit = 4ull * 3600 * 384000 / 8;

struct PlayInput {
    std::string source;  // what LOADSYNCSOUND is given: the path, or "!<handle>"
    uint32_t block = 0;  // the memory block holding the stream; 0 for a file played by name
    bool exact = false;  // `scan` holds the stream's exact length
    int scanStatus = 0;  // what the scan returned (QUARVEL_OK when exact)
    quarvel_scan scan{};
};

// True when `name` is played from memory: "-", or anything that is no
// regular file or block device (a FIFO, a character device, a socket).
bool HeldInMemory(const std::string& name);

// Reads the stream `name` ("-": standard input) into a memory block as it
// arrives. Reading stops, with `error`, as soon as the decoder knows there
// is no Layer II stream (none in the distance it looks for a first frame),
// at kHeldStreamLimit, on a read error, or quietly on SIGINT/SIGTERM
// (`error` empty). The input's exact length comes with it.
bool ReadHeldInput(const std::string& name, PlayInput& input, std::string& error);

// The exact length of a file played by name; exact stays false when the
// scan finds no stream (the load then says why).
void ScanNamedFile(const std::string& path, PlayInput& input);

// Frees the memory block, if any.
void ReleasePlayInput(PlayInput& input);

// What the first bytes of the file at `path` are when they hold no Layer II
// stream ("MPEG Layer III audio is not decoded"...), else "".
std::string StreamProblem(const std::string& path);

}  // namespace quarvel::cli
