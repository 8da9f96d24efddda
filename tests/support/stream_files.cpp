// SPDX-License-Identifier: BSD-2-Clause
#include "support/stream_files.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace quarvel::test {

// Feeds encoded streams through the library's host calls and collects what comes out, so that
// frame-by-frame decoding and file conversion can be compared byte for byte. The converter works
// on file descriptors, so its input and output are placed in memory files, with a message capture
// alive during the call. Stream bytes are returned whole; a stream that cannot be opened fails the
// test without stopping it.
Bytes ReadTestStream(const std::string& name) {
    std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing test stream " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

HostDecode DecodeFrameByFrame(const Bytes& stream, int16_t nr, int16_t nt, int16_t nc) {
    HostDecode out;
    PCMWAVEFORMAT format{};
    // The library takes nc, nt, nr, the reverse of this helper's parameter order.
    uint16_t pcmBytes = PREPSYNCSOUND(stream.data(), static_cast<uint32_t>(stream.size()), &format, nc, nt, nr);
    if (format.wFormatTag == 1) {
        out.pcmBytesPerFrame = pcmBytes;
        out.format = format;
        Bytes frame(pcmBytes);
        size_t at = 0;
        while (at + 4 <= stream.size()) {
            uint16_t used = DECODEANAUDIOFRAME(stream.data() + at, frame.data());
            // The loop ends on a return of 0 or on a frame reaching past the stream's end, whose
            // PCM is then not appended.
            if (used == 0 || at + used > stream.size()) break;
            out.pcm.insert(out.pcm.end(), frame.begin(), frame.end());
            ++out.frames;
            at += used;
        }
    }
    STOPPLAY();
    return out;
}

MessageCapture::MessageCapture() { SETMESSAGEHOOK(&MessageCapture::Hook, this); }
// Clears the hook instead of restoring an earlier one, so captures must not be nested.
MessageCapture::~MessageCapture() { SETMESSAGEHOOK(nullptr, nullptr); }
void MessageCapture::Hook(const char*, const char* text, void* context) {
    static_cast<MessageCapture*>(context)->texts_.push_back(text);
}

int MemoryFile(const Bytes& bytes, int64_t position) {
    int fd = memfd_create("quarvel-test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Writing left the position at the end. The caller owns the descriptor and must close it.
    lseek(fd, position, SEEK_SET);
    return fd;
}

Bytes MemoryFileBytes(int fd) {
    off_t size = lseek(fd, 0, SEEK_END);
    Bytes bytes(static_cast<size_t>(size));
    // pread takes its own offset, so the seek to the end that measured the size does not matter
    // here.
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), size);
    return bytes;
}

Conversion ConvertBytes(const Bytes& input, int16_t nr, int16_t nt, int16_t nc) {
    Conversion c;
    int in = MemoryFile(input), out = MemoryFile({});
    {
        MessageCapture capture;
        c.result = DECODEFILETOFILE(in, out, nc, nt, nr);
        c.messages = capture.texts();
    }
    c.wav = MemoryFileBytes(out);
    close(in);
    close(out);
    return c;
}

uint32_t Le32(const Bytes& b, size_t at) {
    // A field that does not fit yields 0. The top byte is widened before its shift, since 24
    // places could reach an int's sign bit. Bytes 80 BB 00 00 (hex) give 48000.
    return b.size() < at + 4 ? 0 : b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const Bytes& b, size_t at) {
    return b.size() < at + 2 ? 0 : static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace quarvel::test
