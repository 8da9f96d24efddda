// SPDX-License-Identifier: BSD-2-Clause
// The committed test streams, decoded frame by frame through the host calls
// and converted through DECODEFILETOFILE, for tests that compare the two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarvel/quarvel.h"

namespace quarvel::test {

using Bytes = std::vector<uint8_t>;

// tests/data/<name>.
Bytes ReadTestStream(const std::string& name);

// PREPSYNCSOUND over the whole stream, DECODEANAUDIOFRAME frame after frame
// (each frame lying wholly inside the bytes), STOPPLAY. `pcmBytesPerFrame`
// is 0 and `frames` is 0 when set-up failed.
struct HostDecode {
    Bytes pcm;
    uint32_t frames = 0;
    uint16_t pcmBytesPerFrame = 0;
    PCMWAVEFORMAT format{};
};
HostDecode DecodeFrameByFrame(const Bytes& stream, int16_t nr, int16_t nt, int16_t nc);

// Collects the texts the library shows while it lives (SETMESSAGEHOOK).
class MessageCapture {
  public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    const std::vector<std::string>& texts() const { return texts_; }

  private:
    static void Hook(const char* caption, const char* text, void* context);
    std::vector<std::string> texts_;
};

// DECODEFILETOFILE from an in-memory file to an in-memory file (memfd).
struct Conversion {
    int16_t result = 0;
    Bytes wav;  // what was written to the output
    std::vector<std::string> messages;
};
Conversion ConvertBytes(const Bytes& input, int16_t nr, int16_t nt, int16_t nc);

// A file descriptor holding `bytes`, positioned at `position` (memfd).
int MemoryFile(const Bytes& bytes, int64_t position = 0);
Bytes MemoryFileBytes(int fd);

// Little-endian fields of a WAV header.
uint32_t Le32(const Bytes& bytes, size_t offset);
uint16_t Le16(const Bytes& bytes, size_t offset);

}  // namespace quarvel::test
