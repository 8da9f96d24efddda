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

// Output gathered into large writes, for lines by the million. A line is
// written straight into the buffer: Reserve room for its longest form,
// write it with the Text and digit helpers below, Commit where it ended.
class OutputBuffer {
  public:
    explicit OutputBuffer(int fd) : fd_(fd) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Room for `bytes` (at most kRoom) at the returned place.
    char* Reserve(size_t bytes) {
        if (used_ + bytes > sizeof buffer_) Flush();
        return buffer_ + used_;
    }
    void Commit(const char* end) { used_ = static_cast<size_t>(end - buffer_); }
    void Put(const char* text, size_t bytes);
    // False once a write failed (errno tells why); later output is dropped.
    bool Flush();

    static constexpr size_t kRoom = 32768;

  private:
    int fd_;
    bool failed_ = false;
    size_t used_ = 0;
    char buffer_[65536];
};

// A text known when compiled, copied without measuring it.
template <size_t N>
char* Text(char* at, const char (&text)[N]) {
    __builtin_memcpy(at, text, N - 1);
    return at + N - 1;
}

// The decimal digits of `value`.
char* Digits(char* at, uint64_t value);

// The word for a QUARVEL_FRAME_CRC_* verdict: none, ok, failed, unchecked.
char* CrcText(char* at, int32_t crc);

// The digits right-aligned in `width` characters (more when they need more).
char* DigitsRight(char* at, uint64_t value, int width);

// The input at `path` (- for standard input) opened for reading; -1 with
// `problem` when it cannot be.
int OpenInput(const std::string& path, std::string& problem);

// Reads the input open on `fd` to its end and hands the record of each
// frame slot to `on_frame`, in the stream's order: with `decode` from a
// decoder (status and CRC verdicts are then the decode's), else from the
// scanner (no decoding). What the records wrote to `out` goes out after
// each block read from input that is no file (a pipe, a device). False with
// `problem` when the input cannot be read or holds no Layer II stream.
bool ReadFrameRecords(int fd, bool decode, quarvel_frame_callback on_frame, void* context, OutputBuffer& out,
                      std::string& problem);

// `quarvel info --frames`: the slots of the input at `path` on standard
// output, a header line and one line each, or one JSON object per line.
// The exit status: 0, or 1 after saying on standard error what went wrong.
int ShowFrames(const std::string& path, bool json, bool decode);

}  // namespace quarvel::cli
