// SPDX-License-Identifier: BSD-2-Clause
#include "stream/dab_pad.h"

#include "stream/frame_geometry.h"

namespace quarvel {

namespace {

// Data subfield lengths of a variable size X-PAD's contents indicator.
constexpr uint8_t kSubfieldLengths[8] = {4, 6, 8, 12, 16, 24, 32, 48};

// The start of a data group is continued by the type after it; other types
// continue as themselves.
uint8_t ContinuedAs(uint8_t application) {
    switch (application) {
        case kXpadLabelStart:
        case 12:  // MOT, start of a data group
        case 14:  // MOT with conditional access, start
            return static_cast<uint8_t>(application + 1);
        default:
            return application;
    }
}

}  // namespace

int ScfCrcByteCount(const uint8_t* header) {
    FrameGeometry g;
    if (!ReadFrameGeometry(header, &g) || g.layer != kLayer2) return 0;
    if (g.sampleRate == 24000) return 2;
    if (g.sampleRate != 48000) return 0;
    const bool single = (header[3] >> 6) == 3;
    const uint32_t perChannel = single ? g.bitRate : g.bitRate / 2;
    return perChannel >= 56000 ? 4 : 2;
}

bool SplitPad(const uint8_t* frame, size_t length, size_t floor, int scfCrcBytes, XpadContinuation& continuation,
              XpadSplit& split) {
    split.kind = XpadKind::None;
    split.malformed = false;
    split.subfieldCount = 0;
    if (length < floor || length - floor < 2 + static_cast<size_t>(scfCrcBytes)) return false;
    split.fpad[0] = frame[length - 2];
    split.fpad[1] = frame[length - 1];
    // F-PAD type 00 is the only one that carries the X-PAD indicator.
    if ((split.fpad[0] >> 6) != 0) {
        continuation = {};
        return true;
    }
    split.kind = static_cast<XpadKind>(split.fpad[0] >> 4 & 3);
    const bool indicators = (split.fpad[1] & 2) != 0;
    // The X-PAD ends just before the ScF-CRC; its first byte is the frame's
    // last before the ScF-CRC, and it grows towards the frame's start.
    const size_t top = length - 2 - static_cast<size_t>(scfCrcBytes);
    const size_t room = top - floor;
    auto take = [&](size_t count) {
        if (count > room) return false;
        for (size_t i = 0; i < count; ++i) split.bytes[i] = frame[top - 1 - i];
        return true;
    };
    auto fail = [&] {
        split.malformed = true;
        split.subfieldCount = 0;
        continuation = {};
        return true;
    };
    switch (split.kind) {
        case XpadKind::None:
            continuation = {};
            return true;
        case XpadKind::Reserved:
            return fail();
        case XpadKind::Short:
            // Four bytes: a contents indicator and three bytes of data, or
            // four bytes that go on with the application before.
            if (!take(4)) return fail();
            if (indicators) {
                const uint8_t application = split.bytes[0] & 0x1F;
                if (application != kXpadEnd) split.subfields[split.subfieldCount++] = {application, 1, 3};
                continuation = {ContinuedAs(application), 4};
            } else if (continuation.application != kXpadEnd) {
                split.subfields[split.subfieldCount++] = {continuation.application, 0, 4};
            }
            return true;
        case XpadKind::Variable:
            break;
    }
    if (!indicators) {
        // One subfield as long as the last one before, of the same application.
        if (continuation.application == kXpadEnd) return true;
        if (!take(continuation.length)) return fail();
        split.subfields[split.subfieldCount++] = {continuation.application, 0, continuation.length};
        return true;
    }
    // Up to four contents indicators, the list ended early by an end marker.
    size_t read = 0, subfields = 0, total = 0;
    while (read < 4) {
        if (!take(read + 1)) return fail();
        const uint8_t ci = split.bytes[read++];
        if ((ci & 0x1F) == kXpadEnd) break;
        split.subfields[subfields++] = {static_cast<uint8_t>(ci & 0x1F), 0, kSubfieldLengths[ci >> 5]};
        total += kSubfieldLengths[ci >> 5];
    }
    if (!take(read + total)) return fail();
    size_t offset = read;
    for (size_t i = 0; i < subfields; ++i) {
        split.subfields[i].offset = static_cast<uint8_t>(offset);
        offset += split.subfields[i].length;
    }
    split.subfieldCount = static_cast<uint8_t>(subfields);
    continuation = subfields == 0 ? XpadContinuation{}
                                  : XpadContinuation{ContinuedAs(split.subfields[subfields - 1].application),
                                                     split.subfields[subfields - 1].length};
    return true;
}

}  // namespace quarvel
