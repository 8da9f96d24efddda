// SPDX-License-Identifier: BSD-2-Clause
// DAB-style streams for the PAD tests: the frames of a base stream encoded
// with ancillary bits reserved (tests/data/dab), tiled to the length wanted,
// with F-PAD, X-PAD carrying Dynamic Label data groups and ScF-CRC written
// into each frame's ancillary field, right or wrong as a test asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::test {

struct DabLabelSend {
    std::string bytes;  // in the label's character set
    int charset = 0;    // 0 EBU Latin, 15 UTF-8 (any 4-bit value is written as given)
    int toggle = 0;
    bool clear = false;  // send the "clear display" command instead of a text
    int times = 1;       // the label's groups are sent this many times in a row
};

// A MOT data group: its header and body as given; a CRC is appended when
// the header's CRC flag is set.
struct DabMotSend {
    std::vector<uint8_t> group;
    bool announce = true;  // a data group length indicator goes before it
    bool badCrc = false;
};

enum class DabXpad { Short, Variable };

struct DabPlan {
    std::string base;  // a file of tests/data/dab
    size_t frames = 0;
    DabXpad xpad = DabXpad::Short;
    int lengthIndex = 2;                    // variable size X-PAD: the contents indicator's length code (2: 8 bytes)
    bool continueWithoutIndicator = false;  // a subfield that goes on with a group: CI flag 0
    std::vector<DabLabelSend> labels;       // sent one after another from the first frame
    std::vector<DabMotSend> mot;            // sent after the labels
    std::vector<size_t> badGroupCrcs;       // data groups (numbered as sent, from 0) sent with a wrong CRC
    std::vector<size_t> badScfCrcs;         // frames whose ScF-CRC (for the frame after them) is written wrong
};

struct DabFixture {
    std::vector<uint8_t> stream;
    size_t frameBytes = 0;
    int scfCrcBytes = 0;
    uint32_t ancillaryBit = 0;      // where the bits the base reserved start
    std::vector<size_t> groupEnds;  // the frame each data group (length indicators too) was completed in
};

DabFixture MakeDabFixture(const DabPlan& plan);

// The CRC-16 of an X-PAD data group (CCITT from all ones, inverted) and the
// ScF-CRC's CRC-8 (x^8 + x^4 + x^3 + x^2 + 1 from zero), bit by bit over
// `bits` bits of `value` at a time: written out plainly, apart from the
// library's.
uint16_t FixtureGroupCrc(const std::vector<uint8_t>& bytes);

}  // namespace quarvel::test
