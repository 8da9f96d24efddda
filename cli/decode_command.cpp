// SPDX-License-Identifier: BSD-2-Clause
// quarvel decode IN OUT: an MPEG audio Layer II file to a PCM WAV file (or
// headerless PCM).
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

#include "api/file_conversion.h"
#include "api/pcm_format.h"
#include "batch_options.h"
#include "command_registry.h"
#include "config/decode_settings.h"
#include "config/setting_labels.h"
#include "conversion_files.h"
#include "engine/engine_state.h"
#include "output_file_format.h"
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
    std::vector<std::string> paths;  // IN OUT, or with -o the inputs
    BatchChoice batch;
    std::string in;
    std::string out;
    std::string fileFormat;  // "wav", "raw", or empty: from OUT's extension
    SettingsChoice choice;
    int format = kPcmS16;  // the sample format (PcmFormat)
    bool fromSettingsFile = false;
    bool quiet = false;
    bool force = false;
    bool strict = false;
    bool viaExport = false;  // convert through DECODEFILETOFILE, as the library's own conversion does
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

// The command's settings: rate, precision (the settings' four or the
// reference precision) and output, the sample format and what OUT holds.
struct Conversion {
    DecodeSettings s;
    int format;
    bool headerless;
    bool viaExport;
};

void DescribeConversion(const DecodeOptions& o, int inFd, const Conversion& c) {
    const DecodeSettings& s = c.s;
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
    static const char* const kFormats[kPcmFormatCount] = {"16-bit PCM", "24-bit PCM", "32-bit PCM", "32-bit float"};
    std::fprintf(stderr, "quarvel: %s rate, %s precision, %s output%s -> %s: %u Hz, %d channel%s, %s%s\n",
                 RateLabel(s.nr), CommandPrecisionLabel(s.nt), OutputLabel(s.nc), from.c_str(), out.c_str(), rate,
                 channels, channels == 1 ? "" : "s", c.headerless ? "headerless " : "", kFormats[c.format]);
}

// On a terminal the conversion runs in a helper thread so that a bar can
// follow the input position; the library is called from that thread alone
// meanwhile. Elsewhere it runs right here.
int16_t Convert(int inFd, int outFd, const Conversion& c, bool showProgress) {
    const FileConversion request{inFd, outFd,       c.s.nr, c.s.nt, c.s.nc, static_cast<uint8_t>(c.format),
                                 true, c.headerless};
    auto run = [&] {
        return c.viaExport ? DECODEFILETOFILE(inFd, outFd, c.s.nc, c.s.nt, c.s.nr) : ConvertFileToWave(request);
    };
    if (!showProgress) return run();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int16_t result = 0;
    std::thread worker([&] {
        int16_t ok = run();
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
bool ReportCounts(const std::string& name, const DecodeCounts& c, uint64_t clipped, int format) {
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
    if (clipped != 0)
        std::fprintf(stderr, "quarvel: %s: warning: %llu samples beyond the %s range were clipped\n", name.c_str(),
                     static_cast<unsigned long long>(clipped),
                     format == kPcmS24 ? "24-bit" : (format == kPcmS32 ? "32-bit" : "16-bit"));
    return damaged;
}

bool NamesSameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return a != "-" && b != "-" && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Full, Reference, Stereo; through DECODEFILETOFILE, whose precisions are
// the settings' four, Full, Integer, Stereo.
DecodeSettings ChosenSettings(const DecodeOptions& o) {
    DecodeSettings settings{0, static_cast<int16_t>(o.viaExport ? 0 : kReferencePrecision), 0};
    if (o.fromSettingsFile) {
        ApplySettingsStep();
        settings = currentSettings;
    }
    return ApplySettingsChoice(o.choice, settings);
}

// quarvel decode -o DIR IN...: WAV files, at the settings of a single conversion.
void RunBatch(const DecodeOptions& o) {
    if (!o.fileFormat.empty() && o.fileFormat != "wav")
        throw CLI::ValidationError("--file-format", "-o DIR writes WAV files");
    if (o.viaExport) throw CLI::ValidationError("--via-decodefiletofile", "converts one file: give IN and OUT");
    const DecodeSettings s = ChosenSettings(o);
    quarvel_options options;
    quarvel_options_init(&options);
    options.rate = s.nr;
    options.precision = s.nt;
    options.output = s.nc;
    options.format = o.format;
    ExitStatus() = RunBatchChoice(o.batch, o.paths, options, o.force, o.quiet, o.strict);
}

void RunDecode(const DecodeOptions& o) {
    OutputFileFormat format = OutputFileFormat::kWav;
    std::string refused;
    // OUT naming the input is the graver mistake; it is reported below.
    if (!ChooseOutputFileFormat(o.out, o.fileFormat, format, refused) && !NamesSameFile(o.in, o.out))
        throw CLI::ValidationError("OUT", refused);
    std::string inName = DisplayName(o.in, false), outName = DisplayName(o.out, true);
    auto fail = [](const std::string& name, const std::string& text) {
        std::fprintf(stderr, "quarvel: %s: %s\n", name.c_str(), text.c_str());
        ExitStatus() = 1;
    };

    const DecodeSettings settings = ChosenSettings(o);
    if (o.viaExport && (settings.nt == kReferencePrecision || o.format != kPcmS16 || format == OutputFileFormat::kRaw))
        throw CLI::ValidationError("--via-decodefiletofile",
                                   "DECODEFILETOFILE writes 16-bit WAV with the settings' four precisions: choose "
                                   "--precision integer, floating, mixed or quick and no --format or raw output");
    const Conversion conversion{settings, o.format, format == OutputFileFormat::kRaw, o.viaExport};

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
    if (!o.quiet) DescribeConversion(o, input.fd, conversion);

    std::string message;
    SETMESSAGEHOOK(KeepMessage, &message);
    bool progress = !o.quiet && ::isatty(STDERR_FILENO);
    int16_t ok = Convert(input.fd, output.fd, conversion, progress);
    SETMESSAGEHOOK(nullptr, nullptr);
    CloseConversionInput(input);

    if (ok != 1) {
        DiscardConversionOutput(output);
        bool writing = message == "Write error.";
        return fail(writing ? outName : inName, message.empty() ? "conversion failed" : message);
    }
    // A conversion that succeeded may still have said something (a size the
    // WAV header cannot hold).
    if (!message.empty()) std::fprintf(stderr, "quarvel: %s: warning: %s\n", outName.c_str(), message.c_str());
    DecodeCounts counts{};
    DECODECOUNTS(&counts);
    bool damaged = ReportCounts(inName, counts, LibraryEngine().clippedSamples, o.format);
    if (damaged && o.strict) {
        DiscardConversionOutput(output);
        std::fprintf(stderr, "quarvel: %s: damaged stream refused (--strict)\n", inName.c_str());
        ExitStatus() = kDamagedExit;
        return;
    }
    if (!CommitConversionOutput(output, error)) return fail(outName, error);
}

const CommandRegistration registration(20, [](CLI::App& app) {
    auto* cmd = app.add_subcommand("decode", "Convert an MPEG audio Layer II file to a WAV file or raw PCM");
    auto o = std::make_shared<DecodeOptions>();
    cmd->description(
        "Convert the MPEG audio Layer II stream IN into the RIFF/WAVE file OUT.\n"
        "Every frame of IN is decoded, each on its own header's terms (bit rate and mode may change).\n"
        "Tags (ID3v2, ID3v1, APEv2) and a RIFF/WAVE wrapper around the stream are passed over;\n"
        "bytes after the last frame (a cut frame, zeros) are ignored. Damage is passed over: the\n"
        "bytes up to the next frame are skipped and each lost frame becomes silence, so the output\n"
        "keeps its length; a warning on standard error gives the counts (even with --quiet), and\n"
        "--strict makes such a conversion fail with exit status 3.\n"
        "The rate, precision and output default to Full, Reference and Stereo, the format to s16;\n"
        "--settings takes rate, precision and output from the settings file instead, and the\n"
        "three options override either. Reference decodes as exactly as single precision allows\n"
        "(every scale factor exact, no 16-bit intermediate, values up to twice full scale kept);\n"
        "Integer, Floating, Mixed and Quick are the settings' own arithmetic, and give 16-bit\n"
        "samples that the wider formats carry unchanged. s16 is rounded half away from zero and\n"
        "held at the 16-bit limits (a warning counts the samples held), s24 and s32 likewise;\n"
        "f32 keeps values beyond full scale. s16 writes the plain 44-byte WAV header, s24 and\n"
        "s32 WAVE_FORMAT_EXTENSIBLE, f32 IEEE float (format 3) with a fact chunk; an output too\n"
        "large for 32-bit RIFF sizes (4 GiB) is written as RF64 with a ds64 chunk.\n"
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
        "directory are removed by the next conversion there once they are a day old.\n"
        "An OUT ending in .raw or .pcm, or --file-format raw, gets the PCM alone, without a header.\n"
        "--via-decodefiletofile converts through the library's DECODEFILETOFILE instead, exactly as\n"
        "the library's own conversion does (16-bit WAV, the settings' four precisions); the PCM is\n"
        "the same as this command's at those settings.\n"
        "Other audio formats (.flac, .mp3, .ogg...) are not written: such an OUT is refused.\n"
        "\n"
        "quarvel decode -o DIR IN... converts every IN into DIR as its name with .wav (-r: the\n"
        "streams .mp2 .mpa .m2a .mpga below directories, at their paths under DIR) on --jobs\n"
        "threads (default: the cores the process may use); a long input is cut at frame\n"
        "boundaries into pieces decoded side by side, and the file is byte for byte the one a\n"
        "single conversion writes. A line per file, a bar on a terminal and a summary (files,\n"
        "hours of audio, failures, files with damage) go to standard error; failed inputs are\n"
        "named, the others converted, and the exit status is 1. An output that exists is left\n"
        "as it is unless --force is given. --shard K/N converts the K-th of N slices of the\n"
        "inputs (the same on every machine), for the tasks of a job array. Memory: each thread\n"
        "holds one decoder (70 KB), 64 KB of input and 1 MB of PCM; each file being converted\n"
        "its frame offsets, 8 bytes a frame (1.2 MB an hour at 48 kHz).");
    cmd->add_option("FILES", o->paths,
                    "IN OUT: the Layer II file (- for standard input) and the WAV or .raw file (- for standard "
                    "output); with -o DIR: the inputs, IN...")
        ->required();
    AddBatchOptions(*cmd, o->batch);
    cmd->add_option("-f,--file-format", o->fileFormat, "What OUT holds: wav (default) or raw (headerless PCM)")
        ->type_name("FORMAT")
        ->transform(CLI::IsMember({"wav", "raw"}, CLI::ignore_case));
    AddSettingsOptions(*cmd, o->choice, true);
    AddFormatOption(*cmd, o->format);
    cmd->add_flag("--settings", o->fromSettingsFile,
                  "Take rate, precision and output from the settings file QUARVEL.INI");
    cmd->add_flag("--force", o->force, "Replace an existing OUT even when it is write-protected");
    cmd->add_flag("-q,--quiet", o->quiet, "Print nothing but errors and warnings (no description, no progress bar)");
    cmd->add_flag("--via-decodefiletofile", o->viaExport,
                  "Convert through the library's DECODEFILETOFILE, exactly as its own conversion does");
    cmd->add_flag("--strict", o->strict,
                  "Fail (exit status 3, no OUT) when the stream is damaged instead of concealing the loss");
    cmd->footer(
        "Examples:\n"
        "  quarvel decode samples/chord.mp2 chord.wav\n"
        "  quarvel decode --rate half --output mono talk.mp2 talk.wav\n"
        "  quarvel decode --rate quarter --precision quick song.mp2 small.wav\n"
        "  quarvel decode --format f32 song.mp2 song-float.wav\n"
        "  quarvel decode --settings song.mp2 song.wav\n"
        "  quarvel decode song.mp2 song.raw\n"
        "  cat song.mp2 | quarvel decode -q - - | aplay\n"
        "  quarvel decode -r -o wav/ archive/\n"
        "  quarvel decode -q -r -o wav/ --shard $SLURM_ARRAY_TASK_ID/16 archive/\n");
    cmd->callback([o] {
        if (!o->batch.outDir.empty()) return RunBatch(*o);
        if (o->paths.size() != 2) throw CLI::ValidationError("FILES", "give IN and OUT, or -o DIR and the inputs");
        o->in = o->paths[0];
        o->out = o->paths[1];
        RunDecode(*o);
    });
});

}  // namespace
}  // namespace quarvel::cli
