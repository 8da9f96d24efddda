// The scan for the first frame of a playback source in the bitstream block.
#include <cstring>

#include "playback/first_frame_scan.h"
#include "stream/bitstream_block.h"
#include "stream/frame_header.h"

namespace quarvel {
namespace {

inline uint8_t At(uint32_t offset) { return bitstreamBlock[offset & 0xFFFF]; }

// Linear bytes from the ring, for the routines that need them.
void CopyFromRing(uint8_t* out, uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = At(offset + i);
}

}  // namespace

uint32_t FreeFormatBitRate(uint32_t frameLength, const FrameHeader& header) {
    uint32_t hz = OutputSampleRate(header.ID, header.sampling_frequency, 0);
    // 144 x bit rate / fs bytes for Layer II, 48 x for Layer I.
    return frameLength * hz / (header.layer == 3 ? 48 : 144);
}

uint32_t ProbeFreeFormatLength(const uint8_t* bytes, uint32_t available, const FrameHeader& header) {
    uint16_t window = static_cast<uint16_t>(available > 10000 ? 10000 : available);
    int16_t length = FreeFormatLength(bytes, window, header);
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}

bool ScanFirstFrame(const FrameScan& scan, FrameFound* found) {
    static uint8_t window[10000];
    bool freeFormatTried = false;
    uint32_t freeFormatLength = 0;
    for (uint32_t c = scan.start; c <= 0xFFFF; ++c) {
        uint8_t bytes[4] = {At(c), At(c + 1), At(c + 2), At(c + 3)};
        FrameHeader header = scan.streamHeader;
        if (scan.hostBlock) {
            if (bytes[0] != 0xFF || (bytes[1] & 0xF0) != 0xF0) continue;
            GETMP2HEADINFO(&header, bytes);
        } else {
            if (bytes[0] != scan.pattern[0] || bytes[1] != scan.pattern[1]) continue;
            header.bitrate_index = bytes[2] >> 4;
            header.sampling_frequency = (bytes[2] >> 2) & 3;
            header.padding_bit = (bytes[2] >> 1) & 1;
        }
        if (header.sampling_frequency == 3) continue;
        uint32_t hz = OutputSampleRate(header.ID, header.sampling_frequency, 0);
        uint32_t length;
        if (header.bitrate_index == 0) {
            // Free format has one frame length for the whole stream: found
            // once, from the first candidate that needs it.
            if (!freeFormatTried) {
                freeFormatTried = true;
                CopyFromRing(window, c, sizeof window);
                freeFormatLength = ProbeFreeFormatLength(window, sizeof window, header);
            }
            if (freeFormatLength == 0) continue;
            length = freeFormatLength;
        } else {
            // Unsigned 32-bit arithmetic, as the stream's own rates give it.
            length = BitRateBitsPerSecond(header) / 8 * 1152 / hz;
        }
        uint32_t next = c + length + static_cast<uint32_t>(header.padding_bit);
        uint8_t second = scan.hostBlock ? bytes[1] : scan.pattern[1];
        if (At(next) != scan.pattern[0] || At(next + 1) != second) continue;
        found->offset = static_cast<uint16_t>(c);
        found->length = length;
        found->header = header;
        found->sampleRate = hz;
        return true;
    }
    return false;
}

}  // namespace quarvel
