// SPDX-License-Identifier: BSD-2-Clause
// The CRC-16 of protected frames on every road: streams of built frames with
// one frame's bit flipped in the allocation, the selection information, the
// CRC word or the protection bit, or (not protected) a scale factor, through the handle (with
// records, and with the check ignored), the host's frame decoding and
// DECODEFILETOFILE; an encoder that writes wrong CRCs everywhere; playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "playback_test_support.h"
#include "quarvel/decoder.h"
#include "quarvel/quarvel.h"
#include "support/frame_builder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"

namespace quarvel {
namespace {

using test::Bytes;
using test::Layer2Frame;

constexpr int kFrames = 6;

struct Stream {
    const char* name;
    int id, bitrateIndex, samplingFrequency, mode, modeExtension;
};

const Stream kStreams[] = {
    {"mpeg1_stereo", 1, 8, 0, 0, 0}, {"mpeg1_joint", 1, 11, 1, 1, 2}, {"mpeg1_dual", 1, 12, 0, 2, 0},
    {"mpeg1_single", 1, 3, 1, 3, 0}, {"mpeg2_joint", 0, 8, 1, 1, 0},  {"mpeg2_single", 0, 6, 2, 3, 0},
};

Layer2Frame ProtectedFrame(const Stream& s) {
    Layer2Frame f;
    f.header.id = s.id;
    f.header.bitrateIndex = s.bitrateIndex;
    f.header.samplingFrequency = s.samplingFrequency;
    f.header.mode = s.mode;
    f.header.modeExtension = s.modeExtension;
    f.header.protection = 0;
    const int table = test::FrameTable(f);
    for (int sb = 0; sb < std::min(test::Sblimit(table), 8); ++sb)
        for (int ch = 0; ch < test::FrameChannels(f); ++ch) {
            test::SetEntry(f, sb, ch, 1 + (sb + ch) % 2, 8 + sb, 1);
            f.scfsi[sb][ch] = static_cast<uint8_t>((sb + 2 * ch) % 4);
        }
    return f;
}

// Bits of allocation and of selection information, by the builder's tables.
void SideBits(const Layer2Frame& f, uint32_t& allocation, uint32_t& selection) {
    const int table = test::FrameTable(f), channels = test::FrameChannels(f), bound = test::FrameBound(f);
    allocation = selection = 0;
    for (int sb = 0; sb < test::Sblimit(table); ++sb) {
        allocation += static_cast<uint32_t>(test::AllocationBits(table, sb) * (sb < bound ? channels : 1));
        for (int ch = 0; ch < channels; ++ch)
            if (f.allocation[sb][sb < bound ? ch : 0] != 0) selection += 2;
    }
}

enum class Field { None, Allocation, Selection, CrcWord, ProtectionBit, ScaleFactor };

struct Damage {
    const char* name;
    Field field;
    bool fails;       // the CRC
    bool failsFirst;  // in the stream's first frame
};
// A lost protection bit is told only once a frame's CRC has passed: the
// first frame, which nothing precedes, reads as a frame without a CRC.
const Damage kDamages[] = {
    {"clean", Field::None, false, false},
    {"allocation", Field::Allocation, true, true},
    {"selection", Field::Selection, true, true},
    {"crc_word", Field::CrcWord, true, true},
    {"protection_bit", Field::ProtectionBit, true, false},
    {"scale_factor", Field::ScaleFactor, false, false},
};

uint32_t BitOf(const Layer2Frame& f, Field field) {
    uint32_t allocation = 0, selection = 0;
    SideBits(f, allocation, selection);
    switch (field) {
        case Field::None:
            return 0;
        case Field::Allocation:
            return 48 + 3;  // the low bit of subband 0's first field
        case Field::Selection:
            return 48 + allocation + 1;
        case Field::CrcWord:
            return 40;
        case Field::ProtectionBit:
            return 15;
        case Field::ScaleFactor:
            return 48 + allocation + selection + 5;
    }
    return 0;
}

struct Record {
    int status, crc;
    uint64_t offset;
    uint32_t length, ancillaryBit, ancillaryBits;
    Bytes data;
};

void Keep(void* context, const quarvel_frame_record* r) {
    Bytes data;
    if (r->data != nullptr) data.assign(r->data, r->data + r->length);
    static_cast<std::vector<Record>*>(context)->push_back(
        {r->status, r->crc, r->offset, r->length, r->ancillary_bit, r->ancillary_bits, data});
}

bool SlotIsSilent(const Bytes& pcm, size_t slot, size_t slotBytes) {
    if (pcm.size() < (slot + 1) * slotBytes) return false;
    return std::all_of(pcm.begin() + static_cast<ptrdiff_t>(slot * slotBytes),
                       pcm.begin() + static_cast<ptrdiff_t>((slot + 1) * slotBytes), [](uint8_t b) { return b == 0; });
}

TEST(CrcRoads, AFrameWhoseCrcFailsIsConcealedAndCountedOnEveryRoad) {
    for (const Stream& s : kStreams) {
        const Layer2Frame f = ProtectedFrame(s);
        const Bytes frame = test::BuildFrame(f);
        const uint32_t length = static_cast<uint32_t>(frame.size());
        for (const Damage& damage : kDamages) {
            // The first frame (while no CRC has passed yet) and one in the middle.
            for (size_t at : {size_t{0}, size_t{3}}) {
                SCOPED_TRACE(std::string(s.name) + " " + damage.name + " in frame " + std::to_string(at));
                Bytes stream = test::BuildStream(f, kFrames);
                const uint32_t bit = BitOf(f, damage.field);
                if (damage.field != Field::None) stream[at * length + bit / 8] ^= static_cast<uint8_t>(0x80 >> bit % 8);
                const bool fails = at == 0 ? damage.failsFirst : damage.fails;
                const uint64_t failed = fails ? 1 : 0;

                // The handle, with records.
                std::vector<Record> records;
                quarvel_options o = test::Options(0, QUARVEL_PRECISION_INTEGER, 0);
                o.on_frame = Keep;
                o.frame_context = &records;
                const test::HandleRun run = test::DecodeWithHandle(stream, o);
                ASSERT_EQ(run.status, QUARVEL_END);
                EXPECT_EQ(run.counters.crc_errors, failed);
                EXPECT_EQ(run.counters.crc_unchecked, 0u);
                EXPECT_EQ(run.counters.frames_concealed, failed);
                EXPECT_EQ(run.counters.frames_decoded, kFrames - failed);
                ASSERT_EQ(records.size(), size_t{kFrames});
                for (size_t i = 0; i < records.size(); ++i) {
                    const Record& r = records[i];
                    const bool hit = fails && i == at;
                    const bool unprotected = damage.field == Field::ProtectionBit && i == at && !hit;
                    EXPECT_EQ(r.status, hit ? QUARVEL_FRAME_CONCEALED : QUARVEL_FRAME_DECODED) << i;
                    EXPECT_EQ(r.crc, hit           ? QUARVEL_FRAME_CRC_FAILED
                                     : unprotected ? QUARVEL_FRAME_CRC_NONE
                                                   : QUARVEL_FRAME_CRC_OK)
                        << i;
                    EXPECT_EQ(r.offset, i * length) << i;
                    EXPECT_EQ(r.length, length) << i;
                    EXPECT_TRUE(r.data == Bytes(stream.begin() + static_cast<ptrdiff_t>(i * length),
                                                stream.begin() + static_cast<ptrdiff_t>((i + 1) * length)))
                        << i;
                    if (damage.field == Field::Allocation && i == at) continue;  // its layout moved
                    if (damage.field == Field::Selection && i == at) continue;
                    if (damage.field == Field::ProtectionBit && i == at) continue;
                    EXPECT_EQ(r.ancillaryBit, test::FrameBits(f)) << i;
                    EXPECT_EQ(r.ancillaryBits, 8 * length - test::FrameBits(f)) << i;
                }
                const size_t slotBytes = run.pcm.size() / kFrames;
                EXPECT_EQ(SlotIsSilent(run.pcm, at, slotBytes), fails);

                // Ignored: every frame decoded, nothing counted.
                quarvel_options ignore = test::Options(0, QUARVEL_PRECISION_INTEGER, 0);
                ignore.crc = QUARVEL_CRC_IGNORE;
                const test::HandleRun unchecked = test::DecodeWithHandle(stream, ignore);
                EXPECT_EQ(unchecked.counters.crc_errors, 0u);
                EXPECT_EQ(unchecked.counters.crc_unchecked, 0u);
                EXPECT_EQ(unchecked.counters.frames_concealed, 0u);
                EXPECT_EQ(unchecked.counters.frames_decoded, uint64_t{kFrames});

                // The host's frame decoding steps over the concealed frame.
                const test::HostDecode host = test::DecodeFrameByFrame(stream, 0, 0, 0);
                EXPECT_EQ(host.frames, uint32_t{kFrames});
                DecodeCounts hostCounts{};
                ASSERT_EQ(DECODECOUNTS(&hostCounts), 1);
                EXPECT_EQ(hostCounts.framesConcealed, failed);
                EXPECT_TRUE(host.pcm == run.pcm) << "the same PCM as the handle";

                // DECODEFILETOFILE.
                const test::Conversion conversion = test::ConvertBytes(stream, 0, 0, 0);
                ASSERT_EQ(conversion.result, 1);
                DecodeCounts fileCounts{};
                ASSERT_EQ(DECODECOUNTS(&fileCounts), 1);
                EXPECT_EQ(fileCounts.framesConcealed, failed);
                EXPECT_EQ(fileCounts.framesDecoded, kFrames - failed);
                EXPECT_TRUE(Bytes(conversion.wav.begin() + 44, conversion.wav.end()) == run.pcm);
            }
        }
    }
}

// An encoder that writes wrong CRCs: eight frames in a row that fail while
// sound make the stream's CRCs unreliable, and it decodes as with IGNORE;
// fewer frames than that are concealed.
TEST(CrcRoads, AStreamWhoseCrcsAreAllWrongDecodesUncheckedButAShortOneIsConcealed) {
    for (const Stream& s : kStreams) {
        SCOPED_TRACE(s.name);
        Layer2Frame f = ProtectedFrame(s);
        const Bytes right = test::BuildStream(f, 12);
        f.realCrc = false;
        f.crcWord = 0x1234;
        const Bytes wrong = test::BuildStream(f, 12);
        std::vector<Record> records;
        quarvel_options o = test::Options(0, QUARVEL_PRECISION_INTEGER, 0);
        o.on_frame = Keep;
        o.frame_context = &records;
        const test::HandleRun run = test::DecodeWithHandle(wrong, o);
        EXPECT_EQ(run.counters.crc_errors, 0u);
        EXPECT_EQ(run.counters.crc_unchecked, 12u);
        EXPECT_EQ(run.counters.frames_decoded, 12u);
        for (const Record& r : records) EXPECT_EQ(r.crc, QUARVEL_FRAME_CRC_UNCHECKED);
        const test::HandleRun reference = test::DecodeWithHandle(right, test::Options(0, QUARVEL_PRECISION_INTEGER, 0));
        EXPECT_TRUE(run.pcm == reference.pcm);
        // The judgement waits for the frames after the first: fed and read in
        // small pieces, the stream decodes the same.
        const test::HandleRun pieces =
            test::DecodeWithHandle(wrong, test::Options(0, QUARVEL_PRECISION_INTEGER, 0), test::Pieces{7, 61, 1000});
        EXPECT_EQ(pieces.status, QUARVEL_END);
        EXPECT_TRUE(pieces.pcm == reference.pcm);
        EXPECT_TRUE(test::DecodeFrameByFrame(wrong, 0, 0, 0).pcm == reference.pcm) << "the host's road";
        const test::Conversion conversion = test::ConvertBytes(wrong, 0, 0, 0);
        EXPECT_TRUE(Bytes(conversion.wav.begin() + 44, conversion.wav.end()) == reference.pcm) << "DECODEFILETOFILE";

        // A host handing over frame by frame from its own buffer shows no
        // frames ahead: the first seven are lost, the rest decode.
        PCMWAVEFORMAT format{};
        const uint16_t pcmBytes =
            PREPSYNCSOUND(wrong.data(), static_cast<uint32_t>(wrong.size()), &format, 0, QUARVEL_PRECISION_INTEGER, 0);
        ASSERT_EQ(format.wFormatTag, 1);
        const size_t length = wrong.size() / 12;
        Bytes own(length), pcm(pcmBytes), ownPcm;
        for (size_t i = 0; i < 12; ++i) {
            std::copy(wrong.begin() + static_cast<ptrdiff_t>(i * length),
                      wrong.begin() + static_cast<ptrdiff_t>((i + 1) * length), own.begin());
            EXPECT_EQ(DECODEANAUDIOFRAME(own.data(), pcm.data()), length) << i;
            ownPcm.insert(ownPcm.end(), pcm.begin(), pcm.end());
        }
        DecodeCounts counts{};
        ASSERT_EQ(DECODECOUNTS(&counts), 1);
        STOPPLAY();
        EXPECT_EQ(counts.framesConcealed, 7u);
        EXPECT_EQ(counts.framesDecoded, 5u);
        EXPECT_TRUE(std::all_of(ownPcm.begin(), ownPcm.begin() + 7 * pcmBytes, [](uint8_t b) { return b == 0; }));
        EXPECT_FALSE(std::all_of(ownPcm.begin() + 7 * pcmBytes, ownPcm.end(), [](uint8_t b) { return b == 0; }));

        // Seven frames cannot tell such an encoder from damage.
        const Bytes shortStream = test::BuildStream(f, 7);
        const test::HandleRun shortRun =
            test::DecodeWithHandle(shortStream, test::Options(0, QUARVEL_PRECISION_INTEGER, 0));
        EXPECT_EQ(shortRun.counters.crc_errors, 7u);
        EXPECT_EQ(shortRun.counters.frames_concealed, 7u);

        // Once a frame has passed, wrong CRCs after it are damage.
        Bytes mixed = right;
        mixed.resize(2 * right.size() / 12);
        mixed.insert(mixed.end(), wrong.begin(), wrong.end());
        const test::HandleRun mixedRun = test::DecodeWithHandle(mixed, test::Options(0, QUARVEL_PRECISION_INTEGER, 0));
        EXPECT_EQ(mixedRun.counters.crc_errors, 12u);
        EXPECT_EQ(mixedRun.counters.crc_unchecked, 0u);
    }
}

TEST(CrcRoads, StreamsOfEncodersThatWriteRightCrcsPassWhole) {
    for (const char* name :
         {"mpeg1_48k_joint_160_crc.mp2", "mpeg1_48k_mono_48_crc.mp2", "mpeg2_22k_stereo_64_padded.mp2",
          "conformance/l2-fl10.bit", "conformance/l2-fl14.bit", "conformance/l2-fl16.bit"}) {
        const test::HandleRun run =
            test::DecodeWithHandle(test::ReadTestStream(name), test::Options(0, QUARVEL_PRECISION_INTEGER, 0));
        EXPECT_EQ(run.status, QUARVEL_END) << name;
        EXPECT_EQ(run.counters.crc_errors, 0u) << name;
        EXPECT_EQ(run.counters.crc_unchecked, 0u) << name;
        EXPECT_EQ(run.counters.frames_concealed, 0u) << name;
    }
}

using CrcPlayback = test::PlaybackTest;

TEST_F(CrcPlayback, TheFillsConcealAFrameWhoseCrcFails) {
    std::vector<uint8_t> s = test::DataBytes("mpeg1_48k_joint_160_crc.mp2");
    s[5 * 480 + 6] ^= 0x01;  // frame 5's first allocation field (480-byte frames)
    ASSERT_EQ(Load(Write("damaged.mp2", s)), 0);
    DecodeCounts counts{};
    DECODECOUNTS(&counts);
    EXPECT_EQ(counts.framesConcealed, 1u);
    EXPECT_EQ(counts.bytesSkipped, 0u);
}

}  // namespace
}  // namespace quarvel
