// SPDX-License-Identifier: BSD-2-Clause
// Transport streams through the decoder: each audio PID decodes to the PCM
// of its elementary stream alone, whatever the packet size and however the
// bytes arrive; lost packets conceal the frames whose bytes they carried and
// keep the timeline; malformed packets cost only what they spoil.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quarvel/decoder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"
#include "support/ts_damage.h"

namespace quarvel::test {
namespace {

constexpr uint16_t kEnglish = 256, kGerman = 257;

struct Stream {
    uint16_t pid;
    const char* language;
    const char* elementary;  // the committed stream it was made from
};
const Stream kStreams[] = {{kEnglish, "eng", "mpeg1_44k_stereo_192_ffmpeg.mp2"},
                           {kGerman, "deu", "mpeg1_48k_joint_160_crc.mp2"}};

Bytes TwoPids() { return ReadTestStream("ts/two-pids.ts"); }

quarvel_options Choose(int pid, int program = 0, const char* language = "") {
    quarvel_options o = Options(QUARVEL_RATE_FULL, QUARVEL_PRECISION_INTEGER, QUARVEL_OUTPUT_STEREO);
    o.ts_pid = pid;
    o.ts_program = program;
    std::memcpy(o.ts_language, language, std::min(std::strlen(language), sizeof o.ts_language - 1));
    return o;
}

HandleRun Elementary(const char* name) { return DecodeWithHandle(ReadTestStream(name), Choose(0)); }

TEST(TransportStream, EachPidDecodesAsItsElementaryStream) {
    const Bytes ts = TwoPids();
    for (const Stream& s : kStreams) {
        SCOPED_TRACE(s.pid);
        const HandleRun alone = Elementary(s.elementary);
        ASSERT_EQ(alone.status, QUARVEL_END);
        for (const quarvel_options& o : {Choose(s.pid), Choose(0, 1, s.language), Choose(s.pid, 1, s.language)}) {
            const HandleRun run = DecodeWithHandle(ts, o);
            ASSERT_EQ(run.status, QUARVEL_END) << run.errorText;
            EXPECT_EQ(run.pcm, alone.pcm);
            EXPECT_EQ(run.info.wrapper, QUARVEL_WRAPPER_TS);
            EXPECT_EQ(run.counters.frames_concealed, 0u);
            EXPECT_EQ(run.counters.ts_packets_lost, 0u);
            EXPECT_EQ(run.counters.bytes_skipped, 0u);
        }
    }
    // No choice: the first audio stream the tables list.
    EXPECT_EQ(DecodeWithHandle(ts, Choose(0)).pcm, Elementary(kStreams[0].elementary).pcm);
}

TEST(TransportStream, PacketSizesAndPiecesGiveTheSamePcm) {
    const Bytes ts = TwoPids();
    const HandleRun alone = Elementary(kStreams[1].elementary);
    const struct {
        const char* what;
        Bytes bytes;
        Pieces pieces;
    } cases[] = {
        {"188 bytes, fed in pieces of 1..300", ts, {7, 300, 5000}},
        {"204 bytes", WithParity(ts), {}},
        {"204 bytes, fed in pieces of 1..50", WithParity(ts), {3, 50, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HandleRun run = DecodeWithHandle(c.bytes, Choose(kGerman), c.pieces);
        ASSERT_EQ(run.status, QUARVEL_END) << run.errorText;
        EXPECT_EQ(run.pcm, alone.pcm);
    }
    // 192-byte packets of an HDMV recording, whose audio is marked private data.
    const HandleRun m2ts = DecodeWithHandle(ReadTestStream("ts/one-pid.m2ts"), Choose(0), {5, 999, 3000});
    ASSERT_EQ(m2ts.status, QUARVEL_END) << m2ts.errorText;
    EXPECT_EQ(m2ts.pcm, Elementary("mpeg1_32k_mono_32.mp2").pcm);
    // Another muxer's recording.
    const HandleRun recording = DecodeWithHandle(ReadRealWorld("transport_stream.ts"), Choose(0));
    ASSERT_EQ(recording.status, QUARVEL_END) << recording.errorText;
    EXPECT_FALSE(recording.pcm.empty());
    EXPECT_EQ(recording.counters.frames_concealed + recording.counters.ts_packets_lost, 0u);
}

TEST(TransportStream, ChoicesThatMatchNothingAndChoicesOutOfRange) {
    const Bytes ts = TwoPids();
    for (const quarvel_options& o : {Choose(300), Choose(0, 2), Choose(0, 0, "fra"), Choose(kGerman, 0, "eng")}) {
        const HandleRun run = DecodeWithHandle(ts, o);
        EXPECT_EQ(run.status, QUARVEL_ERROR_CONTAINER);
        EXPECT_NE(run.errorText.find("no audio stream matches"), std::string::npos) << run.errorText;
    }
    for (const quarvel_options& o :
         {Choose(5), Choose(8191), Choose(-1), Choose(0, 65536), Choose(0, 0, "EN"), Choose(0, 0, "en1")}) {
        quarvel_decoder* d = nullptr;
        EXPECT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_ERROR_ARGUMENT);
    }
}

// Frames of the elementary stream whose bytes lie in the dropped packets.
uint64_t FramesTouched(const Bytes& ts, const Stream& s, const std::vector<size_t>& dropped) {
    const Bytes es = ReadTestStream(s.elementary);
    quarvel_scan scan{};
    scan.struct_size = sizeof scan;
    std::vector<uint64_t> offsets(4096);
    EXPECT_EQ(quarvel_scan_memory(es.data(), es.size(), &scan, offsets.data(), offsets.size()), QUARVEL_OK);
    offsets.resize(scan.frames);
    offsets.push_back(es.size());
    const std::vector<PayloadRange> ranges = PayloadRanges(ts, s.pid);
    uint64_t touched = 0;
    for (size_t f = 0; f + 1 < offsets.size(); ++f) {
        for (size_t i : dropped) {
            if (ranges[i].start < offsets[f + 1] && ranges[i].end > offsets[f]) {
                ++touched;
                break;
            }
        }
    }
    return touched;
}

TEST(TransportStream, DroppedPacketsConcealTheFramesTheyTouchedAndKeepTheLength) {
    const Bytes ts = TwoPids();
    for (const Stream& s : kStreams) {
        const HandleRun clean = DecodeWithHandle(ts, Choose(s.pid));
        const uint32_t frameBytes = clean.info.frame_bytes;
        for (uint32_t seed : {1u, 2u, 4u, 6u}) {
            SCOPED_TRACE(std::to_string(s.pid) + " seed " + std::to_string(seed));
            std::vector<size_t> dropped;
            const Bytes damaged = DropPackets(ts, s.pid, 1.0, seed, &dropped);
            ASSERT_FALSE(dropped.empty()) << "a seed that drops nothing tests nothing";
            const HandleRun run = DecodeWithHandle(damaged, Choose(s.pid), {seed, 4000, 9000});
            ASSERT_EQ(run.status, QUARVEL_END) << run.errorText;
            const auto lengthGap = static_cast<int64_t>(run.pcm.size()) - static_cast<int64_t>(clean.pcm.size());
            EXPECT_LE(std::abs(lengthGap), static_cast<int64_t>(frameBytes));
            EXPECT_EQ(run.counters.ts_packets_lost, dropped.size());
            // A frame that ends where a lost packet's payload began is whole,
            // but the header that would confirm it is lost: it goes too.
            const uint64_t touched = FramesTouched(ts, s, dropped);
            EXPECT_GE(run.counters.frames_concealed, touched);
            EXPECT_LE(run.counters.frames_concealed, touched + dropped.size());
        }
    }
}

TEST(TransportStream, ALongLossIsMeasuredByTheTimestamps) {
    // 32 packets gone: the counter wraps twice and shows none lost; the
    // timestamps tell how much payload is missing.
    const Bytes ts = TwoPids();
    const HandleRun clean = DecodeWithHandle(ts, Choose(kEnglish));
    std::vector<size_t> dropped;
    Bytes damaged;
    {
        size_t index = 0;
        for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
            const uint8_t* p = ts.data() + at;
            const bool ours = ((p[1] & 0x1F) << 8 | p[2]) == kEnglish;
            if (ours && index >= 40 && index < 72) dropped.push_back(index);
            const bool gone = ours && index >= 40 && index < 72;
            index += ours;
            if (!gone) damaged.insert(damaged.end(), p, p + 188);
        }
    }
    const HandleRun run = DecodeWithHandle(damaged, Choose(kEnglish));
    ASSERT_EQ(run.status, QUARVEL_END) << run.errorText;
    const auto lengthGap = static_cast<int64_t>(run.pcm.size()) - static_cast<int64_t>(clean.pcm.size());
    EXPECT_LE(std::abs(lengthGap), static_cast<int64_t>(clean.info.frame_bytes));
    const uint64_t touched = FramesTouched(ts, kStreams[0], dropped);
    EXPECT_GE(run.counters.frames_concealed, touched);
    // One more for the frame before the loss, whose confirming header is
    // gone, and one for the timestamps' measure, good to a frame.
    EXPECT_LE(run.counters.frames_concealed, touched + 2);
}

// A packet of the PID, as index among its packets, changed by `change`.
template <typename Change>
Bytes ChangePacket(const Bytes& ts, uint16_t pid, size_t index, Change change) {
    Bytes out = ts;
    size_t n = 0;
    for (size_t at = 0; at + 188 <= out.size(); at += 188) {
        uint8_t* p = out.data() + at;
        if (((p[1] & 0x1F) << 8 | p[2]) != pid) continue;
        if (n++ == index) change(p);
    }
    return out;
}

// The index among the PID's packets of the one that starts its PES number n.
size_t PesStart(const Bytes& ts, uint16_t pid, size_t n) {
    size_t index = 0;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = ts.data() + at;
        if (((p[1] & 0x1F) << 8 | p[2]) != pid) continue;
        if ((p[1] & 0x40) != 0 && n-- == 0) return index;
        ++index;
    }
    return index;
}

TEST(TransportStream, MalformedInputCostsOnlyWhatItSpoils) {
    const Bytes ts = TwoPids();
    const HandleRun clean = DecodeWithHandle(ts, Choose(kGerman));
    Bytes garbage = ts;  // bytes between two packets: the sync is found again
    garbage.insert(garbage.begin() + 188 * 40, 77, 0x47);
    auto spoilStartCode = [](uint8_t* p) { p[4 + ((p[3] & 0x20) ? 1 + p[4] : 0)] = 0x12; };
    const struct {
        const char* what;
        Bytes bytes;
        uint64_t maxConcealed;
        int64_t framesShort;  // frames missing from the output
    } cases[] = {
        {"bytes between packets", garbage, 2, 0},
        {"an adaptation field longer than its packet",
         ChangePacket(ts, kGerman, 10, [](uint8_t* p) { p[3] |= 0x20, p[4] = 200; }), 2, 0},
        {"a transport error", ChangePacket(ts, kGerman, 12, [](uint8_t* p) { p[1] |= 0x80; }), 2, 0},
        {"a continuity counter jump", JumpCounter(ts, kGerman, 30, 3), 2, 0},
        // The timestamps tell how much the PES held.
        {"a PES header spoilt", ChangePacket(ts, kGerman, PesStart(ts, kGerman, 4), spoilStartCode), 8, 0},
        // Nothing before it to measure by: the PID starts with the next PES.
        {"the first PES header spoilt: the PID starts mid-PES",
         ChangePacket(ts, kGerman, PesStart(ts, kGerman, 0), spoilStartCode), 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HandleRun run = DecodeWithHandle(c.bytes, Choose(kGerman), {11, 2000, 5000});
        ASSERT_EQ(run.status, QUARVEL_END) << run.errorText;
        EXPECT_LE(run.counters.frames_concealed, c.maxConcealed);
        EXPECT_NE(run.counters.ts_bytes_dropped + run.counters.ts_malformed + run.counters.ts_packets_lost, 0u);
        const auto frameBytes = static_cast<int64_t>(clean.info.frame_bytes);
        const auto shortBy = static_cast<int64_t>(clean.pcm.size()) - static_cast<int64_t>(run.pcm.size());
        EXPECT_LE(std::abs(shortBy - c.framesShort * frameBytes), frameBytes);
    }
    // A map that names a PID no packet carries: no stream at all.
    const Bytes missing = ChangePacket(ts, kGerman, 0, [](uint8_t*) {});
    Bytes none;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = ts.data() + at;
        if (((p[1] & 0x1F) << 8 | p[2]) != kGerman) none.insert(none.end(), p, p + 188);
    }
    EXPECT_EQ(DecodeWithHandle(none, Choose(kGerman)).status, QUARVEL_ERROR_NO_STREAM);
}

TEST(TransportStream, ListingNamesEachStreamInChoiceOrder) {
    const Bytes ts = TwoPids();
    quarvel_ts_stream streams[4];
    for (quarvel_ts_stream& s : streams) s.struct_size = sizeof s;
    size_t count = 0;
    uint32_t packetSize = 0;
    ASSERT_EQ(quarvel_ts_streams(ts.data(), ts.size(), streams, 4, &count, &packetSize), QUARVEL_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(packetSize, 188u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(streams[i].pid, kStreams[i].pid);
        EXPECT_STREQ(streams[i].language, kStreams[i].language);
        EXPECT_EQ(streams[i].program, 1);
        EXPECT_EQ(streams[i].decodable, 1);
        EXPECT_EQ(streams[i].info.sample_rate, Elementary(kStreams[i].elementary).info.sample_rate);
    }
    const Bytes wide = WithParity(ts);
    ASSERT_EQ(quarvel_ts_streams(wide.data(), wide.size(), streams, 1, &count, &packetSize), QUARVEL_OK);
    EXPECT_EQ(count, 2u);  // more than the room given
    EXPECT_EQ(packetSize, 204u);
    const Bytes es = ReadTestStream(kStreams[0].elementary);
    EXPECT_EQ(quarvel_ts_streams(es.data(), es.size(), streams, 4, &count, nullptr), QUARVEL_ERROR_NO_STREAM);
}

}  // namespace
}  // namespace quarvel::test
