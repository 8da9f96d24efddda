// quarvel info FILE...: the first frame header of each file, in words and numbers.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command_registry.h"
#include "platform/files.h"
#include "quarvel/quarvel.h"
#include "stream/container.h"
#include "stream/frame_header.h"
#include "stream/stream_survey.h"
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

// What surrounds the stream: wrapper and tags.
std::string ContainerText(const StreamExtent& e) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (e.wrapper != kWrapperNone) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "0x%04X", e.waveFormatTag);
        add(std::string(StreamWrapperName(e.wrapper)) + " (format tag " + tag + "), data chunk of " +
            std::to_string(e.end - e.start) + " bytes at " + std::to_string(e.start));
    }
    if (e.id3v2Bytes != 0) add("ID3v2 tag of " + std::to_string(e.id3v2Bytes) + " bytes");
    if (e.paddingBytes != 0) add(std::to_string(e.paddingBytes) + " bytes of zero padding");
    if (e.apeBytes != 0) add("APEv2 tag of " + std::to_string(e.apeBytes) + " bytes");
    if (e.id3v1) add("ID3v1 tag");
    return text.empty() ? "none (the stream alone)" : text;
}

// Prints one file's header; false when it holds no Layer II stream.
bool ShowFile(const std::string& path, bool several) {
    int fd = FileOpen(path.c_str(), 0);
    if (fd == kInvalidFile) {
        std::fprintf(stderr, "quarvel: %s: cannot open file\n", path.c_str());
        return false;
    }
    int64_t length = FileLength(fd);
    std::vector<uint8_t> file(static_cast<size_t>(length > 0 ? length : 0));
    int32_t got = FileRead(fd, file.data(), static_cast<uint32_t>(file.size()));
    FileClose(fd);
    file.resize(got > 0 ? static_cast<size_t>(got) : 0);
    const StreamExtent extent = FindStreamExtentIn(file.data(), file.size());
    const uint8_t* stream = file.data() + extent.start;
    const auto streamBytes = static_cast<uint32_t>(extent.end - extent.start);
    StreamSurvey survey{};
    if (extent.kind != kKindLayer2 || !SurveyStream(stream, streamBytes, &survey)) {
        const char* problem =
            extent.kind == kKindLayer2 ? "no MPEG audio Layer II frame found" : StreamKindProblem(extent.kind);
        std::fprintf(stderr, "quarvel: %s: %s\n", path.c_str(), problem);
        return false;
    }
    const uint8_t* frame = stream + survey.firstFrame;
    const uint32_t frameBytes = streamBytes - survey.firstFrame;
    std::vector<uint8_t> head(frame, frame + std::min<uint32_t>(frameBytes, 10000));
    FrameHeader h;
    GETMP2HEADINFO(&h, head.data());
    FrameHeader parsed = h;
    int16_t frameLength = ParseFrameHeader(head.data(), static_cast<uint16_t>(head.size()), parsed);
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
    const StreamSync& sync = survey.sync;
    std::printf("  frames             %llu%s%s\n", static_cast<unsigned long long>(sync.framesDecoded),
                survey.bitRateChanges ? ", bit rate changes" : "", survey.modeChanges ? ", channel mode changes" : "");
    std::printf("  around the stream  %s\n", ContainerText(extent).c_str());
    if (sync.framesConcealed != 0 || sync.bytesSkipped != 0)
        std::fprintf(
            stderr, "quarvel: %s: warning: damaged stream: %llu frames, %llu lost frames, %llu bytes skipped\n",
            path.c_str(), static_cast<unsigned long long>(sync.framesDecoded),
            static_cast<unsigned long long>(sync.framesConcealed), static_cast<unsigned long long>(sync.bytesSkipped));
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
        "extension, CRC, padding, emphasis of its first frame, the frame length with and without\n"
        "padding, the number of frames, the tags (ID3v2, ID3v1, APEv2) or RIFF/WAVE wrapper around\n"
        "the stream, and the duration (from the stream's length and bit rate, as playback computes\n"
        "it). Damage in the stream is reported as a warning on standard error. A file without a\n"
        "Layer II stream (Layer I or III audio, an MPEG transport or program stream, other data) is\n"
        "named on standard error and makes the exit status 1; the other files are still shown.\n\n"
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
