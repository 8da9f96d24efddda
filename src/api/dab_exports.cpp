// SPDX-License-Identifier: BSD-2-Clause
// The DAB PAD reader for hosts (quarvel/dab.h).
#include <new>

#include "api/versioned_record.h"
#include "quarvel/dab.h"
#include "stream/dab_reader.h"

struct quarvel_dab {
    quarvel::DabReader reader;
};

using namespace quarvel;

namespace {

inline constexpr RecordSizes kDabLabelSizes{QUARVEL_FIELD_END(quarvel_dab_label, time_us),
                                            QUARVEL_FIELD_END(quarvel_dab_label, time_us)};
inline constexpr RecordSizes kDabCountersSizes{QUARVEL_FIELD_END(quarvel_dab_counters, label_segments),
                                               QUARVEL_FIELD_END(quarvel_dab_counters, label_segments)};
static_assert(kDabLabelSizes.first == 40 && kDabCountersSizes.first == 72);
static_assert(static_cast<int>(LabelKind::Clear) == QUARVEL_DAB_LABEL_CLEAR);

// Where the X-PAD must stop: the first whole byte of the ancillary data,
// or, not knowing it, past the header and its CRC.
size_t XpadFloor(const uint8_t* frame, uint32_t ancillaryBit) {
    if (ancillaryBit != 0) return (size_t{ancillaryBit} + 7) / 8;
    return (frame[1] & 1) ? 4 : 6;
}

}  // namespace

extern "C" QUARVEL_API int quarvel_dab_create(quarvel_dab** dab) {
    if (dab == nullptr) return QUARVEL_ERROR_ARGUMENT;
    *dab = new (std::nothrow) quarvel_dab{};
    return *dab == nullptr ? QUARVEL_ERROR_MEMORY : QUARVEL_OK;
}

extern "C" QUARVEL_API void quarvel_dab_destroy(quarvel_dab* dab) { delete dab; }

extern "C" QUARVEL_API int quarvel_dab_feed(quarvel_dab* dab, const uint8_t* frame, size_t length,
                                            uint32_t ancillary_bit, uint64_t slot) {
    if (dab == nullptr || (frame == nullptr && length != 0)) return QUARVEL_ERROR_ARGUMENT;
    if (frame != nullptr && length < 4) return QUARVEL_ERROR_ARGUMENT;
    const size_t floor = frame == nullptr ? 0 : XpadFloor(frame, ancillary_bit);
    if (!DabReadFrame(dab->reader, frame, length, floor, slot)) return QUARVEL_ERROR_ARGUMENT;
    return static_cast<int>(dab->reader.queued);
}

extern "C" QUARVEL_API int quarvel_dab_next_label(quarvel_dab* dab, quarvel_dab_label* label) {
    if (dab == nullptr || label == nullptr || label->struct_size < kDabLabelSizes.first) return QUARVEL_ERROR_ARGUMENT;
    if (!DabTakeLabel(dab->reader)) {
        label->struct_size = std::min(label->struct_size, kDabLabelSizes.known);
        return QUARVEL_NEED_INPUT;
    }
    const DabLabel& taken = dab->reader.taken;
    quarvel_dab_label r{};
    r.struct_size = kDabLabelSizes.known;
    r.kind = static_cast<int32_t>(taken.kind);
    r.charset = taken.charset;
    r.length = taken.length;
    r.text = taken.text;
    r.slot = taken.slot;
    r.time_us = taken.timeUs;
    WriteRecord(r, kDabLabelSizes, label);
    return QUARVEL_OK;
}

extern "C" QUARVEL_API int quarvel_dab_counters_get(const quarvel_dab* dab, quarvel_dab_counters* counters) {
    if (dab == nullptr || counters == nullptr || counters->struct_size < kDabCountersSizes.first)
        return QUARVEL_ERROR_ARGUMENT;
    const DabCounts& c = dab->reader.counts;
    quarvel_dab_counters r{};
    r.frames = c.frames;
    r.xpad_frames = c.xpadFrames;
    r.xpad_malformed = c.xpadMalformed;
    r.data_groups = c.dataGroups;
    r.data_group_crc_errors = c.dataGroupCrcErrors;
    r.data_groups_dropped = c.dataGroupsDropped;
    r.labels = c.labels;
    r.label_segments = c.labelSegments;
    WriteRecord(r, kDabCountersSizes, counters);
    return QUARVEL_OK;
}
