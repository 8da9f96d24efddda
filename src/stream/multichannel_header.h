// SPDX-License-Identifier: BSD-2-Clause
// The multichannel extension of MPEG-2 audio (the backwards-compatible kind)
// as it shows in a Layer II frame: its header lies in the ancillary field,
// right after the two-channel base's audio data, and says which channels
// the extension adds (centre, surround, LFE), how many multilingual
// channels it carries and whether an extension stream holds the rest of
// its bits. The base decodes as it is; this only names what else is there.
//
// The header's own check word covers the extension's allocation as well as
// the header, which is not read here, so it cannot tell a header from
// chance bits. The tracker does instead: a stream is said to carry the
// extension only once the same header has come in kMultichannelConfirmFrames
// frames in a row, and an ancillary field of one byte value repeated (the
// fill an encoder leaves) is never taken for one.
#pragma once

#include <cstdint>

namespace quarvel {

struct MultichannelHeader {
    bool extensionStream = false;         // ext_bit_stream_present
    uint8_t extensionAncillaryBytes = 0;  // n_ad_bytes, with an extension stream
    uint8_t center = 0;                   // 0 none, 1 centre, 3 centre of limited bandwidth (2 is reserved)
    uint8_t surround = 0;                 // 0 none, 1 mono, 2 stereo, 3 a second stereo programme
    bool lfe = false;
    bool audioMix = false;              // 1: mixed for a small listening room
    uint8_t dematrix = 0;               // dematrix_procedure, 0-3
    uint8_t multilingual = 0;           // multilingual channels, 0-7
    bool multilingualHalfRate = false;  // sampled at half the base's frequency
    bool multilingualLayer = false;     // coded as in Layer III (the base's layer otherwise)
    uint16_t check = 0;                 // mc_crc_check as it stands
};

// Reads the header at bit `firstBit` of the frame's `frameBits` bits. False
// when it does not fit, names the reserved centre code, adds nothing to the
// base (two channels, no multilingual ones), or the field from `firstBit`
// to the frame's end is one byte value repeated.
bool ReadMultichannelHeader(const uint8_t* frame, uint32_t frameBits, uint32_t firstBit, MultichannelHeader& header);

inline constexpr uint32_t kMultichannelConfirmFrames = 4;

// The header run over a stream's frames, one call a frame slot.
struct MultichannelTracker {
    uint32_t key = 0;  // the run's header: its marks, the multilingual count in bits 16 up
    uint32_t run = 0;  // frames in a row that carried it
};

// What a frame's record says of it (quarvel_frame_record's multichannel
// and multilingual fields).
struct MultichannelMarks {
    uint32_t multichannel = 0;  // QUARVEL_MC_* bits of quarvel/decoder.h
    uint32_t multilingual = 0;  // multilingual channels, 0-7
};

MultichannelMarks MultichannelMarksOf(const MultichannelHeader& header);

// Takes the next slot's header (null: the slot has none, or was concealed)
// and returns what its record carries: its header's marks once the run
// holds kMultichannelConfirmFrames frames, none before and without one.
MultichannelMarks TrackMultichannel(MultichannelTracker& tracker, const MultichannelHeader* header);

}  // namespace quarvel
