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

// What the frame records feed: each slot's bytes with the ancillary start
// the decoder found, a lost slot as a gap.
struct Reading {
    quarvel_dab* dab = nullptr;
    std::vector<Label> labels;
};

void OnFrame(void* context, const quarvel_frame_record* frame) {
    auto& r = *static_cast<Reading*>(context);
    if (frame->data != nullptr && frame->length != 0)
        quarvel_dab_feed(r.dab, frame->data, frame->length, frame->ancillary_bit, frame->slot);
    else
        quarvel_dab_feed(r.dab, nullptr, 0, 0, frame->slot);
    Label label{};
    label.record.struct_size = sizeof label.record;
    while (quarvel_dab_next_label(r.dab, &label.record) == QUARVEL_OK) {
        label.text.assign(label.record.text, label.record.length);
        label.record.text = nullptr;  // valid only until the next call
        r.labels.push_back(label);
    }
}

// Walks the input as it is read, through a decoder at its cheapest settings
// (only its frame records are wanted), in bounded memory.
bool ReadLabels(int fd, Reading& r, std::string& problem) {
    quarvel_options o;
    quarvel_options_init(&o);
    o.rate = QUARVEL_RATE_QUARTER;
    o.precision = QUARVEL_PRECISION_QUICK;
    o.output = QUARVEL_OUTPUT_MONO;
    o.on_frame = OnFrame;
    o.frame_context = &r;
    quarvel_decoder* d = nullptr;
    int status = quarvel_decoder_create(&o, &d);
    std::vector<uint8_t> block(65536), pcm(65536);
    size_t got = 0;
    auto drain = [&] {
        int s;
        while ((s = quarvel_decoder_read(d, pcm.data(), pcm.size(), &got)) == QUARVEL_OK) {
        }
        return s;
    };
    bool ended = false;
    while (status >= 0 && !ended) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = std::string("cannot read: ") + std::strerror(errno);
            quarvel_decoder_destroy(d);
            return false;
        }
        if (n == 0) {
            status = quarvel_decoder_finish(d);
            if (status >= 0) status = drain();
            ended = true;
            continue;
        }
        for (size_t at = 0; status >= 0 && at < static_cast<size_t>(n);) {
            size_t taken = 0;
            status = quarvel_decoder_feed(d, block.data() + at, static_cast<size_t>(n) - at, &taken);
            at += taken;
            if (status >= 0) status = drain();
        }
    }
    if (status < 0)
        problem = d != nullptr && *quarvel_decoder_error_text(d) ? quarvel_decoder_error_text(d)
                                                                 : quarvel_status_text(status);
    quarvel_decoder_destroy(d);
    return status >= 0;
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

bool ShowDynamicLabels(const std::string& path, bool json, bool several, std::string& problem) {
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    Reading r;
    if (quarvel_dab_create(&r.dab) != QUARVEL_OK) {
        problem = quarvel_status_text(QUARVEL_ERROR_MEMORY);
        if (fd != STDIN_FILENO) ::close(fd);
        return false;
    }
    const bool read = ReadLabels(fd, r, problem);
    if (fd != STDIN_FILENO) ::close(fd);
    quarvel_dab_counters counters{};
    counters.struct_size = sizeof counters;
    quarvel_dab_counters_get(r.dab, &counters);
    quarvel_dab_destroy(r.dab);
    if (!read) return false;
    const std::vector<Label>& labels = r.labels;
    WarnAboutDamage(path, counters);
    if (!json) {
        // Several files: each under its name, as the header listing does.
        if (several) std::printf("%s:\n", path.c_str());
        for (const Label& l : labels)
            std::printf("%s%s  %s\n", several ? "  " : "", Clock(l.record.time_us).c_str(),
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
