// SPDX-License-Identifier: BSD-2-Clause
// What `quarvel play` plays: a regular file by its name, or a stream that
// can only be read once (standard input, a named pipe, a character device)
// played live, as it arrives; and a file's exact length.
#pragma once

#include <cstdint>
#include <string>

#include "quarvel/decoder.h"

namespace quarvel::cli {

struct PlayInput {
    std::string source;  // what LOADSYNCSOUND is given: the path, or "|<descriptor>" for a live input
    bool live = false;
    int liveFd = -1;     // the pipe the library reads a live input from; the player's to close
    bool exact = false;  // `scan` holds the stream's exact length
    int scanStatus = 0;  // what the scan returned (QUARVEL_OK when exact)
    quarvel_scan scan{};
};

// True when `name` is played live: "-", or anything that is no regular
// file or block device (a FIFO, a character device, a socket).
bool PlayedLive(const std::string& name);

// Opens the stream `name` (on `fd` when it is not -1, else by its name) to
// be played live. Its first bytes are read here until the decoder confirms
// a first frame, so that what is no Layer II stream is refused with the
// reason (`error`; empty after SIGINT/SIGTERM). The rest is copied, as it
// arrives, by a thread of its own into a pipe the library reads: what is
// held is the first bytes and the pipe's buffer, however long the stream.
bool OpenLiveInput(const std::string& name, int fd, PlayInput& input, std::string& error);

// The exact length of a file played by name; exact stays false when the
// scan finds no stream (the load then says why).
void ScanNamedFile(const std::string& path, PlayInput& input);

// Closes the live input's pipe, if any (its copier then stops).
void ReleasePlayInput(PlayInput& input);

// What the first bytes of the file at `path` are when they hold no Layer II
// stream ("MPEG Layer III audio is not decoded"...), else "".
std::string StreamProblem(const std::string& path);

}  // namespace quarvel::cli
