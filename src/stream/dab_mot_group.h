// SPDX-License-Identifier: BSD-2-Clause
// The X-PAD data groups of MOT (slideshows, files): their length comes
// beforehand in a data group length indicator of its own; the group opens
// with the data group header (extension, CRC, segment and user access
// flags, group type, continuity and repetition indices) and, when its CRC
// flag says so, ends in a CRC. They are reassembled and checked here so
// that damage is counted; their contents are not read further.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel {

// X-PAD application types of MOT data groups (start, continuation) and of
// the same with conditional access.
inline constexpr uint8_t kXpadMotStart = 12, kXpadMotContinuation = 13;
inline constexpr uint8_t kXpadMotAccessStart = 14, kXpadMotAccessContinuation = 15;

// The length indicator's 14 bits.
inline constexpr size_t kMotGroupCapacity = 16383;

struct DataGroupHeader {
    bool extension;      // two bytes of extension field follow the first two
    bool crc;            // the group ends in a CRC
    bool segmented;      // a session header's segment field follows
    bool userAccess;     // and a user access field
    uint8_t type;        // data group type, 0..15
    uint8_t continuity;  // continuity index, 0..15
    uint8_t repetition;  // repetition index, 0..15
    bool lastSegment;
    uint16_t segment;     // segment number, 0..32767
    uint8_t headerBytes;  // header and session header together
};

// Reads the header at the start of a whole group of `length` bytes; false
// when the fields it announces run past the group (with its CRC).
bool ReadDataGroupHeader(const uint8_t* group, size_t length, DataGroupHeader& header);

struct MotAssembly {
    // The length indicator, itself a small group: 14 bits of length and a CRC.
    uint8_t indicator[4];
    uint8_t indicatorHave = 0;
    size_t announced = 0;  // the length the last right indicator gave, 0 when none waits
    // The group being gathered.
    bool open = false;
    size_t need = 0, have = 0;
    uint8_t bytes[kMotGroupCapacity];
};

enum class MotResult : uint8_t {
    Pending,     // taken; nothing is whole yet
    Complete,    // a group is whole and right (or carries no CRC)
    BadCrc,      // a group or a length indicator is whole but its CRC is wrong
    Malformed,   // a group whose header runs past it
    Unannounced  // a group began without a length indicator before it: passed over
};

// Takes one data subfield of a length indicator (application 1).
MotResult TakeLengthIndicator(MotAssembly& mot, const uint8_t* bytes, size_t length);

// Takes one data subfield of a MOT group (`start` for the start types).
// `cutOff` says that a start came while a group was still open.
MotResult TakeMotSubfield(MotAssembly& mot, bool start, const uint8_t* bytes, size_t length, bool& cutOff);

}  // namespace quarvel
