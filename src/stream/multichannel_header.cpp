// SPDX-License-Identifier: BSD-2-Clause
#include "stream/multichannel_header.h"

#include "quarvel/decoder.h"

namespace quarvel {
namespace {

// Bits of the header with an extension stream (the ancillary byte count
// included) and its check word; without one, 8 fewer.
constexpr uint32_t kHeaderBits = 1 + 8 + 2 + 2 + 1 + 1 + 2 + 3 + 1 + 1 + 1 + 1 + 16;

uint32_t Bits(const uint8_t* bytes, uint32_t& at, uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i, ++at) value = value << 1 | ((bytes[at >> 3] >> (7 - (at & 7))) & 1);
    return value;
}

// Whether every byte from the one holding `firstBit` to the end is the same:
// a field an encoder filled, with its leading bits taken as they come.
bool RepeatedFill(const uint8_t* frame, uint32_t frameBits, uint32_t firstBit) {
    const uint32_t first = (firstBit + 7) >> 3, end = frameBits >> 3;
    for (uint32_t i = first + 1; i < end; ++i)
        if (frame[i] != frame[first]) return false;
    return true;
}

}  // namespace

bool ReadMultichannelHeader(const uint8_t* frame, uint32_t frameBits, uint32_t firstBit, MultichannelHeader& header) {
    if (frame == nullptr || firstBit >= frameBits || frameBits - firstBit < kHeaderBits - 8) return false;
    uint32_t at = firstBit;
    MultichannelHeader h;
    h.extensionStream = Bits(frame, at, 1) != 0;
    if (h.extensionStream) {
        if (frameBits - firstBit < kHeaderBits) return false;
        h.extensionAncillaryBytes = static_cast<uint8_t>(Bits(frame, at, 8));
    }
    h.center = static_cast<uint8_t>(Bits(frame, at, 2));
    h.surround = static_cast<uint8_t>(Bits(frame, at, 2));
    h.lfe = Bits(frame, at, 1) != 0;
    h.audioMix = Bits(frame, at, 1) != 0;
    h.dematrix = static_cast<uint8_t>(Bits(frame, at, 2));
    h.multilingual = static_cast<uint8_t>(Bits(frame, at, 3));
    h.multilingualHalfRate = Bits(frame, at, 1) != 0;
    h.multilingualLayer = Bits(frame, at, 1) != 0;
    at += 2;  // the copyright identification bits
    h.check = static_cast<uint16_t>(Bits(frame, at, 16));
    if (h.center == 2) return false;
    if (h.center == 0 && h.surround == 0 && !h.lfe && h.multilingual == 0) return false;
    if (RepeatedFill(frame, frameBits, firstBit)) return false;
    header = h;
    return true;
}

MultichannelMarks MultichannelMarksOf(const MultichannelHeader& header) {
    MultichannelMarks m;
    m.multichannel = QUARVEL_MC_PRESENT;
    if (header.center != 0) m.multichannel |= QUARVEL_MC_CENTER;
    if (header.center == 3) m.multichannel |= QUARVEL_MC_CENTER_LIMITED;
    switch (header.surround) {
        case 1:
            m.multichannel |= QUARVEL_MC_SURROUND_MONO;
            break;
        case 2:
            m.multichannel |= QUARVEL_MC_SURROUND_STEREO;
            break;
        case 3:
            m.multichannel |= QUARVEL_MC_SECOND_STEREO;
            break;
        default:
            break;
    }
    if (header.lfe) m.multichannel |= QUARVEL_MC_LFE;
    if (header.extensionStream) m.multichannel |= QUARVEL_MC_EXTENSION_STREAM;
    if (header.multilingual != 0 && header.multilingualHalfRate) m.multichannel |= QUARVEL_MC_MULTILINGUAL_HALF_RATE;
    m.multilingual = header.multilingual;
    return m;
}

MultichannelMarks TrackMultichannel(MultichannelTracker& tracker, const MultichannelHeader* header) {
    if (header == nullptr) {
        tracker = MultichannelTracker{};
        return {};
    }
    // The fields that stay put over a programme: the ancillary byte count
    // of the extension stream and the check word change from frame to frame.
    const MultichannelMarks m = MultichannelMarksOf(*header);
    const uint32_t key = m.multichannel | m.multilingual << 16 | uint32_t{header->dematrix} << 20 |
                         uint32_t{header->audioMix} << 22 | uint32_t{header->multilingualLayer} << 23;
    if (tracker.run != 0 && tracker.key == key) {
        if (tracker.run < kMultichannelConfirmFrames) ++tracker.run;
    } else {
        tracker.key = key;
        tracker.run = 1;
    }
    return tracker.run >= kMultichannelConfirmFrames ? m : MultichannelMarks{};
}

}  // namespace quarvel
