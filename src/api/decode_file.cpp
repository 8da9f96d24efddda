// DECODEFILETOFILE: a whole Layer II file into a RIFF/WAVE file.
#include <cstdint>

#include "api/decoder.h"
#include "api/frame_estimate.h"
#include "api/library_state.h"
#include "api/pcm_format.h"
#include "api/report_message.h"
#include "api/wave_header.h"
#include "config/decode_settings.h"
#include "platform/file_seekable.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "stream/frame_header.h"

namespace quarvel {
namespace {

// The size of the input buffer and of every block read (not 32768).
constexpr uint32_t kInputBlockBytes = 32678;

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
    uint16_t pcmBytes;
    uint64_t pcmWritten;
    bool readFailed;
    bool writeFailed;
};

// Decodes every whole frame of the file, in order, each exactly once, from
// blocks of the file; `firstBytes` of the block at 0 are already in the
// input buffer. A frame is decoded only when it lies wholly within the
// bytes read; one that runs past the end of a full block starts the next
// block. Ends at the first position without a frame start, and at a frame
// cut short by the end of the file.
void DecodeBlocks(Conversion& c, int32_t firstBytes) {
    uint32_t bytes = static_cast<uint32_t>(firstBytes);
    int64_t blockStart = 0;
    for (;;) {
        uint32_t used = 0;
        bool nextBlock = false;
        for (;;) {
            if (bytes - used < 4) {
                nextBlock = bytes == kInputBlockBytes;
                break;
            }
            const uint8_t* frame = c.input + used;
            if (!IsFrameStart(frame)) break;
            uint32_t frameBytes = static_cast<uint32_t>(decoder.frameLength) + ((frame[2] >> 1) & 1);
            if (frameBytes > bytes - used) {
                nextBlock = bytes == kInputBlockBytes;
                break;
            }
            FramePcmCounts counts = DecoderFrame(LinearInput(c.input, bytes, used), c.pcm);
            if (counts.inputBytes == 0) break;
            if (FileWrite(c.out, c.pcm, c.pcmBytes) != c.pcmBytes) {
                c.writeFailed = true;
                return;
            }
            c.pcmWritten += c.pcmBytes;
            used += counts.inputBytes;
        }
        // A frame is far shorter than a block, so a full block always moves on.
        if (!nextBlock || used == 0) return;
        blockStart += used;
        int32_t got = ReadBlock(c.in, blockStart, c.input);
        if (got < 0) {
            c.readFailed = true;
            return;
        }
        bytes = static_cast<uint32_t>(got);
    }
}

uint32_t FileBytes(int file) {
    int64_t length = FileLength(file);
    if (length < 0) return 0;
    return length > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
}

}  // namespace
}  // namespace quarvel

using namespace quarvel;

extern "C" QUARVEL_API int16_t DECODEFILETOFILE(int inFile, int outFile, int16_t nc, int16_t nt, int16_t nr) {
    EnsureStartup();
    LockedBlock input = AllocateBlock(kInputBlockBytes);
    if (input.data == nullptr) {
        ReportMessage("Decoder initialization error.");
        return 0;
    }
    // The whole first block, not only the header, so that set-up can find
    // the length of a free-format frame from the frames after it. A failed
    // read leaves zeros, which set-up refuses.
    int32_t firstBytes = ReadBlock(inFile, 0, input.data);
    if (firstBytes < 0) firstBytes = 0;
    GETMP2HEADINFO(&headerInfo, input.data);

    int16_t channels = DecodedChannelCount(headerInfo.mode, nc);
    uint16_t pcmBytes = PcmBytesPerFrame(nr, channels);
    uint32_t frames =
        EstimateFrameCount(BitRateBitsPerSecond(headerInfo),
                           OutputSampleRate(headerInfo.ID, headerInfo.sampling_frequency, 0), FileBytes(inFile));
    uint32_t estimatedBytes = frames * pcmBytes;

    LockedBlock pcm = AllocateBlock(2u * pcmBytes);
    if (pcm.data == nullptr) {
        ReleaseBlock(input);
        ReportMessage("Decoder initialization error.");
        return 0;
    }
    PCMWAVEFORMAT format = MakePcmFormat(channels, OutputSampleRate(headerInfo.ID, headerInfo.sampling_frequency, nr));

    // The estimate is only right for a file of whole, equal frames; where the
    // output can be rewritten, the header gets the real sizes at the end.
    int64_t headerStart = FileSeekable(outFile) ? FileSeek(outFile, 0, 1) : -1;
    Conversion c{inFile, outFile, input.data, pcm.data, pcmBytes, 0, false, false};
    bool setUpFailed = false;
    if (!WriteWaveHeader(outFile, format, estimatedBytes)) {
        c.writeFailed = true;
    } else if (DecoderOpen(input.data, static_cast<uint16_t>(firstBytes), nr, nt, nc) != kDecoderReady) {
        setUpFailed = true;
    } else {
        DecodeBlocks(c, firstBytes);
    }
    if (!c.writeFailed && headerStart >= 0 && !FixWaveSizes(outFile, headerStart, c.pcmWritten)) c.writeFailed = true;

    ReleaseBlock(pcm);
    ReleaseBlock(input);
    if (setUpFailed) return static_cast<int16_t>(ReportMessage("Decoder initialization error."));
    if (c.readFailed) return static_cast<int16_t>(ReportMessage("Read error."));
    if (c.writeFailed) return static_cast<int16_t>(ReportMessage("Write error."));
    return 1;
}
