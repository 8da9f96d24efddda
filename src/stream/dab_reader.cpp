// SPDX-License-Identifier: BSD-2-Clause
#include "stream/dab_reader.h"

#include "stream/frame_geometry.h"

namespace quarvel {

namespace {

// The group running across a gap or a dropped X-PAD cannot be finished.
void BreakGroup(DabReader& r) {
    if (r.group.open) ++r.counts.dataGroupsDropped;
    if (r.mot.open) ++r.counts.dataGroupsDropped;
    r.group.open = false;
    r.mot.open = false;
    r.mot.announced = 0;
    r.mot.indicatorHave = 0;
    r.continuation = {};
}

void CountMot(DabReader& r, MotResult result) {
    switch (result) {
        case MotResult::Pending:
            break;
        case MotResult::Complete:
            ++r.counts.dataGroups;
            break;
        case MotResult::BadCrc:
            ++r.counts.dataGroupCrcErrors;
            break;
        case MotResult::Malformed:
        case MotResult::Unannounced:
            ++r.counts.dataGroupsDropped;
            break;
    }
}

// A subfield of an application other than the Dynamic Label: MOT groups
// and their length indicators are checked, the rest passed over.
void TakeOtherSubfield(DabReader& r, const XpadSubfield& f, const uint8_t* bytes) {
    bool cutOff = false;
    switch (f.application) {
        case kXpadGroupLength:
            CountMot(r, TakeLengthIndicator(r.mot, bytes, f.length));
            return;
        case kXpadMotStart:
        case kXpadMotContinuation:
        case kXpadMotAccessStart:
        case kXpadMotAccessContinuation: {
            const bool start = f.application == kXpadMotStart || f.application == kXpadMotAccessStart;
            const MotResult result = TakeMotSubfield(r.mot, start, bytes, f.length, cutOff);
            if (cutOff) ++r.counts.dataGroupsDropped;
            CountMot(r, result);
            return;
        }
        default:
            return;
    }
}

void Queue(DabReader& r, const LabelRaw& raw, uint64_t slot, uint32_t sampleRate, uint32_t samples) {
    if (r.queued == kDabLabelQueue) {  // the oldest gives way
        r.first = (r.first + 1) % kDabLabelQueue;
        --r.queued;
    }
    DabLabel& label = r.queue[(r.first + r.queued++) % kDabLabelQueue];
    label.kind = raw.kind;
    label.charset = raw.kind == LabelKind::Clear ? 0 : raw.charset;
    label.slot = slot;
    label.timeUs = sampleRate == 0 ? 0 : slot * samples * 1000000 / sampleRate;
    label.length =
        static_cast<uint32_t>(LabelTextToUtf8(label.charset, raw.bytes, raw.length, label.text, sizeof label.text));
    ++r.counts.labels;
}

}  // namespace

bool DabReadFrame(DabReader& r, const uint8_t* frame, size_t length, size_t floor, uint64_t slot) {
    if (frame == nullptr) {
        BreakGroup(r);
        return true;
    }
    FrameGeometry g;
    if (length < 4 || !ReadFrameGeometry(frame, &g)) return false;
    ++r.counts.frames;
    XpadSplit split;
    if (!SplitPad(frame, length, floor, ScfCrcByteCount(frame), r.continuation, split)) {
        BreakGroup(r);
        return true;
    }
    if (split.kind == XpadKind::None) return true;
    ++r.counts.xpadFrames;
    if (split.malformed) {
        ++r.counts.xpadMalformed;
        BreakGroup(r);
        return true;
    }
    for (size_t i = 0; i < split.subfieldCount; ++i) {
        const XpadSubfield& f = split.subfields[i];
        switch (f.application) {
            case kXpadLabelStart:
            case kXpadLabelContinuation:
                break;
            default:
                TakeOtherSubfield(r, f, split.bytes + f.offset);
                continue;
        }
        bool cutOff = false;
        const GroupResult result =
            TakeLabelSubfield(r.group, f.application == kXpadLabelStart, split.bytes + f.offset, f.length, cutOff);
        if (cutOff) ++r.counts.dataGroupsDropped;
        switch (result) {
            case GroupResult::Pending:
                break;
            case GroupResult::BadCrc:
                ++r.counts.dataGroupCrcErrors;
                break;
            case GroupResult::Complete: {
                ++r.counts.dataGroups;
                const size_t groupLength = LabelGroupLength(r.group.bytes[0], r.group.bytes[1]) - 2;
                if ((r.group.bytes[0] & 0x10) == 0) ++r.counts.labelSegments;
                LabelRaw label;
                if (TakeLabelGroup(r.segments, r.group.bytes, groupLength, label))
                    Queue(r, label, slot, g.sampleRate, g.samplesPerFrame);
                break;
            }
        }
    }
    return true;
}

bool DabTakeLabel(DabReader& r) {
    if (r.queued == 0) return false;
    r.taken = r.queue[r.first];
    r.first = (r.first + 1) % kDabLabelQueue;
    --r.queued;
    return true;
}

}  // namespace quarvel
