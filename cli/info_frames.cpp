// SPDX-License-Identifier: BSD-2-Clause
// quarvel info --frames FILE: a line for every frame slot, written as the
// input is read, so that any length runs in the memory of one scanner (or
// decoder) and one output buffer.
#include "info_frames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace quarvel::cli {

void OutputBuffer::Put(const char* text, size_t bytes) {
    if (bytes <= kRoom) {
        char* at = Reserve(bytes);
        std::memcpy(at, text, bytes);
        Commit(at + bytes);
        return;
    }
    // Too long to gather: straight out, after what was gathered.
    Flush();
    for (size_t at = 0; at < bytes && !failed_;) {
        const ssize_t n = ::write(fd_, text + at, bytes - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed_ = true;
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
}

bool OutputBuffer::Flush() {
    for (size_t at = 0; at < used_ && !failed_;) {
        const ssize_t n = ::write(fd_, buffer_ + at, used_ - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed_ = true;
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
    used_ = 0;
    return !failed_;
}

namespace {

// "00" to "99", two characters at a time.
constexpr auto kPairs = [] {
    struct {
        char c[200];
    } pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs.c[2 * i] = static_cast<char>('0' + i / 10);
        pairs.c[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

int DigitCount(uint64_t value) {
    int n = 1;
    for (; value >= 100; value /= 100) n += 2;
    return n + (value >= 10);
}

}  // namespace

char* Digits(char* at, uint64_t value) {
    char* end = at + DigitCount(value);
    char* p = end;
    for (; value >= 100; value /= 100) {
        p -= 2;
        std::memcpy(p, kPairs.c + 2 * (value % 100), 2);
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kPairs.c + 2 * value, 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return end;
}

char* DigitsRight(char* at, uint64_t value, int width) {
    for (int n = DigitCount(value); n < width; ++n) *at++ = ' ';
    return Digits(at, value);
}

char* CrcText(char* at, int32_t crc) {
    switch (crc) {
        case QUARVEL_FRAME_CRC_OK:
            return Text(at, "ok");
        case QUARVEL_FRAME_CRC_FAILED:
            return Text(at, "failed");
        case QUARVEL_FRAME_CRC_UNCHECKED:
            return Text(at, "unchecked");
        default:
            return Text(at, "none");
    }
}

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

namespace {

// What a header says that the report shows, kept for the next frame with
// the same header (most frames of a stream have one of a few).
struct HeaderFacts {
    uint8_t header[4] = {};
    bool known = false;
    quarvel_frame geometry{};
};

// The report's state between records.
struct Report {
    OutputBuffer out{STDOUT_FILENO};
    bool json;
    bool started = false;  // the column line is out
    HeaderFacts last;
};

char* ModeText(char* at, int mode, bool json) {
    switch (mode & 3) {
        case 0:
            return Text(at, "stereo");
        case 1:
            return json ? Text(at, "joint stereo") : Text(at, "joint ");
        case 2:
            return json ? Text(at, "dual channel") : Text(at, "dual  ");
        default:
            return json ? Text(at, "single channel") : Text(at, "mono  ");
    }
}

// Bits/s: the header's, or a free-format frame's from its length.
uint32_t BitRate(const quarvel_frame& g, uint32_t length) {
    if (g.bit_rate != 0 || g.sample_rate == 0) return g.bit_rate;
    const uint64_t bytes = length > g.padding_bytes ? length - g.padding_bytes : 0;
    // A Layer II frame is 144 bytes per (bit/s / Hz), at every version.
    return static_cast<uint32_t>((bytes * g.sample_rate + 72) / 144);
}

const quarvel_frame* Geometry(HeaderFacts& last, const uint8_t header[4]) {
    if (last.known && std::memcmp(last.header, header, 4) == 0) return &last.geometry;
    last.geometry.struct_size = sizeof last.geometry;
    last.known = quarvel_frame_geometry(header, &last.geometry) == QUARVEL_OK;
    std::memcpy(last.header, header, 4);
    return last.known ? &last.geometry : nullptr;
}

// Longer than any line either form writes.
constexpr size_t kLineRoom = 320;

char* JsonLine(char* p, const quarvel_frame_record& f, const quarvel_frame* g) {
    p = Digits(Text(p, "{\"frame\":"), f.slot);
    p = Digits(Text(p, ",\"offset\":"), f.offset);
    p = Digits(Text(p, ",\"length\":"), f.length);
    if (g != nullptr) {
        p = Digits(Text(p, ",\"bit_rate\":"), BitRate(*g, f.length));
        p = ModeText(Text(p, ",\"mode\":\""), f.header[3] >> 6, true);
        p = g->padding_bytes != 0 ? Text(p, "\",\"padding\":true") : Text(p, "\",\"padding\":false");
    } else {
        p = Text(p, ",\"bit_rate\":null,\"mode\":null,\"padding\":null");
    }
    p = CrcText(Text(p, ",\"crc\":\""), f.crc);
    p = f.status == QUARVEL_FRAME_DECODED ? Text(p, "\",\"status\":\"decoded\"")
                                          : Text(p, "\",\"status\":\"concealed\"");
    p = Digits(Text(p, ",\"skipped\":"), f.skipped);
    p = Digits(Text(p, ",\"ancillary_bit\":"), f.ancillary_bit);
    p = Digits(Text(p, ",\"ancillary_bits\":"), f.ancillary_bits);
    return Text(p, "}\n");
}

// The columns and their widths, in the order TextLine writes them.
constexpr const char kColumns[] =
    "   frame       offset length kbit/s mode   pad crc       status          skipped ancillary\n";

char* TextLine(char* p, const quarvel_frame_record& f, const quarvel_frame* g) {
    p = DigitsRight(p, f.slot, 8);
    p = DigitsRight(p, f.offset, 13);
    p = DigitsRight(p, f.length, 7);
    if (g != nullptr) {
        p = DigitsRight(p, (BitRate(*g, f.length) + 500) / 1000, 7);
        p = ModeText(Text(p, " "), f.header[3] >> 6, false);
        p = g->padding_bytes != 0 ? Text(p, " yes ") : Text(p, " no  ");
    } else {
        p = Text(p, "      - -      -   ");  // what the three columns take, for a slot without a frame
    }
    char* const status = p + 10;
    p = CrcText(p, f.crc);
    while (p < status) *p++ = ' ';
    p = f.status == QUARVEL_FRAME_DECODED ? Text(p, "decoded  ") : Text(p, "concealed");
    p = DigitsRight(p, f.skipped, 14);
    p = DigitsRight(p, f.ancillary_bits, 10);
    return Text(p, "\n");
}

void OnRecord(void* context, const quarvel_frame_record* f) {
    auto& report = *static_cast<Report*>(context);
    const quarvel_frame* g = f->length != 0 ? Geometry(report.last, f->header) : nullptr;
    if (report.json) {
        char* p = report.out.Reserve(kLineRoom);
        report.out.Commit(JsonLine(p, *f, g));
        return;
    }
    if (!report.started) report.out.Put(kColumns, sizeof kColumns - 1);
    report.started = true;
    char* p = report.out.Reserve(kLineRoom);
    report.out.Commit(TextLine(p, *f, g));
}

}  // namespace

int ShowFrames(const std::string& path, bool json, bool decode) {
    std::string problem;
    const int fd = OpenInput(path, problem);
    if (fd < 0) {
        std::fprintf(stderr, "quarvel: %s: %s\n", path.c_str(), problem.c_str());
        return 1;
    }
    auto report = std::make_unique<Report>();
    report->json = json;
    const bool ok = ReadFrameRecords(fd, decode, OnRecord, report.get(), report->out, problem);
    if (fd != STDIN_FILENO) ::close(fd);
    if (!report->out.Flush()) {
        std::fprintf(stderr, "quarvel: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    if (!ok) {
        std::fprintf(stderr, "quarvel: %s: %s\n", path.c_str(), problem.c_str());
        return 1;
    }
    return 0;
}

}  // namespace quarvel::cli
