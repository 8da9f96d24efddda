// SPDX-License-Identifier: BSD-2-Clause
// The per-frame records of the scanner and the command's per-frame report:
// on every committed stream the scanner's records are a decoder's, fed in
// any pieces, and `info --frames --json` lists the scan's offsets; built
// frames whose ancillary bits are known come out of the scanner and of
// `extract --ancillary` as they went in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "quarvel/decoder.h"
#include "support/frame_builder.h"
#include "support/temp_dir.h"
#include "support/test_needs.h"

namespace quarvel {
namespace {

using Bytes = std::vector<uint8_t>;

// Every stream file under tests/data: Layer II ones, and the others a
// report must refuse as the scan does.
std::vector<std::string> CommittedStreams() {
    std::vector<std::string> paths;
    for (const char* dir : {"tests/data", "tests/data/realworld", "tests/data/conformance"}) {
        for (const auto& entry : std::filesystem::directory_iterator(test::SourcePath(dir))) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".mp2" || ext == ".mp1" || ext == ".mp3" || ext == ".wav" || ext == ".bit")
                paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The fields compared between roads. The CRC verdict and the ancillary
// span count where both roads carry the frame's bytes (a decoder built
// without them leaves them out).
struct Slot {
    int32_t status;
    uint64_t slot, offset, skipped;
    uint32_t length;
    uint8_t header[4];
    bool data;
    int32_t crc;
    uint32_t ancillaryBit, ancillaryBits;
    bool operator==(const Slot& o) const {
        const bool described =
            !data || !o.data || (crc == o.crc && ancillaryBit == o.ancillaryBit && ancillaryBits == o.ancillaryBits);
        return status == o.status && slot == o.slot && offset == o.offset && skipped == o.skipped &&
               length == o.length && std::memcmp(header, o.header, 4) == 0 && described;
    }
};

// The records of one road; the scanner's must carry the frame's bytes.
struct Collected {
    std::vector<Slot> slots;
    bool withData = true;
};

void Collect(void* context, const quarvel_frame_record* f) {
    auto& c = *static_cast<Collected*>(context);
    Slot s{f->status,          f->slot, f->offset,        f->skipped,       f->length, {},
           f->data != nullptr, f->crc,  f->ancillary_bit, f->ancillary_bits};
    std::memcpy(s.header, f->header, 4);
    c.slots.push_back(s);
    if (f->length != 0 && c.withData) {
        ASSERT_NE(f->data, nullptr);
        EXPECT_EQ(std::memcmp(f->data, f->header, 4), 0);
        EXPECT_LE(uint64_t{f->ancillary_bit} + f->ancillary_bits, uint64_t{f->length} * 8);
    }
}

// The scanner over `stream` in random pieces of 1..maxFeed bytes; the
// result of finish.
int ScanInPieces(const Bytes& stream, uint32_t seed, size_t maxFeed, Collected& records) {
    quarvel_scanner* s = nullptr;
    EXPECT_EQ(quarvel_scanner_create(&s), QUARVEL_OK);
    EXPECT_EQ(quarvel_scanner_set_frame_callback(s, Collect, &records), QUARVEL_OK);
    std::mt19937 random(seed);
    int r = QUARVEL_OK;
    for (size_t at = 0; at < stream.size() && r == QUARVEL_OK;) {
        const size_t n = std::min(stream.size() - at, 1 + random() % maxFeed);
        r = quarvel_scanner_feed(s, stream.data() + at, n);
        at += n;
    }
    quarvel_scan scan{};
    scan.struct_size = sizeof scan;
    if (r == QUARVEL_OK) r = quarvel_scanner_finish(s, &scan, nullptr);
    quarvel_scanner_destroy(s);
    return r;
}

std::vector<Slot> DecoderSlots(const Bytes& stream) {
    Collected records;
    records.withData = false;  // the decoder's own tests look at its data
    quarvel_options o;
    quarvel_options_init(&o);
    o.precision = QUARVEL_PRECISION_REFERENCE;  // the precision every layer is decoded at
    o.on_frame = Collect;
    o.frame_context = &records;
    quarvel_decoder* d = nullptr;
    EXPECT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
    std::vector<uint8_t> pcm(1 << 16);
    size_t taken = 0, got = 0;
    quarvel_decoder_feed(d, stream.data(), stream.size(), &taken);
    for (size_t at = taken; at < stream.size(); at += taken) {
        while (quarvel_decoder_read(d, pcm.data(), pcm.size(), &got) == QUARVEL_OK) {
        }
        if (quarvel_decoder_feed(d, stream.data() + at, stream.size() - at, &taken) < 0) break;
    }
    quarvel_decoder_finish(d);
    while (quarvel_decoder_read(d, pcm.data(), pcm.size(), &got) == QUARVEL_OK) {
    }
    quarvel_decoder_destroy(d);
    return records.slots;
}

Bytes ReadAll(const std::string& path) {
    const auto bytes = test::ReadFileBytes(path);
    return Bytes(bytes.begin(), bytes.end());
}

TEST(ScannerRecords, EachSlotAsADecoderRecordsItOnEveryCommittedStreamInAnyPieces) {
    for (const std::string& path : CommittedStreams()) {
        SCOPED_TRACE(path);
        const Bytes stream = ReadAll(path);
        quarvel_scan scan{};
        scan.struct_size = sizeof scan;
        std::vector<uint64_t> offsets(stream.size() / 24 + 16);
        const int scanned = quarvel_scan_memory(stream.data(), stream.size(), &scan, offsets.data(), offsets.size());
        const std::vector<Slot> decoded = scanned == QUARVEL_OK ? DecoderSlots(stream) : std::vector<Slot>{};
        for (const auto& [seed, maxFeed] : {std::pair{0u, size_t{1} << 30}, {7u, size_t{997}}, {11u, size_t{5}}}) {
            SCOPED_TRACE(testing::Message() << "pieces up to " << maxFeed);
            Collected records;
            ASSERT_EQ(ScanInPieces(stream, seed, maxFeed, records), scanned);
            const std::vector<Slot>& slots = records.slots;
            if (scanned != QUARVEL_OK) continue;
            ASSERT_EQ(slots.size(), scan.frames);
            for (size_t i = 0; i < slots.size(); ++i) {
                ASSERT_EQ(slots[i].slot, i);
                ASSERT_EQ(slots[i].offset, offsets[i]) << "slot " << i;
            }
            EXPECT_TRUE(slots == decoded) << "the scanner's records are not the decoder's";
        }
    }
}

TEST(ScannerRecords, ACallbackSetMidwayRecordsTheSlotsFromThereAndNullStopsThem) {
    const Bytes stream = ReadAll(test::SourcePath("tests/data/mpeg1_44k_stereo_128_padded.mp2"));
    Collected all, later;
    ASSERT_EQ(ScanInPieces(stream, 0, stream.size(), all), QUARVEL_OK);
    quarvel_scanner* s = nullptr;
    ASSERT_EQ(quarvel_scanner_create(&s), QUARVEL_OK);
    ASSERT_EQ(quarvel_scanner_feed(s, stream.data(), stream.size() / 2), QUARVEL_OK);
    ASSERT_EQ(quarvel_scanner_set_frame_callback(s, Collect, &later), QUARVEL_OK);
    ASSERT_EQ(quarvel_scanner_feed(s, stream.data() + stream.size() / 2, 100), QUARVEL_OK);
    const size_t seen = later.slots.size();
    ASSERT_EQ(quarvel_scanner_set_frame_callback(s, nullptr, nullptr), QUARVEL_OK);
    const size_t rest = stream.size() / 2 + 100;
    ASSERT_EQ(quarvel_scanner_feed(s, stream.data() + rest, stream.size() - rest), QUARVEL_OK);
    quarvel_scan scan{};
    scan.struct_size = sizeof scan;
    ASSERT_EQ(quarvel_scanner_finish(s, &scan, nullptr), QUARVEL_OK);
    quarvel_scanner_destroy(s);
    ASSERT_FALSE(later.slots.empty());
    EXPECT_EQ(later.slots.size(), seen);
    EXPECT_EQ(later.slots.front().slot + seen - 1, later.slots.back().slot);
    EXPECT_TRUE(later.slots.front() == all.slots[later.slots.front().slot]);
    EXPECT_EQ(quarvel_scanner_set_frame_callback(nullptr, Collect, nullptr), QUARVEL_ERROR_ARGUMENT);
}

// The number after "key": in a JSON line (-1 when absent or not a number).
long long JsonNumber(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    const char* p = line.c_str() + at + key.size() + 3;
    return *p >= '0' && *p <= '9' ? std::atoll(p) : -1;
}

struct CommandRun {
    int status = -1;
    std::vector<std::string> lines;
};

CommandRun RunCommand(const std::string& arguments) {
    CommandRun run;
    FILE* pipe = popen((test::ProgramCommand("quarvel") + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return run;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        run.lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) run.lines.push_back(line);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Every slot at the scan's offset and in order, on both roads; the bytes
// between slots are the frame before and the damage skipped; a refused
// stream prints nothing and fails.
TEST(FrameReport, JsonListsTheScansOffsetsOnEveryCommittedStream) {
    if (!test::ProgramBuilt("quarvel")) QUARVEL_MISSING_NEED() << "the command is not built";
    for (const std::string& path : CommittedStreams()) {
        const Bytes stream = ReadAll(path);
        quarvel_scan scan{};
        scan.struct_size = sizeof scan;
        std::vector<uint64_t> offsets(stream.size() / 24 + 16);
        const int scanned = quarvel_scan_memory(stream.data(), stream.size(), &scan, offsets.data(), offsets.size());
        for (const char* road : {"", " --decode"}) {
            SCOPED_TRACE(path + road);
            const CommandRun run = RunCommand(std::string("info --frames --json") + road + " '" + path + "'");
            if (scanned != QUARVEL_OK) {
                EXPECT_EQ(run.status, 1);
                EXPECT_TRUE(run.lines.empty());
                continue;
            }
            ASSERT_EQ(run.status, 0);
            ASSERT_EQ(run.lines.size(), scan.frames);
            // Between two frames lie the damage skipped, which the slots
            // since the first carry (the lost ones, and the second).
            uint64_t concealed = 0, skipped = 0, gap = 0, end = offsets[0];
            for (size_t i = 0; i < run.lines.size(); ++i) {
                const std::string& line = run.lines[i];
                ASSERT_EQ(JsonNumber(line, "frame"), static_cast<long long>(i)) << line;
                ASSERT_EQ(JsonNumber(line, "offset"), static_cast<long long>(offsets[i])) << line;
                const auto skip = static_cast<uint64_t>(JsonNumber(line, "skipped"));
                skipped += skip;
                gap += skip;
                if (line.find("\"status\":\"concealed\"") != std::string::npos) {
                    ++concealed;
                    continue;
                }
                if (i > 0) {
                    EXPECT_EQ(end + gap, offsets[i]) << line;
                }
                gap = 0;
                end = offsets[i] + static_cast<uint64_t>(JsonNumber(line, "length"));
            }
            EXPECT_EQ(end, scan.stream_end);
            EXPECT_EQ(concealed, scan.frames_concealed);
            // Damage after the last frame precedes no slot.
            EXPECT_LE(skipped, scan.bytes_skipped);
        }
    }
}

TEST(FrameReport, TextHasAColumnLineThenALinePerSlotAndReadsStandardInput) {
    if (!test::ProgramBuilt("quarvel")) QUARVEL_MISSING_NEED() << "the command is not built";
    const std::string path = test::SourcePath("tests/data/realworld/damaged_flip.mp2");
    const CommandRun file = RunCommand("info --frames '" + path + "'");
    const CommandRun piped = RunCommand("info --frames - < '" + path + "'");
    ASSERT_EQ(file.status, 0);
    ASSERT_GT(file.lines.size(), 2u);
    EXPECT_EQ(file.lines[0].find("frame"), 3u) << file.lines[0];
    EXPECT_EQ(piped.lines, file.lines);
    size_t concealed = 0;
    for (size_t i = 1; i < file.lines.size(); ++i) {
        EXPECT_EQ(std::atoll(file.lines[i].c_str()), static_cast<long long>(i - 1));
        concealed += file.lines[i].find(" concealed ") != std::string::npos;
    }
    EXPECT_GT(concealed, 0u);
    EXPECT_EQ(RunCommand("info --frames '" + path + "' '" + path + "'").status, 2);
    EXPECT_EQ(RunCommand("info --decode '" + path + "'").status, 2);
}

// A stream of built frames whose bits after the audio data are a known
// pattern: the frames, and each frame's ancillary bits packed from the top
// bit of a byte.
struct AncillaryStream {
    Bytes bytes;
    std::vector<uint32_t> firstBit, bits;
    std::vector<Bytes> packed;
};

// Appends `frame` with its ancillary bits set from `random`.
void AppendFrame(AncillaryStream& s, const test::Layer2Frame& frame, std::mt19937& random) {
    Bytes bytes = test::BuildFrame(frame);
    const auto first = static_cast<uint32_t>(test::FrameBits(frame));
    const auto count = static_cast<uint32_t>(bytes.size() * 8 - first);
    Bytes packed((count + 7) / 8, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned bit = random() & 1;
        const uint32_t at = first + i;
        bytes[at / 8] = static_cast<uint8_t>(bytes[at / 8] | bit << (7 - at % 8));
        packed[i / 8] = static_cast<uint8_t>(packed[i / 8] | bit << (7 - i % 8));
    }
    s.bytes.insert(s.bytes.end(), bytes.begin(), bytes.end());
    s.firstBit.push_back(first);
    s.bits.push_back(count);
    s.packed.push_back(packed);
}

test::Layer2Frame SomeAudio(int padding, int protection) {
    test::Layer2Frame f;  // 44.1 kHz, 128 kbit/s, stereo
    f.header.padding = padding;
    f.header.protection = protection;
    test::SetEntry(f, 0, 0, 3, 10, 5);
    test::SetEntry(f, 1, 1, 2, 12, 1);
    test::SetEntry(f, 4, 0, 5, 20, 9);
    return f;
}

// A free-format frame whose audio data ends exactly at its end.
test::Layer2Frame FilledToTheEnd() {
    test::Layer2Frame f;
    f.header.bitrateIndex = 0;
    // Long enough for a free-format frame length the sync believes.
    for (int sb = 3; sb < 20; ++sb) test::SetEntry(f, sb, sb % 2, 6, 20, 7);
    for (int code = 1; code < 15; ++code) {
        test::SetEntry(f, 2, 0, code, 8, 1);
        const size_t bits = test::FrameBits(f);
        if (bits % 8 != 0) continue;
        f.frameBytes = bits / 8;
        return f;
    }
    ADD_FAILURE() << "no allocation fills whole bytes";
    return f;
}

struct AncillaryCase {
    const char* what;
    std::vector<test::Layer2Frame> frames;  // repeated in turn
};

std::vector<AncillaryCase> AncillaryCases() {
    return {
        {"an unaligned start, to the frame's end", {SomeAudio(0, 1)}},
        {"the padding slot's byte included", {SomeAudio(1, 1), SomeAudio(0, 1)}},
        {"frames that carry a CRC", {SomeAudio(0, 0), SomeAudio(1, 0)}},
        {"none: the audio data fills the frame", {FilledToTheEnd()}},
    };
}

AncillaryStream BuildAncillaryStream(const AncillaryCase& c) {
    AncillaryStream s;
    std::mt19937 random(static_cast<uint32_t>(std::strlen(c.what)));
    for (int i = 0; i < 12; ++i) AppendFrame(s, c.frames[i % c.frames.size()], random);
    return s;
}

struct AncillaryRecord {
    uint64_t slot, offset;
    uint32_t bit, bits;
    int32_t crc;
    Bytes packed;
};

void CollectAncillary(void* context, const quarvel_frame_record* f) {
    AncillaryRecord r{f->slot, f->offset, f->ancillary_bit, f->ancillary_bits, f->crc, {}};
    for (uint32_t i = 0; i < f->ancillary_bits; ++i) {
        const uint32_t at = f->ancillary_bit + i;
        if (i % 8 == 0) r.packed.push_back(0);
        r.packed.back() =
            static_cast<uint8_t>(r.packed.back() | ((f->data[at / 8] >> (7 - at % 8)) & 1) << (7 - i % 8));
    }
    static_cast<std::vector<AncillaryRecord>*>(context)->push_back(r);
}

TEST(AncillaryData, TheScannersRecordsPointAtEachFramesAncillaryBits) {
    for (const AncillaryCase& c : AncillaryCases()) {
        SCOPED_TRACE(c.what);
        const AncillaryStream s = BuildAncillaryStream(c);
        std::vector<AncillaryRecord> records;
        quarvel_scanner* scanner = nullptr;
        ASSERT_EQ(quarvel_scanner_create(&scanner), QUARVEL_OK);
        quarvel_scanner_set_frame_callback(scanner, CollectAncillary, &records);
        ASSERT_EQ(quarvel_scanner_feed(scanner, s.bytes.data(), s.bytes.size()), QUARVEL_OK);
        quarvel_scan scan{};
        scan.struct_size = sizeof scan;
        ASSERT_EQ(quarvel_scanner_finish(scanner, &scan, nullptr), QUARVEL_OK);
        quarvel_scanner_destroy(scanner);
        ASSERT_EQ(records.size(), s.bits.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].bit, s.firstBit[i]) << "frame " << i;
            EXPECT_EQ(records[i].bits, s.bits[i]) << "frame " << i;
            EXPECT_TRUE(records[i].packed == s.packed[i]) << "frame " << i;
            const bool protectedFrame = c.frames[i % c.frames.size()].header.protection == 0;
            EXPECT_EQ(records[i].crc, protectedFrame ? QUARVEL_FRAME_CRC_OK : QUARVEL_FRAME_CRC_NONE);
        }
    }
}

bool Succeeds(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another encoder's frames: twolame -R keeps that many bits at each frame's
// end for ancillary data and fills the rest with audio as far as it can.
TEST(AncillaryData, AnotherEncodersReservedBitsAreWhereTheRecordsSay) {
    if (!Succeeds("command -v twolame >/dev/null && command -v sox >/dev/null"))
        QUARVEL_MISSING_NEED() << "twolame or sox is not installed";
    test::TempDir dir;
    const std::string wav = dir.File("tone.wav"), mp2 = dir.File("tone.mp2");
    ASSERT_TRUE(Succeeds("sox -n -r 48000 -c 2 -b 16 '" + wav + "' synth 1 sine 440 sine 3000 gain -6"));
    for (const int reserved : {0, 40, 333}) {
        SCOPED_TRACE(testing::Message() << "-R " << reserved);
        ASSERT_TRUE(Succeeds("twolame --quiet -b 192 -R " + std::to_string(reserved) + " '" + wav + "' '" + mp2 + "'"));
        std::vector<AncillaryRecord> records;
        quarvel_scanner* scanner = nullptr;
        ASSERT_EQ(quarvel_scanner_create(&scanner), QUARVEL_OK);
        quarvel_scanner_set_frame_callback(scanner, CollectAncillary, &records);
        const Bytes stream = ReadAll(mp2);
        ASSERT_EQ(quarvel_scanner_feed(scanner, stream.data(), stream.size()), QUARVEL_OK);
        quarvel_scan scan{};
        scan.struct_size = sizeof scan;
        ASSERT_EQ(quarvel_scanner_finish(scanner, &scan, nullptr), QUARVEL_OK);
        quarvel_scanner_destroy(scanner);
        ASSERT_GT(records.size(), 30u);
        uint32_t least = UINT32_MAX;
        for (const AncillaryRecord& r : records) {
            EXPECT_GE(r.bits, static_cast<uint32_t>(reserved)) << "frame " << r.slot;
            least = std::min(least, r.bits);
        }
        // The audio takes all but a few bits of the room left to it somewhere.
        EXPECT_LT(least, static_cast<uint32_t>(reserved) + 16);
    }
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

uint64_t Le(const Bytes& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

// Both framings hold, for each frame with ancillary bits and no other, its
// number, offset, span and bits; a frame without any is left out.
TEST(AncillaryData, ExtractWritesEachFramesBitsInBothFramings) {
    if (!test::ProgramBuilt("quarvel")) QUARVEL_MISSING_NEED() << "the command is not built";
    test::TempDir dir;
    for (const AncillaryCase& c : AncillaryCases()) {
        SCOPED_TRACE(c.what);
        const AncillaryStream s = BuildAncillaryStream(c);
        test::WriteFileBytes(dir.File("in.mp2"), s.bytes);
        const CommandRun json = RunCommand("extract --ancillary '" + dir.File("in.mp2") + "' -");
        ASSERT_EQ(json.status, 0);
        ASSERT_EQ(
            RunCommand("extract --ancillary --format binary '" + dir.File("in.mp2") + "' '" + dir.File("out.bin") + "'")
                .status,
            0);
        const Bytes binary = ReadAll(dir.File("out.bin"));
        size_t line = 0, at = 0;
        uint64_t offset = 0;
        for (size_t i = 0; i < s.bits.size(); offset += s.bits[i] + s.firstBit[i], ++i) {
            if (s.bits[i] == 0) continue;
            SCOPED_TRACE(testing::Message() << "frame " << i);
            ASSERT_LT(line, json.lines.size());
            const std::string& l = json.lines[line++];
            EXPECT_EQ(JsonNumber(l, "frame"), static_cast<long long>(i)) << l;
            EXPECT_EQ(JsonNumber(l, "offset"), static_cast<long long>(offset / 8)) << l;
            EXPECT_EQ(JsonNumber(l, "bit"), s.firstBit[i]) << l;
            EXPECT_EQ(JsonNumber(l, "bits"), s.bits[i]) << l;
            EXPECT_NE(l.find("\"data\":\"" + Hex(s.packed[i]) + "\""), std::string::npos) << l;
            ASSERT_LE(at + 24 + s.packed[i].size(), binary.size());
            EXPECT_EQ(Le(binary, at, 8), i);
            EXPECT_EQ(Le(binary, at + 8, 8), offset / 8);
            EXPECT_EQ(Le(binary, at + 16, 4), s.firstBit[i]);
            EXPECT_EQ(Le(binary, at + 20, 4), s.bits[i]);
            EXPECT_TRUE(Bytes(binary.begin() + static_cast<long>(at + 24),
                              binary.begin() + static_cast<long>(at + 24 + s.packed[i].size())) == s.packed[i]);
            at += 24 + s.packed[i].size();
        }
        EXPECT_EQ(line, json.lines.size());
        EXPECT_EQ(at, binary.size());
    }
    EXPECT_EQ(RunCommand("extract --ancillary '" + test::SourcePath("tests/data/realworld/layer3.mp3") + "' '" +
                         dir.File("refused.jsonl") + "'")
                  .status,
              1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("refused.jsonl")));
}

}  // namespace
}  // namespace quarvel
