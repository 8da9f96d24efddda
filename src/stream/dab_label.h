// SPDX-License-Identifier: BSD-2-Clause
// Dynamic Label Segments into labels: up to eight segments of up to 16
// bytes make a label; a label is new when its toggle bit flips (or, sent
// against the rule, its text changes), repetitions are not.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel {

inline constexpr size_t kLabelBytes = 8 * 16;

enum class LabelKind : uint8_t { Text, Clear };

struct LabelRaw {
    LabelKind kind;
    uint8_t charset;
    uint8_t length;
    uint8_t bytes[kLabelBytes];  // in the label's character set
};

struct LabelSegments {
    // The label being gathered.
    bool open = false;
    uint8_t toggle = 0;
    uint8_t charset = 0;
    uint8_t present = 0;  // bit i: segment i is in
    int8_t last = -1;     // the segment that carried the Last flag
    uint8_t length[8] = {};
    uint8_t text[8][16] = {};
    // The label handed out last, against which repetitions are told.
    bool shown = false;
    uint8_t shownToggle = 0;
    LabelRaw shownLabel{};
};

// Takes one data group whose CRC was right (`length` bytes without the
// CRC). True when it makes a new label, in `out`.
bool TakeLabelGroup(LabelSegments& segments, const uint8_t* group, size_t length, LabelRaw& out);

}  // namespace quarvel
