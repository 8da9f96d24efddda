// SPDX-License-Identifier: BSD-2-Clause
// The damage set: a CRC-protected 60 s stream from twolame with bits flipped
// at rates from 1e-5 to 1e-2 (a fixed seed). On each file the frames the
// decoder found are checked again by a CRC walk of this test's own (the
// frame builder's allocation tables, a bitwise CRC), which must agree with
// every frame record and with crc_errors; and quarvel decode --strict must
// refuse each file in which a flip landed in a field the CRC protects.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "quarvel/decoder.h"
#include "support/frame_builder.h"
#include "support/handle_decode.h"
#include "support/temp_dir.h"
#include "support/test_needs.h"

namespace quarvel {
namespace {

using test::Bytes;

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Have(const char* program) { return Shell(std::string("command -v ") + program + " >/dev/null 2>&1") == 0; }

uint32_t Bits(const uint8_t* p, uint32_t at, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = at; i < at + n; ++i) v = v << 1 | ((p[i / 8] >> (7 - i % 8)) & 1);
    return v;
}

// This test's own reading of a protected Layer II frame: the bits its CRC
// covers after the CRC word (allocation and selection information), or -1
// when they run past `length` bytes.
int64_t ProtectedSideBits(const uint8_t* frame, size_t length) {
    test::HeaderValues h;
    h.id = (frame[1] >> 3) & 1;
    h.bitrateIndex = frame[2] >> 4;
    h.samplingFrequency = (frame[2] >> 2) & 3;
    h.mode = frame[3] >> 6;
    h.modeExtension = (frame[3] >> 4) & 3;
    const int table = test::AllocationTableFor(h);
    if (table < 0) return -1;
    const int channels = h.mode == 3 ? 1 : 2;
    const int bound = h.mode == 1 ? 4 * (h.modeExtension + 1) : 32;
    uint32_t at = 48;
    int allocated = 0;
    for (int sb = 0; sb < test::Sblimit(table); ++sb) {
        const auto width = static_cast<uint32_t>(test::AllocationBits(table, sb));
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            if (at + width > 8 * length) return -1;
            if (Bits(frame, at, width) != 0) allocated += sb < bound ? 1 : channels;
            at += width;
        }
    }
    at += 2 * static_cast<uint32_t>(allocated);
    return at > 8 * length ? -1 : int64_t{at} - 48;
}

bool CrcRight(const uint8_t* frame, uint32_t sideBits) {
    uint16_t crc = 0xFFFF;
    auto put = [&](uint32_t from, uint32_t n) {
        for (uint32_t i = from; i < from + n; ++i) {
            const bool top = (crc & 0x8000) != 0;
            crc = static_cast<uint16_t>(crc << 1);
            if (Bits(frame, i, 1) != static_cast<uint32_t>(top)) crc ^= 0x8005;
        }
    };
    put(16, 16);
    put(48, sideBits);
    return crc == (frame[4] << 8 | frame[5]);
}

struct Record {
    int crc;
    Bytes data;
};

void Keep(void* context, const quarvel_frame_record* r) {
    if (r->length != 0)
        static_cast<std::vector<Record>*>(context)->push_back({r->crc, Bytes(r->data, r->data + r->length)});
}

TEST(CrcDamage, StrictRefusesEveryFileWithAProtectedFieldDamagedAndTheCountsMatchAnOwnCheck) {
    if (!Have("twolame") || !Have("sox")) QUARVEL_MISSING_NEED() << "twolame and sox make the stream";
    if (!test::ProgramBuilt("quarvel")) QUARVEL_MISSING_NEED() << "quarvel is not built";
    test::TempDir dir;
    const std::string wav = dir.File("signal.wav"), clean = dir.File("clean.mp2");
    ASSERT_EQ(Shell("sox -R -n -r 48000 -c 2 -b 16 '" + wav + "' synth 60 pinknoise sine 330-990 vol 0.5 2>/dev/null"),
              0);
    ASSERT_EQ(Shell("twolame --quiet -p -b 192 '" + wav + "' '" + clean + "'"), 0);
    const std::vector<unsigned char> read = test::ReadFileBytes(clean);
    const Bytes stream(read.begin(), read.end());

    // Where the clean stream's protected fields lie: the protection bit, the
    // header's last 16 bits, the CRC word, allocation and selection information.
    std::vector<std::pair<uint64_t, uint64_t>> protectedSpans;  // bit ranges
    for (size_t at = 0; at + 4 <= stream.size();) {
        test::HeaderValues h;
        h.id = (stream[at + 1] >> 3) & 1;
        h.bitrateIndex = stream[at + 2] >> 4;
        h.samplingFrequency = (stream[at + 2] >> 2) & 3;
        const size_t length = static_cast<size_t>(test::FrameLength(h)) + ((stream[at + 2] >> 1) & 1);
        ASSERT_EQ(stream[at + 1] & 1, 0) << "twolame -p protects every frame";
        const int64_t side = ProtectedSideBits(&stream[at], length);
        ASSERT_GE(side, 0);
        ASSERT_TRUE(CrcRight(&stream[at], static_cast<uint32_t>(side))) << "twolame writes right CRCs";
        protectedSpans.emplace_back(8 * at + 15, 8 * at + 48 + static_cast<uint64_t>(side));
        at += length;
    }

    const bool ffmpeg = Have("ffmpeg");
    std::printf("%-8s %6s %9s %7s %10s %9s %9s %9s %6s %s\n", "rate", "flips", "protected", "frames", "crc_errors",
                "own check", "concealed", "unchecked", "strict", ffmpeg ? "ffmpeg CRC mismatch" : "");
    std::mt19937_64 random(20270102);
    for (const double rate : {1e-5, 3e-5, 1e-4, 3e-4, 1e-3, 3e-3, 1e-2}) {
        SCOPED_TRACE(rate);
        Bytes damaged = stream;
        size_t flips = 0, protectedFlips = 0, span = 0;
        std::geometric_distribution<uint64_t> gap(rate);
        for (uint64_t bit = gap(random); bit < 8 * damaged.size(); bit += 1 + gap(random)) {
            damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> bit % 8);
            ++flips;
            while (span < protectedSpans.size() && protectedSpans[span].second <= bit) ++span;
            if (span < protectedSpans.size() && protectedSpans[span].first <= bit) ++protectedFlips;
        }
        char printed[32];
        std::snprintf(printed, sizeof printed, "damaged-%g.mp2", rate);
        const std::string name = printed;
        const std::string path = dir.File(name);
        test::WriteFileBytes(path, std::vector<unsigned char>(damaged.begin(), damaged.end()));

        std::vector<Record> records;
        quarvel_options o = test::Options(0, QUARVEL_PRECISION_INTEGER, 0);
        o.on_frame = Keep;
        o.frame_context = &records;
        const test::HandleRun run = test::DecodeWithHandle(damaged, o);
        ASSERT_EQ(run.status, QUARVEL_END);
        uint64_t ownFailures = 0, disagreements = 0;
        for (const Record& r : records) {
            // A frame whose protection bit was flipped is read as protected:
            // when its CRC is right so, that bit was damaged.
            Bytes frame = r.data;
            const bool claimsCrc = (frame[1] & 1) == 0;
            frame[1] &= 0xFE;
            const int64_t side = ProtectedSideBits(frame.data(), frame.size());
            const bool right = side >= 0 && CrcRight(frame.data(), static_cast<uint32_t>(side));
            const bool failed = claimsCrc ? !right : right;
            if (failed) ++ownFailures;
            const int expected = failed      ? QUARVEL_FRAME_CRC_FAILED
                                 : claimsCrc ? QUARVEL_FRAME_CRC_OK
                                             : QUARVEL_FRAME_CRC_NONE;
            if (r.crc != expected) ++disagreements;
        }
        EXPECT_EQ(disagreements, 0u);
        EXPECT_EQ(run.counters.crc_errors, ownFailures);
        EXPECT_EQ(run.counters.crc_unchecked, 0u) << "damage taken for an encoder's wrong CRCs";

        const std::string out = dir.File("strict.wav");
        const int strict =
            Shell(test::ProgramCommand("quarvel") + " decode -q --strict '" + path + "' '" + out + "' 2>/dev/null");
        if (protectedFlips != 0) {
            EXPECT_EQ(strict, 3);
            EXPECT_NE(access(out.c_str(), F_OK), 0);
        }
        // The batch mode's pieces write what one conversion writes.
        const std::string single = dir.File("single.wav"), pieces = dir.File("pieces");
        ASSERT_EQ(Shell(test::ProgramCommand("quarvel") + " decode -q '" + path + "' '" + single + "' 2>/dev/null"), 0);
        ASSERT_EQ(Shell("QUARVEL_MIN_PIECE_FRAMES=4 " + test::ProgramCommand("quarvel") + " decode -q -j 4 -o '" +
                        pieces + "' '" + path + "' 2>/dev/null"),
                  0);
        EXPECT_TRUE(test::ReadFileBytes(single) ==
                    test::ReadFileBytes(pieces + "/" + name.substr(0, name.size() - 4) + ".wav"));
        std::string mismatches;
        if (ffmpeg) {
            FILE* p = popen(("ffmpeg -hide_banner -nostdin -err_detect crccheck -i '" + path +
                             "' -f null - 2>&1 | grep -c 'CRC mismatch'")
                                .c_str(),
                            "r");
            char line[32] = "";
            if (p != nullptr && std::fgets(line, sizeof line, p) != nullptr)
                mismatches = std::to_string(std::atoi(line));
            if (p != nullptr) pclose(p);
        }
        std::printf("%-8g %6zu %9zu %7zu %10llu %9llu %9llu %9llu %6d %s\n", rate, flips, protectedFlips,
                    records.size(), static_cast<unsigned long long>(run.counters.crc_errors),
                    static_cast<unsigned long long>(ownFailures),
                    static_cast<unsigned long long>(run.counters.frames_concealed),
                    static_cast<unsigned long long>(run.counters.crc_unchecked), strict, mismatches.c_str());
    }
}

// What --strict refuses (exit status 3, no OUT) and what it lets pass, on
// one conversion and in the batch mode.
TEST(CrcDamage, StrictRefusesEveryLossAndPassesWhatLosesNothing) {
    if (!test::ProgramBuilt("quarvel")) QUARVEL_MISSING_NEED() << "quarvel is not built";
    test::TempDir dir;
    const std::string data = std::string(QUARVEL_SOURCE_DIR) + "/tests/data/";
    const std::vector<unsigned char> crc = test::ReadFileBytes(data + "mpeg1_48k_joint_160_crc.mp2");
    const size_t frame = 480;
    auto with = [&](size_t at, std::vector<unsigned char> bytes) {
        std::vector<unsigned char> s = crc;
        s.insert(s.begin() + static_cast<ptrdiff_t>(at), bytes.begin(), bytes.end());
        return s;
    };
    std::vector<unsigned char> flipped = crc, wrongCrcs = crc, cutFirst(crc.begin() + 200, crc.end());
    flipped[10 * frame + 6] ^= 0x01;
    for (size_t at = 0; at < wrongCrcs.size(); at += frame) wrongCrcs[at + 4] ^= 0x5A;
    std::vector<unsigned char> partialEnd = crc;
    partialEnd.insert(partialEnd.end(), crc.begin(), crc.begin() + 100);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* options;
        int status;
    };
    const Case cases[] = {
        {"clean", crc, "", 0},
        {"leading_zeros", with(0, std::vector<unsigned char>(300, 0)), "", 0},
        {"partial_frame_at_the_end", partialEnd, "", 0},
        {"id3v2_padding", test::ReadFileBytes(data + "realworld/id3v2_padding.mp2"), "", 0},
        {"apev2_id3v1_end", test::ReadFileBytes(data + "realworld/apev2_id3v1_end.mp2"), "", 0},
        {"bwf_bext", test::ReadFileBytes(data + "realworld/bwf_bext.wav"), "", 0},
        {"wrong_crcs_ignored", wrongCrcs, "--crc ignore", 0},
        {"crc_failed", flipped, "", 3},
        {"crc_failed_ignored", flipped, "--crc ignore", 0},
        {"wrong_crcs", wrongCrcs, "", 3},
        {"junk_between_frames", with(20 * frame, std::vector<unsigned char>(50, 0x55)), "", 3},
        {"zeros_between_frames", with(20 * frame, std::vector<unsigned char>(50, 0)), "", 3},
        {"cut_first_frame", cutFirst, "", 3},
        {"frame_lost", test::ReadFileBytes(data + "realworld/damaged_flip.mp2"), "", 3},
    };
    const std::string quarvel = test::ProgramCommand("quarvel");
    std::string batchInputs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.File(std::string(c.name) + ".mp2"), out = dir.File("out.wav");
        test::WriteFileBytes(in, c.bytes);
        EXPECT_EQ(Shell(quarvel + " decode -q --strict " + c.options + " '" + in + "' '" + out + "' 2>/dev/null"),
                  c.status);
        EXPECT_EQ(access(out.c_str(), F_OK) == 0, c.status == 0);
        std::remove(out.c_str());
        // The batch mode, one input at a time, and all that pass at once.
        const std::string outDir = dir.File(std::string("batch-") + c.name);
        EXPECT_EQ(Shell(quarvel + " decode -q --strict " + c.options + " -o '" + outDir + "' '" + in + "' 2>/dev/null"),
                  c.status);
        if (c.status == 0 && std::string(c.options).empty()) batchInputs += " '" + in + "'";
    }
    EXPECT_EQ(Shell(quarvel + " decode -q --strict -o '" + dir.File("all") + "'" + batchInputs + " 2>/dev/null"), 0);
}

}  // namespace
}  // namespace quarvel
