// SPDX-License-Identifier: BSD-2-Clause
// quarvel decode IN OUT: an MPEG audio Layer II stream to a PCM WAV file (or
// headerless PCM), decoded as the input arrives and written as it is decoded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch_options.h"
#include "command_registry.h"
#include "conversion_files.h"
#include "damage_report.h"
#include "flac_output.h"
#include "output_file_format.h"
#include "progress_bar.h"
#include "quarvel/decoder.h"
#include "quarvel/quarvel.h"
#include "quarvel/settings.h"
#include "riff_metadata.h"
#include "settings_options.h"
#include "ts_choice.h"
#include "wave_output.h"

namespace quarvel::cli {
namespace {

struct DecodeOptions {
    std::vector<std::string> paths;  // IN OUT, or with -o the inputs
    BatchChoice batch;
    std::string in;
    std::string out;
    std::string fileFormat;  // "wav", "flac", "raw", or empty: from OUT's extension
    int flacLevel = 5;
    SettingsChoice choice;
    int format = QUARVEL_FORMAT_S16;
    bool fromSettingsFile = false;
    bool quiet = false;
    bool force = false;
    bool strict = false;
    std::string crc = "verify";
    std::string deemphasis = "auto";
    bool dab = false;         // check the DAB ScF-CRC, muting the scale factors it finds damaged
    bool viaExport = false;   // convert through DECODEFILETOFILE, as the library's own conversion does
    bool noMetadata = false;  // no bext, iXML or LIST chunks carried over into a WAV output
    TsChoiceOptions ts;
};

// Input is read in blocks of this size, or less as a pipe delivers it.
constexpr size_t kInputBlock = 32768;
// PCM is taken from the decoder and written in pieces of up to this size:
// eight frames of 16-bit stereo, which stay in the cache between the
// decoder and the write.
constexpr size_t kPcmBlock = 36864;
// The input's first bytes are kept to tell whether those skipped before
// the first frame were zeros: past ID3v2 tags of up to this much.
constexpr size_t kFrontBytes = size_t{1} << 20;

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
    std::string text =
        std::string(i.version == 1 ? "MPEG-1" : "MPEG-2 LSF") + " Layer II, " + std::to_string(i.sample_rate) + " Hz, ";
    text += i.free_format ? "free format" : std::to_string(i.bit_rate / 1000) + " kbit/s";
    return text + ", " + ModeText(i.mode);
}

// The command's settings: rate, precision (the settings' four or the
// reference precision) and output, the sample format and what OUT holds.
struct Conversion {
    DecodeSettings s;
    int format;
    bool headerless;
    int crc;
    bool dab;
    int flacLevel = -1;  // 0 to 8 for a FLAC file; -1 for WAV or raw
    int deemphasis = QUARVEL_DEEMPHASIS_AUTO;
    TsChoiceOptions ts{};
};

quarvel_options DecoderOptions(const Conversion& c) {
    quarvel_options o;
    quarvel_options_init(&o);
    o.rate = c.s.nr;
    o.precision = c.s.nt;
    o.output = c.s.nc;
    o.format = c.format;
    o.crc = c.crc;
    o.dab = c.dab ? 1 : 0;
    o.deemphasis = c.deemphasis;
    ApplyTsChoice(c.ts, o);
    return o;
}

// What the PCM of a format is called, and its samples' range.
struct FormatWords {
    const char* pcm;
    const char* range;
};

FormatWords WordsFor(int format) {
    // --format takes only the library's formats.
    switch (static_cast<quarvel_format>(format)) {
        case QUARVEL_FORMAT_S16:
            return {"16-bit PCM", "16-bit"};
        case QUARVEL_FORMAT_S24:
            return {"24-bit PCM", "24-bit"};
        case QUARVEL_FORMAT_S32:
            return {"32-bit PCM", "32-bit"};
        case QUARVEL_FORMAT_F32:
            return {"32-bit float", "float"};
    }
    return {"PCM", "sample"};
}

void DescribeConversion(const DecodeOptions& o, const Conversion& c, const quarvel_stream_info& info) {
    const DecodeSettings& s = c.s;
    const std::string in = DisplayName(o.in, false), out = DisplayName(o.out, true);
    std::fprintf(stderr, "quarvel: %s: %s\n", in.c_str(), StreamText(info).c_str());
    std::string from;
    if (o.fromSettingsFile) {
        char path[4096] = "";
        GETSETTINGSPATH(path, sizeof path);
        from = std::string(" (settings file ") + path + ")";
    }
    const int channels = info.output_channels;
    std::fprintf(stderr, "quarvel: %s rate, %s precision, %s output%s -> %s: %u Hz, %d channel%s, %s%s\n",
                 quarvel_setting_label(QUARVEL_SETTING_RATE, s.nr), CommandPrecisionLabel(s.nt),
                 quarvel_setting_label(QUARVEL_SETTING_OUTPUT, s.nc), from.c_str(), out.c_str(), info.output_rate,
                 channels, channels == 1 ? "" : "s", c.headerless ? "headerless " : "", WordsFor(c.format).pcm);
}

void SayNoStream(const DecodeOptions& o) {
    std::fprintf(stderr, "quarvel: %s: no MPEG audio Layer II frame found\n", DisplayName(o.in, false).c_str());
}

bool WriteAll(int fd, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t put = ::write(fd, p, bytes);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        bytes -= static_cast<size_t>(put);
    }
    return true;
}

// Reads (or writes) all of `bytes` at `at`, the file position untouched.
bool TransferAt(int fd, int64_t at, uint8_t* data, size_t bytes, bool write) {
    while (bytes > 0) {
        const ssize_t done = write ? ::pwrite(fd, data, bytes, at) : ::pread(fd, data, bytes, at);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        at += done;
        bytes -= static_cast<size_t>(done);
    }
    return true;
}

// Moves `bytes` at `from` on by `by` bytes, last block first.
bool MoveForward(int fd, int64_t from, uint64_t bytes, int64_t by) {
    std::vector<uint8_t> block(1 << 20);
    for (uint64_t left = bytes; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        left -= n;
        const int64_t at = from + static_cast<int64_t>(left);
        if (!TransferAt(fd, at, block.data(), n, false) || !TransferAt(fd, at + by, block.data(), n, true))
            return false;
    }
    return true;
}

// True for an output whose header can be written again at the end: a
// regular file not in append mode.
bool Rewritable(int fd) {
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
           ::lseek(fd, 0, SEEK_CUR) >= 0;
}

// The size of a regular file (the progress bar's whole), 0 for others.
uint64_t InputLength(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The WAV header of the output: to a pipe with the sizes unknown, to a file
// with the conversion's estimate, then the real sizes once they are known.
struct WaveOutput {
    int fd = -1;
    bool headerless = false;
    bool rewritable = false;
    bool room = false;  // the header has room to become RF64
    int64_t headerStart = 0;
    size_t headerBytes = 0;
    uint64_t dataBytes = 0;
    quarvel_stream_info info{};
    const InputMetadata* metadata = nullptr;  // what the header carries over, if anything
    std::vector<uint8_t> chunks;
};

bool BeginWave(WaveOutput& w, int inFd) {
    if (w.headerless) return true;
    if (w.metadata != nullptr) w.chunks = MetadataChunks(*w.metadata, w.info, "quarvel " QUARVEL_VERSION);
    std::vector<uint8_t> header;
    w.rewritable = Rewritable(w.fd);
    if (!w.rewritable) {
        header = StreamingWaveHeader(w.info, w.chunks);
    } else {
        w.room = FirstWaveHeader(inFd, w.info, w.chunks, header);
        w.headerStart = ::lseek(w.fd, 0, SEEK_CUR);
    }
    w.headerBytes = header.size();
    return WriteAll(w.fd, header.data(), header.size());
}

bool FinishWave(WaveOutput& w) {
    if (w.headerless || !w.rewritable) return true;
    std::vector<uint8_t> header = FinalWaveHeader(w.info, w.dataBytes, w.room, w.chunks);
    const size_t bytes = header.size();
    // Without an estimate (input from a pipe) a file that outgrew the RIFF
    // sizes is given the room after all: the PCM moves on.
    if (bytes > w.headerBytes) {
        const int64_t data = w.headerStart + static_cast<int64_t>(w.headerBytes);
        if (!MoveForward(w.fd, data, w.dataBytes, static_cast<int64_t>(bytes - w.headerBytes))) return false;
    }
    return TransferAt(w.fd, w.headerStart, header.data(), bytes, true) &&
           ::lseek(w.fd, w.headerStart + static_cast<int64_t>(bytes + w.dataBytes), SEEK_SET) >= 0;
}

// What a conversion ended with.
struct Outcome {
    bool ok = false;
    bool inputFailed = false;  // else the output
    std::string error;
    DamageFacts facts = [] {
        DamageFacts f{};
        f.counts.struct_size = sizeof f.counts;
        return f;
    }();
};

// The decoder's words for an input that holds no Layer II stream, as the
// library's conversion words them.
std::string StreamError(const quarvel_decoder* d, int status) {
    std::string text = "Decoder initialization error.";
    std::string what = quarvel_decoder_error_text(d);
    if (status == QUARVEL_ERROR_NO_STREAM || what.empty()) return text;
    what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
    return text + " " + what + ".";
}

// A progress bar for a conversion that lasts, by input bytes fed against the
// input's size.
struct Progress {
    bool shown;
    uint64_t total;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), drawnAt{};
    bool drawn = false;
    void Update(uint64_t done) {
        if (!shown || total == 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start < std::chrono::seconds(1) || now - drawnAt < std::chrono::milliseconds(100)) return;
        DrawProgress("decoding", static_cast<double>(std::min(done, total)) / static_cast<double>(total));
        drawnAt = now;
        drawn = true;
    }
    ~Progress() {
        if (drawn) ClearProgress();
    }
};

// The decoder road: input read as it comes, fed, and its PCM written out as
// soon as the decoder gives it.
Outcome DecodeStream(const DecodeOptions& o, const Conversion& c, int inFd, int outFd, bool showProgress,
                     InputMetadata* metadata, bool metadataInFront) {
    Outcome result;
    quarvel_options options = DecoderOptions(c);
    // The first frame's record says which bytes were skipped before it,
    // which the input's first bytes kept tell to be zeros or not.
    LeadingSkip leading;
    std::vector<uint8_t> front;
    options.on_frame = NoteLeadingSkip;
    options.frame_context = &leading;
    quarvel_decoder* raw = nullptr;
    if (quarvel_decoder_create(&options, &raw) != QUARVEL_OK) {
        result.error = "Decoder initialization error.";
        result.inputFailed = true;
        return result;
    }
    const std::unique_ptr<quarvel_decoder, void (*)(quarvel_decoder*)> d(raw, quarvel_decoder_destroy);
    std::vector<uint8_t> input(kInputBlock), pcm(kPcmBlock);
    WaveOutput wave;
    wave.fd = outFd;
    wave.headerless = c.headerless;
    wave.metadata = metadata;
    FlacOutput flac;
    std::string flacError;
    wave.info.struct_size = sizeof wave.info;
    bool started = false;
    Progress progress{showProgress, InputLength(inFd)};
    uint64_t fed = 0;

    auto streamFailed = [&](int status) {
        result.inputFailed = true;
        // Nothing that looks like audio at all: said as `info` says it, once.
        if (status == QUARVEL_ERROR_NO_STREAM) {
            result.error = "no MPEG audio frame found";
            return result;
        }
        // A container the decoder refused (a transport stream without the
        // audio asked for, a RIFF file of other audio) is named by its own
        // message alone.
        if (!o.quiet && !started && status != QUARVEL_ERROR_CONTAINER) SayNoStream(o);
        result.error = StreamError(d.get(), status);
        return result;
    };
    // Hands out what the decoder holds; false when a write failed.
    auto drain = [&](int& status) {
        for (;;) {
            size_t got = 0;
            status = quarvel_decoder_read(d.get(), pcm.data(), pcm.size(), &got);
            // The first frame is confirmed within a read, before its PCM.
            if (!started && quarvel_decoder_stream_info(d.get(), &wave.info) == QUARVEL_OK) {
                started = true;
                if (!o.quiet) DescribeConversion(o, c, wave.info);
                // From a pipe: the chunks and tags before the first frame,
                // which the bytes kept hold.
                if (metadata != nullptr && metadataInFront) {
                    *metadata = ReadInputMetadata(RiffSource{-1, front.data(), front.size()}, true);
                    for (const std::string& w : metadata->warnings)
                        std::fprintf(stderr, "quarvel: %s: warning: %s\n", DisplayName(o.in, false).c_str(), w.c_str());
                }
                const uint32_t bits = wave.info.format == QUARVEL_FORMAT_S24 ? 24 : 16;
                if (c.flacLevel >= 0
                        ? !BeginFlac(
                              flac, outFd, wave.info.output_rate, static_cast<uint32_t>(wave.info.output_channels),
                              bits, c.flacLevel, 0, flacError,
                              metadata != nullptr ? VorbisComments(*metadata, wave.info) : std::vector<std::string>{})
                        : !BeginWave(wave, inFd))
                    return false;
            }
            if (status != QUARVEL_OK) return true;
            if (c.flacLevel >= 0 ? !WriteFlac(flac, pcm.data(), got, flacError) : !WriteAll(outFd, pcm.data(), got))
                return false;
            wave.dataBytes += got;
        }
    };
    auto writeFailed = [&] {
        result.error = flacError.empty() ? "Write error." : flacError;
        return result;
    };
    int status = QUARVEL_OK;
    for (;;) {
        const ssize_t n = ::read(inFd, input.data(), input.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = "Read error.";
            result.inputFailed = true;
            return result;
        }
        if (n == 0) break;
        if (front.size() < kFrontBytes)
            front.insert(front.end(), input.data(),
                         input.data() + std::min<size_t>(static_cast<size_t>(n), kFrontBytes - front.size()));
        for (size_t at = 0; at < static_cast<size_t>(n);) {
            size_t taken = 0;
            const int r = quarvel_decoder_feed(d.get(), input.data() + at, static_cast<size_t>(n) - at, &taken);
            if (r < 0) return streamFailed(r);
            at += taken;
            if (!drain(status)) return writeFailed();
            if (status < 0) return streamFailed(status);
        }
        fed += static_cast<uint64_t>(n);
        progress.Update(fed);
    }
    const int finished = quarvel_decoder_finish(d.get());
    if (finished < 0) return streamFailed(finished);
    if (!drain(status)) return writeFailed();
    if (status < 0) return streamFailed(status);
    if (!started) return streamFailed(QUARVEL_ERROR_NO_STREAM);
    if (c.flacLevel >= 0 ? !FinishFlac(flac, flacError) : !FinishWave(wave)) return writeFailed();
    quarvel_decoder_counters(d.get(), &result.facts.counts);
    result.facts.leadingZeros = LeadingZeros(leading, front.data(), front.size());
    result.ok = true;
    return result;
}

// The facts of the stream at the file's start, for the description of a
// conversion the library does itself; false when it holds no frame.
bool ProbeStream(int fd, const Conversion& c, quarvel_stream_info& info) {
    const quarvel_options options = DecoderOptions(c);
    quarvel_decoder* d = nullptr;
    if (quarvel_decoder_create(&options, &d) != QUARVEL_OK) return false;
    std::vector<uint8_t> block(kInputBlock), pcm(kPcmBlock);
    info.struct_size = sizeof info;
    int64_t at = 0;
    bool known = false;
    for (;;) {
        const ssize_t n = ::pread(fd, block.data(), block.size(), at);
        if (n <= 0) {
            quarvel_decoder_finish(d);
        } else {
            size_t taken = 0;
            quarvel_decoder_feed(d, block.data(), static_cast<size_t>(n), &taken);
            at += static_cast<int64_t>(taken);
        }
        size_t got = 0;
        const int r = quarvel_decoder_read(d, pcm.data(), pcm.size(), &got);
        known = quarvel_decoder_stream_info(d, &info) == QUARVEL_OK;
        if (known || r < 0 || r == QUARVEL_END || n <= 0) break;
    }
    quarvel_decoder_destroy(d);
    return known;
}

// DECODEFILETOFILE's road: the library reads the file itself.
Outcome ConvertThroughExport(const DecodeOptions& o, const Conversion& c, int inFd, int outFd) {
    Outcome result;
    quarvel_stream_info info{};
    if (!o.quiet) {
        if (ProbeStream(inFd, c, info))
            DescribeConversion(o, c, info);
        else if (::lseek(inFd, 0, SEEK_CUR) >= 0)
            SayNoStream(o);
    }
    std::string message;
    SETMESSAGEHOOK(KeepMessage, &message);
    const int16_t ok = DECODEFILETOFILE(inFd, outFd, c.s.nc, c.s.nt, c.s.nr);
    SETMESSAGEHOOK(nullptr, nullptr);
    if (ok != 1) {
        result.inputFailed = message != "Write error.";
        result.error = message.empty() ? "conversion failed" : message;
        return result;
    }
    // A conversion that succeeded may still have said something (a size the
    // WAV header cannot hold).
    if (!message.empty())
        std::fprintf(stderr, "quarvel: %s: warning: %s\n", DisplayName(o.out, true).c_str(), message.c_str());
    // These counts do not tell bytes before the first frame from others, nor
    // CRC failures from other losses: all of them are damage here.
    DecodeCounts counts{};
    DECODECOUNTS(&counts);
    result.facts.counts.frames_decoded = counts.framesDecoded;
    result.facts.counts.frames_concealed = counts.framesConcealed;
    result.facts.counts.bytes_skipped = counts.bytesSkipped;
    result.facts.counts.subband_saturations = counts.saturatedSamples;
    result.ok = true;
    return result;
}

// Warns on standard error (whatever --quiet says) about damage passed over
// and about clipping.
void ReportCounts(const std::string& name, const DamageFacts& f, int format, bool quiet) {
    WarnDamage(name, f, quiet);
    const quarvel_counters& c = f.counts;
    if (c.subband_saturations != 0)
        std::fprintf(stderr, "quarvel: %s: warning: %llu subband samples louder than full scale were clipped\n",
                     name.c_str(), static_cast<unsigned long long>(c.subband_saturations));
    if (c.samples_clipped != 0)
        std::fprintf(stderr, "quarvel: %s: warning: %llu samples beyond the %s range were clipped\n", name.c_str(),
                     static_cast<unsigned long long>(c.samples_clipped), WordsFor(format).range);
}

bool NamesSameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return a != "-" && b != "-" && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Full, Reference, Stereo; through DECODEFILETOFILE, whose precisions are
// the settings' four, Full, Integer, Stereo.
DecodeSettings ChosenSettings(const DecodeOptions& o) {
    DecodeSettings settings{0, static_cast<int16_t>(o.viaExport ? 0 : QUARVEL_PRECISION_REFERENCE), 0};
    if (o.fromSettingsFile) settings = StoredSettings();
    return ApplySettingsChoice(o.choice, settings);
}

// FLAC holds integers of 16 and 24 bits here: the formats that are exact.
void CheckFlacChoice(int format) {
    if (format != QUARVEL_FORMAT_S16 && format != QUARVEL_FORMAT_S24)
        throw CLI::ValidationError("--format", "FLAC files are written from s16 or s24");
    if (!FlacOutputBuiltIn())
        throw CLI::ValidationError("--file-format", "this build writes no FLAC (it was built without libFLAC)");
}

// quarvel decode -o DIR IN...: WAV or FLAC files, at the settings of a single conversion.
void RunBatch(const DecodeOptions& o) {
    if (!o.fileFormat.empty() && o.fileFormat != "wav" && o.fileFormat != "flac")
        throw CLI::ValidationError("--file-format", "-o DIR writes WAV or FLAC files");
    const bool flac = o.fileFormat == "flac";
    if (flac) CheckFlacChoice(o.format);
    if (o.viaExport) throw CLI::ValidationError("--via-decodefiletofile", "converts one file: give IN and OUT");
    const DecodeSettings s = ChosenSettings(o);
    quarvel_options options;
    quarvel_options_init(&options);
    options.rate = s.nr;
    options.precision = s.nt;
    options.output = s.nc;
    options.format = o.format;
    options.crc = CrcChoice(o.crc);
    options.dab = o.dab ? 1 : 0;
    ApplyTsChoice(o.ts, options);
    options.deemphasis = DeemphasisChoice(o.deemphasis);
    BatchChoice batch = o.batch;
    batch.noMetadata = o.noMetadata;
    ExitStatus() = RunBatchChoice(batch, o.paths, options, o.force, o.quiet, o.strict, flac ? o.flacLevel : -1);
}

void RunDecode(const DecodeOptions& o) {
    OutputFileFormat format = OutputFileFormat::kWav;
    std::string refused;
    // OUT naming the input is the graver mistake; it is reported below.
    if (!ChooseOutputFileFormat(o.out, o.fileFormat, format, refused) && !NamesSameFile(o.in, o.out))
        throw CLI::ValidationError("OUT", refused);
    std::string inName = DisplayName(o.in, false), outName = DisplayName(o.out, true);
    // An input that is no stream, or cannot be read, is 1; an output that
    // cannot be written is the run's own failure, 4, as in the batch mode.
    auto fail = [](const std::string& name, const std::string& text, int status = 1) {
        std::fprintf(stderr, "quarvel: %s: %s\n", name.c_str(), text.c_str());
        ExitStatus() = status;
    };

    // Full, Reference, Stereo; through DECODEFILETOFILE, whose precisions are
    // the settings' four, Full, Integer, Stereo.
    DecodeSettings settings{0, static_cast<int16_t>(o.viaExport ? 0 : QUARVEL_PRECISION_REFERENCE), 0};
    if (o.fromSettingsFile) settings = StoredSettings();
    settings = ApplySettingsChoice(o.choice, settings);
    if (o.viaExport && (settings.nt == QUARVEL_PRECISION_REFERENCE || o.format != QUARVEL_FORMAT_S16 ||
                        format == OutputFileFormat::kRaw))
        throw CLI::ValidationError("--via-decodefiletofile",
                                   "DECODEFILETOFILE writes 16-bit WAV with the settings' four precisions: choose "
                                   "--precision integer, floating, mixed or quick and no --format or raw output");
    if (o.viaExport && CrcChoice(o.crc) != QUARVEL_CRC_VERIFY)
        throw CLI::ValidationError("--via-decodefiletofile", "DECODEFILETOFILE verifies every CRC: no --crc ignore");
    if (format == OutputFileFormat::kFlac) CheckFlacChoice(o.format);
    if (o.viaExport && format == OutputFileFormat::kFlac)
        throw CLI::ValidationError("--via-decodefiletofile", "DECODEFILETOFILE writes WAV files");
    const Conversion conversion{settings,
                                o.format,
                                format == OutputFileFormat::kRaw,
                                CrcChoice(o.crc),
                                o.dab,
                                format == OutputFileFormat::kFlac ? o.flacLevel : -1,
                                DeemphasisChoice(o.deemphasis),
                                o.ts};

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
        return fail(outName, error, kExitRunFailed);
    }
    // Written in place (standard output, /dev/fd/N): only the descriptors tell.
    if (output.tempPath.empty() && SameFile(input.fd, output.fd)) {
        DiscardConversionOutput(output);
        CloseConversionInput(input);
        return fail(outName, "is the input file");
    }
    const bool progress = !o.quiet && ::isatty(STDERR_FILENO);
    // A WAV or FLAC output carries the input's chunks and tags over; of an
    // input read from a pipe, those before its first frame.
    InputMetadata metadata;
    const bool carry = !o.noMetadata && !o.viaExport && format != OutputFileFormat::kRaw;
    const bool inFront = FileSource(input.fd).size == 0;
    if (carry && !inFront) {
        metadata = ReadInputMetadata(FileSource(input.fd));
        for (const std::string& w : metadata.warnings)
            std::fprintf(stderr, "quarvel: %s: warning: %s\n", inName.c_str(), w.c_str());
    }
    const Outcome outcome =
        o.viaExport ? ConvertThroughExport(o, conversion, input.fd, output.fd)
                    : DecodeStream(o, conversion, input.fd, output.fd, progress, carry ? &metadata : nullptr, inFront);
    CloseConversionInput(input);
    if (!outcome.ok) {
        DiscardConversionOutput(output);
        return outcome.inputFailed ? fail(inName, outcome.error) : fail(outName, outcome.error, kExitRunFailed);
    }
    ReportCounts(inName, outcome.facts, o.format, o.quiet);
    if (o.strict && StrictRefuses(outcome.facts)) {
        DiscardConversionOutput(output);
        std::fprintf(stderr, "quarvel: %s: damaged stream refused (--strict)\n", inName.c_str());
        ExitStatus() = kStrictRefusedExit;
        return;
    }
    if (!CommitConversionOutput(output, error)) return fail(outName, error, kExitRunFailed);
}

const CommandRegistration registration(20, [](CLI::App& app) {
    auto* cmd = app.add_subcommand("decode", "Convert an MPEG audio Layer II file to a WAV file or raw PCM");
    auto o = std::make_shared<DecodeOptions>();
    cmd->description(
        "Convert an MPEG audio Layer II file to a WAV file or raw PCM\n"
        "IN to OUT (- for standard input or output), or with -o DIR each IN into DIR; details: man quarvel");
    cmd->add_option("FILE", o->paths, "IN OUT, or with -o DIR: IN...");
    AddBatchOptions(*cmd, o->batch);
    cmd->add_option("-f,--file-format,--to", o->fileFormat, "wav (default), flac, or raw: PCM without a header")
        ->type_name("FORMAT")
        ->transform(CLI::IsMember({"wav", "flac", "raw"}, CLI::ignore_case));
    cmd->add_option("--flac-level", o->flacLevel, "FLAC compression, 0 (fastest) to 8 (smallest); default 5")
        ->type_name("N")
        ->check(CLI::Range(0, 8));
    AddSettingsOptions(*cmd, o->choice, true);
    AddFormatOption(*cmd, o->format);
    AddTsChoiceOptions(*cmd, o->ts);
    cmd->add_flag("--settings", o->fromSettingsFile, "Rate, precision and output from the settings file");
    cmd->add_flag("--force", o->force, "Replace a write-protected OUT; with -o, outputs that exist");
    cmd->add_flag("-q,--quiet", o->quiet, "Only errors and warnings: no description, no progress bar");
    cmd->add_flag("--via-decodefiletofile", o->viaExport, "Convert through the library's DECODEFILETOFILE");
    cmd->add_flag("--no-metadata", o->noMetadata,
                  "Carry none of the input's bext, iXML and LIST chunks or its tags into the output");
    cmd->add_flag("--dab", o->dab, "DAB audio: check the ScF-CRC and mute the scale factors it finds damaged");
    cmd->add_flag("--strict", o->strict,
                  "Fail with exit status 3 on a damaged stream (a frame concealed, a CRC failed or unchecked, bytes "
                  "skipped between frames), leaving no OUT");
    cmd->add_option("--crc", o->crc, "verify (default): conceal frames whose CRC fails; ignore: decode them")
        ->type_name("CHECK")
        ->transform(CLI::IsMember({"verify", "ignore"}, CLI::ignore_case));
    AddDeemphasisOption(*cmd, o->deemphasis);
    cmd->footer(
        "Examples:\n"
        "  quarvel decode --rate half --output mono talk.mp2 talk.wav\n"
        "  cat song.mp2 | quarvel decode -q - - | aplay\n"
        "  quarvel decode -r -j 8 -o wav/ archive/");
    cmd->callback([o] {
        if (!o->batch.outDir.empty()) {
            if (o->paths.empty() && o->batch.filesFrom.empty())
                throw CLI::ValidationError("FILES", "give the inputs, or --files-from a list of them");
            return RunBatch(*o);
        }
        if (o->paths.size() != 2) throw CLI::ValidationError("FILES", "give IN and OUT, or -o DIR and the inputs");
        o->in = o->paths[0];
        o->out = o->paths[1];
        RunDecode(*o);
    });
});

}  // namespace
}  // namespace quarvel::cli
