// SPDX-License-Identifier: BSD-2-Clause
#include "play_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "play_terminal.h"

namespace quarvel::cli {
namespace {

constexpr size_t kChunkBytes = 65536;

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

// Copies a live input into the pipe the library reads: first the bytes
// read to confirm its first frame, then the rest as it arrives. It ends at
// the input's end (closing the pipe, which the library takes for the end)
// or once the player closed the pipe's other end.
struct LiveCopy {
    int from = -1;
    bool ownFrom = false;  // opened by name here, so closed here
    int to = -1;
    std::vector<uint8_t> first;
};

bool WriteAll(int fd, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = write(fd, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

void CopyLive(std::unique_ptr<LiveCopy> copy) {
    std::vector<uint8_t> bytes(kChunkBytes);
    bool open = WriteAll(copy->to, copy->first.data(), copy->first.size());
    copy->first = {};
    while (open) {
        const ssize_t n = read(copy->from, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        open = n > 0 && WriteAll(copy->to, bytes.data(), static_cast<size_t>(n));
    }
    close(copy->to);
    if (copy->ownFrom) close(copy->from);
}

}  // namespace

bool PlayedLive(const std::string& name) {
    struct stat st;
    if (name == "-") return true;
    return stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool OpenLiveInput(const std::string& name, int fd, PlayInput& input, std::string& error) {
    auto copy = std::make_unique<LiveCopy>();
    copy->ownFrom = fd < 0;
    copy->from = fd >= 0 ? fd : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (copy->from < 0) {
        error = "cannot open: " + ErrnoText();
        return false;
    }
    auto fail = [&copy, &error](std::string what) {
        error = std::move(what);
        if (copy->ownFrom) close(copy->from);
        return false;
    };
    FirstFrameWatch watch;
    uint8_t bytes[16384];
    bool ended = false;
    while (watch.verdict == QUARVEL_NEED_INPUT && !ended) {
        const ssize_t n = read(copy->from, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR && !StopRequested()) continue;
        if (n < 0) return fail(StopRequested() ? "" : "cannot read: " + ErrnoText());
        ended = n == 0;
        copy->first.insert(copy->first.end(), bytes, bytes + n);
        watch.Feed(bytes, static_cast<size_t>(n));
    }
    if (copy->first.empty()) return fail("the input is empty");
    if (ended) watch.Finish();
    if (watch.verdict < 0) {
        // Only the decoder's look-ahead was read, however long the input.
        std::string problem = watch.problem;
        if (watch.verdict == QUARVEL_ERROR_NO_STREAM && !ended) problem += " in the first 32678 bytes of the stream";
        return fail(problem);
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return fail("cannot make a pipe: " + ErrnoText());
    copy->to = ends[1];
    input.live = true;
    input.liveFd = ends[0];
    input.source = "|" + std::to_string(ends[0]);
    // Detached: a copier waiting on a stalled input must not hold the player
    // back; closing the pipe's read end ends it at its next write.
    std::thread(CopyLive, std::move(copy)).detach();
    return true;
}

void ScanNamedFile(const std::string& path, PlayInput& input) {
    input.source = path;
    input.scan.struct_size = sizeof input.scan;
    input.scanStatus = quarvel_scan_file(path.c_str(), &input.scan, nullptr, 0);
    input.exact = input.scanStatus == QUARVEL_OK;
}

void ReleasePlayInput(PlayInput& input) {
    if (input.liveFd >= 0) close(input.liveFd);
    input.liveFd = -1;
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
