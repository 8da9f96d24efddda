// SPDX-License-Identifier: BSD-2-Clause
#include "stream/dab_label.h"

#include <cstring>

namespace quarvel {

namespace {

bool SameLabel(const LabelRaw& a, const LabelRaw& b) {
    return a.kind == b.kind && a.charset == b.charset && a.length == b.length &&
           std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

bool Show(LabelSegments& s, uint8_t toggle, const LabelRaw& label, LabelRaw& out) {
    if (s.shown && s.shownToggle == toggle && SameLabel(s.shownLabel, label)) return false;
    s.shown = true;
    s.shownToggle = toggle;
    s.shownLabel = label;
    out = label;
    return true;
}

}  // namespace

bool TakeLabelGroup(LabelSegments& s, const uint8_t* group, size_t length, LabelRaw& out) {
    if (length < 2) return false;
    const uint8_t toggle = group[0] >> 7;
    const bool first = (group[0] & 0x40) != 0, last = (group[0] & 0x20) != 0, command = (group[0] & 0x10) != 0;
    if (command) {
        // Only "clear display" concerns the text; DL Plus tags are passed over.
        if ((group[0] & 0x0F) != 1) return false;
        LabelRaw clear{};
        clear.kind = LabelKind::Clear;
        return Show(s, toggle, clear, out);
    }
    const size_t count = length - 2;
    if (count == 0 || count > 16) return false;
    const int index = first ? 0 : (group[1] >> 4) & 7;
    if (!first && index == 0) return false;  // a segment 0 without its First flag: nothing to place it by
    if (!s.open || s.toggle != toggle) {
        s.open = true;
        s.toggle = toggle;
        s.present = 0;
        s.last = -1;
    }
    if (first) s.charset = group[1] >> 4;
    s.length[index] = static_cast<uint8_t>(count);
    std::memcpy(s.text[index], group + 2, count);
    s.present = static_cast<uint8_t>(s.present | 1u << index);
    if (last) s.last = static_cast<int8_t>(index);
    if (s.last < 0) return false;
    const unsigned all = (2u << s.last) - 1;
    if ((s.present & all) != all) return false;
    LabelRaw label{};
    label.kind = LabelKind::Text;
    label.charset = s.charset;
    for (int i = 0; i <= s.last; ++i) {
        std::memcpy(label.bytes + label.length, s.text[i], s.length[i]);
        label.length = static_cast<uint8_t>(label.length + s.length[i]);
    }
    return Show(s, toggle, label, out);
}

}  // namespace quarvel
