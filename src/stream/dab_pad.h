// SPDX-License-Identifier: BSD-2-Clause
// A DAB audio frame's PAD: the F-PAD in its last two bytes, the ScF-CRC
// before them and the X-PAD before that, split into the X-PAD's data
// subfields by its contents indicators.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel {

// X-PAD application types the reader acts on.
enum XpadApplication : uint8_t {
    kXpadEnd = 0,               // the end of a contents indicator list
    kXpadGroupLength = 1,       // a data group length indicator
    kXpadLabelStart = 2,        // a Dynamic Label data group begins
    kXpadLabelContinuation = 3  // and goes on
};

// F-PAD byte L-1, bits 5..4.
enum class XpadKind : uint8_t { None = 0, Short = 1, Variable = 2, Reserved = 3 };

// The bytes of ScF-CRC before the F-PAD: four words (sub-band groups 0-3,
// 4-7, 8-15, 16 up) at 48 kHz from 56 kbit/s a channel, two (the first two
// groups) at the lower bit rates and at 24 kHz. From the four header bytes;
// 0 for a header that is no DAB audio (another sampling frequency or layer).
int ScfCrcByteCount(const uint8_t* header);

struct XpadSubfield {
    uint8_t application;  // XpadApplication or another type, 0..31
    uint8_t offset;       // where it starts in XpadSplit.bytes
    uint8_t length;       // its bytes
};

// The most an X-PAD holds: four contents indicators and four subfields of
// the longest length (48 bytes).
inline constexpr size_t kXpadCapacity = 4 + 4 * 48;

struct XpadSplit {
    uint8_t fpad[2];  // bytes L-1 and L
    XpadKind kind;
    bool malformed;  // the X-PAD announced could not be read: no subfields
    uint8_t subfieldCount;
    XpadSubfield subfields[4];
    uint8_t bytes[kXpadCapacity];  // in the X-PAD's own order (the frame stores them last first)
};

// What a frame without contents indicators continues: the last subfield of
// the X-PAD before it.
struct XpadContinuation {
    uint8_t application = kXpadEnd;  // kXpadEnd: nothing to continue
    uint8_t length = 0;
};

// Splits a frame's PAD. `frame` holds `length` bytes from the header on;
// the X-PAD may reach down to byte `floor` (where the ancillary data
// starts) and no further. False when the frame is too short to hold the
// F-PAD and ScF-CRC at all. A frame whose X-PAD runs past `floor`, or whose
// contents indicators are reserved, is `malformed` and continues nothing.
bool SplitPad(const uint8_t* frame, size_t length, size_t floor, int scfCrcBytes, XpadContinuation& continuation,
              XpadSplit& split);

}  // namespace quarvel
