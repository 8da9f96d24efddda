// SPDX-License-Identifier: BSD-2-Clause
// quarvel info FILE...: the first frame header of each file, its frames and
// exact duration, in words and numbers, or one JSON object per file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_registry.h"
#include "info_dls.h"
#include "info_frames.h"
#include "info_multichannel.h"
#include "quarvel/decoder.h"
#include "quarvel/quarvel.h"
#include "stream_duration.h"
#include "ts_choice.h"

namespace quarvel::cli {
namespace {

const char* VersionName(int version) { return version == 1 ? "MPEG-1" : "MPEG-2 (lower sampling frequencies)"; }

const char* ModeName(int mode) {
    static const char* const names[4] = {"stereo", "joint stereo", "dual channel", "single channel"};
    return names[mode & 3];
}

const char* EmphasisName(int emphasis) {
    static const char* const names[4] = {"none", "50/15 microseconds", "reserved", "CCITT J.17"};
    return names[emphasis & 3];
}

std::string ModeExtensionText(int mode, int extension) {
    if (mode != 1) return std::to_string(extension) + " (not used)";
    return std::to_string(extension) + " (intensity stereo from subband " + std::to_string(4 * (extension + 1)) + ")";
}

std::string DurationText(uint64_t us) {
    const uint64_t ms = us / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    return text;
}

// What surrounds the stream: wrapper and tags.
std::string ContainerText(const quarvel_scan& s) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (s.wrapper == QUARVEL_WRAPPER_RIFF) add("RIFF/WAVE wrapper");
    if (s.wrapper == QUARVEL_WRAPPER_BWF) add("RIFF/WAVE (BWF) wrapper");
    if (s.tags & QUARVEL_TAG_ID3V2) add("ID3v2 tag");
    if (s.tags & QUARVEL_TAG_APEV2) add("APEv2 tag");
    if (s.tags & QUARVEL_TAG_ID3V1) add("ID3v1 tag");
    if (s.stream_start != 0) add(std::to_string(s.stream_start) + " bytes before the first frame");
    return text.empty() ? "none (the stream alone)" : text;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Walks the input as it is read, in blocks: a file, standard input, a pipe
// or a device alike, in bounded memory. Its frames, its first frame and its
// length; false with `problem` when it cannot be read or holds no Layer II
// stream.
struct FileFacts {
    quarvel_stream_info info{};
    quarvel_scan scan{};
    FrameHeader header{};
    uint64_t bytes = 0;
    bool regular = false;    // a file, whose length the playback estimate measures
    bool estimated = false;  // the playback estimate could be made
    uint32_t estimatedMs = 0;
};

bool ScanInput(int fd, FileFacts& f, std::string& problem) {
    quarvel_scanner* s = nullptr;
    if (quarvel_scanner_create(&s) != QUARVEL_OK) {
        problem = quarvel_status_text(QUARVEL_ERROR_MEMORY);
        return false;
    }
    std::vector<uint8_t> block(65536);
    int r = QUARVEL_OK;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            problem = std::string("cannot read: ") + std::strerror(errno);
            quarvel_scanner_destroy(s);
            return false;
        }
        if (got == 0) break;
        f.bytes += static_cast<uint64_t>(got);
        if ((r = quarvel_scanner_feed(s, block.data(), static_cast<size_t>(got))) < 0) break;
    }
    uint8_t header[4] = {};
    f.scan.struct_size = sizeof f.scan;
    f.info.struct_size = sizeof f.info;
    if (r == QUARVEL_OK) r = quarvel_scanner_finish(s, &f.scan, header);
    if (r == QUARVEL_OK) r = quarvel_scanner_stream_info(s, &f.info);
    if (r != QUARVEL_OK)
        problem = *quarvel_scanner_error_text(s) ? quarvel_scanner_error_text(s) : quarvel_status_text(r);
    quarvel_scanner_destroy(s);
    if (r != QUARVEL_OK) return false;
    GETMP2HEADINFO(&f.header, header);
    return true;
}

// Everything shown about one input; false with `problem` when it holds no
// Layer II stream.
bool Gather(const std::string& path, FileFacts& f, std::string& problem) {
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool ok = ScanInput(fd, f, problem);
    if (fd != STDIN_FILENO) ::close(fd);
    // The estimated duration: the playback road's estimate from the stream's
    // length and first bit rate, which measures a file; standard input that
    // is a file is reached by its name.
    f.regular = regular;
    if (ok && regular) f.estimated = StreamDurationMs(path == "-" ? "/dev/stdin" : path, &f.estimatedMs);
    return ok;
}

void WarnAboutDamage(const std::string& path, const quarvel_scan& s) {
    if (s.frames_concealed != 0 || s.bytes_skipped != 0)
        std::fprintf(
            stderr, "quarvel: %s: warning: damaged stream: %llu frames, %llu lost frames, %llu bytes skipped\n",
            path.c_str(), static_cast<unsigned long long>(s.frames - s.frames_concealed),
            static_cast<unsigned long long>(s.frames_concealed), static_cast<unsigned long long>(s.bytes_skipped));
}

void ShowText(const std::string& path, const FileFacts& f, bool several) {
    const quarvel_stream_info& i = f.info;
    const FrameHeader& h = f.header;
    if (several) std::printf("%s:\n", path.c_str());
    std::printf("  version            %s (ID %d)\n", VersionName(i.version), i.version == 1 ? 1 : 0);
    std::printf("  layer              %s (%d)\n", i.layer == 1 ? "I" : "II", i.layer);
    if (i.free_format)
        std::printf("  bit rate           free format (index 0), %u kbit/s from the frame length\n", i.bit_rate / 1000);
    else
        std::printf("  bit rate           %u kbit/s (index %d)\n", i.bit_rate / 1000, h.bitrate_index);
    std::printf("  sample rate        %u Hz (index %d)\n", i.sample_rate, h.sampling_frequency);
    std::printf("  mode               %s (%d)\n", ModeName(i.mode), i.mode);
    std::printf("  mode extension     %s\n", ModeExtensionText(i.mode, i.mode_extension).c_str());
    std::printf("  CRC                %s (protection bit %d)\n", i.crc ? "yes" : "no", i.crc ? 0 : 1);
    std::printf("  padding            %s (%d)\n", h.padding_bit ? "yes" : "no", h.padding_bit);
    std::printf("  private, copyright, original  %d, %d, %d\n", h.private_bit, h.copyright, h.original_copy);
    // A curve the decoder undoes (1 and 3; 2 is reserved) is said so, and how to keep it.
    const bool undone = i.emphasis == 1 || i.emphasis == 3;
    std::printf("  emphasis           %s (%d)%s\n", EmphasisName(i.emphasis), i.emphasis,
                undone ? ": decode de-emphasises it (--deemphasis off keeps it)" : "");
    std::printf("  frame length       %u bytes, %u with padding\n", i.frame_length,
                i.frame_length + (i.layer == 1 ? 4 : 1));
    const quarvel_scan& s = f.scan;
    std::printf("  frames             %llu%s%s\n", static_cast<unsigned long long>(s.frames),
                (s.changes & QUARVEL_CHANGES_BIT_RATE) ? ", bit rate changes" : "",
                (s.changes & QUARVEL_CHANGES_MODE) ? ", channel mode changes" : "");
    std::printf("  around the stream  %s\n", ContainerText(s).c_str());
    if (s.multichannel & QUARVEL_MC_PRESENT)
        std::printf("  multichannel       %s\n",
                    MultichannelText(s.multichannel, s.multilingual, i.sample_rate).c_str());
    WarnAboutDamage(path, s);
    std::printf("  duration           %s (%llu ms, %llu samples per channel: exact, from every frame)\n",
                DurationText(s.duration_us).c_str(), static_cast<unsigned long long>(s.duration_us / 1000),
                static_cast<unsigned long long>(s.samples));
    if (f.estimated)
        std::printf("  estimated duration %s (%u ms: the library's playback estimate from length and bit rate)\n",
                    DurationText(uint64_t{f.estimatedMs} * 1000).c_str(), f.estimatedMs);
    else if (f.regular)
        std::printf("  estimated duration unknown (the playback estimate needs a bit rate)\n");
    else
        std::printf("  estimated duration unknown (the playback estimate measures a file, not a pipe or device)\n");
    std::printf("  file length        %llu bytes\n", static_cast<unsigned long long>(f.bytes));
}

// Field names as ffprobe's (its stream and format sections) where it has them.
void ShowJson(const std::string& path, const FileFacts& f) {
    const quarvel_stream_info& i = f.info;
    const quarvel_scan& s = f.scan;
    const int channels = i.mode == 3 ? 1 : 2;
    char duration[32], estimated[32];
    std::snprintf(duration, sizeof duration, "%llu.%06llu", static_cast<unsigned long long>(s.duration_us / 1000000),
                  static_cast<unsigned long long>(s.duration_us % 1000000));
    std::snprintf(estimated, sizeof estimated, "%u.%03u", f.estimatedMs / 1000, f.estimatedMs % 1000);
    const uint64_t bits = s.duration_us == 0 ? 0 : (s.stream_end - s.stream_start) * 8000000 / s.duration_us;
    std::string tags;
    for (auto [bit, name] : {std::pair{QUARVEL_TAG_ID3V2, "ID3v2"}, std::pair{QUARVEL_TAG_APEV2, "APEv2"},
                             std::pair{QUARVEL_TAG_ID3V1, "ID3v1"}})
        if (s.tags & bit) tags += std::string(tags.empty() ? "" : ",") + "\"" + name + "\"";
    const char* wrapper = s.wrapper == QUARVEL_WRAPPER_BWF    ? "\"RIFF/WAVE (BWF)\""
                          : s.wrapper == QUARVEL_WRAPPER_RIFF ? "\"RIFF/WAVE\""
                                                              : "null";
    std::printf(
        "{\"filename\":%s,\"codec_name\":\"mp%d\",\"codec_long_name\":\"MP%d (MPEG audio layer %d)\",\"codec_type\":"
        "\"audio\",\"sample_fmt\":\"s16\",\"sample_rate\":%u,\"channels\":%d,\"channel_layout\":\"%s\",\"bit_rate\":%u,"
        "\"duration\":%s,\"duration_ts\":%llu,\"time_base\":\"1/%u\",\"nb_frames\":%llu,\"size\":%llu,"
        "\"average_bit_rate\":%llu,\"mpeg_version\":\"%s\",\"layer\":%d,\"mode\":\"%s\",\"free_format\":%s,\"crc\":%s,"
        "\"emphasis\":\"%s\",\"frame_length\":%u,\"bit_rate_changes\":%s,\"mode_changes\":%s,"
        "\"estimated_duration\":%s,\"frames_concealed\":%llu,\"bytes_skipped\":%llu,\"stream_start\":%llu,"
        "\"stream_end\":%llu,\"wrapper\":%s,\"tags\":[%s],\"multichannel\":%s}\n",
        JsonText(path).c_str(), i.layer, i.layer, i.layer, i.sample_rate, channels, channels == 1 ? "mono" : "stereo",
        i.bit_rate, duration, static_cast<unsigned long long>(s.samples), i.sample_rate,
        static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(f.bytes),
        static_cast<unsigned long long>(bits), i.version == 1 ? "1" : "2", i.layer, ModeName(i.mode),
        i.free_format ? "true" : "false", i.crc ? "true" : "false", EmphasisName(i.emphasis), i.frame_length,
        (s.changes & QUARVEL_CHANGES_BIT_RATE) ? "true" : "false",
        (s.changes & QUARVEL_CHANGES_MODE) ? "true" : "false", f.estimated ? estimated : "null",
        static_cast<unsigned long long>(s.frames_concealed), static_cast<unsigned long long>(s.bytes_skipped),
        static_cast<unsigned long long>(s.stream_start), static_cast<unsigned long long>(s.stream_end), wrapper,
        tags.c_str(), MultichannelJson(s.multichannel, s.multilingual, i.sample_rate).c_str());
}

const CommandRegistration registration(10, [](CLI::App& app) {
    auto* cmd = app.add_subcommand("info", "Show the header, frames and exact duration of MPEG audio files");
    cmd->description(
        "Show the header, frames and exact duration of MPEG audio files\n"
        "For each FILE (- for standard input): the first frame's header, the frames, the tags or\n"
        "wrapper around the stream and the exact duration. The details: man quarvel.");
    cmd->footer(
        "Examples:\n  quarvel info samples/chord.mp2\n  quarvel info --json *.mp2 | jq .duration\n"
        "  cat song.mp2 | quarvel info -");
    auto files = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    cmd->add_option("FILE", *files, "The files to show")->required();
    cmd->add_flag("--json", *json, "One JSON object per file and line, with ffprobe's field names");
    auto frames = std::make_shared<bool>(false);
    auto decode = std::make_shared<bool>(false);
    auto* framesFlag =
        cmd->add_flag("--frames", *frames, "A line for every frame slot of one FILE (--json: an object)");
    cmd->add_flag("--decode", *decode, "With --frames: each slot's status as a decode finds it")->needs(framesFlag);
    auto dls = std::make_shared<bool>(false);
    cmd->add_flag("--dls", *dls, "The DAB Dynamic Label texts instead, each with the time it appeared")
        ->excludes(framesFlag);
    cmd->callback([files, json, frames, decode, dls] {
        if (*frames) {
            if (files->size() != 1) throw CLI::ValidationError("--frames", "lists the frames of one FILE");
            ExitStatus() = ShowFrames(files->front(), *json, *decode);
            return;
        }
        bool several = files->size() > 1;
        for (size_t i = 0; i < files->size(); ++i) {
            const std::string& path = (*files)[i];
            if (!*dls) {
                const int listed = ShowTsListing(path, *json, JsonText(path));
                if (listed >= 0) {
                    if (listed != 0) ExitStatus() = listed;
                    continue;
                }
            }
            FileFacts facts;
            std::string problem;
            if (*dls && several && !*json && i > 0) std::printf("\n");
            if (*dls ? !ShowDynamicLabels(path, *json, several, problem) : !Gather(path, facts, problem)) {
                std::fprintf(stderr, "quarvel: %s: %s\n", path.c_str(), problem.c_str());
                if (*json)
                    std::printf("{\"filename\":%s,\"error\":%s}\n", JsonText(path).c_str(), JsonText(problem).c_str());
                ExitStatus() = 1;
                continue;
            }
            if (*dls) continue;
            if (*json) {
                WarnAboutDamage(path, facts.scan);
                ShowJson(path, facts);
                continue;
            }
            if (several && i > 0) std::printf("\n");
            ShowText(path, facts, several);
        }
    });
});

}  // namespace
}  // namespace quarvel::cli
