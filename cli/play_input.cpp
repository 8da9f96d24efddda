// SPDX-License-Identifier: BSD-2-Clause
#include "play_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "play_terminal.h"
#include "quarvel/quarvel.h"

namespace quarvel::cli {
namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;

// A decoder fed the input's first bytes until it confirms a frame (OK) or
// knows there is none (an error); QUARVEL_NEED_INPUT until then.
struct FirstFrameWatch {
    quarvel_decoder* decoder = nullptr;
    int verdict = QUARVEL_NEED_INPUT;
    std::string problem;

    FirstFrameWatch() {
        quarvel_options o;
        quarvel_options_init(&o);
        if (quarvel_decoder_create(&o, &decoder) != QUARVEL_OK) verdict = QUARVEL_ERROR_MEMORY;
    }
    ~FirstFrameWatch() { quarvel_decoder_destroy(decoder); }
    FirstFrameWatch(const FirstFrameWatch&) = delete;
    FirstFrameWatch& operator=(const FirstFrameWatch&) = delete;

    void Judge(int result) {
        if (result < 0) {
            verdict = result;
            const char* text = quarvel_decoder_error_text(decoder);
            problem = *text != '\0' ? text : quarvel_status_text(result);
            return;
        }
        quarvel_stream_info info{};
        info.struct_size = sizeof info;
        if (quarvel_decoder_stream_info(decoder, &info) == QUARVEL_OK) verdict = QUARVEL_OK;
    }

    // Decodes what is held: a frame confirmed is all that is asked.
    void Drain() {
        static uint8_t pcm[9216];
        size_t got = 0;
        int r;
        while ((r = quarvel_decoder_read(decoder, pcm, sizeof pcm, &got)) == QUARVEL_OK) {
        }
        Judge(r);
    }

    void Feed(const uint8_t* data, size_t bytes) {
        while (verdict == QUARVEL_NEED_INPUT && bytes > 0) {
            size_t taken = 0;
            const int r = quarvel_decoder_feed(decoder, data, bytes, &taken);
            if (r < 0) return Judge(r);
            data += taken;
            bytes -= taken;
            Drain();
        }
    }

    void Finish() {
        if (verdict != QUARVEL_NEED_INPUT) return;
        const int r = quarvel_decoder_finish(decoder);
        if (r < 0) return Judge(r);
        Drain();
        if (verdict == QUARVEL_NEED_INPUT) Judge(QUARVEL_ERROR_NO_STREAM);
    }
};

std::string ErrnoText() { return std::strerror(errno); }

// The chunks read, copied into one memory block (each freed once copied).
uint32_t BlockOf(std::vector<std::unique_ptr<uint8_t[]>>& chunks, uint64_t total) {
    const auto length = static_cast<uint32_t>(total);
    const uint32_t handle = MEMBLOCKALLOC(length + 4);
    auto* block = static_cast<uint8_t*>(MEMBLOCKLOCK(handle));
    if (block == nullptr) {
        MEMBLOCKFREE(handle);
        return 0;
    }
    std::memcpy(block, &length, 4);
    uint64_t at = 0;
    for (auto& chunk : chunks) {
        const uint64_t n = total - at < kChunkBytes ? total - at : kChunkBytes;
        std::memcpy(block + 4 + at, chunk.get(), n);
        at += n;
        chunk.reset();
    }
    MEMBLOCKUNLOCK(handle);
    return handle;
}

}  // namespace

bool HeldInMemory(const std::string& name) {
    struct stat st;
    if (name == "-") return true;
    return stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool ReadHeldInput(const std::string& name, PlayInput& input, std::string& error) {
    const bool standardInput = name == "-";
    if (standardInput && isatty(STDIN_FILENO)) {
        error = "standard input is a terminal; pipe a stream into it or name a file";
        return false;
    }
    const int fd = standardInput ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open: " + ErrnoText();
        return false;
    }
    FirstFrameWatch watch;
    std::vector<std::unique_ptr<uint8_t[]>> chunks;
    uint64_t total = 0;
    size_t inChunk = kChunkBytes;
    bool ok = true;
    while (ok) {
        if (inChunk == kChunkBytes) {
            chunks.emplace_back(new (std::nothrow) uint8_t[kChunkBytes]);
            inChunk = 0;
            if (chunks.back() == nullptr) {
                error = "out of memory";
                ok = false;
                break;
            }
        }
        uint8_t* at = chunks.back().get() + inChunk;
        const ssize_t n = read(fd, at, kChunkBytes - inChunk);
        if (n < 0 && errno == EINTR && !StopRequested()) continue;
        if (n < 0) {
            if (!StopRequested()) error = "cannot read: " + ErrnoText();
            ok = false;
        } else if (n == 0) {
            break;
        } else if ((total += static_cast<uint64_t>(n)) > kHeldStreamLimit) {
            error = "longer than the " + std::to_string(kHeldStreamLimit / 1000000) +
                    " MB (4 hours at 384 kbit/s) that play holds in memory; save it to a file and play that";
            ok = false;
        } else {
            inChunk += static_cast<size_t>(n);
            watch.Feed(at, static_cast<size_t>(n));
            if (watch.verdict < 0) {
                // Only the decoder's look-ahead was read, however long the input.
                error = watch.problem;
                if (watch.verdict == QUARVEL_ERROR_NO_STREAM) error += " in the first 32678 bytes of the stream";
                ok = false;
            }
        }
    }
    if (!standardInput) close(fd);
    if (!ok) return false;
    if (total == 0) {
        error = "the input is empty";
        return false;
    }
    watch.Finish();
    if (watch.verdict < 0) {
        error = watch.problem;
        return false;
    }
    input.block = BlockOf(chunks, total);
    if (input.block == 0) {
        error = "out of memory";
        return false;
    }
    input.source = "!" + std::to_string(input.block);
    input.scan.struct_size = sizeof input.scan;
    const auto* data = static_cast<const uint8_t*>(MEMBLOCKLOCK(input.block));
    input.scanStatus = quarvel_scan_memory(data + 4, total, &input.scan, nullptr, 0);
    input.exact = input.scanStatus == QUARVEL_OK;
    MEMBLOCKUNLOCK(input.block);
    return true;
}

void ScanNamedFile(const std::string& path, PlayInput& input) {
    input.source = path;
    input.scan.struct_size = sizeof input.scan;
    input.scanStatus = quarvel_scan_file(path.c_str(), &input.scan, nullptr, 0);
    input.exact = input.scanStatus == QUARVEL_OK;
}

void ReleasePlayInput(PlayInput& input) {
    if (input.block != 0) MEMBLOCKFREE(input.block);
    input.block = 0;
}

std::string StreamProblem(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    FirstFrameWatch watch;
    static uint8_t bytes[65536];
    ssize_t n;
    while (watch.verdict == QUARVEL_NEED_INPUT && (n = read(fd, bytes, sizeof bytes)) > 0)
        watch.Feed(bytes, static_cast<size_t>(n));
    close(fd);
    watch.Finish();
    return watch.verdict < 0 ? watch.problem : "";
}

}  // namespace quarvel::cli
