// SPDX-License-Identifier: BSD-2-Clause
// The decode loop every road shares, on arbitrary bytes that arrive in
// arbitrary chunks: the stream is set up at its first frame, then decoded
// from a window that grows chunk by chunk (the last one final), with a PCM
// room and frame stepping chosen by the input. Each run is checked against
// what the loop promises. The first eight bytes steer it:
//   0-2 nr, nt, nc (a little beyond their ranges too)
//   3   bit 0 one frame a call; bits 1-3 frames of room less one; bits 4-7
//       sixteenths of a frame of room more
//   4-7 chunk sizes, in turn: b + 1 below 128, else (b - 127) x 256
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "decoding/stream_decoding.h"
#include "engine/engine_state.h"
#include "fuzz_settings.h"
#include "stream/frame_header.h"
#include "synthesis/synthesis.h"

using namespace quarvel;
using quarvel::fuzz::Setting;

namespace {

constexpr size_t kSteering = 8;

void Require(bool promise) {
    if (!promise) abort();
}

uint32_t ChunkBytes(uint8_t b) { return b < 128 ? b + 1u : (b - 127u) * 256; }

// The engine takes settings as small unsigned values; out of range it refuses.
uint8_t EngineSetting(int16_t value) { return value >= 0 && value <= 3 ? static_cast<uint8_t>(value) : 0xFF; }

// The shortest frame of the stream: a frame slot of silence stands for at
// least this many bytes passed over.
uint32_t ShortestFrame(const StreamIdentity& id) {
    const int version = (id.versionBits >> 3) & 1, sampling = (id.samplingBits >> 2) & 3;
    uint32_t shortest = id.freeFormatLength != 0 ? id.freeFormatLength : 0xFFFFFFFF;
    const bool layer1 = ((id.versionBits >> 1) & 3) == 3;
    for (int index = 1; index <= 14; ++index)
        shortest =
            std::min<uint32_t>(shortest, static_cast<uint32_t>(layer1 ? Layer1FrameLength(version, index, sampling)
                                                                      : Layer2FrameLength(version, index, sampling)));
    return shortest;
}

// The stream's bytes as they have arrived: an exact-size copy, so that a
// read past what has arrived is caught.
struct Arrivals {
    const uint8_t* all;
    uint32_t total;
    const uint8_t* chunks;
    uint32_t next = 0;
    std::vector<uint8_t> held;

    bool Final() const { return held.size() == total; }
    void Grow() {
        const uint32_t more = ChunkBytes(chunks[next++ % 4]);
        held.assign(all, all + std::min<uint64_t>(uint64_t{held.size()} + more, total));
    }
    StreamWindow From(uint32_t at) const {
        return StreamWindow{held.data(), at, static_cast<uint32_t>(held.size()) - at, false, Final()};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSteering || size - kSteering > 0xFFFFFF) return 0;
    static const uint16_t tables = BuildSynthesisTables();
    static auto engine = std::make_unique<EngineState>();
    (void)tables;
    *engine = EngineState{};

    Arrivals in{data + kSteering, static_cast<uint32_t>(size - kSteering), data + 4, 0, {}};
    // Set-up at the first frame the bytes so far show.
    uint32_t at = 0;
    for (in.Grow(); !FindFirstFrame(in.From(0), 0, &at); in.Grow())
        if (in.Final()) return 0;
    FrameFields header{};
    const uint8_t* first = in.held.data() + at;
    const uint32_t firstBytes = static_cast<uint32_t>(in.held.size()) - at;
    const int16_t frameLength = ParseFrameHeader(first, static_cast<uint16_t>(std::min(firstBytes, 65535u)), header);
    if (frameLength <= 0) return 0;
    // nt 4 is the reference precision, the one Layer I is decoded at.
    const int16_t precision = Setting(data[1], 4);
    const uint8_t nr = EngineSetting(Setting(data[0], 3)),
                  nt = precision == 4 ? kReferencePrecision : EngineSetting(precision),
                  nc = EngineSetting(Setting(data[2], 4));
    const bool configured = EngineConfigure(*engine, header, frameLength, nr, nt, nc) != 0;
    StreamSync sync = SyncStart(IdentityOf(first, header.bitrate_index == 0 ? static_cast<uint16_t>(frameLength) : 0));

    const uint32_t frameBytes = EngineFrameOutputBytes(*engine);
    Require(configured == (frameBytes != 0));
    const bool oneFrame = data[3] & 1;
    const uint32_t room = frameBytes * (((data[3] >> 1) & 7u) + 1) + frameBytes * (data[3] >> 4) / 16;
    std::vector<uint8_t> pcm(std::max(room, 1u));
    const uint32_t shortest = ShortestFrame(sync.identity);

    uint64_t pcmTotal = 0, calls = 0;
    for (;;) {
        const StreamWindow w = in.From(at);
        const DecodeRun run = DecodeStream(sync, *engine, w, pcm.data(), room, oneFrame);
        Require(++calls < 4 * uint64_t{in.total} + 1000);  // every call moves on: the loop ends
        if (frameBytes == 0) {
            Require(run.stop == kStopEnd && run.pcmBytes == 0 && run.inputBytes == 0);
            break;
        }
        // Whole frames, within the room, from the window's bytes.
        Require(run.pcmBytes % frameBytes == 0 && run.pcmBytes <= room);
        Require(!oneFrame || run.pcmBytes <= frameBytes);
        Require(run.inputBytes <= w.available);
        Require(run.pcmBytes != 0 || run.inputBytes != 0 || run.stop != kStopFull);
        // More is asked for only of a short window that more may follow; the
        // end comes only when the stream has arrived whole.
        if (run.stop == kStopNeedData) Require(!w.final && w.available - run.inputBytes < kSyncFrameLookahead);
        if (run.stop == kStopEnd) Require(w.final);
        pcmTotal += run.pcmBytes;
        at += run.inputBytes;
        if (run.stop == kStopEnd) break;
        if (run.stop == kStopNeedData) in.Grow();
    }
    // The PCM is that of the frames decoded and the slots concealed, and
    // silence is owed only for bytes passed over or frames whose CRC failed.
    Require(pcmTotal == (sync.framesDecoded + sync.framesConcealed) * frameBytes);
    Require(sync.frameBytes <= at && at <= in.total);
    Require(sync.crcErrors <= sync.framesConcealed);
    Require((sync.framesConcealed - sync.crcErrors) * shortest <= 2 * sync.bytesSkipped);
    return 0;
}
