// SPDX-License-Identifier: BSD-2-Clause
// The records of every frame slot of an input, as it is read: the
// per-frame report of `quarvel info --frames` and the ancillary data of
// `quarvel extract --ancillary`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quarvel/decoder.h"

namespace quarvel::cli {

// Output gathered into large writes, for lines by the million.
class OutputBuffer {
  public:
    explicit OutputBuffer(int fd) : fd_(fd) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    void Put(const char* text, size_t bytes);
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    void Put(char c) {
        if (used_ == sizeof buffer_) Flush();
        buffer_[used_++] = c;
    }
    void PutNumber(uint64_t value);
    // Right-aligned in `width` characters.
    void PutNumber(uint64_t value, int width);
    // False once a write failed (errno tells why); later output is dropped.
    bool Flush();
    bool ok() const { return !failed_; }

  private:
    int fd_;
    bool failed_ = false;
    size_t used_ = 0;
    char buffer_[65536];
};

// The input at `path` (- for standard input) opened for reading; -1 with
// `problem` when it cannot be.
int OpenInput(const std::string& path, std::string& problem);

// Reads the input open on `fd` to its end and hands the record of each
// frame slot to `on_frame`, in the stream's order: with `decode` from a
// decoder (status and CRC verdicts are then the decode's), else from the
// scanner (no decoding). False with `problem` when the input cannot be read
// or holds no Layer II stream.
bool ReadFrameRecords(int fd, bool decode, quarvel_frame_callback on_frame, void* context, std::string& problem);

// `quarvel info --frames`: the slots of the input at `path` on standard
// output, a header line and one line each, or one JSON object per line.
// The exit status: 0, or 1 after saying on standard error what went wrong.
int ShowFrames(const std::string& path, bool json, bool decode);

}  // namespace quarvel::cli
