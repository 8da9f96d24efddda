// SPDX-License-Identifier: BSD-2-Clause
// MPEG transport streams (188-byte packets, 192-byte ones with a 4-byte
// timecode before each, 204-byte ones with 16 bytes of parity after each):
// the program tables, the audio elementary streams they list, and the
// payload of one chosen stream's PES packets, handed on as the MPEG audio
// stream it carries. Lost packets are told by the continuity counters; the
// payload bytes they took are stood in for by zero bytes, as many as the
// lost packets held, or as the PES timestamps show were lost when more
// than the counter can tell went missing, so that the frame search counts
// the frame slots they touched as lost and the timeline keeps its length.
// Everything lives in the record: no allocation.
#pragma once

#include <cstdint>

namespace quarvel {

inline constexpr uint32_t kTsMaxPrograms = 16;
inline constexpr uint32_t kTsMaxStreams = 16;
inline constexpr uint32_t kTsLargestPacket = 204;
// Bytes that decide a stream's packet size: four packets of the largest
// size and the sync byte of a fifth.
inline constexpr uint32_t kTsProbeBytes = 4 * kTsLargestPacket + 5;

// An audio elementary stream listed by a program's map table.
struct TsAudioStream {
    uint16_t pid;
    uint16_t program;    // program_number
    uint8_t streamType;  // 0x03, 0x04, or 0x06 (private, with a descriptor telling MPEG audio)
    char language[4];    // ISO 639-2 code of its language descriptor, NUL-terminated; empty: none
};

// Which stream to decode: zero or empty fields match any.
struct TsChoice {
    uint16_t pid;
    uint16_t program;
    char language[4];
};

enum TsSelection : uint8_t {
    kTsUndecided,  // the tables are not all read yet
    kTsChosen,     // stream `chosen` is decoded
    kTsNoMatch,    // the tables are read and no audio stream matches the choice
};

struct TsCounters {
    uint64_t packets;        // packets read, of every PID
    uint64_t packetsLost;    // packets of the chosen PID that its continuity counter shows missing
    uint64_t bytesDropped;   // bytes passed over to find the sync byte again, and malformed packets
    uint64_t malformed;      // packets, sections and PES headers that were not as they claim
    uint64_t fillerBytes;    // zero bytes handed on in place of lost payload
    uint64_t timestampGaps;  // losses measured by the PES timestamps
};

struct TsReader {
    uint8_t packetSize;  // 188, 192 or 204
    uint8_t syncAt;      // the sync byte's place in a packet: 4 for 192-byte packets, else 0
    uint8_t held;        // bytes of the packet being gathered
    uint8_t selection;   // TsSelection
    uint8_t chosen;      // index into streams
    TsChoice choice;

    uint8_t programCount;  // programs of the PAT
    uint8_t mapsRead;      // of those, the ones whose PMT was read
    bool patRead;
    uint16_t programNumber[kTsMaxPrograms];
    uint16_t mapPid[kTsMaxPrograms];
    bool mapRead[kTsMaxPrograms];
    uint8_t streamCount;
    TsAudioStream streams[kTsMaxStreams];
    uint32_t packetsSincePat;  // while undecided: the choice is made on what is known after enough

    // The section being gathered (PAT or PMT) on sectionPid.
    uint16_t sectionPid;
    uint16_t sectionHeld;
    uint16_t sectionWant;  // 0: none begun
    uint8_t section[1024];

    // The chosen PID's PES packets.
    bool ccKnown;
    uint8_t lastCc;
    uint32_t lastSum;       // a checksum of the last packet's payload: a repeat is the same packet
    bool inPes;             // the start of the PES being read was seen
    uint8_t pesHeaderLeft;  // PES header bytes still to pass over
    uint8_t pesHeaderHeld;
    uint8_t pesHeader[14];  // its fixed part and the PTS
    uint64_t pesLeft;       // payload bytes the PES length still promises; UINT64_MAX: unbounded
    bool lossSincePts;      // packets were lost since the last timestamp
    bool ptsKnown;
    uint64_t lastPts;        // 90 kHz
    uint64_t bytesSincePts;  // payload bytes (and filler) handed on since the PES of lastPts began
    uint32_t bitRate;        // bit/s of the audio, from a frame header at a PES start; 0: not known

    // What the last packet handed on: `filler` zero bytes, then payload[0, payloadBytes).
    // Of the zeros, the first fillerSure stand for bytes surely lost; the
    // rest may stand for none.
    uint64_t filler;
    uint64_t fillerSure;
    const uint8_t* payload;
    uint32_t payloadBytes;

    TsCounters counts;
    uint8_t packet[kTsLargestPacket];
};

// The packet size and sync of a stream starting with `bytes` (n of them;
// `final`: no more follow). 0 while more bytes could decide, 1 when it is
// no transport stream, else the packet size (*syncAt: the sync byte's
// place in each packet).
uint32_t TsPacketSizeOf(const uint8_t* bytes, uint32_t n, bool final, uint8_t* syncAt);

// A reader of packets of that size and sync, choosing by `choice`.
void TsStart(TsReader& r, uint32_t packetSize, uint8_t syncAt, const TsChoice& choice);

// Takes bytes of the stream up to the end of the next packet and reads it;
// returns the bytes taken. After each call, r.filler and r.payloadBytes
// tell what the packet handed on (valid until the next call).
uint32_t TsTake(TsReader& r, const uint8_t* bytes, uint32_t n);

// Forgets the packet and PES being read, as when the input starts afresh
// elsewhere: the tables and the choice stay.
void TsRestart(TsReader& r);

// At the end of the input: makes the choice on the tables read.
void TsFinish(TsReader& r);

// Whether a language code (3 lower-case letters, or empty) is valid for a choice.
bool TsLanguageValid(const char* language);

}  // namespace quarvel
