// SPDX-License-Identifier: BSD-2-Clause
#include "damage_report.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quarvel::cli {

namespace {

uint64_t Skipped(const DamageFacts& f) {
    const quarvel_counters& c = f.counts;
    return c.bytes_skipped > f.leadingZeros ? c.bytes_skipped - f.leadingZeros : 0;
}

unsigned long long Count(uint64_t n) { return static_cast<unsigned long long>(n); }

}  // namespace

void NoteLeadingSkip(void* leadingSkip, const quarvel_frame_record* frame) {
    auto& s = *static_cast<LeadingSkip*>(leadingSkip);
    if (s.seen) return;
    s.seen = true;
    s.bytes = frame->skipped;
    s.offset = frame->offset - frame->skipped;
}

uint64_t LeadingZeros(const LeadingSkip& s, const uint8_t* bytes, size_t held) {
    if (!s.seen || s.bytes == 0 || s.offset + s.bytes > held) return 0;
    return std::all_of(bytes + s.offset, bytes + s.offset + s.bytes, [](uint8_t b) { return b == 0; }) ? s.bytes : 0;
}

uint64_t LeadingZeros(const LeadingSkip& s, int fd) {
    // The first frame lies within 32678 bytes of the stream's start.
    if (!s.seen || s.bytes == 0 || s.bytes > 65536 || fd < 0) return 0;
    std::vector<uint8_t> bytes(s.bytes);
    if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(s.offset)) != static_cast<ssize_t>(bytes.size()))
        return 0;
    return LeadingZeros(LeadingSkip{true, 0, s.bytes}, bytes.data(), bytes.size());
}

bool StrictRefuses(const DamageFacts& f) {
    const quarvel_counters& c = f.counts;
    return c.frames_concealed != 0 || c.crc_errors != 0 || c.crc_unchecked != 0 || c.scf_crc_errors != 0 ||
           Skipped(f) != 0;
}

bool WarnDamage(const std::string& name, const DamageFacts& f, bool quiet) {
    const quarvel_counters& c = f.counts;
    const uint64_t skipped = Skipped(f);
    const bool damaged = c.frames_concealed != 0 || skipped != 0;
    if (damaged) {
        std::string crc;
        if (c.crc_errors != 0) crc = " (" + std::to_string(c.crc_errors) + " for a failed CRC)";
        std::fprintf(stderr,
                     "quarvel: %s: warning: damaged stream: %llu frames decoded, %llu lost frames concealed with "
                     "silence%s, %llu bytes skipped\n",
                     name.c_str(), Count(c.frames_decoded), Count(c.frames_concealed), crc.c_str(), Count(skipped));
    }
    if (c.crc_unchecked != 0)
        std::fprintf(stderr,
                     "quarvel: %s: warning: the stream's CRCs are all wrong (as some encoders write them): %llu "
                     "frames decoded unchecked\n",
                     name.c_str(), Count(c.crc_unchecked));
    if (c.scf_crc_errors != 0)
        std::fprintf(stderr, "quarvel: %s: warning: %llu frames failed their DAB ScF-CRC\n", name.c_str(),
                     Count(c.scf_crc_errors));
    if (c.ts_packets_lost != 0 || c.ts_malformed != 0)
        std::fprintf(stderr,
                     "quarvel: %s: warning: transport stream: %llu packets lost, %llu malformed, %llu bytes dropped\n",
                     name.c_str(), Count(c.ts_packets_lost), Count(c.ts_malformed), Count(c.ts_bytes_dropped));
    if (!quiet && f.leadingZeros != 0)
        std::fprintf(stderr, "quarvel: %s: %llu zero bytes before the first frame passed over\n", name.c_str(),
                     Count(f.leadingZeros));
    return damaged || c.scf_crc_errors != 0;
}

int CrcChoice(const std::string& word) { return word == "ignore" ? QUARVEL_CRC_IGNORE : QUARVEL_CRC_VERIFY; }

}  // namespace quarvel::cli
