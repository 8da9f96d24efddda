// SPDX-License-Identifier: BSD-2-Clause
// quarvel info --dls on generated DAB-style recordings: the labels exactly,
// with the times they appeared, as lines and as JSON; PAD damage named.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/dab_fixture.h"
#include "support/temp_dir.h"
#include "support/test_needs.h"

namespace {

using namespace quarvel;

struct CommandRun {
    int status = -1;
    std::string out;
};

class DabCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::ProgramBuilt("quarvel")) QUARVEL_MISSING_NEED() << "quarvel is not built";
        program = test::ProgramCommand("quarvel");
    }

    std::string Write(const char* name, const test::DabPlan& plan, test::DabFixture* fixture = nullptr) {
        const test::DabFixture f = test::MakeDabFixture(plan);
        test::WriteFileBytes(dir.File(name), std::vector<unsigned char>(f.stream.begin(), f.stream.end()));
        if (fixture != nullptr) *fixture = f;
        return dir.File(name);
    }

    CommandRun Info(const std::string& args, const char* streams = "2>/dev/null") {
        return Command("info " + args, streams);
    }

    CommandRun Command(const std::string& args, const char* streams, const std::string& environment = "") {
        CommandRun run;
        FILE* pipe = popen((environment + program + " " + args + " </dev/null " + streams).c_str(), "r");
        if (pipe == nullptr) return run;
        char chunk[512];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, got);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    test::TempDir dir;
    std::string program;
};

test::DabPlan Plan(const char* base, size_t frames, std::vector<test::DabLabelSend> labels) {
    test::DabPlan p;
    p.base = base;
    p.frames = frames;
    p.labels = std::move(labels);
    return p;
}

TEST_F(DabCommand, PrintsEachLabelWithItsTime) {
    // 48 kHz frames are 24 ms, a short X-PAD carries 3 bytes of a group:
    // the first label's two groups (20 and 10 bytes) end in frame 10, the
    // second's three (20, 20, 12) in frame 28, the command (4) in frame 30.
    test::DabFixture f;
    const std::string path = Write("dls48.mp2",
                                   Plan("base_48k_mono_64.mp2", 40,
                                        {{"Now playing: \x5E\x86"
                                          "d\xFD Caf\x82",
                                          0, 0, false, 1},
                                         {"Überall grüßt 日本 ♪ — and more", 15, 1},
                                         {"", 0, 0, true}}),
                                   &f);
    ASSERT_EQ(f.groupEnds.size(), 6u);
    EXPECT_EQ(f.groupEnds[1], 10u);
    EXPECT_EQ(f.groupEnds[4], 28u);
    EXPECT_EQ(f.groupEnds[5], 30u);
    const CommandRun run = Info("--dls '" + path + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "00:00:00.240  Now playing: Łódź Café\n"
              "00:00:00.672  Überall grüßt 日本 ♪ — and more\n"
              "00:00:00.720  (display cleared)\n");

    // Two files: each one's lines under its name.
    const std::string other = Write("dls24.mp2", Plan("base_24k_mono_32.mp2", 20, {{"Line two", 0, 1}}));
    const CommandRun both = Info("--dls '" + path + "' '" + other + "'");
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, path +
                            ":\n"
                            "  00:00:00.240  Now playing: Łódź Café\n"
                            "  00:00:00.672  Überall grüßt 日本 ♪ — and more\n"
                            "  00:00:00.720  (display cleared)\n"
                            "\n" +
                            other +
                            ":\n"
                            "  00:00:00.144  Line two\n");
}

TEST_F(DabCommand, GivesTheListAsJson) {
    const std::string path = Write("dls24.mp2", Plan("base_24k_mono_32.mp2", 20,
                                                     {{"Line\x0A"
                                                       "two \"q\"",
                                                       0, 1}}));
    const CommandRun run = Info("--dls --json '" + path + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(run.out.find("\"labels\"")),
              "\"labels\":[{\"time\":\"00:00:00.240\",\"time_us\":240000,\"frame\":5,\"kind\":\"text\","
              "\"charset\":\"EBU Latin\",\"charset_field\":0,\"text\":\"Line\\u000atwo \\\"q\\\"\"}],"
              "\"frames\":20,\"xpad_frames\":6,\"xpad_malformed\":0,\"data_groups\":1,"
              "\"data_group_crc_errors\":0,\"data_groups_dropped\":0}\n");
}

TEST_F(DabCommand, NamesDataGroupCrcFailuresWithoutFailing) {
    test::DabPlan plan = Plan("base_48k_mono_64.mp2", 30, {{"Traffic news", 0, 0, false, 2}});
    plan.badGroupCrcs = {0};
    const std::string path = Write("bad.mp2", plan);
    const CommandRun run = Info("--dls '" + path + "'", "2>&1");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("warning: DAB PAD: 1 data groups with a wrong CRC"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  Traffic news\n"), std::string::npos) << run.out;
}

TEST_F(DabCommand, XpadPastTheAncillaryFieldIsDroppedAndNamed) {
    // At 24 kHz the base reserves 32 bytes: X-PAD subfields of 48 bytes run
    // into the audio data, where the decoder's frame layout puts the field's
    // start (both segments of the second label are dropped); the first
    // label, in 8-byte subfields, still comes.
    test::DabPlan fits = Plan("base_24k_mono_32.mp2", 10, {{"Fits", 0, 0}});
    fits.xpad = test::DabXpad::Variable;
    test::DabPlan overruns = Plan("base_24k_mono_32.mp2", 10, {{"Too long for the field", 0, 1}});
    overruns.xpad = test::DabXpad::Variable;
    overruns.lengthIndex = 7;
    const test::DabFixture a = test::MakeDabFixture(fits), b = test::MakeDabFixture(overruns);
    std::vector<unsigned char> both(a.stream.begin(), a.stream.end());
    both.insert(both.end(), b.stream.begin(), b.stream.end());
    test::WriteFileBytes(dir.File("long.mp2"), both);
    const CommandRun run = Info("--dls --json '" + dir.File("long.mp2") + "'", "2>&1");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("warning: DAB PAD: 0 data groups with a wrong CRC, 2 malformed X-PAD"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"text\":\"Fits\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Too long"), std::string::npos) << run.out;
}

TEST_F(DabCommand, AStreamWithoutPadHasNoLabels) {
    const CommandRun run = Info("--dls '" + test::SourcePath("tests/data/dab/base_24k_mono_32.mp2") + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

TEST_F(DabCommand, DecodeWithDabNamesScfCrcFailures) {
    test::DabPlan plan = Plan("base_48k_mono_64.mp2", 12, {{"x", 0, 0}});
    plan.badScfCrcs = {4};
    const std::string path = Write("scf.mp2", plan);
    const std::string wav = dir.File("out.wav");
    const CommandRun checked = Command("decode -q --dab '" + path + "' '" + wav + "'", "2>&1");
    EXPECT_EQ(checked.status, 0);
    EXPECT_NE(checked.out.find("warning: 1 frames failed their DAB ScF-CRC"), std::string::npos) << checked.out;
    const CommandRun strict = Command("decode -q --dab --strict '" + path + "' '" + wav + ".2'", "2>&1");
    EXPECT_EQ(strict.status, 3) << strict.out;
    // Without --dab nothing is checked.
    EXPECT_EQ(Command("decode -q '" + path + "' '" + wav + ".3'", "2>&1").out, "");
}

TEST_F(DabCommand, DecodeWithDabCutIntoPiecesIsTheWholeDecode) {
    // Small pieces cut the stream next to the failures: each piece's decoder
    // checks and mutes as the single decode does.
    test::DabPlan plan = Plan("base_48k_mono_64.mp2", 40, {{"x", 0, 0}});
    plan.badScfCrcs = {3, 4, 8, 15, 16, 31};
    const std::string path = Write("pieces.mp2", plan);
    ASSERT_EQ(Command("decode -q --dab '" + path + "' '" + dir.File("whole.wav") + "'", "2>/dev/null").status, 0);
    ASSERT_EQ(Command("decode -q --dab -j 4 -o '" + dir.File("cut") + "' '" + path + "'", "2>/dev/null",
                      "QUARVEL_MIN_PIECE_FRAMES=4 ")
                  .status,
              0);
    EXPECT_EQ(test::ReadFileBytes(dir.File("cut/pieces.wav")), test::ReadFileBytes(dir.File("whole.wav")));
}

}  // namespace
