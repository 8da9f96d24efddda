// quarvel decode IN OUT: an MPEG audio Layer II stream to a 16-bit PCM WAV
// file, decoded as its bytes arrive; or through DECODEFILETOFILE.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_registry.h"
#include "conversion_files.h"
#include "progress_bar.h"
#include "quarvel/decoder.h"
#include "quarvel/quarvel.h"
#include "settings_options.h"
#include "wave_file.h"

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
    bool viaExport = false;  // convert through DECODEFILETOFILE as the library does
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

// "MPEG-1 Layer II, 44100 Hz, 192 kbit/s, joint stereo".
std::string StreamText(const quarvel_stream_info& i) {
    std::string text = std::string(i.version == 1 ? "MPEG-1 " : "MPEG-2 LSF ") + "Layer II";
    text += ", " + std::to_string(i.sample_rate) + " Hz";
    text += i.free_format ? ", free format" : ", " + std::to_string(i.bit_rate / 1000) + " kbit/s";
    return text + ", " + ModeText(i.mode);
}

void Describe(const DecodeOptions& o, const DecodeSettings& s, const quarvel_stream_info& i) {
    std::string in = DisplayName(o.in, false), out = DisplayName(o.out, true);
    std::fprintf(stderr, "quarvel: %s: %s\n", in.c_str(), StreamText(i).c_str());
    std::string from = o.fromSettingsFile ? " (settings file " + SettingsFilePath() + ")" : "";
    std::fprintf(stderr, "quarvel: %s rate, %s precision, %s output%s -> %s: %u Hz, %d channel%s, 16-bit PCM\n",
                 RateName(s.nr), PrecisionName(s.nt), OutputName(s.nc), from.c_str(), out.c_str(), i.output_rate,
                 i.output_channels, i.output_channels == 1 ? "" : "s");
}

// A decoder of 16-bit PCM at the settings; null when it cannot be made.
quarvel_decoder* MakeDecoder(const DecodeSettings& s) {
    quarvel_options options;
    quarvel_options_init(&options);
    options.rate = s.nr;
    options.precision = s.nt;
    options.output = s.nc;
    quarvel_decoder* d = nullptr;
    return quarvel_decoder_create(&options, &d) == QUARVEL_OK ? d : nullptr;
}

// The stream facts of the file's first bytes, for describing a conversion
// made through DECODEFILETOFILE; false when they hold no stream.
bool FileStreamInfo(int fd, const DecodeSettings& s, quarvel_stream_info& info) {
    quarvel_decoder* d = MakeDecoder(s);
    if (d == nullptr) return false;
    std::vector<uint8_t> bytes(65536);
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    size_t taken = 0;
    if (got > 0) quarvel_decoder_feed(d, bytes.data(), static_cast<size_t>(got), &taken);
    if (got < static_cast<ssize_t>(bytes.size())) quarvel_decoder_finish(d);
    size_t written = 0;
    quarvel_decoder_read(d, bytes.data(), bytes.size(), &written);
    info.struct_size = sizeof info;
    const bool known = quarvel_decoder_stream_info(d, &info) == QUARVEL_OK;
    quarvel_decoder_destroy(d);
    return known;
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

// What a conversion met, on either road.
struct Met {
    uint64_t decoded, concealed, skipped, saturated;
};

using Failure = std::function<void(const std::string&, const std::string&)>;

// Warns on standard error (whatever --quiet says) about damage passed over
// and about clipping; then --strict refuses a damaged stream, or OUT is
// made to appear.
void Complete(const DecodeOptions& o, ConversionOutput& output, const Met& m, const Failure& fail) {
    const std::string inName = DisplayName(o.in, false);
    const bool damaged = m.concealed != 0 || m.skipped != 0;
    if (damaged)
        std::fprintf(stderr,
                     "quarvel: %s: warning: damaged stream: %llu frames decoded, %llu lost frames concealed with "
                     "silence, %llu bytes skipped\n",
                     inName.c_str(), static_cast<unsigned long long>(m.decoded),
                     static_cast<unsigned long long>(m.concealed), static_cast<unsigned long long>(m.skipped));
    if (m.saturated != 0)
        std::fprintf(stderr, "quarvel: %s: warning: %llu subband samples louder than full scale were clipped\n",
                     inName.c_str(), static_cast<unsigned long long>(m.saturated));
    if (damaged && o.strict) {
        DiscardConversionOutput(output);
        std::fprintf(stderr, "quarvel: %s: damaged stream refused (--strict)\n", inName.c_str());
        ExitStatus() = kDamagedExit;
        return;
    }
    std::string error;
    if (!CommitConversionOutput(output, error)) fail(DisplayName(o.out, true), error);
}

// Bytes read from the input at once: a pipe's bytes are decoded as they come.
constexpr size_t kReadBytes = 16384;

struct Streamed {
    std::string error;  // empty on success
    bool writeFailed = false;
    quarvel_counters counters{};
};

// The stream from `inFd` through a decoder into `outFd`: the header once the
// first frame is known (sizes unknown: a placeholder), the PCM as it comes,
// and the exact sizes at the end where the output can be rewritten.
Streamed DecodeStreaming(const DecodeOptions& o, int inFd, int outFd, const DecodeSettings& s, bool progress) {
    Streamed result;
    quarvel_decoder* d = MakeDecoder(s);
    if (d == nullptr) {
        result.error = "cannot set up a decoder";
        return result;
    }
    struct stat st;
    const bool regularOut = ::fstat(outFd, &st) == 0 && S_ISREG(st.st_mode);
    const int64_t headerStart = regularOut ? ::lseek(outFd, 0, SEEK_CUR) : -1;
    const double inLength = ::fstat(inFd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<double>(st.st_size) : 0;
    std::vector<uint8_t> input(kReadBytes), pcm(65536);
    bool headerWritten = false;
    uint64_t dataBytes = 0, inputBytes = 0;
    auto startedAt = std::chrono::steady_clock::now();
    bool drawn = false;

    auto writeHeader = [&]() -> bool {
        quarvel_stream_info info{};
        info.struct_size = sizeof info;
        if (quarvel_decoder_stream_info(d, &info) != QUARVEL_OK) return true;
        if (!o.quiet) Describe(o, s, info);
        uint8_t header[kWaveHeaderBytes];
        MakeWaveHeader(header, static_cast<uint32_t>(info.output_channels), info.output_rate, kUnknownWaveSize);
        headerWritten = true;
        return WriteAll(outFd, header, sizeof header);
    };
    // Hands out the PCM there is; the decoder's status after it.
    auto drain = [&]() -> int {
        for (;;) {
            size_t got = 0;
            const int r = quarvel_decoder_read(d, pcm.data(), pcm.size(), &got);
            if (got != 0) {
                if (!headerWritten && !writeHeader()) return result.writeFailed = true, QUARVEL_ERROR_IO;
                if (!WriteAll(outFd, pcm.data(), got)) return result.writeFailed = true, QUARVEL_ERROR_IO;
                dataBytes += got;
            }
            if (r != QUARVEL_OK) return r;
        }
    };
    int status = QUARVEL_OK;
    for (;;) {
        const ssize_t n = ::read(inFd, input.data(), input.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = std::string("cannot read: ") + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        inputBytes += static_cast<uint64_t>(n);
        for (size_t at = 0; at < static_cast<size_t>(n) && status >= 0;) {
            size_t taken = 0;
            status = quarvel_decoder_feed(d, input.data() + at, static_cast<size_t>(n) - at, &taken);
            at += taken;
            if (status >= 0) status = drain();
        }
        if (status < 0) break;
        // Only conversions that last are worth a bar.
        if (progress && inLength > 0 && std::chrono::steady_clock::now() - startedAt >= std::chrono::seconds(1)) {
            DrawProgress("decoding", static_cast<double>(inputBytes) / inLength);
            drawn = true;
        }
    }
    if (status >= 0 && result.error.empty()) {
        status = quarvel_decoder_finish(d);
        if (status >= 0) status = drain();
    }
    if (drawn) ClearProgress();
    if (result.writeFailed) {
        result.error = std::string("cannot write: ") + std::strerror(errno);
    } else if (status < 0 && result.error.empty()) {
        const char* text = quarvel_decoder_error_text(d);
        result.error = *text != '\0' ? text : quarvel_status_text(status);
    } else if (result.error.empty()) {
        // A stream whose frames gave no PCM still gets its header.
        if (!headerWritten && !writeHeader()) result.error = std::string("cannot write: ") + std::strerror(errno);
        if (headerStart >= 0 && !FixWaveSizes(outFd, headerStart, dataBytes))
            result.error = std::string("cannot write: ") + std::strerror(errno);
        result.writeFailed = !result.error.empty();
    }
    result.counters.struct_size = sizeof result.counters;
    quarvel_decoder_counters(d, &result.counters);
    quarvel_decoder_destroy(d);
    return result;
}

// DECODEFILETOFILE's road: the input as a file it can measure and re-read
// (standard input copied to a temporary one), the library's messages.
void ConvertThroughExport(const DecodeOptions& o, const DecodeSettings& settings, ConversionOutput& output,
                          const Failure& fail) {
    std::string inName = DisplayName(o.in, false), outName = DisplayName(o.out, true);
    std::string error;
    ConversionInput input;
    if (!OpenConversionInput(o.in, input, error)) {
        DiscardConversionOutput(output);
        return fail(inName, error);
    }
    quarvel_stream_info info{};
    if (!o.quiet && FileStreamInfo(input.fd, settings, info)) Describe(o, settings, info);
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
    Complete(o, output, {counts.framesDecoded, counts.framesConcealed, counts.bytesSkipped, counts.saturatedSamples},
             fail);
}

void RunDecode(const DecodeOptions& o) {
    std::string inName = DisplayName(o.in, false), outName = DisplayName(o.out, true);
    auto fail = [](const std::string& name, const std::string& text) {
        std::fprintf(stderr, "quarvel: %s: %s\n", name.c_str(), text.c_str());
        ExitStatus() = 1;
    };

    DecodeSettings settings{0, 0, 0};  // Full, Integer, Stereo
    if (o.fromSettingsFile) settings = SettingsFileSettings();
    settings = ApplySettingsChoice(o.choice, settings);

    int inFd = STDIN_FILENO;
    if (o.in != "-") {
        struct stat st;
        inFd = ::open(o.in.c_str(), O_RDONLY | O_CLOEXEC);
        if (inFd >= 0 && ::fstat(inFd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(inFd);
            inFd = -1;
            errno = EISDIR;
        }
        if (inFd < 0) return fail(inName, std::string("cannot open: ") + std::strerror(errno));
    }
    auto closeInput = [&] {
        if (inFd != STDIN_FILENO) ::close(inFd);
    };
    if (o.out != "-" && SameFile(inFd, o.out)) {
        closeInput();
        return fail(outName, "is the input file");
    }
    std::string error;
    ConversionOutput output;
    if (!OpenConversionOutput(o.out, o.force, output, error)) {
        closeInput();
        return fail(outName, error);
    }
    if (o.viaExport) {
        closeInput();
        return ConvertThroughExport(o, settings, output, fail);
    }

    const Streamed r = DecodeStreaming(o, inFd, output.fd, settings, !o.quiet && ::isatty(STDERR_FILENO));
    closeInput();
    if (!r.error.empty()) {
        DiscardConversionOutput(output);
        return fail(r.writeFailed ? outName : inName, r.error);
    }
    const quarvel_counters& c = r.counters;
    Complete(o, output, {c.frames_decoded, c.frames_concealed, c.bytes_skipped, c.subband_saturations}, fail);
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
        "IN may be - for standard input, OUT - for standard output: the stream is decoded as its\n"
        "bytes arrive and the PCM written as it is decoded, so a pipe's first PCM follows its first\n"
        "frame. Where OUT cannot be rewritten (a pipe) the WAV header holds the sizes 0xFFFFFFFF\n"
        "(read to the end); a file gets the exact sizes. OUT appears only when the conversion\n"
        "succeeded; on failure the reason goes to standard error and the exit status is 1 (what\n"
        "went to standard output before stays there).\n"
        "--via-decodefiletofile converts through the library's DECODEFILETOFILE instead, exactly\n"
        "as the library's own conversion does (standard input is then copied to a temporary file\n"
        "first, and a pipe's header holds sizes estimated from the input's length); the PCM is the\n"
        "same.\n"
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
    cmd->add_flag("--via-decodefiletofile", o->viaExport,
                  "Convert through the library's DECODEFILETOFILE, as the library's own conversion does");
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
