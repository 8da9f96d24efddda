// SPDX-License-Identifier: BSD-2-Clause
// The records of the public headers that carry a struct_size grow only by
// fields appended at their end, so that hosts built against any header
// work with any later library (quarvel/decoder.h states the rule for
// hosts). A record's `first` size is the end of the last field of its first
// published layout, and stays so; `known` is the end of the last field this
// library knows, which grows as fields are appended. Appending a field:
// below the last one in the public header, `known` here moved to its end,
// and for a record read in, its default kept where a caller's record
// reaches only into it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarvel/decoder.h"
#include "quarvel/playback.h"

namespace quarvel {

// The end of a record's field, for the sizes a record's layouts have had.
#define QUARVEL_FIELD_END(type, field) static_cast<uint32_t>(offsetof(type, field) + sizeof(type::field))

struct RecordSizes {
    uint32_t first;  // the first published layout's
    uint32_t known;  // this library's
};

inline constexpr RecordSizes kOptionsSizes{QUARVEL_FIELD_END(quarvel_options, format),
                                           QUARVEL_FIELD_END(quarvel_options, ts_language)};
inline constexpr RecordSizes kStreamInfoSizes{QUARVEL_FIELD_END(quarvel_stream_info, tags),
                                              QUARVEL_FIELD_END(quarvel_stream_info, tags)};
inline constexpr RecordSizes kCountersSizes{QUARVEL_FIELD_END(quarvel_counters, samples_clipped),
                                            QUARVEL_FIELD_END(quarvel_counters, ts_malformed)};
inline constexpr RecordSizes kScanSizes{QUARVEL_FIELD_END(quarvel_scan, changes),
                                        QUARVEL_FIELD_END(quarvel_scan, multichannel_frames)};
inline constexpr RecordSizes kFrameSizes{QUARVEL_FIELD_END(quarvel_frame, padding_bytes),
                                         QUARVEL_FIELD_END(quarvel_frame, padding_bytes)};
inline constexpr RecordSizes kFrameRecordSizes{QUARVEL_FIELD_END(quarvel_frame_record, header),
                                               QUARVEL_FIELD_END(quarvel_frame_record, multilingual)};
inline constexpr RecordSizes kPlaybackStateSizes{QUARVEL_FIELD_END(quarvel_playback_state, frames_decoded),
                                                 QUARVEL_FIELD_END(quarvel_playback_state, played_ms)};

// The first layouts as published (64-bit targets): a field inserted before
// the end of one would move what first-layout hosts pass.
#if UINTPTR_MAX == UINT64_MAX
static_assert(kOptionsSizes.first == 20 && kStreamInfoSizes.first == 68 && kCountersSizes.first == 48 &&
              kScanSizes.first == 84 && kFrameSizes.first == 32 && kFrameRecordSizes.first == 40 &&
              kPlaybackStateSizes.first == 36);
// The decoder hands out its records whole: sizeof is the end of their last field.
static_assert(sizeof(quarvel_frame_record) == kFrameRecordSizes.known);
#endif

// Reads the caller's record over `record`, which holds the defaults: the
// bytes its struct_size covers, no further than the fields known. False
// (nothing read) for a record smaller than its first layout. An appended
// field that a shorter record covers only in part is the caller's to reset.
template <typename T>
bool ReadRecord(const T& given, RecordSizes sizes, T& record) {
    if (given.struct_size < sizes.first) return false;
    std::memcpy(&record, &given, std::min(given.struct_size, sizes.known));
    record.struct_size = sizes.known;
    return true;
}

// Whether the bytes of a larger (newer) record beyond the fields known are
// all zero: fields a later version appends mean "as before" at zero.
template <typename T>
bool UnknownFieldsZero(const T& given, uint32_t known) {
    const auto* p = reinterpret_cast<const uint8_t*>(&given);
    for (uint32_t i = known; i < given.struct_size; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Writes `record` into the caller's: no more than its struct_size and no
// further than the fields known; its struct_size then says how many bytes
// were written. False (nothing written) for a record smaller than its
// first layout.
template <typename T>
bool WriteRecord(const T& record, RecordSizes sizes, T* out) {
    if (out->struct_size < sizes.first) return false;
    const uint32_t bytes = std::min(out->struct_size, sizes.known);
    std::memcpy(out, &record, bytes);
    out->struct_size = bytes;
    return true;
}

}  // namespace quarvel
