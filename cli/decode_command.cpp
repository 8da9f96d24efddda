// quarvel decode IN OUT: an MPEG audio Layer II file to a 16-bit PCM WAV file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/pcm_format.h"
#include "command_registry.h"
#include "config/decode_settings.h"
#include "config/setting_labels.h"
#include "conversion_files.h"
#include "platform/files.h"
#include "progress_bar.h"
#include "quarvel/quarvel.h"
#include "settings_options.h"
#include "stream/container.h"
#include "stream/frame_header.h"
#include "stream/stream_sync.h"

namespace quarvel::cli {
namespace {

struct DecodeOptions {
    std::string in;
    std::string out;
    SettingsChoice choice;
    bool fromSettingsFile = false;
    bool quiet = false;
    bool force = false;
    bool strict = false;
};

// The exit status of a conversion that --strict refused for damage.
constexpr int kDamagedExit = 3;

// The library reports a failed conversion through its message box; the
// command keeps the text for its own error line.
void KeepMessage(const char*, const char* text, void* context) { *static_cast<std::string*>(context) = text; }

std::string DisplayName(const std::string& path, bool output) {
    if (path != "-") return path;
    return output ? "(standard output)" : "(standard input)";
}

const char* ModeText(int mode) {
    static const char* const names[4] = {"stereo", "joint stereo", "dual channel", "single channel"};
    return names[mode & 3];
}

// "MPEG-1 Layer II, 44100 Hz, 192 kbit/s, joint stereo", or empty when the
// input does not start with a frame header.
std::string StreamText(int fd, FrameHeader& header) {
    struct stat st;
    const uint64_t length = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    const StreamExtent extent = FindStreamExtent(FileReadAtContext, &fd, length);
    std::vector<uint8_t> bytes(10000);
    const int32_t got = FileReadAt(fd, extent.start, bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint32_t at = 0;
    const StreamWindow w{bytes.data(), 0, static_cast<uint32_t>(std::max(got, 0)), false, true};
    if (extent.kind != kKindLayer2 || !FindFirstFrame(w, 0, &at) || GETMP2HEADINFO(&header, bytes.data() + at) != 1)
        return "";
    static const char* const layers[4] = {"reserved layer", "Layer III", "Layer II", "Layer I"};
    std::string text = std::string(header.ID == 1 ? "MPEG-1 " : "MPEG-2 LSF ") + layers[header.layer & 3];
    uint32_t rate = OutputSampleRate(header.ID, header.sampling_frequency, 0);
    text += rate ? ", " + std::to_string(rate) + " Hz" : ", reserved sample rate";
    uint32_t bitRate = BitRateBitsPerSecond(header);
    text += header.bitrate_index == 0 ? ", free format"
            : bitRate == 0xFFFFFFFFu  ? ", forbidden bit rate"
                                      : ", " + std::to_string(bitRate / 1000) + " kbit/s";
    return text + ", " + ModeText(header.mode);
}

void DescribeConversion(const DecodeOptions& o, int inFd, const DecodeSettings& s) {
    FrameHeader header;
    std::string stream = StreamText(inFd, header);
    std::string in = DisplayName(o.in, false), out = DisplayName(o.out, true);
    if (stream.empty()) {
        std::fprintf(stderr, "quarvel: %s: no MPEG audio Layer II frame found\n", in.c_str());
        return;
    }
    std::fprintf(stderr, "quarvel: %s: %s\n", in.c_str(), stream.c_str());
    int channels = DecodedChannelCount(header.mode, s.nc);
    uint32_t rate = OutputSampleRate(header.ID, header.sampling_frequency, s.nr);
    std::string from = o.fromSettingsFile ? std::string(" (settings file ") + SettingsPath() + ")" : "";
    std::fprintf(stderr, "quarvel: %s rate, %s precision, %s output%s -> %s: %u Hz, %d channel%s, 16-bit PCM\n",
                 RateLabel(s.nr), PrecisionLabel(s.nt), OutputLabel(s.nc), from.c_str(), out.c_str(), rate, channels,
                 channels == 1 ? "" : "s");
}

// On a terminal the conversion runs in a helper thread so that a bar can
// follow the input position; the library is called from that thread alone
// meanwhile. Elsewhere it runs right here.
int16_t Convert(int inFd, int outFd, const DecodeSettings& s, bool showProgress) {
    if (!showProgress) return DECODEFILETOFILE(inFd, outFd, s.nc, s.nt, s.nr);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int16_t result = 0;
    std::thread worker([&] {
        int16_t ok = DECODEFILETOFILE(inFd, outFd, s.nc, s.nt, s.nr);
        std::lock_guard<std::mutex> lock(mutex);
        result = ok;
        done = true;
        finished.notify_one();
    });
    struct stat st;
    double length = ::fstat(inFd, &st) == 0 && st.st_size > 0 ? static_cast<double>(st.st_size) : 0;
    auto start = std::chrono::steady_clock::now();
    bool drawn = false;
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
        // Only conversions that last are worth a bar.
        if (length == 0 || std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
        off_t at = ::lseek(inFd, 0, SEEK_CUR);
        if (at >= 0) {
            DrawProgress("decoding", static_cast<double>(at) / length);
            drawn = true;
        }
    }
    lock.unlock();
    worker.join();
    if (drawn) ClearProgress();
    return result;
}

// Warns on standard error (whatever --quiet says) about damage passed over
// and about clipping; true when frames were concealed or bytes skipped.
bool ReportCounts(const std::string& name, const DecodeCounts& c) {
    const bool damaged = c.framesConcealed != 0 || c.bytesSkipped != 0;
    if (damaged)
        std::fprintf(stderr,
                     "quarvel: %s: warning: damaged stream: %llu frames decoded, %llu lost frames concealed with "
                     "silence, %llu bytes skipped\n",
                     name.c_str(), static_cast<unsigned long long>(c.framesDecoded),
                     static_cast<unsigned long long>(c.framesConcealed),
                     static_cast<unsigned long long>(c.bytesSkipped));
    if (c.saturatedSamples != 0)
        std::fprintf(stderr, "quarvel: %s: warning: %llu subband samples louder than full scale were clipped\n",
                     name.c_str(), static_cast<unsigned long long>(c.saturatedSamples));
    return damaged;
}

void RunDecode(const DecodeOptions& o) {
    std::string inName = DisplayName(o.in, false), outName = DisplayName(o.out, true);
    auto fail = [](const std::string& name, const std::string& text) {
        std::fprintf(stderr, "quarvel: %s: %s\n", name.c_str(), text.c_str());
        ExitStatus() = 1;
    };

    DecodeSettings settings{0, 0, 0};  // Full, Integer, Stereo
    if (o.fromSettingsFile) {
        ApplySettingsStep();
        settings = currentSettings;
    }
    settings = ApplySettingsChoice(o.choice, settings);

    std::string error;
    ConversionInput input;
    if (!OpenConversionInput(o.in, input, error)) return fail(inName, error);
    if (o.out != "-" && SameFile(input.fd, o.out)) {
        CloseConversionInput(input);
        return fail(outName, "is the input file");
    }
    ConversionOutput output;
    if (!OpenConversionOutput(o.out, o.force, output, error)) {
        CloseConversionInput(input);
        return fail(outName, error);
    }
    if (!o.quiet) DescribeConversion(o, input.fd, settings);

    std::string message;
    SETMESSAGEHOOK(KeepMessage, &message);
    int16_t ok = Convert(input.fd, output.fd, settings, !o.quiet && ::isatty(STDERR_FILENO));
    SETMESSAGEHOOK(nullptr, nullptr);
    CloseConversionInput(input);

    if (ok != 1) {
        DiscardConversionOutput(output);
        bool writing = message == "Write error.";
        return fail(writing ? outName : inName, message.empty() ? "conversion failed" : message);
    }
    DecodeCounts counts{};
    DECODECOUNTS(&counts);
    bool damaged = ReportCounts(inName, counts);
    if (damaged && o.strict) {
        DiscardConversionOutput(output);
        std::fprintf(stderr, "quarvel: %s: damaged stream refused (--strict)\n", inName.c_str());
        ExitStatus() = kDamagedExit;
        return;
    }
    if (!CommitConversionOutput(output, error)) return fail(outName, error);
}

const CommandRegistration registration(20, [](CLI::App& app) {
    auto* cmd = app.add_subcommand("decode", "Convert an MPEG audio Layer II file to a WAV file");
    auto o = std::make_shared<DecodeOptions>();
    cmd->description(
        "Convert the MPEG audio Layer II stream IN into the RIFF/WAVE file OUT (16-bit PCM).\n"
        "Every frame of IN is decoded, each on its own header's terms (bit rate and mode may change).\n"
        "Tags (ID3v2, ID3v1, APEv2) and a RIFF/WAVE wrapper around the stream are passed over;\n"
        "bytes after the last frame (a cut frame, zeros) are ignored. Damage is passed over: the\n"
        "bytes up to the next frame are skipped and each lost frame becomes silence, so the output\n"
        "keeps its length; a warning on standard error gives the counts (even with --quiet), and\n"
        "--strict makes such a conversion fail with exit status 3.\n"
        "The rate, precision and output default to Full, Integer and Stereo; --settings takes\n"
        "them from the settings file instead, and the three options override either.\n"
        "A single-channel stream always gives a one-channel file.\n"
        "IN may be - for standard input, OUT - for standard output (a pipe: the WAV header then\n"
        "holds sizes estimated from the input's length). OUT appears only when the conversion\n"
        "succeeded; on failure the reason goes to standard error and the exit status is 1.\n"
        "The WAV data goes to a temporary file .OUT.quarvel-XXXXXX beside OUT, renamed to OUT at\n"
        "the end: an existing OUT keeps its permission bits, other hard links to it keep the old\n"
        "contents, and a symbolic link at OUT is replaced by the new file (the file it pointed to\n"
        "is left alone). A device, a named pipe, /dev/stdout or /dev/fd/N is written in place.\n"
        "An existing OUT you could not write (as root: one without any write bit) is refused\n"
        "unless --force is given. Temporaries of yours that a killed conversion left in OUT's\n"
        "directory are removed by the next conversion there once they are a day old.");
    cmd->add_option("IN", o->in, "MPEG audio Layer II file, or - for standard input")->required();
    cmd->add_option("OUT", o->out, "WAV file to write, or - for standard output")->required();
    AddSettingsOptions(*cmd, o->choice);
    cmd->add_flag("--settings", o->fromSettingsFile,
                  "Take rate, precision and output from the settings file QUARVEL.INI");
    cmd->add_flag("-f,--force", o->force, "Replace an existing OUT even when it is write-protected");
    cmd->add_flag("-q,--quiet", o->quiet, "Print nothing but errors and warnings (no description, no progress bar)");
    cmd->add_flag("--strict", o->strict,
                  "Fail (exit status 3, no OUT) when the stream is damaged instead of concealing the loss");
    cmd->footer(
        "Examples:\n"
        "  quarvel decode samples/chord.mp2 chord.wav\n"
        "  quarvel decode --rate half --output mono talk.mp2 talk.wav\n"
        "  quarvel decode --rate quarter --precision quick song.mp2 small.wav\n"
        "  quarvel decode --settings song.mp2 song.wav\n"
        "  cat song.mp2 | quarvel decode -q - - | aplay\n");
    cmd->callback([o] { RunDecode(*o); });
});

}  // namespace
}  // namespace quarvel::cli
