// SPDX-License-Identifier: BSD-2-Clause
#include "stream/dab_data_group.h"

namespace quarvel {

uint16_t DataGroupCrc(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

size_t LabelGroupLength(uint8_t prefix0, uint8_t prefix1) {
    const bool command = (prefix0 & 0x10) != 0;
    if (!command) return 2 + (prefix0 & 0x0F) + 1u + 2;
    if ((prefix0 & 0x0F) == 2) return 2 + (prefix1 & 0x0F) + 1u + 2;  // DL Plus
    return 2 + 2;
}

GroupResult TakeLabelSubfield(LabelGroupAssembly& group, bool start, const uint8_t* bytes, size_t length,
                              bool& cutOff) {
    cutOff = false;
    if (start) {
        cutOff = group.open;
        group.open = true;
        group.have = 0;
    } else if (!group.open) {
        return GroupResult::Pending;
    }
    // The prefix may itself be split between subfields: the length is known
    // once both of its bytes are in.
    size_t need = kLabelGroupCapacity;
    for (size_t i = 0; i < length && group.have < need; ++i) {
        group.bytes[group.have++] = bytes[i];
        if (group.have == 2) need = LabelGroupLength(group.bytes[0], group.bytes[1]);
    }
    if (group.have < 2) return GroupResult::Pending;
    need = LabelGroupLength(group.bytes[0], group.bytes[1]);
    if (group.have < need) return GroupResult::Pending;
    group.open = false;
    const uint16_t sent = static_cast<uint16_t>(group.bytes[need - 2] << 8 | group.bytes[need - 1]);
    if (sent != DataGroupCrc(group.bytes, need - 2)) return GroupResult::BadCrc;
    return GroupResult::Complete;
}

}  // namespace quarvel
