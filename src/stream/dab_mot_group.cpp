// SPDX-License-Identifier: BSD-2-Clause
#include "stream/dab_mot_group.h"

#include <algorithm>
#include <cstring>

#include "stream/dab_data_group.h"

namespace quarvel {

namespace {

bool CrcRight(const uint8_t* bytes, size_t length) {
    const uint16_t sent = static_cast<uint16_t>(bytes[length - 2] << 8 | bytes[length - 1]);
    return sent == DataGroupCrc(bytes, length - 2);
}

}  // namespace

bool ReadDataGroupHeader(const uint8_t* group, size_t length, DataGroupHeader& h) {
    h = DataGroupHeader{};
    if (length < 2) return false;
    h.extension = (group[0] & 0x80) != 0;
    h.crc = (group[0] & 0x40) != 0;
    h.segmented = (group[0] & 0x20) != 0;
    h.userAccess = (group[0] & 0x10) != 0;
    h.type = group[0] & 0x0F;
    h.continuity = group[1] >> 4;
    h.repetition = group[1] & 0x0F;
    size_t at = h.extension ? 4 : 2;
    if (h.segmented) {
        if (at + 2 > length) return false;
        h.lastSegment = (group[at] & 0x80) != 0;
        h.segment = static_cast<uint16_t>((group[at] & 0x7F) << 8 | group[at + 1]);
        at += 2;
    }
    if (h.userAccess) {
        if (at + 1 > length) return false;
        at += 1 + (group[at] & 0x0F);  // the length indicator counts the transport id and end user address
    }
    const size_t crcBytes = h.crc ? 2 : 0;
    if (at + crcBytes > length) return false;
    h.headerBytes = static_cast<uint8_t>(at);
    return true;
}

MotResult TakeLengthIndicator(MotAssembly& mot, const uint8_t* bytes, size_t length) {
    // A new indicator starts unless one is half in (short X-PAD splits it).
    if (mot.indicatorHave >= sizeof mot.indicator) mot.indicatorHave = 0;
    const size_t n = std::min(length, sizeof mot.indicator - mot.indicatorHave);
    std::memcpy(mot.indicator + mot.indicatorHave, bytes, n);
    mot.indicatorHave = static_cast<uint8_t>(mot.indicatorHave + n);
    if (mot.indicatorHave < sizeof mot.indicator) return MotResult::Pending;
    if (!CrcRight(mot.indicator, sizeof mot.indicator)) {
        mot.announced = 0;
        return MotResult::BadCrc;
    }
    mot.announced = static_cast<size_t>((mot.indicator[0] & 0x3F) << 8 | mot.indicator[1]);
    return MotResult::Complete;
}

MotResult TakeMotSubfield(MotAssembly& mot, bool start, const uint8_t* bytes, size_t length, bool& cutOff) {
    cutOff = false;
    if (start) {
        cutOff = mot.open;
        mot.open = false;
        if (mot.announced < 2) {
            mot.announced = 0;
            return MotResult::Unannounced;
        }
        mot.open = true;
        mot.need = mot.announced;
        mot.have = 0;
        mot.announced = 0;
    } else if (!mot.open) {
        return MotResult::Pending;
    }
    const size_t n = std::min(length, mot.need - mot.have);
    std::memcpy(mot.bytes + mot.have, bytes, n);
    mot.have += n;
    if (mot.have < mot.need) return MotResult::Pending;
    mot.open = false;
    DataGroupHeader header;
    if (!ReadDataGroupHeader(mot.bytes, mot.need, header)) return MotResult::Malformed;
    if (header.crc && !CrcRight(mot.bytes, mot.need)) return MotResult::BadCrc;
    return MotResult::Complete;
}

}  // namespace quarvel
