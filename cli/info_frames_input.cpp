// SPDX-License-Identifier: BSD-2-Clause
// The records of an input's frame slots as it is read, in blocks: from the
// scanner, or from a decoder when the decode's verdict is wanted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "info_frames.h"

namespace quarvel::cli {

int OpenInput(const std::string& path, std::string& problem) {
    if (path == "-") return STDIN_FILENO;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) problem = std::string("cannot open: ") + std::strerror(errno);
    return fd;
}

namespace {

constexpr size_t kReadBytes = 65536;

// The read of one block of input: its bytes, 0 at the end, -1 on failure.
ssize_t ReadBlock(int fd, std::vector<uint8_t>& block, std::string& problem) {
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        problem = std::string("cannot read: ") + std::strerror(errno);
        return -1;
    }
}

// After each block of input that is no file: what is known so far goes out
// at once, so that a slow pipe's slots are seen as they arrive.
struct Passing {
    OutputBuffer& out;
    bool streamed;
    void BlockDone() {
        if (streamed) out.Flush();
    }
};

bool ScanRecords(int fd, quarvel_frame_callback on_frame, void* context, Passing& passing, std::string& problem) {
    quarvel_scanner* raw = nullptr;
    if (quarvel_scanner_create(&raw) != QUARVEL_OK) {
        problem = quarvel_status_text(QUARVEL_ERROR_MEMORY);
        return false;
    }
    const std::unique_ptr<quarvel_scanner, void (*)(quarvel_scanner*)> s(raw, quarvel_scanner_destroy);
    quarvel_scanner_set_frame_callback(s.get(), on_frame, context);
    std::vector<uint8_t> block(kReadBytes);
    int r = QUARVEL_OK;
    for (;;) {
        const ssize_t n = ReadBlock(fd, block, problem);
        if (n < 0) return false;
        if (n == 0) break;
        if ((r = quarvel_scanner_feed(s.get(), block.data(), static_cast<size_t>(n))) < 0) break;
        passing.BlockDone();
    }
    quarvel_scan scan{};
    scan.struct_size = sizeof scan;
    if (r == QUARVEL_OK) r = quarvel_scanner_finish(s.get(), &scan, nullptr);
    if (r == QUARVEL_OK) return true;
    const char* text = quarvel_scanner_error_text(s.get());
    problem = *text != '\0' ? text : quarvel_status_text(r);
    return false;
}

bool DecodeRecords(int fd, quarvel_frame_callback on_frame, void* context, Passing& passing, std::string& problem) {
    quarvel_options o;
    quarvel_options_init(&o);
    // The conversion's own settings, so that the verdicts are a conversion's.
    o.precision = QUARVEL_PRECISION_REFERENCE;
    o.on_frame = on_frame;
    o.frame_context = context;
    quarvel_decoder* raw = nullptr;
    if (quarvel_decoder_create(&o, &raw) != QUARVEL_OK) {
        problem = quarvel_status_text(QUARVEL_ERROR_MEMORY);
        return false;
    }
    const std::unique_ptr<quarvel_decoder, void (*)(quarvel_decoder*)> d(raw, quarvel_decoder_destroy);
    std::vector<uint8_t> block(kReadBytes), pcm(kReadBytes);
    // The PCM is read only to move the decode on: the records come with it.
    auto drain = [&] {
        size_t got = 0;
        int r;
        while ((r = quarvel_decoder_read(d.get(), pcm.data(), pcm.size(), &got)) == QUARVEL_OK) {
        }
        return r;
    };
    int r = QUARVEL_OK;
    for (bool more = true; more && r >= 0;) {
        const ssize_t n = ReadBlock(fd, block, problem);
        if (n < 0) return false;
        more = n > 0;
        for (size_t at = 0; at < static_cast<size_t>(n) && r >= 0;) {
            size_t taken = 0;
            r = quarvel_decoder_feed(d.get(), block.data() + at, static_cast<size_t>(n) - at, &taken);
            at += taken;
            if (r >= 0) r = drain();
        }
        passing.BlockDone();
    }
    if (r >= 0) r = quarvel_decoder_finish(d.get());
    if (r >= 0) r = drain();
    if (r == QUARVEL_END) return true;
    const char* text = quarvel_decoder_error_text(d.get());
    problem = *text != '\0' ? text : quarvel_status_text(r);
    return false;
}

}  // namespace

bool ReadFrameRecords(int fd, bool decode, quarvel_frame_callback on_frame, void* context, OutputBuffer& out,
                      std::string& problem) {
    struct stat st;
    Passing passing{out, ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)};
    return decode ? DecodeRecords(fd, on_frame, context, passing, problem)
                  : ScanRecords(fd, on_frame, context, passing, problem);
}

}  // namespace quarvel::cli
