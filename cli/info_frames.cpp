// SPDX-License-Identifier: BSD-2-Clause
// quarvel info --frames FILE: a line for every frame slot, written as the
// input is read, so that any length runs in the memory of one scanner (or
// decoder) and one output buffer.
#include "info_frames.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "info_multichannel.h"

namespace quarvel::cli {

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
    p = Text(p, ",\"multichannel\":\"");
    p = MultichannelShort(p, f.multichannel, f.multilingual);
    return Text(p, "\"}\n");
}

// The columns and their widths, in the order TextLine writes them.
constexpr const char kColumns[] =
    "   frame       offset length kbit/s mode   pad crc       status          skipped ancillary mc\n";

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
    p = MultichannelShort(Text(p, " "), f.multichannel, f.multilingual);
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
