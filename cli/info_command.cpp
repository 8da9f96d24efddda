// quarvel info FILE...: the first frame header of each file, in words and numbers.
#include <cstdio>
#include <string>
#include <vector>

#include "command_registry.h"
#include "platform/files.h"
#include "quarvel/quarvel.h"
#include "stream/frame_header.h"
#include "stream_duration.h"

namespace quarvel::cli {
namespace {

const char* VersionName(int id) { return id == 1 ? "MPEG-1" : "MPEG-2 (lower sampling frequencies)"; }

const char* LayerName(int layer) {
    static const char* const names[4] = {"reserved", "III", "II", "I"};
    return names[layer & 3];
}

const char* ModeName(int mode) {
    static const char* const names[4] = {"stereo", "joint stereo", "dual channel", "single channel"};
    return names[mode & 3];
}

const char* EmphasisName(int emphasis) {
    static const char* const names[4] = {"none", "50/15 microseconds", "reserved", "CCITT J.17"};
    return names[emphasis & 3];
}

std::string ModeExtensionText(const FrameHeader& h) {
    if (h.mode != 1) return std::to_string(h.mode_extension) + " (not used)";
    return std::to_string(h.mode_extension) + " (intensity stereo from subband " +
           std::to_string(4 * (h.mode_extension + 1)) + ")";
}

std::string DurationText(uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u.%03u", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

// Prints one file's header; false when it does not start with a frame.
bool ShowFile(const std::string& path, bool several) {
    int fd = FileOpen(path.c_str(), 0);
    if (fd == kInvalidFile) {
        std::fprintf(stderr, "quarvel: %s: cannot open file\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> head(10000);
    int32_t got = FileRead(fd, head.data(), static_cast<uint32_t>(head.size()));
    int64_t length = FileLength(fd);
    FileClose(fd);
    FrameHeader h;
    if (got < 4 || GETMP2HEADINFO(&h, head.data()) != 1) {
        std::fprintf(stderr, "quarvel: %s: does not start with an MPEG audio frame header\n", path.c_str());
        return false;
    }
    FrameHeader parsed = h;
    int16_t frameLength = ParseFrameHeader(head.data(), static_cast<uint16_t>(got), parsed);
    uint32_t bitRate = BitRateBitsPerSecond(h);
    uint32_t sampleRate = OutputSampleRate(h.ID, h.sampling_frequency, 0);

    if (several) std::printf("%s:\n", path.c_str());
    std::printf("  version            %s (ID %d)\n", VersionName(h.ID), h.ID);
    std::printf("  layer              %s (%d)\n", LayerName(h.layer), h.layer);
    if (h.bitrate_index == 0)
        std::printf("  bit rate           free format (index 0)\n");
    else if (h.bitrate_index == 15)
        std::printf("  bit rate           forbidden (index 15)\n");
    else
        std::printf("  bit rate           %u kbit/s (index %d)\n", bitRate / 1000, h.bitrate_index);
    if (sampleRate == 0)
        std::printf("  sample rate        reserved (index 3)\n");
    else
        std::printf("  sample rate        %u Hz (index %d)\n", sampleRate, h.sampling_frequency);
    std::printf("  mode               %s (%d)\n", ModeName(h.mode), h.mode);
    std::printf("  mode extension     %s\n", ModeExtensionText(h).c_str());
    std::printf("  CRC                %s (protection bit %d)\n", h.protection_bit ? "no" : "yes", h.protection_bit);
    std::printf("  padding            %s (%d)\n", h.padding_bit ? "yes" : "no", h.padding_bit);
    std::printf("  private, copyright, original  %d, %d, %d\n", h.private_bit, h.copyright, h.original_copy);
    std::printf("  emphasis           %s (%d)\n", EmphasisName(h.emphasis), h.emphasis);
    if (frameLength > 0) {
        int slot = h.layer == 3 ? 4 : 1;
        std::printf("  frame length       %d bytes, %d with padding\n", frameLength, frameLength + slot);
    } else {
        std::printf("  frame length       none (%s)\n", h.layer == 1 || h.layer == 0 ? "not Layer I or II"
                                                        : h.bitrate_index == 0       ? "free-format length not found"
                                                                                     : "invalid header");
    }
    uint32_t durationMs = 0;
    if (StreamDurationMs(path, &durationMs))
        std::printf("  duration           %s (%u ms)\n", DurationText(durationMs).c_str(), durationMs);
    else
        std::printf("  duration           unknown (no usable bit rate or an empty stream)\n");
    std::printf("  file length        %lld bytes\n", static_cast<long long>(length));
    return true;
}

const CommandRegistration registration(10, [](CLI::App& app) {
    auto* cmd = app.add_subcommand("info", "Show the header, frame length and duration of MPEG audio files");
    cmd->footer(
        "For each FILE: MPEG version, layer, bit rate, sample rate, channel mode and mode\n"
        "extension, CRC, padding, emphasis, the frame length with and without padding, and the\n"
        "duration (from the file length and bit rate, as playback computes it). A file that does\n"
        "not start with a frame header is reported on standard error and makes the exit status 1;\n"
        "the other files are still shown.\n\n"
        "Example:\n  quarvel info samples/chord.mp2");
    auto files = std::make_shared<std::vector<std::string>>();
    cmd->add_option("FILE", *files, "MPEG audio Layer I/II file(s)")->required()->check(CLI::ExistingFile);
    cmd->callback([files] {
        bool several = files->size() > 1;
        for (size_t i = 0; i < files->size(); ++i) {
            if (several && i > 0) std::printf("\n");
            if (!ShowFile((*files)[i], several)) ExitStatus() = 1;
        }
    });
});

}  // namespace
}  // namespace quarvel::cli
