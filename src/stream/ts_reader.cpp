// SPDX-License-Identifier: BSD-2-Clause
#include "stream/ts_reader.h"

#include <algorithm>
#include <cstring>

#include "stream/frame_geometry.h"

namespace quarvel {

namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr uint32_t kPayloadBytes = 184;  // of a packet without adaptation field
// Of the payload a lost packet is taken to have held, what may have been a
// PES header or an adaptation field instead.
constexpr uint32_t kUncertainBytes = 24;
constexpr uint64_t kPtsMask = (uint64_t{1} << 33) - 1;
// While undecided, the choice is made on the tables known after this many
// packets past the PAT: a PMT that never comes does not hold the stream up.
constexpr uint32_t kChoiceReach = 20000;

struct Layout {
    uint32_t size;
    uint8_t syncAt;
};
constexpr Layout kLayouts[] = {{188, 0}, {204, 0}, {192, 4}};

uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

// The CRC-32 of the program tables: over a whole section, CRC included, 0.
uint32_t SectionCrc(const uint8_t* p, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

bool Matches(const TsChoice& c, const TsAudioStream& s) {
    if (c.pid != 0 && c.pid != s.pid) return false;
    if (c.program != 0 && c.program != s.program) return false;
    return c.language[0] == 0 || std::strncmp(c.language, s.language, 4) == 0;
}

// The first stream that matches, in the PAT's order of programs and each
// map's order of streams.
void Choose(TsReader& r, bool allRead) {
    for (uint32_t p = 0; p < r.programCount; ++p) {
        for (uint32_t i = 0; i < r.streamCount; ++i) {
            if (r.streams[i].program != r.programNumber[p] || !Matches(r.choice, r.streams[i])) continue;
            r.chosen = static_cast<uint8_t>(i);
            r.selection = kTsChosen;
            return;
        }
    }
    if (allRead) r.selection = kTsNoMatch;
}

void ReadPat(TsReader& r, const uint8_t* s, uint32_t n) {
    if (r.patRead || s[0] != 0x00) return;
    for (uint32_t at = 8; at + 4 <= n - 4 && r.programCount < kTsMaxPrograms; at += 4) {
        const auto number = static_cast<uint16_t>(Be16(s + at));
        if (number == 0) continue;  // the network information table
        r.programNumber[r.programCount] = number;
        r.mapPid[r.programCount] = static_cast<uint16_t>(Be16(s + at + 2) & 0x1FFF);
        r.mapRead[r.programCount] = false;
        ++r.programCount;
    }
    r.patRead = true;
    r.packetsSincePat = 0;
    if (r.programCount == 0) r.selection = kTsNoMatch;
}

// What an elementary stream's descriptors say.
struct StreamNotes {
    bool mpegAudio;  // an MPEG audio stream descriptor
    bool other;      // a descriptor of another kind of data (subtitles, teletext, other audio...)
};

// The language and what the stream carries, from an elementary stream's
// descriptors; false when one claims more bytes than there are.
bool ReadDescriptors(const uint8_t* d, uint32_t n, char* language, StreamNotes* notes) {
    uint32_t at = 0;
    while (at + 2 <= n) {
        const uint32_t tag = d[at], length = d[at + 1];
        if (at + 2 + length > n) return false;
        if (tag == 0x0A && length >= 3) {  // ISO 639 language
            for (int i = 0; i < 3; ++i) {
                const uint8_t c = d[at + 2 + i];
                language[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            }
            language[3] = 0;
        } else if (tag == 0x03) {  // MPEG-1/2 audio stream descriptor
            notes->mpegAudio = true;
        } else if (tag != 0x05 && tag != 0x52) {  // a registration, a stream identifier
            notes->other = true;
        }
        at += 2 + length;
    }
    return at == n;
}

void ReadPmt(TsReader& r, uint32_t program, const uint8_t* s, uint32_t n) {
    if (s[0] != 0x02 || Be16(s + 3) != r.programNumber[program] || n < 16) return;
    const uint32_t end = n - 4;
    uint32_t at = 12 + (Be16(s + 10) & 0x0FFF);
    bool sound = at <= end;
    // Recorders of the "HDMV" registration (.m2ts) mark MPEG audio as private
    // data with no descriptor: there a private stream that says nothing else
    // is taken for it, and its PES stream id confirms it.
    bool hdmv = false;
    for (uint32_t d = 12; sound && d + 6 <= at; d += 2 + s[d + 1])
        if (s[d] == 0x05 && s[d + 1] >= 4 && std::memcmp(s + d + 2, "HDMV", 4) == 0) hdmv = true;
    while (sound && at + 5 <= end) {
        const uint8_t type = s[at];
        const auto pid = static_cast<uint16_t>(Be16(s + at + 1) & 0x1FFF);
        const uint32_t infoBytes = Be16(s + at + 3) & 0x0FFF;
        if (at + 5 + infoBytes > end) {
            sound = false;
            break;
        }
        TsAudioStream a{pid, r.programNumber[program], type, {0, 0, 0, 0}};
        StreamNotes notes{false, false};
        if (!ReadDescriptors(s + at + 5, infoBytes, a.language, &notes)) sound = false;
        const bool mpegAudio =
            type == 0x03 || type == 0x04 || (type == 0x06 && (notes.mpegAudio || (hdmv && !notes.other)));
        if (mpegAudio && r.streamCount < kTsMaxStreams) r.streams[r.streamCount++] = a;
        at += 5 + infoBytes;
    }
    if (!sound || at != end) ++r.counts.malformed;
    r.mapRead[program] = true;
    if (++r.mapsRead == r.programCount) Choose(r, true);
}

void ReadSection(TsReader& r) {
    const uint8_t* s = r.section;
    const uint32_t n = r.sectionWant;
    r.sectionWant = 0;
    if (n < 12 || (s[1] & 0x80) == 0 || SectionCrc(s, n) != 0) {
        ++r.counts.malformed;
        return;
    }
    if ((s[5] & 0x01) == 0) return;  // a table not yet in force
    if (r.sectionPid == 0) {
        ReadPat(r, s, n);
        return;
    }
    for (uint32_t p = 0; p < r.programCount; ++p)
        if (r.mapPid[p] == r.sectionPid && !r.mapRead[p]) ReadPmt(r, p, s, n);
}

// A packet's payload on a PID that carries tables.
void GatherSection(TsReader& r, uint16_t pid, bool start, const uint8_t* p, uint32_t n) {
    if (start) {
        const uint32_t pointer = p[0];
        if (1 + pointer > n) {
            ++r.counts.malformed;
            r.sectionWant = 0;
            return;
        }
        p += 1 + pointer;
        n -= 1 + pointer;
        if (n < 3 || p[0] == 0xFF) return;
        const uint32_t want = 3 + (Be16(p + 1) & 0x0FFF);
        if (want > sizeof r.section) {
            ++r.counts.malformed;
            return;
        }
        r.sectionPid = pid;
        r.sectionWant = static_cast<uint16_t>(want);
        r.sectionHeld = 0;
    } else if (r.sectionWant == 0 || r.sectionPid != pid) {
        return;
    }
    const uint32_t k = std::min<uint32_t>(n, r.sectionWant - r.sectionHeld);
    std::memcpy(r.section + r.sectionHeld, p, k);
    r.sectionHeld = static_cast<uint16_t>(r.sectionHeld + k);
    if (r.sectionHeld == r.sectionWant) ReadSection(r);
}

bool IsTablePid(const TsReader& r, uint16_t pid) {
    if (pid == 0) return !r.patRead;
    for (uint32_t p = 0; p < r.programCount; ++p)
        if (r.mapPid[p] == pid && !r.mapRead[p]) return true;
    return false;
}

// Zero bytes for lost payload, counted since the last timestamp.
void Fill(TsReader& r, uint64_t bytes, uint64_t uncertain) {
    r.fillerSure = r.filler + (bytes > uncertain ? bytes - uncertain : 0);
    r.filler += bytes;
    r.bytesSincePts += bytes;
    r.counts.fillerBytes += bytes;
}

// The start of a PES packet: its header read, the payload after it left in
// p/n. False when the header is not as it claims.
bool ReadPesStart(TsReader& r, const uint8_t** p, uint32_t* n) {
    const uint8_t* h = *p;
    if (*n < 9 || h[0] != 0 || h[1] != 0 || h[2] != 1 || (h[6] & 0xC0) != 0x80) return false;
    // MPEG audio, or private data (which the map said is MPEG audio).
    if ((h[3] & 0xE0) != 0xC0 && h[3] != 0xBD) return false;
    const uint32_t headerBytes = 9 + h[8];
    const uint32_t length = Be16(h + 4);
    if (headerBytes > *n || (length != 0 && length < headerBytes - 6)) return false;
    if ((h[7] & 0x80) != 0 && h[8] >= 5) {
        const uint64_t pts = (uint64_t{h[9]} >> 1 & 7) << 30 | uint64_t{h[10]} << 22 | (uint64_t{h[11]} >> 1) << 15 |
                             uint64_t{h[12]} << 7 | h[13] >> 1;
        // More lost than the continuity counter can tell (16 packets or
        // more, or a PES whose header was spoilt): the timestamps say how
        // much payload the gap held.
        if (r.ptsKnown && r.bitRate != 0) {
            const uint64_t ticks = (pts - r.lastPts) & kPtsMask;
            const uint64_t expected = ticks * r.bitRate / 720000;
            if (expected > r.bytesSincePts && expected - r.bytesSincePts > 8 * kPayloadBytes && ticks < 90000 * 60) {
                ++r.counts.timestampGaps;
                Fill(r, expected - r.bytesSincePts, 0);
            }
        }
        r.ptsKnown = true;
        r.lastPts = pts;
        r.bytesSincePts = 0;
        r.lossSincePts = false;
    }
    r.pesLeft = length == 0 ? UINT64_MAX : length - (headerBytes - 6);
    *p += headerBytes;
    *n -= headerBytes;
    FrameGeometry g;
    if (*n >= 4 && ReadFrameGeometry(*p, &g) && g.bitRate != 0) r.bitRate = g.bitRate;
    return true;
}

uint32_t PayloadSum(const uint8_t* p, uint32_t n) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

void ReadPayload(TsReader& r, bool start, bool discontinuity, uint8_t cc, const uint8_t* p, uint32_t n) {
    const uint32_t sum = PayloadSum(p, n);
    if (r.ccKnown && cc == r.lastCc && !discontinuity && sum == r.lastSum) return;  // a packet sent twice
    r.lastSum = sum;
    if (r.ccKnown && !discontinuity) {
        // The same counter on another payload: fifteen were lost.
        const uint32_t lost = (cc - r.lastCc - 1u) & 15u;
        if (lost != 0) {
            r.counts.packetsLost += lost;
            r.lossSincePts = true;
            // What the PES still promised can no longer be told.
            r.pesLeft = UINT64_MAX;
            // Each packet lost held up to 184 bytes of payload, fewer where
            // it began a PES or carried an adaptation field.
            if (r.inPes) Fill(r, uint64_t{lost} * kPayloadBytes, uint64_t{lost} * kUncertainBytes);
        }
    }
    r.ccKnown = true;
    r.lastCc = cc;
    if (start) {
        if (!ReadPesStart(r, &p, &n)) {
            ++r.counts.malformed;
            r.counts.bytesDropped += n;
            r.inPes = false;
            return;
        }
        r.inPes = true;
    } else if (!r.inPes) {
        r.counts.bytesDropped += n;  // the rest of a PES whose start was not read
        return;
    }
    const auto k = static_cast<uint32_t>(std::min<uint64_t>(n, r.pesLeft));
    if (k < n) {  // more payload than the PES length allows
        ++r.counts.malformed;
        r.counts.bytesDropped += n - k;
    }
    if (r.pesLeft != UINT64_MAX) r.pesLeft -= k;
    r.payload = p;
    r.payloadBytes = k;
    r.bytesSincePts += k;
}

void ReadPacket(TsReader& r) {
    const uint8_t* p = r.packet + r.syncAt;
    ++r.counts.packets;
    const auto pid = static_cast<uint16_t>(Be16(p + 1) & 0x1FFF);
    const bool start = (p[1] & 0x40) != 0;
    const uint32_t control = p[3] >> 4 & 3;
    const auto cc = static_cast<uint8_t>(p[3] & 15);
    const bool chosen = r.selection == kTsChosen && pid == r.streams[r.chosen].pid;
    uint32_t at = 4;
    bool discontinuity = false;
    bool sound = (p[1] & 0x80) == 0 && control != 0;  // the transport error indicator, a reserved control
    if (sound && (control & 2) != 0) {
        const uint32_t length = p[4];
        if (length > (control == 3 ? 182u : 183u)) {
            sound = false;  // an adaptation field longer than the packet
        } else {
            discontinuity = length > 0 && (p[5] & 0x80) != 0;
            at = 5 + length;
        }
    }
    if (!sound) {
        ++r.counts.malformed;
        if (chosen) r.counts.bytesDropped += r.packetSize;
        return;  // its counter is not to be trusted either: the next packet's tells what was lost
    }
    if ((control & 1) == 0 || pid == 0x1FFF) return;  // no payload, or stuffing
    const uint32_t n = 188 - at;
    if (chosen) {
        ReadPayload(r, start, discontinuity, cc, p + at, n);
        return;
    }
    if (IsTablePid(r, pid)) GatherSection(r, pid, start, p + at, n);
    if (r.selection == kTsUndecided && r.patRead && ++r.packetsSincePat >= kChoiceReach) Choose(r, true);
}

}  // namespace

uint32_t TsPacketSizeOf(const uint8_t* p, uint32_t n, bool final, uint8_t* syncAt) {
    if (n == 0) return final ? 1 : 0;
    // Elementary streams start with a frame, a tag, a RIFF header or zeros.
    if (p[0] == 0xFF || p[0] == 'I' || p[0] == 'R') return 1;
    if (n < 5 && !final) return 0;
    bool open = false;
    for (const Layout& l : kLayouts) {
        uint32_t syncs = 0;
        uint32_t at = l.syncAt;
        while (at < n && syncs < 5 && p[at] == kSyncByte) {
            ++syncs;
            at += l.size;
        }
        if (syncs == 5 || (at >= n && syncs >= 2 && final)) {
            *syncAt = l.syncAt;
            return l.size;
        }
        if (at >= n && !final) open = true;  // each sync so far in place: the next bytes decide
    }
    return open && n < kTsProbeBytes ? 0 : 1;
}

void TsStart(TsReader& r, uint32_t packetSize, uint8_t syncAt, const TsChoice& choice) {
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.packetSize = static_cast<uint8_t>(packetSize);
    r.syncAt = syncAt;
    r.choice = choice;
    r.selection = kTsUndecided;
    r.pesLeft = UINT64_MAX;
}

uint32_t TsTake(TsReader& r, const uint8_t* bytes, uint32_t n) {
    r.filler = r.fillerSure = 0;
    r.payloadBytes = 0;
    uint32_t taken = 0;
    while (taken < n) {
        if (r.held <= r.syncAt) {
            r.packet[r.held++] = bytes[taken++];
            if (r.held == r.syncAt + 1 && r.packet[r.syncAt] != kSyncByte) {
                // Out of step: look for the sync byte again, one byte on.
                std::memmove(r.packet, r.packet + 1, r.syncAt);
                --r.held;
                ++r.counts.bytesDropped;
            }
            continue;
        }
        const uint32_t k = std::min<uint32_t>(n - taken, r.packetSize - r.held);
        std::memcpy(r.packet + r.held, bytes + taken, k);
        r.held = static_cast<uint8_t>(r.held + k);
        taken += k;
        if (r.held == r.packetSize) {
            r.held = 0;
            ReadPacket(r);
            break;
        }
    }
    return taken;
}

void TsRestart(TsReader& r) {
    r.held = 0;
    r.sectionWant = 0;
    r.ccKnown = false;
    r.inPes = false;
    r.pesLeft = UINT64_MAX;
    r.ptsKnown = false;
    r.lossSincePts = false;
    r.filler = 0;
    r.payloadBytes = 0;
}

void TsFinish(TsReader& r) {
    if (r.selection == kTsUndecided) Choose(r, true);
}

bool TsLanguageValid(const char* language) {
    if (language[0] == 0) return true;
    for (int i = 0; i < 3; ++i)
        if (language[i] < 'a' || language[i] > 'z') return false;
    return language[3] == 0;
}

}  // namespace quarvel
