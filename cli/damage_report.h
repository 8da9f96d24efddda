// SPDX-License-Identifier: BSD-2-Clause
// What the decode command says about a stream's damage, and what --strict
// refuses, alike for one conversion and for many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "exit_status.h"
#include "quarvel/decoder.h"

namespace quarvel::cli {

// A conversion's counts, and the zero bytes skipped before its first frame
// (which hold nothing of the stream: no damage).
struct DamageFacts {
    quarvel_counters counts;
    uint64_t leadingZeros = 0;
};

// What options.on_frame learns from the first frame record: where the bytes
// skipped before the stream's first frame lie (from the first byte fed).
struct LeadingSkip {
    bool seen = false;
    uint64_t offset = 0;
    uint64_t bytes = 0;
};
void NoteLeadingSkip(void* leadingSkip, const quarvel_frame_record* frame);

// The skip's bytes when all of them are zeros, else 0: read from `bytes`
// (the input's first `held` bytes), or from the file open on fd (-1: none).
uint64_t LeadingZeros(const LeadingSkip& s, const uint8_t* bytes, size_t held);
uint64_t LeadingZeros(const LeadingSkip& s, int fd);

// What --strict refuses: a concealed frame slot (a lost frame or a failed
// CRC), bytes skipped between frames or before the first that are not
// zeros, a stream whose CRCs were all wrong and so went unchecked, or (with
// --dab) frames whose ScF-CRC failed. Not
// zeros before the first frame, tags, a RIFF wrapper or a partial frame at
// the end.
bool StrictRefuses(const DamageFacts& f);

// The warnings on standard error, whatever --quiet says: damage passed over
// (with the failed CRCs among the concealed frames), CRCs found all wrong,
// ScF-CRC failures;
// unless quiet, the zeros before the first frame. True when the stream was
// damaged.
bool WarnDamage(const std::string& name, const DamageFacts& f, bool quiet);

// "verify" or "ignore" as QUARVEL_CRC_*.
int CrcChoice(const std::string& word);

}  // namespace quarvel::cli
