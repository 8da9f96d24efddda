// SPDX-License-Identifier: BSD-2-Clause
// The multichannel extension named from the ancillary field: its header
// read field by field, frames marked from the fourth of a run on by the
// scanner and the decoder alike, the base decoded as without it, nothing
// taken for it in chance data, fill or DAB PAD, and `quarvel info` saying
// what is there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quarvel/decoder.h"
#include "stream/multichannel_header.h"
#include "support/dab_fixture.h"
#include "support/frame_builder.h"
#include "support/temp_dir.h"
#include "support/test_needs.h"

namespace quarvel {
namespace {

using Bytes = std::vector<uint8_t>;

// The extension header's fields as an encoder writes them.
struct McFields {
    int ext = 0, adBytes = 0, center = 0, surround = 0, lfe = 0, mix = 0, dematrix = 0, ml = 0, mlFs = 0, mlLayer = 0;
};

test::BitWriter HeaderBits(const McFields& m, uint16_t check) {
    test::BitWriter w;
    w.Put(m.ext, 1);
    if (m.ext) w.Put(m.adBytes, 8);
    w.Put(m.center, 2);
    w.Put(m.surround, 2);
    w.Put(m.lfe, 1);
    w.Put(m.mix, 1);
    w.Put(m.dematrix, 2);
    w.Put(m.ml, 3);
    w.Put(m.mlFs, 1);
    w.Put(m.mlLayer, 1);
    w.Put(0, 2);  // copyright identification
    w.Put(check, 16);
    return w;
}

void PutBits(Bytes& frame, size_t at, const test::BitWriter& w) {
    for (size_t i = 0; i < w.bitCount; ++i, ++at) {
        const int bit = (w.bytes[i >> 3] >> (7 - (i & 7))) & 1;
        frame[at >> 3] = static_cast<uint8_t>((frame[at >> 3] & ~(0x80 >> (at & 7))) | bit << (7 - (at & 7)));
    }
}

// A base frame with a tone in two subbands (the builder's own tables say
// where its audio data ends).
test::Layer2Frame BaseFrame(int id = 1, int samplingFrequency = 1, int bitrateIndex = 12) {
    test::Layer2Frame f;
    f.header.id = id;
    f.header.samplingFrequency = samplingFrequency;
    f.header.bitrateIndex = bitrateIndex;
    for (int ch = 0; ch < 2; ++ch) {
        test::SetEntry(f, 1, ch, 3, 12, 2);
        test::SetEntry(f, 4, ch, 2, 20, 1);
    }
    return f;
}

// What follows the header in each frame.
enum class After { Random, Zeros };

// `frames` frames; those in `withHeader` (all when empty) carry the header
// right after the audio data, each with its own check word, and the bytes
// after it random (the extension's audio data) or zero.
Bytes McStream(const test::Layer2Frame& base, const McFields& m, int frames, After after = After::Random,
               std::vector<bool> withHeader = {}) {
    std::mt19937 random(7);
    const size_t ancillary = test::FrameBits(base);
    Bytes stream;
    for (int i = 0; i < frames; ++i) {
        Bytes frame = test::BuildFrame(base);
        if (withHeader.empty() || withHeader[static_cast<size_t>(i)]) {
            if (after == After::Random)
                for (size_t b = (ancillary + 7) / 8; b < frame.size(); ++b) frame[b] = static_cast<uint8_t>(random());
            PutBits(frame, ancillary, HeaderBits(m, static_cast<uint16_t>(random())));
        }
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

struct Marks {
    std::vector<uint32_t> mc, ml;
};

void Collect(void* context, const quarvel_frame_record* f) {
    auto& m = *static_cast<Marks*>(context);
    m.mc.push_back(f->multichannel);
    m.ml.push_back(f->multilingual);
}

Marks ScannerMarks(const Bytes& stream, quarvel_scan& scan) {
    Marks m;
    quarvel_scanner* s = nullptr;
    EXPECT_EQ(quarvel_scanner_create(&s), QUARVEL_OK);
    EXPECT_EQ(quarvel_scanner_set_frame_callback(s, Collect, &m), QUARVEL_OK);
    EXPECT_EQ(quarvel_scanner_feed(s, stream.data(), stream.size()), QUARVEL_OK);
    scan = quarvel_scan{};
    scan.struct_size = sizeof scan;
    EXPECT_EQ(quarvel_scanner_finish(s, &scan, nullptr), QUARVEL_OK);
    quarvel_scanner_destroy(s);
    return m;
}

// The decoder's records and its PCM, fed in pieces of `piece` bytes.
Marks DecoderMarks(const Bytes& stream, Bytes& pcm, size_t piece = 997) {
    Marks m;
    quarvel_options o;
    quarvel_options_init(&o);
    o.on_frame = Collect;
    o.frame_context = &m;
    quarvel_decoder* d = nullptr;
    EXPECT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
    Bytes out(1 << 16);
    size_t taken = 0, got = 0;
    auto drain = [&] {
        while (quarvel_decoder_read(d, out.data(), out.size(), &got) == QUARVEL_OK)
            pcm.insert(pcm.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
    };
    for (size_t at = 0; at < stream.size(); at += taken) {
        EXPECT_GE(quarvel_decoder_feed(d, stream.data() + at, std::min(piece, stream.size() - at), &taken), 0);
        drain();
    }
    EXPECT_EQ(quarvel_decoder_finish(d), QUARVEL_OK);
    drain();
    quarvel_decoder_destroy(d);
    return m;
}

TEST(MultichannelHeader, ReadsTheFieldsAndRefusesWhatAddsNothingOrIsReserved) {
    struct Case {
        const char* name;
        McFields m;
        bool read;
    } cases[] = {
        {"3/2 + LFE with an extension stream", {1, 37, 1, 2, 1, 1, 2, 2, 1, 1}, true},
        {"multilingual channels alone", {0, 0, 0, 0, 0, 0, 0, 5, 0, 0}, true},
        {"second stereo programme", {0, 0, 0, 3, 0, 0, 3, 0, 0, 0}, true},
        {"reserved centre code", {0, 0, 2, 2, 0, 0, 0, 0, 0, 0}, false},
        {"two channels and nothing more", {1, 9, 0, 0, 0, 1, 1, 0, 1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At an odd bit, with varied bits after it.
        Bytes frame(40);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37 + 11);
        PutBits(frame, 13, HeaderBits(c.m, 0xBEEF));
        MultichannelHeader h;
        ASSERT_EQ(ReadMultichannelHeader(frame.data(), 8 * 40, 13, h), c.read);
        if (!c.read) continue;
        EXPECT_EQ(h.extensionStream, c.m.ext != 0);
        EXPECT_EQ(h.extensionAncillaryBytes, c.m.adBytes);
        EXPECT_EQ(h.center, c.m.center);
        EXPECT_EQ(h.surround, c.m.surround);
        EXPECT_EQ(h.lfe, c.m.lfe != 0);
        EXPECT_EQ(h.audioMix, c.m.mix != 0);
        EXPECT_EQ(h.dematrix, c.m.dematrix);
        EXPECT_EQ(h.multilingual, c.m.ml);
        EXPECT_EQ(h.multilingualHalfRate, c.m.mlFs != 0);
        EXPECT_EQ(h.multilingualLayer, c.m.mlLayer != 0);
        EXPECT_EQ(h.check, 0xBEEF);
    }

    // A header cut by the frame's end two bits short (whole, it reads), and
    // a field of fill whose leading bits would read as a header.
    Bytes frame(48);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37 + 11);
    const McFields full{1, 200, 1, 2, 1, 0, 0, 0, 0, 0};
    PutBits(frame, 8 * 40 - 38, HeaderBits(full, 1));
    MultichannelHeader h;
    EXPECT_FALSE(ReadMultichannelHeader(frame.data(), 8 * 40, 8 * 40 - 38, h));
    EXPECT_TRUE(ReadMultichannelHeader(frame.data(), 8 * 48, 8 * 40 - 38, h));
    Bytes fill(40, 0xFF);
    EXPECT_FALSE(ReadMultichannelHeader(fill.data(), 8 * 40, 16, h));
}

TEST(MultichannelStreams, BothRoadsMarkEachFrameFromTheFourthOfARunAndTheBaseDecodesAsWithout) {
    struct Case {
        const char* name;
        test::Layer2Frame base;
        McFields m;
        uint32_t mc, ml;
    } cases[] = {
        {"3/2 + LFE, extension stream, 2 multilingual at half rate",
         BaseFrame(),
         {1, 12, 1, 2, 1, 0, 0, 2, 1, 0},
         QUARVEL_MC_PRESENT | QUARVEL_MC_CENTER | QUARVEL_MC_SURROUND_STEREO | QUARVEL_MC_LFE |
             QUARVEL_MC_EXTENSION_STREAM | QUARVEL_MC_MULTILINGUAL_HALF_RATE,
         2},
        {"3/1 with a band-limited centre",
         BaseFrame(),
         {0, 0, 3, 1, 0, 1, 1, 0, 0, 0},
         QUARVEL_MC_PRESENT | QUARVEL_MC_CENTER | QUARVEL_MC_CENTER_LIMITED | QUARVEL_MC_SURROUND_MONO,
         0},
        {"24 kHz base with 7 multilingual channels",
         BaseFrame(0, 1, 8),
         {0, 0, 0, 0, 0, 0, 0, 7, 0, 1},
         QUARVEL_MC_PRESENT,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = 12;
        const Bytes stream = McStream(c.base, c.m, frames);
        quarvel_scan scan;
        const Marks scanned = ScannerMarks(stream, scan);
        Bytes pcm, plainPcm;
        const Marks decoded = DecoderMarks(stream, pcm);
        ASSERT_EQ(scanned.mc.size(), size_t{frames});
        for (size_t i = 0; i < size_t{frames}; ++i) {
            const uint32_t mc = i < 3 ? 0 : c.mc, ml = i < 3 ? 0 : c.ml;
            EXPECT_EQ(scanned.mc[i], mc) << i;
            EXPECT_EQ(scanned.ml[i], ml) << i;
        }
        EXPECT_EQ(decoded.mc, scanned.mc);
        EXPECT_EQ(decoded.ml, scanned.ml);
        EXPECT_EQ(scan.multichannel, c.mc);
        EXPECT_EQ(scan.multilingual, c.ml);
        EXPECT_EQ(scan.multichannel_frames, uint64_t{frames - 3});
        // The extension lies beyond the base's audio data: the same PCM as
        // the base with a zero ancillary field.
        DecoderMarks(test::BuildStream(c.base, frames), plainPcm);
        EXPECT_FALSE(pcm.empty());
        EXPECT_EQ(pcm, plainPcm);
    }
}

TEST(MultichannelStreams, ARunStartsAgainAfterAFrameWithoutTheHeaderOrWithAnother) {
    const McFields m{0, 0, 1, 2, 1, 0, 0, 0, 0, 0};
    std::vector<bool> with(14, true);
    with[5] = false;
    const Bytes gapped = McStream(BaseFrame(), m, 14, After::Random, with);
    quarvel_scan scan;
    const Marks marks = ScannerMarks(gapped, scan);
    ASSERT_EQ(marks.mc.size(), 14u);
    for (size_t i = 0; i < 14; ++i) EXPECT_EQ(marks.mc[i] != 0, (i >= 3 && i < 5) || i >= 9) << i;
    EXPECT_EQ(scan.multichannel_frames, 7u);

    // Headers that change every frame (as chance bits would) never confirm.
    Bytes alternating;
    for (int i = 0; i < 10; ++i) {
        McFields other = m;
        other.surround = 1 + i % 2;
        const Bytes one = McStream(BaseFrame(), other, 1);
        alternating.insert(alternating.end(), one.begin(), one.end());
    }
    ScannerMarks(alternating, scan);
    EXPECT_EQ(scan.multichannel_frames, 0u);

    // A frame whose CRC fails is concealed by the decoder and breaks the run
    // on both roads.
    test::Layer2Frame protectedBase = BaseFrame();
    protectedBase.header.protection = 0;
    Bytes stream = McStream(protectedBase, m, 10);
    test::Layer2Frame wrong = protectedBase;
    wrong.realCrc = false;
    wrong.crcWord = 0x1234;
    const Bytes bad = McStream(wrong, m, 1);
    std::copy(bad.begin(), bad.end(), stream.begin() + 4 * static_cast<ptrdiff_t>(bad.size()));
    const Marks scanned = ScannerMarks(stream, scan);
    Bytes pcm;
    const Marks decoded = DecoderMarks(stream, pcm);
    EXPECT_EQ(decoded.mc, scanned.mc);
    for (size_t i = 0; i < scanned.mc.size(); ++i) EXPECT_EQ(scanned.mc[i] != 0, i == 3 || i >= 8) << i;
}

// After a seek the run starts again with the frames read from there (the
// one decoded before the target and dropped among them).
TEST(MultichannelStreams, ASeekStartsTheRunAgain) {
    const Bytes stream = McStream(BaseFrame(), {0, 0, 1, 2, 1, 0, 0, 0, 0, 0}, 16);
    quarvel_scan scan{};
    scan.struct_size = sizeof scan;
    std::vector<uint64_t> offsets(16);
    ASSERT_EQ(quarvel_scan_memory(stream.data(), stream.size(), &scan, offsets.data(), offsets.size()), QUARVEL_OK);
    Marks m;
    std::vector<uint64_t> slots;
    quarvel_options o;
    quarvel_options_init(&o);
    o.on_frame = [](void* context, const quarvel_frame_record* f) {
        auto& [marks, numbers] = *static_cast<std::pair<Marks*, std::vector<uint64_t>*>*>(context);
        marks->mc.push_back(f->multichannel);
        numbers->push_back(f->slot);
    };
    std::pair<Marks*, std::vector<uint64_t>*> context{&m, &slots};
    o.frame_context = &context;
    quarvel_decoder* d = nullptr;
    ASSERT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
    Bytes out(1 << 16);
    size_t taken = 0, got = 0;
    ASSERT_GE(quarvel_decoder_feed(d, stream.data(), stream.size() / 2, &taken), 0);
    while (quarvel_decoder_read(d, out.data(), out.size(), &got) == QUARVEL_OK) {
    }
    ASSERT_FALSE(m.mc.empty());
    ASSERT_NE(m.mc.back(), 0u);
    uint64_t from = 0;
    ASSERT_EQ(quarvel_decoder_seek(d, offsets.data(), offsets.size(), 10, &from), QUARVEL_OK);
    m.mc.clear();
    slots.clear();
    ASSERT_GE(quarvel_decoder_feed(d, stream.data() + from, stream.size() - from, &taken), 0);
    ASSERT_EQ(quarvel_decoder_finish(d), QUARVEL_OK);
    while (quarvel_decoder_read(d, out.data(), out.size(), &got) == QUARVEL_OK) {
    }
    quarvel_decoder_destroy(d);
    ASSERT_EQ(slots, (std::vector<uint64_t>{10, 11, 12, 13, 14, 15}));
    // Frame 9 (dropped), 10 and 11 make three of the run; 12 is the fourth.
    EXPECT_EQ(m.mc, (std::vector<uint32_t>{0, 0, m.mc[2], m.mc[2], m.mc[2], m.mc[2]}));
    EXPECT_NE(m.mc[2], 0u);
}

TEST(MultichannelStreams, ChanceDataFillAndDabPadAreNotTakenForIt) {
    // Random ancillary fields over many frames: a header matches by chance
    // now and then, four times in a row not.
    std::mt19937 random(3);
    const test::Layer2Frame base = BaseFrame();
    const size_t ancillary = test::FrameBits(base);
    Bytes noise;
    for (int i = 0; i < 3000; ++i) {
        Bytes frame = test::BuildFrame(base);
        for (size_t b = (ancillary + 7) / 8 - 1; b < frame.size(); ++b)
            frame[b] = static_cast<uint8_t>(frame[b] | (b == (ancillary + 7) / 8 - 1 ? 0 : random()));
        noise.insert(noise.end(), frame.begin(), frame.end());
    }
    quarvel_scan scan;
    ScannerMarks(noise, scan);
    EXPECT_EQ(scan.multichannel_frames, 0u);

    // Fill of one byte value: all ones would read as 3/3 + LFE and seven
    // multilingual channels.
    Bytes fill;
    for (int i = 0; i < 20; ++i) {
        Bytes frame = test::BuildFrame(base);
        test::BitWriter ones;
        for (size_t b = ancillary; b < 8 * frame.size(); ++b) ones.Put(1, 1);
        PutBits(frame, ancillary, ones);
        fill.insert(fill.end(), frame.begin(), frame.end());
    }
    ScannerMarks(fill, scan);
    EXPECT_EQ(scan.multichannel_frames, 0u);

    // DAB frames with labels in their X-PAD, of both sizes.
    for (const test::DabXpad xpad : {test::DabXpad::Short, test::DabXpad::Variable}) {
        test::DabPlan plan;
        plan.base = "base_48k_mono_64.mp2";
        plan.frames = 400;
        plan.xpad = xpad;
        plan.labels = {{"Now playing: a programme with a rather long title", 0, 0, false, 3}};
        const test::DabFixture dab = test::MakeDabFixture(plan);
        ScannerMarks(dab.stream, scan);
        EXPECT_EQ(scan.frames, 400u);
        EXPECT_EQ(scan.multichannel_frames, 0u);
    }
}

// The command's standard output, line by line, and its exit status.
struct CommandRun {
    int status = -1;
    std::vector<std::string> lines;
};

CommandRun RunCommand(const test::TempDir& dir, const std::string& arguments) {
    const std::string out = dir.File("out.txt");
    const int status =
        std::system((test::ProgramCommand("quarvel") + " " + arguments + " >'" + out + "' 2>/dev/null").c_str());
    CommandRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream text(test::ReadFileText(out));
    for (std::string line; std::getline(text, line);) run.lines.push_back(line);
    return run;
}

TEST(MultichannelInfo, SaysWhatIsThereInTextJsonAndTheFrameColumn) {
    if (!test::ProgramBuilt("quarvel")) QUARVEL_MISSING_NEED() << "the command is not built";
    test::TempDir dir;
    const std::string path = dir.File("surround.mp2");
    // At 44.1 kHz, so that the multilingual channels' half rate has decimals.
    const Bytes stream = McStream(BaseFrame(1, 0, 12), {1, 12, 1, 2, 1, 0, 0, 2, 1, 0}, 6);
    test::WriteFileBytes(path, std::vector<unsigned char>(stream.begin(), stream.end()));

    const CommandRun text = RunCommand(dir, "info '" + path + "'");
    ASSERT_EQ(text.status, 0);
    bool said = false;
    for (const std::string& line : text.lines)
        said |= line ==
                "  multichannel       3/2 + LFE (center, stereo surround, LFE), extension stream present; "
                "2 multilingual channels at 22.05 kHz (the stereo base is decoded)";
    EXPECT_TRUE(said);

    const CommandRun json = RunCommand(dir, "info --json '" + path + "'");
    ASSERT_EQ(json.status, 0);
    ASSERT_EQ(json.lines.size(), 1u);
    EXPECT_NE(json.lines[0].find(
                  "\"multichannel\":{\"layout\":\"3/2.1\",\"center\":\"full\",\"surround\":\"stereo\",\"lfe\":true,"
                  "\"extension_stream\":true,\"multilingual_channels\":2,\"multilingual_sample_rate\":22050}"),
              std::string::npos)
        << json.lines[0];

    const CommandRun frames = RunCommand(dir, "info --frames '" + path + "'");
    ASSERT_EQ(frames.status, 0);
    ASSERT_EQ(frames.lines.size(), 7u);
    for (size_t i = 1; i < 7; ++i) {
        const std::string& line = frames.lines[i];
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), i <= 3 ? "-" : "3/2.1+2mlx") << line;
    }

    // A stream without the extension says nothing of it, and null in JSON.
    const std::string plain = dir.File("plain.mp2");
    const Bytes base = test::BuildStream(BaseFrame(), 6);
    test::WriteFileBytes(plain, std::vector<unsigned char>(base.begin(), base.end()));
    for (const std::string& line : RunCommand(dir, "info '" + plain + "'").lines)
        EXPECT_EQ(line.find("multichannel"), std::string::npos);
    const CommandRun plainJson = RunCommand(dir, "info --json '" + plain + "'");
    ASSERT_EQ(plainJson.lines.size(), 1u);
    EXPECT_NE(plainJson.lines[0].find("\"multichannel\":null"), std::string::npos);
}

}  // namespace
}  // namespace quarvel
