// SPDX-License-Identifier: BSD-2-Clause
#include "ts_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quarvel::cli {

namespace {

// The head of a recording read for the listing: its tables come first, and
// a few seconds of each stream tell its parameters.
constexpr size_t kListingBytes = size_t{8} << 20;

const char* ModeWords(int mode) {
    static const char* const names[4] = {"stereo", "joint stereo", "dual channel", "single channel"};
    return names[mode & 3];
}

std::string StreamWords(const quarvel_ts_stream& s) {
    if (!s.decodable) return quarvel_status_text(s.status);
    const quarvel_stream_info& i = s.info;
    std::string text =
        std::string(i.version == 1 ? "MPEG-1" : "MPEG-2 LSF") + " Layer II, " + std::to_string(i.sample_rate) + " Hz, ";
    text += i.free_format ? "free format" : std::to_string(i.bit_rate / 1000) + " kbit/s";
    text += std::string(", ") + ModeWords(i.mode);
    if (i.crc) text += ", CRC";
    return text;
}

}  // namespace

void AddTsChoiceOptions(CLI::App& cmd, TsChoiceOptions& o) {
    cmd.add_option("--pid", o.pid, "Transport stream: the audio stream of this PID (default: the first)")
        ->type_name("N")
        ->check(CLI::Range(16, 8190));
    cmd.add_option("--program", o.program, "Transport stream: an audio stream of this program number")
        ->type_name("N")
        ->check(CLI::Range(1, 65535));
    cmd.add_option("--language", o.language, "Transport stream: the audio stream of this ISO 639-2 language")
        ->type_name("xxx")
        ->check([](const std::string& v) -> std::string {
            if (v.size() == 3 && v.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) return "";
            return "a language is three lower-case letters (eng, deu, fra...)";
        });
}

void ApplyTsChoice(const TsChoiceOptions& o, quarvel_options& options) {
    options.ts_pid = o.pid;
    options.ts_program = o.program;
    std::memset(options.ts_language, 0, sizeof options.ts_language);
    std::memcpy(options.ts_language, o.language.data(), std::min<size_t>(o.language.size(), 3));
}

int ShowTsListing(const std::string& path, bool json, const std::string& jsonName) {
    if (path == "-") return -1;  // standard input is read once, as a stream
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<uint8_t> head(kListingBytes);
    size_t got = 0;
    for (ssize_t n; got < head.size() && (n = ::read(fd, head.data() + got, head.size() - got)) > 0;)
        got += static_cast<size_t>(n);
    ::close(fd);
    std::vector<quarvel_ts_stream> streams(16);
    for (quarvel_ts_stream& s : streams) s.struct_size = sizeof s;
    size_t count = 0;
    uint32_t packetSize = 0;
    if (quarvel_ts_streams(head.data(), got, streams.data(), streams.size(), &count, &packetSize) != QUARVEL_OK)
        return -1;
    count = std::min(count, streams.size());
    if (json) {
        std::printf("{\"filename\":%s,\"format_name\":\"mpegts\",\"packet_size\":%u,\"streams\":[", jsonName.c_str(),
                    packetSize);
        for (size_t k = 0; k < count; ++k) {
            const quarvel_ts_stream& s = streams[k];
            const quarvel_stream_info& i = s.info;
            std::printf("%s{\"index\":%zu,\"program\":%d,\"pid\":%d,\"stream_type\":%d,\"language\":\"%s\",",
                        k ? "," : "", k, s.program, s.pid, s.stream_type, s.language);
            if (!s.decodable) {
                std::printf("\"error\":\"%s\"}", quarvel_status_text(s.status));
                continue;
            }
            std::printf(
                "\"codec_name\":\"mp2\",\"version\":%d,\"sample_rate\":%u,\"bit_rate\":%u,\"mode\":\"%s\","
                "\"channels\":%d,\"crc\":%s,\"frame_length\":%u}",
                i.version, i.sample_rate, i.bit_rate, ModeWords(i.mode), i.mode == 3 ? 1 : 2, i.crc ? "true" : "false",
                i.frame_length);
        }
        std::printf("]}\n");
    } else {
        std::printf("%s: MPEG transport stream, %u-byte packets, %zu audio stream%s\n", path.c_str(), packetSize, count,
                    count == 1 ? "" : "s");
        for (size_t k = 0; k < count; ++k) {
            const quarvel_ts_stream& s = streams[k];
            std::printf("  program %d, PID %d (0x%04x), language %s: %s%s\n", s.program, s.pid, s.pid,
                        s.language[0] ? s.language : "none", StreamWords(s).c_str(), k == 0 ? " (the default)" : "");
        }
    }
    return count == 0 ? 1 : 0;
}

}  // namespace quarvel::cli
