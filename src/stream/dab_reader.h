// SPDX-License-Identifier: BSD-2-Clause
// The PAD of a DAB audio stream, frame by frame: the X-PAD split, the
// Dynamic Label's data groups and segments, the MOT data groups checked,
// the labels ready for the host and the counts of what was dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/dab_data_group.h"
#include "stream/dab_label.h"
#include "stream/dab_mot_group.h"
#include "stream/dab_pad.h"
#include "stream/dab_text.h"

namespace quarvel {

struct DabLabel {
    LabelKind kind;
    uint8_t charset;
    uint32_t length;  // of text
    uint64_t slot;
    uint64_t timeUs;
    char text[kLabelTextCapacity];
};

struct DabCounts {
    uint64_t frames = 0;
    uint64_t xpadFrames = 0;
    uint64_t xpadMalformed = 0;
    uint64_t dataGroups = 0;
    uint64_t dataGroupCrcErrors = 0;
    uint64_t dataGroupsDropped = 0;
    uint64_t labels = 0;
    uint64_t labelSegments = 0;
};

inline constexpr size_t kDabLabelQueue = 16;

struct DabReader {
    XpadContinuation continuation;
    LabelGroupAssembly group;
    MotAssembly mot;
    LabelSegments segments;
    DabCounts counts;
    // A ring of the labels not yet taken: `first` the oldest, `queued` of them.
    size_t first = 0, queued = 0;
    DabLabel queue[kDabLabelQueue];
    DabLabel taken;  // the label last taken, whose text the host reads
};

// One frame, `length` bytes from its header, the X-PAD kept above byte
// `floor`; frame NULL for a gap. False for bytes that begin no frame.
bool DabReadFrame(DabReader& reader, const uint8_t* frame, size_t length, size_t floor, uint64_t slot);

// Moves the oldest label into reader.taken; false when none is queued.
bool DabTakeLabel(DabReader& reader);

}  // namespace quarvel
