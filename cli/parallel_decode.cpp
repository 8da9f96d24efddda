// SPDX-License-Identifier: BSD-2-Clause
#include "parallel_decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "piece_cuts.h"
#include "wave_output.h"

namespace quarvel::cli {
namespace {

// A frame's PCM at the most (1152 samples of two channels, 4 bytes each):
// room enough to learn the stream from its first frames.
constexpr size_t kLargestFrameBytes = QUARVEL_FRAME_SAMPLES * 2 * 4;

bool ReadFully(int fd, uint8_t* p, size_t n, uint64_t at, size_t* got) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    *got = done;
    return true;
}

bool WriteFully(int fd, const uint8_t* p, size_t n, uint64_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) errno = EIO;  // no room, yet no word why
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// What a failed read or write says: its cause, as the system words it.
std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The input from one offset on, handed to a decoder as it asks for more.
struct Feeder {
    int fd;
    uint64_t end;
    uint64_t next = 0;  // file offset of the next block to read
    std::vector<uint8_t> block = std::vector<uint8_t>(kPieceInputBytes);
    size_t at = 0, held = 0;
    bool finished = false;
    std::string failure{};  // why a read failed

    void From(uint64_t offset) {
        next = offset;
        at = held = 0;
    }

    // Feeds what is left of the block, reading the next one first when it is
    // used up; finishes the decoder at the end of the input. QUARVEL_OK while
    // input goes in, QUARVEL_END once finished, or an error.
    int More(quarvel_decoder* d) {
        if (at == held) {
            if (finished) return QUARVEL_END;
            if (next >= end) {
                finished = true;
                const int r = quarvel_decoder_finish(d);
                return r < 0 ? r : QUARVEL_OK;
            }
            size_t got = 0;
            if (!ReadFully(fd, block.data(), std::min<uint64_t>(block.size(), end - next), next, &got)) {
                failure = Failure("read error");
                return QUARVEL_ERROR_IO;
            }
            if (got == 0) {
                failure = "read error: the input is shorter than when it was scanned";
                return QUARVEL_ERROR_IO;
            }
            next += got;
            at = 0;
            held = got;
        }
        size_t taken = 0;
        const int r = quarvel_decoder_feed(d, block.data() + at, held - at, &taken);
        at += taken;
        return r < 0 ? r : QUARVEL_OK;
    }
};

quarvel_counters Counters(const quarvel_decoder* d) {
    quarvel_counters c{};
    c.struct_size = sizeof c;
    quarvel_decoder_counters(d, &c);
    return c;
}

void Add(quarvel_counters& sum, const quarvel_counters& c, const quarvel_counters& less) {
    sum.frames_decoded += c.frames_decoded - less.frames_decoded;
    sum.frames_concealed += c.frames_concealed - less.frames_concealed;
    sum.bytes_skipped += c.bytes_skipped - less.bytes_skipped;
    sum.subband_saturations += c.subband_saturations - less.subband_saturations;
    sum.samples_clipped += c.samples_clipped - less.samples_clipped;
    sum.crc_errors += c.crc_errors - less.crc_errors;
    sum.crc_unchecked += c.crc_unchecked - less.crc_unchecked;
    sum.scf_crc_errors += c.scf_crc_errors - less.scf_crc_errors;
    sum.ts_packets_lost += c.ts_packets_lost - less.ts_packets_lost;
    sum.ts_bytes_dropped += c.ts_bytes_dropped - less.ts_bytes_dropped;
    sum.ts_malformed += c.ts_malformed - less.ts_malformed;
}

// Reads PCM (into `scratch`) until the decoder knows the stream.
int Identify(quarvel_decoder* d, Feeder& feeder, uint8_t* scratch, size_t room) {
    quarvel_stream_info info{};
    info.struct_size = sizeof info;
    for (;;) {
        size_t got = 0;
        const int r = quarvel_decoder_read(d, scratch, room, &got);
        if (quarvel_decoder_stream_info(d, &info) == QUARVEL_OK) return QUARVEL_OK;
        if (r < 0) return r;
        if (r == QUARVEL_END) return QUARVEL_ERROR_NO_STREAM;
        if (r == QUARVEL_NEED_INPUT) {
            const int m = feeder.More(d);
            if (m < 0) return m;
            if (m == QUARVEL_END) return QUARVEL_ERROR_NO_STREAM;
        }
    }
}

struct Decoder {
    quarvel_decoder* d = nullptr;
    ~Decoder() { quarvel_decoder_destroy(d); }
};

// Slots [a, b) of the stream (to its end when `last`), written at their
// place. With `check`, each slot's loss must be where the scan has it and
// the piece stops at the first that is not.
PieceResult DecodeSlots(StreamJob& job, uint64_t a, uint64_t b, bool last, bool check) {
    PieceResult r;
    Decoder dec;
    quarvel_options options = job.options;
    if (a == 0) {
        options.on_frame = NoteLeadingSkip;
        options.frame_context = &r.leading;
    }
    r.status = quarvel_decoder_create(&options, &dec.d);
    if (r.status != QUARVEL_OK) return r;
    quarvel_decoder* d = dec.d;
    Feeder feeder{job.in, job.inputBytes};
    const uint32_t frameBytes = job.info.frame_bytes;
    std::vector<uint8_t> pcm(std::max<size_t>(kPiecePcmBytes / frameBytes, 1) * frameBytes);
    bool warming = false;
    if (a > 0) {
        r.status = Identify(d, feeder, pcm.data(), std::min<size_t>(pcm.size(), kLargestFrameBytes));
        uint64_t from = 0;
        if (r.status == QUARVEL_OK)
            r.status = quarvel_decoder_seek(d, job.offsets.data(), job.offsets.size(), a - 1, &from);
        if (r.status != QUARVEL_OK) {
            r.failure = feeder.failure;
            return r;
        }
        feeder.From(from);
        warming = true;
    }
    quarvel_counters base{};
    quarvel_counters now = Counters(d);
    uint64_t slot = a, flushedSlot = a;
    size_t fill = 0;
    bool stuck = false;
    auto flush = [&] {
        if (fill != 0 && !WriteFully(job.out, pcm.data(), fill, job.dataStart + flushedSlot * frameBytes)) {
            r.status = QUARVEL_ERROR_IO;
            r.failure = Failure("write error");
        }
        const uint64_t known = job.offsets.size();
        if (slot > flushedSlot && known != 0)
            job.progress += job.offsets[std::min(slot, known - 1)] - job.offsets[std::min(flushedSlot, known - 1)];
        flushedSlot = slot;
        fill = 0;
    };
    while (r.status == QUARVEL_OK && (last || slot < b)) {
        const bool oneFrame = check || warming;
        const size_t room = oneFrame ? frameBytes : pcm.size() - fill;
        size_t got = 0;
        const int s = quarvel_decoder_read(d, pcm.data() + fill, room, &got);
        if (s == QUARVEL_OK) {
            stuck = false;
            if (warming) {
                warming = false;
                base = now = Counters(d);
                continue;
            }
            const uint64_t frames = got / frameBytes;
            if (check) {
                const quarvel_counters c = Counters(d);
                // The scan sees no CRCs: a frame concealed for its CRC makes a
                // mismatch too, and the stream is decoded from its start.
                const bool lost = c.frames_concealed != now.frames_concealed;
                const uint64_t n = job.offsets.size();
                const bool scanLost = slot + 1 < n && job.offsets[slot] == job.offsets[slot + 1];
                now = c;
                if (slot >= n || lost != scanLost) {
                    r.matched = false;
                    break;
                }
            }
            fill += got;
            slot += frames;
            if (fill == pcm.size()) flush();
            continue;
        }
        if (s == QUARVEL_END) break;
        if (s < 0) {
            r.status = s;
            break;
        }
        const int m = feeder.More(d);
        if (m < 0) {
            r.status = m;
            r.failure = feeder.failure;
        }
        if (m == QUARVEL_END) {
            if (stuck) break;
            stuck = true;
        }
    }
    flush();
    r.slots = slot - a;
    Add(r.counters, Counters(d), base);
    return r;
}

uint64_t SlotsOf(const StreamJob& job, size_t i) {
    const uint64_t end = i + 1 < job.cuts.size() ? job.cuts[i + 1] : job.scan.frames;
    return end - job.cuts[i];
}

}  // namespace

uint64_t MinPieceFrames() {
    const char* text = std::getenv("QUARVEL_MIN_PIECE_FRAMES");
    if (text == nullptr || *text == '\0') return kDefaultMinPieceFrames;
    const long long n = std::atoll(text);
    return n >= 3 ? static_cast<uint64_t>(n) : kDefaultMinPieceFrames;
}

bool OpenStreamJob(StreamJob& job, const char* path, int in, const quarvel_options& options, int* status) {
    job.in = in;
    job.options = options;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        job.error = "not a regular file";
        *status = QUARVEL_ERROR_IO;
        return false;
    }
    job.inputBytes = static_cast<uint64_t>(st.st_size);
    Decoder dec;
    *status = quarvel_decoder_create(&options, &dec.d);
    if (*status == QUARVEL_OK) {
        Feeder feeder{in, job.inputBytes};
        std::vector<uint8_t> scratch(kLargestFrameBytes);
        *status = Identify(dec.d, feeder, scratch.data(), scratch.size());
    }
    if (*status != QUARVEL_OK) {
        const char* text = dec.d != nullptr ? quarvel_decoder_error_text(dec.d) : "";
        job.error = *text != '\0' ? text : quarvel_status_text(*status);
        return false;
    }
    job.info.struct_size = sizeof job.info;
    quarvel_decoder_stream_info(dec.d, &job.info);
    // A transport stream's audio lies in its packets' payload: no frame
    // offset is a place in the file to cut at, so it is decoded in one piece.
    if (job.info.wrapper == QUARVEL_WRAPPER_TS) return true;
    // Room for the frames of a stream of 128 kbit/s at 48 kHz or fewer;
    // scanned again with room for all where there are more.
    job.scan.struct_size = sizeof job.scan;
    job.offsets.resize(job.inputBytes / 384 + 16);
    for (;;) {
        *status = quarvel_scan_file(path, &job.scan, job.offsets.data(), job.offsets.size());
        if (*status != QUARVEL_OK) {
            job.error = *status == QUARVEL_ERROR_IO ? "cannot be read" : quarvel_status_text(*status);
            return false;
        }
        if (job.scan.frames <= job.offsets.size()) break;
        job.offsets.resize(job.scan.frames);
    }
    job.offsets.resize(job.scan.frames);
    job.offsets.shrink_to_fit();
    return true;
}

void PlanStreamJob(StreamJob& job, unsigned threads, uint64_t minPieceFrames) {
    if (job.info.wrapper == QUARVEL_WRAPPER_TS) {
        job.cuts.assign(1, 0);
        job.results.assign(1, PieceResult{});
        return;
    }
    const uint64_t pieces = PieceCount(job.scan.frames, threads, minPieceFrames);
    const uint32_t freeLength = job.info.free_format ? job.info.frame_length : 0;
    job.cuts = PlanCuts(job.offsets, pieces, [&](uint64_t offset) -> uint32_t {
        uint8_t header[4];
        size_t got = 0;
        return ReadFully(job.in, header, 4, offset, &got) && got == 4 ? DecodedFrameBytes(header, freeLength) : 0;
    });
    job.results.assign(job.cuts.size(), PieceResult{});
}

bool BeginStreamJobOutput(StreamJob& job, int out, bool wav) {
    job.out = out;
    job.wav = wav;
    job.dataStart = 0;
    const bool begun =
        wav ? WriteWaveHeaderFor(out, job.in, job.info, StreamJobDataBytes(job), job.metadataChunks, &job.dataStart)
            : ::ftruncate(out, 0) == 0;
    // The file's blocks taken at once: the pieces' writes to one file then
    // hold its lock for the copy alone (a file system without it goes on).
    if (begun && StreamJobDataBytes(job) != 0)
        (void)::fallocate(out, 0, static_cast<off_t>(job.dataStart), static_cast<off_t>(StreamJobDataBytes(job)));
    return begun;
}

void DecodeStreamJobPiece(StreamJob& job, size_t i) {
    const bool last = i + 1 == job.cuts.size();
    const uint64_t a = job.cuts[i];
    job.results[i] = DecodeSlots(job, a, a + SlotsOf(job, i), last, job.cuts.size() > 1);
}

bool FinishStreamJob(StreamJob& job, quarvel_counters* counters) {
    quarvel_counters sum{};
    sum.struct_size = sizeof sum;
    uint64_t slots = 0;
    bool agree = true;
    // Whether a stream's CRCs are all wrong is judged by each piece on its
    // own: they must have judged alike.
    bool checked = false, unchecked = false;
    for (const PieceResult& r : job.results) {
        if (r.status != QUARVEL_OK) {
            job.error = r.status != QUARVEL_ERROR_IO ? quarvel_status_text(r.status)
                        : r.failure.empty()          ? "read or write error"
                                                     : r.failure;
            return false;
        }
        agree = agree && r.matched;
        slots += r.slots;
        (r.counters.crc_unchecked != 0 ? unchecked : checked) = true;
        Add(sum, r.counters, quarvel_counters{});
    }
    if (job.results.size() > 1 &&
        (!agree || (checked && unchecked) || slots != job.scan.frames ||
         sum.frames_concealed != job.scan.frames_concealed || sum.bytes_skipped != job.scan.bytes_skipped)) {
        // A piece counted a gap's lost slots otherwise than a decode from the
        // start: that decode it is.
        job.sequential = true;
        job.cuts.assign(1, 0);
        job.results.assign(1, DecodeSlots(job, 0, 0, true, false));
        return FinishStreamJob(job, counters);
    }
    const uint64_t dataBytes = slots * job.info.frame_bytes;
    if (dataBytes != StreamJobDataBytes(job)) {
        // The decode is what counts; its header states what it wrote (in
        // the length the PCM was placed behind).
        uint64_t start = job.dataStart;
        if ((job.wav && (!WriteWaveHeaderFor(job.out, job.in, job.info, dataBytes, job.metadataChunks, &start) ||
                         start != job.dataStart)) ||
            ::ftruncate(job.out, static_cast<off_t>(job.dataStart + dataBytes)) != 0) {
            job.error = Failure("write error");
            return false;
        }
    }
    if (job.info.wrapper == QUARVEL_WRAPPER_TS && job.info.sample_rate != 0) {  // unscanned: the decode tells
        job.scan.frames = slots;
        job.scan.duration_us = slots * QUARVEL_FRAME_SAMPLES * 1000000 / job.info.sample_rate;
    }
    if (counters != nullptr) *counters = sum;
    if (!job.results.empty()) job.leading = job.results[0].leading;
    return true;
}

bool DecodeStreamInPieces(const char* path, int out, bool wav, const quarvel_options& options, unsigned threads,
                          uint64_t minPieceFrames, quarvel_counters* counters, std::string* error, size_t* pieces,
                          bool* sequential) {
    StreamJob job;
    int in = ::open(path, O_RDONLY | O_CLOEXEC);
    int status = QUARVEL_OK;
    bool ok = in >= 0 && OpenStreamJob(job, path, in, options, &status);
    if (in < 0) job.error = "cannot open";
    if (ok) {
        PlanStreamJob(job, threads, minPieceFrames);
        if (pieces != nullptr) *pieces = job.cuts.size();
        ok = BeginStreamJobOutput(job, out, wav);
        if (!ok) job.error = Failure("write error");
    }
    if (ok) {
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i = next++; i < job.cuts.size(); i = next++) DecodeStreamJobPiece(job, i);
        };
        std::vector<std::thread> helpers;
        for (unsigned t = 1; t < std::min<size_t>(threads, job.cuts.size()); ++t) helpers.emplace_back(work);
        work();
        for (std::thread& t : helpers) t.join();
        ok = FinishStreamJob(job, counters);
        if (sequential != nullptr) *sequential = job.sequential;
    }
    if (in >= 0) ::close(in);
    if (!ok && error != nullptr) *error = job.error;
    return ok;
}

}  // namespace quarvel::cli
