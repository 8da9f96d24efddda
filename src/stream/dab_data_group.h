// SPDX-License-Identifier: BSD-2-Clause
// X-PAD data groups of the Dynamic Label: a group runs through the data
// subfields of one or more frames, from the subfield that starts it to the
// length its prefix gives, and ends in a CRC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel {

// Prefix, at most 16 bytes of characters or command, CRC.
inline constexpr size_t kLabelGroupCapacity = 2 + 16 + 2;

// The CRC of X-PAD data groups: CCITT (x^16 + x^12 + x^5 + 1) from all
// ones, sent inverted, high byte first.
uint16_t DataGroupCrc(const uint8_t* bytes, size_t length);

// The whole group's length from its two prefix bytes: characters (field 1
// gives their count less one), "clear display" (none) or a DL Plus command
// (field 3 gives its count less one).
size_t LabelGroupLength(uint8_t prefix0, uint8_t prefix1);

struct LabelGroupAssembly {
    bool open = false;  // a group has begun and is not yet whole
    uint8_t have = 0;
    uint8_t bytes[kLabelGroupCapacity];
};

enum class GroupResult : uint8_t {
    Pending,   // the subfield was taken; the group goes on (or none is open)
    Complete,  // the group is whole and its CRC right: `bytes`, LabelGroupLength of them
    BadCrc     // the group is whole but its CRC wrong: dropped
};

// Takes one data subfield: `start` for the type that begins a group. Bytes
// after a group's end in its last subfield are padding. A continuation with
// no open group is passed over. `cutOff` says that a start came while a
// group was still open, which is dropped.
GroupResult TakeLabelSubfield(LabelGroupAssembly& group, bool start, const uint8_t* bytes, size_t length, bool& cutOff);

}  // namespace quarvel
