// SPDX-License-Identifier: BSD-2-Clause
#include "info_dls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quarvel/dab.h"
#include "quarvel/decoder.h"

namespace quarvel::cli {
namespace {

bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes, std::string& problem) {
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    uint8_t block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) problem = std::string("cannot read: ") + std::strerror(errno);
        if (got <= 0) break;
        bytes.insert(bytes.end(), block, block + got);
    }
    if (fd != STDIN_FILENO) ::close(fd);
    return problem.empty();
}

std::string Clock(uint64_t us) {
    const uint64_t ms = us / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 3600000),
                  static_cast<unsigned long long>(ms / 60000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

const char* CharsetName(int charset) {
    switch (charset) {
        case QUARVEL_DAB_CHARSET_EBU_LATIN:
            return "EBU Latin";
        case QUARVEL_DAB_CHARSET_UCS2:
            return "UCS-2";
        case QUARVEL_DAB_CHARSET_UTF8:
            return "UTF-8";
        default:
            return "unknown (read as EBU Latin)";
    }
}

// A label's line break and end-of-headline controls show as spaces on its one line.
std::string OnOneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return line;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

struct Label {
    quarvel_dab_label record;
    std::string text;
};

// Feeds every frame slot of the stream, lost ones as gaps.
bool ReadLabels(const std::vector<uint8_t>& bytes, std::vector<Label>& labels, quarvel_dab_counters& counters,
                std::string& problem) {
    quarvel_scan scan{};
    scan.struct_size = sizeof scan;
    int r = quarvel_scan_memory(bytes.data(), bytes.size(), &scan, nullptr, 0);
    std::vector<uint64_t> offsets(r == QUARVEL_OK ? scan.frames : 0);
    if (r == QUARVEL_OK) r = quarvel_scan_memory(bytes.data(), bytes.size(), &scan, offsets.data(), offsets.size());
    quarvel_dab* dab = nullptr;
    if (r == QUARVEL_OK) r = quarvel_dab_create(&dab);
    if (r != QUARVEL_OK) {
        problem = quarvel_status_text(r);
        return false;
    }
    for (size_t slot = 0; slot < offsets.size(); ++slot) {
        const uint64_t at = offsets[slot];
        const bool lost = slot + 1 < offsets.size() && offsets[slot + 1] == at;
        quarvel_frame frame{};
        frame.struct_size = sizeof frame;
        uint64_t length = 0;
        if (!lost && at + 4 <= bytes.size() && quarvel_frame_geometry(bytes.data() + at, &frame) == QUARVEL_OK)
            length = frame.frame_bytes != 0      ? frame.frame_bytes
                     : slot + 1 < offsets.size() ? offsets[slot + 1] - at
                                                 : scan.stream_end - at;
        if (length == 0 || at + length > bytes.size())
            quarvel_dab_feed(dab, nullptr, 0, 0, slot);
        else
            quarvel_dab_feed(dab, bytes.data() + at, static_cast<size_t>(length), 0, slot);
        Label label{};
        label.record.struct_size = sizeof label.record;
        while (quarvel_dab_next_label(dab, &label.record) == QUARVEL_OK) {
            label.text.assign(label.record.text, label.record.length);
            label.record.text = nullptr;  // valid only until the next call
            labels.push_back(label);
        }
    }
    counters.struct_size = sizeof counters;
    quarvel_dab_counters_get(dab, &counters);
    quarvel_dab_destroy(dab);
    return true;
}

void WarnAboutDamage(const std::string& path, const quarvel_dab_counters& c) {
    if (c.data_group_crc_errors == 0 && c.xpad_malformed == 0 && c.data_groups_dropped == 0) return;
    std::fprintf(stderr,
                 "quarvel: %s: warning: DAB PAD: %llu data groups with a wrong CRC, %llu malformed X-PAD, "
                 "%llu data groups cut off\n",
                 path.c_str(), static_cast<unsigned long long>(c.data_group_crc_errors),
                 static_cast<unsigned long long>(c.xpad_malformed),
                 static_cast<unsigned long long>(c.data_groups_dropped));
}

}  // namespace

bool ShowDynamicLabels(const std::string& path, bool json, std::string& problem) {
    std::vector<uint8_t> bytes;
    std::vector<Label> labels;
    quarvel_dab_counters counters{};
    if (!ReadAll(path, bytes, problem) || !ReadLabels(bytes, labels, counters, problem)) return false;
    WarnAboutDamage(path, counters);
    if (!json) {
        for (const Label& l : labels)
            std::printf("%s  %s\n", Clock(l.record.time_us).c_str(),
                        l.record.kind == QUARVEL_DAB_LABEL_CLEAR ? "(display cleared)" : OnOneLine(l.text).c_str());
        return true;
    }
    std::printf("{\"filename\":%s,\"labels\":[", Quoted(path).c_str());
    for (size_t i = 0; i < labels.size(); ++i) {
        const quarvel_dab_label& r = labels[i].record;
        std::printf(
            "%s{\"time\":\"%s\",\"time_us\":%llu,\"frame\":%llu,\"kind\":\"%s\",\"charset\":\"%s\","
            "\"charset_field\":%d,\"text\":%s}",
            i == 0 ? "" : ",", Clock(r.time_us).c_str(), static_cast<unsigned long long>(r.time_us),
            static_cast<unsigned long long>(r.slot), r.kind == QUARVEL_DAB_LABEL_CLEAR ? "clear" : "text",
            CharsetName(r.charset), r.charset, Quoted(labels[i].text).c_str());
    }
    std::printf(
        "],\"frames\":%llu,\"xpad_frames\":%llu,\"xpad_malformed\":%llu,\"data_groups\":%llu,"
        "\"data_group_crc_errors\":%llu,\"data_groups_dropped\":%llu}\n",
        static_cast<unsigned long long>(counters.frames), static_cast<unsigned long long>(counters.xpad_frames),
        static_cast<unsigned long long>(counters.xpad_malformed), static_cast<unsigned long long>(counters.data_groups),
        static_cast<unsigned long long>(counters.data_group_crc_errors),
        static_cast<unsigned long long>(counters.data_groups_dropped));
    return true;
}

}  // namespace quarvel::cli
