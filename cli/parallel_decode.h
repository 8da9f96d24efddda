// SPDX-License-Identifier: BSD-2-Clause
// One stream decoded in pieces on several threads, each piece on its own
// decoder, into a WAV file that is byte for byte the one a single decode
// from the start writes.
//
// The stream is scanned first (its frame slots and counts), cut at clean
// frames (piece_cuts.h), and each piece's PCM written at its place in the
// output. The pieces' counts must add up to the scan's and every lost slot
// come where the scan has it; otherwise (a gap whose lost slots a piece
// counts otherwise, from its own mean frame length) the stream is decoded
// again from the start in one piece. Memory: a piece holds one decoder
// (60 KB), kPieceInputBytes of input and kPiecePcmBytes of PCM at a time;
// the job holds 8 bytes per frame slot (1.2 MB an hour at 48 kHz).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "damage_report.h"
#include "quarvel/decoder.h"

namespace quarvel::cli {

inline constexpr uint32_t kPieceInputBytes = 65536;
inline constexpr uint32_t kPiecePcmBytes = 1 << 20;
// Pieces are no shorter than this many frame slots (about 10 s at 48 kHz:
// a piece's set-up costs as much as 4 frames), so that a stream gives
// several rounds of pieces and a thread held up elsewhere delays little;
// the environment's QUARVEL_MIN_PIECE_FRAMES says otherwise, for tests that
// cut the short committed streams into several pieces.
inline constexpr uint64_t kDefaultMinPieceFrames = 400;
uint64_t MinPieceFrames();

struct PieceResult {
    int status = QUARVEL_OK;  // a decoder's error, or QUARVEL_ERROR_IO for a read or write
    std::string failure;      // with QUARVEL_ERROR_IO: what failed and why ("write error: No space left...")
    bool matched = true;      // its slots and lost slots are where the scan has them
    uint64_t slots = 0;
    quarvel_counters counters{};
    LeadingSkip leading;  // the first piece's: the bytes skipped before the stream's first frame
};

struct StreamJob {
    // Input.
    int in = -1;
    uint64_t inputBytes = 0;
    quarvel_options options{};
    quarvel_scan scan{};
    quarvel_stream_info info{};
    std::vector<uint64_t> offsets;
    std::string error;  // why the stream could not be decoded
    // Pieces: piece i holds slots [cuts[i], cuts[i + 1]) (the last to the end).
    std::vector<uint64_t> cuts;
    std::vector<PieceResult> results;  // each written by its own piece's thread
    // Output.
    int out = -1;
    bool wav = true;
    std::vector<uint8_t> metadataChunks;  // carried over from the input, between fmt and data
    uint64_t dataStart = 0;
    // Input bytes decoded so far, for a progress bar.
    std::atomic<uint64_t> progress{0};
    bool sequential = false;  // decoded again from the start after the pieces disagreed
    LeadingSkip leading;      // of the bytes skipped, those before the first frame
};

// Opens the stream at `path` (read on `in`, which stays the caller's) and
// scans it. False with job.error (and the decoder's status) when it is no
// Layer II stream or cannot be read.
bool OpenStreamJob(StreamJob& job, const char* path, int in, const quarvel_options& options, int* status);

// Cuts the stream into pieces for `threads` threads (one piece for 1).
void PlanStreamJob(StreamJob& job, unsigned threads, uint64_t minPieceFrames);

// The PCM's size as the scan gives it.
inline uint64_t StreamJobDataBytes(const StreamJob& job) { return job.scan.frames * job.info.frame_bytes; }

// Writes the header (when `wav`) to the regular file `out` and sets where the PCM goes.
bool BeginStreamJobOutput(StreamJob& job, int out, bool wav);

// Decodes piece `i`; different pieces may be decoded at the same time.
void DecodeStreamJobPiece(StreamJob& job, size_t i);

// After every piece: checks that they agree with the scan, decodes the stream
// again from the start when they do not, and gives the whole decode's counts.
// False with job.error when a piece failed to read, write or decode.
bool FinishStreamJob(StreamJob& job, quarvel_counters* counters);

// All of it on `threads` threads of its own: a stream at `path` into the
// regular file `out`. For hosts of a single file and for tests.
bool DecodeStreamInPieces(const char* path, int out, bool wav, const quarvel_options& options, unsigned threads,
                          uint64_t minPieceFrames, quarvel_counters* counters, std::string* error,
                          size_t* pieces = nullptr, bool* sequential = nullptr);

}  // namespace quarvel::cli
