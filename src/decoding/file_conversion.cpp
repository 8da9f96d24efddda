// SPDX-License-Identifier: BSD-2-Clause
// DECODEFILETOFILE: a whole Layer II file into a RIFF/WAVE file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "config/decode_settings.h"
#include "decoding/file_conversion.h"
#include "decoding/frame_estimate.h"
#include "decoding/library_decoder.h"
#include "decoding/pcm_format.h"
#include "decoding/stream_decoding.h"
#include "platform/file_seekable.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/report_message.h"
#include "stream/container.h"
#include "stream/frame_header.h"
#include "stream/header_info.h"
#include "stream/stream_sync.h"
#include "synthesis/pcm_store.h"
#include "wave/wave_header.h"

namespace quarvel {
namespace {

constexpr uint32_t kInputBlockBytes = kConversionBlockBytes;
// A block read anew at the read position holds whatever the sync waits for.
static_assert(kInputBlockBytes >= kSyncFrameLookahead);
// Frames of PCM decoded between two writes.
constexpr uint32_t kPcmFrames = 8;

struct LockedBlock {
    uint32_t handle;
    uint8_t* data;
};

LockedBlock AllocateBlock(uint32_t bytes) {
    uint32_t handle = GlobalAlloc(bytes);
    auto* data = handle == 0 ? nullptr : static_cast<uint8_t*>(GlobalLock(handle));
    if (handle != 0 && data == nullptr) GlobalFree(handle);
    return {data == nullptr ? 0 : handle, data};
}

void ReleaseBlock(LockedBlock& block) {
    if (block.handle == 0) return;
    GlobalUnlock(block.handle);
    GlobalFree(block.handle);
    block = {0, nullptr};
}

// Reads the block at `position`; bytes read, or -1 (also when the input
// cannot be positioned, as a pipe cannot).
int32_t ReadBlock(int file, int64_t position, uint8_t* buffer) {
    if (FileSeek(file, position, 0) != position) return -1;
    return FileRead(file, buffer, kInputBlockBytes);
}

struct Conversion {
    int in;
    int out;
    uint8_t* input;
    uint8_t* pcm;
    uint32_t pcmRoom;
    uint64_t pcmWritten;
    int64_t streamEnd;  // file position after the stream's last byte
    bool readFailed;
    bool writeFailed;
};

// Decodes the stream from the block at `blockStart`, whose first `bytes`
// are in the input buffer, to its end: frame after frame, each exactly once,
// damage passed over and lost frame slots given silence. When the window
// runs short the block is read again from the read position.
void DecodeBlocks(LibraryDecoder& decoder, Conversion& c, int64_t blockStart, int32_t bytes) {
    uint32_t used = 0;
    for (;;) {
        const int64_t left = c.streamEnd - blockStart;
        const uint32_t held = static_cast<uint32_t>(std::min<int64_t>(bytes, std::max<int64_t>(left, 0)));
        const bool final = bytes < static_cast<int32_t>(kInputBlockBytes) || left <= bytes;
        const StreamWindow w{c.input, used, held > used ? held - used : 0, false, final};
        const DecodeRun run = DecodeStream(decoder.sync, decoder.engine, w, c.pcm, c.pcmRoom);
        const bool written =
            run.pcmBytes == 0 || FileWrite(c.out, c.pcm, run.pcmBytes) == static_cast<int32_t>(run.pcmBytes);
        if (!written) {
            c.writeFailed = true;
            return;
        }
        c.pcmWritten += run.pcmBytes;
        used += run.inputBytes;
        if (run.stop == kStopEnd) return;
        if (run.stop != kStopNeedData) continue;
        if (used == 0) return;  // a window that cannot grow (never with whole blocks)
        blockStart += used;
        used = 0;
        bytes = ReadBlock(c.in, blockStart, c.input);
        if (bytes < 0) {
            c.readFailed = true;
            return;
        }
    }
}

// False for a pipe, socket or device (a terminal, /dev/zero): input that
// comes once, in order.
bool InputSeeks(int file) {
    struct stat st;
    if (::fstat(file, &st) != 0) return true;  // the reads will say what is wrong
    return !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !S_ISCHR(st.st_mode) && ::lseek(file, 0, SEEK_CUR) >= 0;
}

// True when both handles are open on one regular file (a second open, a
// hard link): writing the output would overwrite the input being read.
bool SameRegularFile(int in, int out) {
    struct stat a, b;
    return ::fstat(in, &a) == 0 && ::fstat(out, &b) == 0 && S_ISREG(a.st_mode) && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

int16_t ConvertFileToWave(LibraryDecoder& decoder, const FileConversion& request) {
    int inFile = request.in;
    const int outFile = request.out;
    const int16_t nr = request.nr, nc = request.nc;
    // A handle that names no open file is the host's mistake, not a failing
    // disk: said so before anything is read or written.
    if (::fcntl(inFile, F_GETFD) < 0)
        return static_cast<int16_t>(ReportMessage("Read error. The input handle is not an open file."));
    if (::fcntl(outFile, F_GETFD) < 0)
        return static_cast<int16_t>(ReportMessage("Write error. The output handle is not an open file."));
    // The conversion reads the file where it needs to: from the tags at its
    // end back to the stream's start.
    if (!InputSeeks(inFile))
        return static_cast<int16_t>(
            ReportMessage("Input cannot seek: DECODEFILETOFILE reads files, not pipes or devices."));
    if (SameRegularFile(inFile, outFile))
        return static_cast<int16_t>(
            ReportMessage("Output is the input file: DECODEFILETOFILE writes another file, not over its input."));
    // A block, and the bytes after it that confirm a first frame ending at its end.
    LockedBlock input = AllocateBlock(kFirstFrameWindow);
    if (input.data == nullptr) {
        ReportMessage("Decoder initialization error.");
        return 0;
    }
    // The stream inside the file: past tags at its start and end, inside a
    // RIFF/WAVE wrapper's "data" chunk. Then the bytes its first frame is
    // looked for in, not only the header, so that set-up can find the first
    // frame and the length of a free-format frame from the frames after it.
    // A failed read leaves zeros, which set-up refuses.
    const int64_t fileLength = FileLength(inFile);
    const StreamExtent extent =
        FindStreamExtent(FileReadAtContext, &inFile, fileLength < 0 ? 0 : static_cast<uint64_t>(fileLength));
    const auto streamStart = static_cast<int64_t>(extent.start);
    const int64_t streamEnd = fileLength < 0 ? INT64_MAX : static_cast<int64_t>(extent.end);
    int32_t firstBytes = ReadBlock(inFile, streamStart, input.data);
    if (firstBytes < 0) firstBytes = 0;
    const int32_t beyond = firstBytes < static_cast<int32_t>(kInputBlockBytes)
                               ? 0
                               : FileReadAt(inFile, static_cast<uint64_t>(streamStart) + kInputBlockBytes,
                                            input.data + kInputBlockBytes, kFirstFrameWindow - kInputBlockBytes);
    uint32_t first = 0;
    const uint32_t firstHeld =
        static_cast<uint32_t>(std::min<int64_t>(firstBytes + std::max(beyond, 0), streamEnd - streamStart));
    const StreamWindow head{input.data, 0, firstHeld, false, firstHeld < kFirstFrameWindow};
    const bool found = extent.kind == kKindLayer2 && FindFirstFrame(head, 0, &first, kFirstFrameReach);
    FrameFields& headerInfo = decoder.headerInfo;
    ReadHeaderInfo(headerInfo, input.data + (found ? first : 0));

    int16_t channels = DecodedChannelCount(headerInfo.mode, nc);
    uint32_t pcmBytes = PcmBytesPerFrame(nr, channels);
    // In 64 bits: a long stream's PCM outgrows 32 bits long before its input
    // does, and the header states a saturated size rather than a wrapped one.
    const uint64_t streamBytes = fileLength < 0 ? 0 : static_cast<uint64_t>(streamEnd - streamStart);
    const uint32_t bitRate = BitRateBitsPerSecond(headerInfo);
    const uint32_t sampleRate = OutputSampleRate(headerInfo.ID, headerInfo.sampling_frequency, 0);
    uint64_t frames =
        EstimateFrameCount(bitRate, sampleRate, static_cast<uint32_t>(std::min<uint64_t>(streamBytes, 0xFFFFFFFF)));
    if (streamBytes > 0xFFFFFFFF) frames = frames * streamBytes / 0xFFFFFFFF;
    const uint64_t estimatedBytes = frames * pcmBytes;

    LockedBlock pcm = AllocateBlock(kPcmFrames * pcmBytes);
    if (pcm.data == nullptr) {
        ReleaseBlock(input);
        ReportMessage("Decoder initialization error.");
        return 0;
    }
    PCMWAVEFORMAT format = MakePcmFormat(channels, OutputSampleRate(headerInfo.ID, headerInfo.sampling_frequency, nr));

    // The estimate is only right for a file of whole, equal frames; where the
    // output can be rewritten, the header gets the real sizes at the end.
    int64_t headerStart = FileSeekable(outFile) ? FileSeek(outFile, 0, 1) : -1;
    Conversion c{inFile, outFile, input.data, pcm.data, kPcmFrames * pcmBytes, 0, streamEnd, false, false};
    // Set-up sees the stream's bytes only: a free-format length measured into
    // what follows a wrapper's data chunk (or a tag at the end) would be wrong.
    const uint16_t available = static_cast<uint16_t>(firstHeld - first);
    bool setUpFailed = false;
    if (!WriteWaveHeader(outFile, format, estimatedBytes)) {
        c.writeFailed = true;
    } else if (!found ||
               DecoderOpen(decoder, input.data + first, available, nr, request.precision, nc) != kDecoderReady) {
        setUpFailed = true;
    } else {
        DecodeBlocks(decoder, c, streamStart, firstBytes);
    }
    if (!c.writeFailed && headerStart >= 0 && !FixWaveSizes(outFile, headerStart, format, c.pcmWritten))
        c.writeFailed = true;
    // Every frame is written; only the header cannot say how many.
    const bool oversized = c.pcmWritten > LargestWaveDataBytes(format.nBlockAlign);

    ReleaseBlock(pcm);
    ReleaseBlock(input);
    if (setUpFailed && *StreamKindProblem(extent.kind) != '\0' && extent.kind != kKindUnrecognised)
        return static_cast<int16_t>(ReportMessage("Decoder initialization error. %s.", StreamKindProblem(extent.kind)));
    if (setUpFailed) return static_cast<int16_t>(ReportMessage("Decoder initialization error."));
    if (c.readFailed) return static_cast<int16_t>(ReportMessage("Read error."));
    if (c.writeFailed) return static_cast<int16_t>(ReportMessage("Write error."));
    if (oversized) ReportMessage("Output exceeds 4 GiB: the WAV header cannot hold its size.");
    return 1;
}

}  // namespace quarvel
