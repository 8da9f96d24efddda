// SPDX-License-Identifier: BSD-2-Clause
// quarvel decode -o DIR: the outputs' names, what exists already, failures
// named with the others still converted, and --shard's slices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_needs.h"

namespace quarvel {
namespace {

using test::ReadFileBytes;
using test::ReadFileText;
using test::TempDir;

struct CommandRun {
    int status = -1;
    std::string err;  // standard output and standard error
};

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class BatchCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::ProgramBuilt("quarvel")) QUARVEL_MISSING_NEED() << "quarvel is not built";
        program = test::ProgramCommand("quarvel");
        in = dir.File("in");
        out = dir.File("out");
        Copy(Real("vbr_twolame.mp2"), in + "/vbr.mp2");
        Copy(Real("damaged_flip.mp2"), in + "/tree/flip.MP2");
        Copy(std::string(QUARVEL_SOURCE_DIR) + "/samples/chord.mp2", in + "/tree/deeper/chord.mpa");
        Copy(Real("layer3.mp3"), in + "/tree/deeper/skipped.mp3");
    }

    static std::string Real(const std::string& name) {
        return std::string(QUARVEL_SOURCE_DIR) + "/tests/data/realworld/" + name;
    }

    void Copy(const std::string& from, const std::string& to) {
        Run("mkdir -p '" + to.substr(0, to.rfind('/')) + "' && cp '" + from + "' '" + to + "'");
    }

    // `quarvel decode ARGS` in the test's folder, with small pieces so that
    // the short streams are cut.
    CommandRun Decode(const std::string& args) { return Run(program + " decode " + args); }

    CommandRun Run(const std::string& command) {
        const std::string line =
            "cd '" + dir.path() + "' && QUARVEL_MIN_PIECE_FRAMES=4 " + command + " </dev/null 2>&1";
        CommandRun run;
        FILE* pipe = popen(line.c_str(), "r");
        if (pipe == nullptr) return run;
        char chunk[512];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.err.append(chunk, got);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // The file `quarvel decode IN OUT` writes.
    std::vector<unsigned char> Single(const std::string& input, const std::string& settings = "") {
        const std::string wav = dir.File("single.wav");
        EXPECT_EQ(Decode("-q " + settings + " '" + input + "' '" + wav + "'").status, 0);
        return ReadFileBytes(wav);
    }

    TempDir dir;
    std::string program, in, out;
};

TEST_F(BatchCommand, NamesFollowTheInputsAndTheFilesAreThoseOfSingleConversions) {
    for (const char* settings : {"", "--precision integer --format s24 --rate half"}) {
        Run("rm -rf out");
        const CommandRun run = Decode(std::string(settings) + " -j 3 -r -o out in/vbr.mp2 in/tree");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadFileBytes(out + "/vbr.wav") == Single(in + "/vbr.mp2", settings)) << settings;
        EXPECT_TRUE(ReadFileBytes(out + "/flip.wav") == Single(in + "/tree/flip.MP2", settings)) << settings;
        EXPECT_TRUE(ReadFileBytes(out + "/deeper/chord.wav") == Single(in + "/tree/deeper/chord.mpa", settings));
        EXPECT_FALSE(Exists(out + "/deeper/skipped.wav")) << "only stream extensions are taken from directories";
        // A line per file, and the summary with the damaged one.
        EXPECT_NE(run.err.find("in/vbr.mp2 -> out/vbr.wav (0:02.0)"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("3 files converted (0.00 hours of audio), 0 failed, 1 with damage"), std::string::npos)
            << run.err;
    }
}

// The header's shape (RIFF, RIFF with room for ds64, RF64) comes from the
// same estimate as a single conversion's: low RF64 thresholds show all three.
TEST_F(BatchCommand, HeadersOfEveryShapeAreThoseOfASingleConversion) {
    for (const char* threshold : {"4294967295", "2000000", "200000"}) {
        const std::string env = std::string("QUARVEL_RF64_THRESHOLD=") + threshold + " ";
        const std::string decode = program + " decode -q ";
        for (const char* format : {"s16", "f32"}) {
            const std::string f = std::string("--format ") + format + " ";
            ASSERT_EQ(Run(env + decode + f + "--force -o out in/vbr.mp2").status, 0);
            ASSERT_EQ(Run(env + decode + f + "in/vbr.mp2 single.wav").status, 0);
            const std::vector<unsigned char> batch = ReadFileBytes(out + "/vbr.wav");
            EXPECT_TRUE(batch == ReadFileBytes(dir.File("single.wav"))) << threshold << " " << format;
            ASSERT_GE(batch.size(), 4u);
            const std::string tag(batch.begin(), batch.begin() + 4);
            EXPECT_EQ(tag, std::string(threshold) == "200000" ? "RF64" : "RIFF") << threshold << " " << format;
        }
    }
}

TEST_F(BatchCommand, AnExistingOutputIsKeptUnlessForced) {
    Run("mkdir out && echo mine > out/vbr.wav");
    CommandRun run = Decode("-o out in/vbr.mp2");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("out/vbr.wav exists, left as it is (--force replaces it)"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileText(out + "/vbr.wav"), "mine\n");
    run = Decode("-q --force -o out in/vbr.mp2");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadFileBytes(out + "/vbr.wav") == Single(in + "/vbr.mp2"));
}

TEST_F(BatchCommand, FailuresAreNamedAndTheOthersConverted) {
    Copy(in + "/vbr.mp2", in + "/again/vbr.mp2");
    const CommandRun run =
        Decode("-o out in/tree/deeper/skipped.mp3 in/missing.mp2 in/tree in/vbr.mp2 in/again/vbr.mp2");
    EXPECT_EQ(run.status, 1) << run.err;
    for (const char* failed : {"in/tree/deeper/skipped.mp3", "in/missing.mp2", "in/tree", "in/again/vbr.mp2"})
        EXPECT_NE(run.err.find(std::string("quarvel: failed: ") + failed + "\n"), std::string::npos) << failed << "\n"
                                                                                                     << run.err;
    EXPECT_NE(run.err.find("skipped.mp3: MPEG Layer III audio is not decoded"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("in/tree: is a directory"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 file converted (0.00 hours of audio), 4 failed"), std::string::npos) << run.err;
    EXPECT_TRUE(ReadFileBytes(out + "/vbr.wav") == Single(in + "/vbr.mp2"));
    EXPECT_FALSE(Exists(out + "/skipped.wav"));
    // --strict refuses a damaged stream with its own status, leaving no
    // output; a failure of another kind beside it makes the status 1.
    const CommandRun strict = Decode("-q --strict -o strict in/tree/flip.MP2 in/vbr.mp2");
    EXPECT_EQ(strict.status, 3) << strict.err;
    EXPECT_FALSE(Exists(dir.File("strict/flip.wav")));
    EXPECT_TRUE(Exists(dir.File("strict/vbr.wav")));
    const CommandRun mixed = Decode("-q --strict -o mixed in/tree/flip.MP2 in/missing.mp2");
    EXPECT_EQ(mixed.status, 1) << mixed.err;
}

TEST_F(BatchCommand, ShardsCoverTheInputsExactlyOnce) {
    for (int i = 0; i < 7; ++i) Copy(in + "/vbr.mp2", in + "/many/" + std::to_string(i) + ".mp2");
    for (int n : {1, 2, 3, 5, 8}) {
        std::multiset<std::string> made;
        for (int k = 1; k <= n; ++k) {
            const std::string slice = "s" + std::to_string(n) + "-" + std::to_string(k);
            const CommandRun run = Decode("-q -r -o " + slice + " --shard " + std::to_string(k) + "/" +
                                          std::to_string(n) + " in/many in/vbr.mp2");
            ASSERT_EQ(run.status, 0) << run.err;
            const CommandRun list = Run("ls " + slice + " 2>/dev/null");
            for (size_t at = 0, end; (end = list.err.find('\n', at)) != std::string::npos; at = end + 1)
                made.insert(list.err.substr(at, end - at));
        }
        // 0.wav..6.wav from the directory; vbr.wav from the file.
        EXPECT_EQ(made.size(), 8u) << n << " shards";
        EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), 8u) << n << " shards";
    }
    for (const char* wrong : {"0/3", "4/3", "3", "a/b", "1/0"})
        EXPECT_EQ(Decode(std::string("-o s --shard ") + wrong + " in/vbr.mp2").status, 2) << wrong;
}

// An output that cannot be written whole (a full disk, a size limit) says
// why; a limit on the file size stands in for a full disk, as it needs no
// file system of its own.
TEST_F(BatchCommand, AWriteFailureSaysItsCause) {
    CommandRun run = Run("ulimit -f 64 && trap '' XFSZ && " + program + " decode -q -o w in/tree/deeper/chord.mpa");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("in/tree/deeper/chord.mpa: write error: File too large"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(dir.File("w/chord.wav")));
}

}  // namespace
}  // namespace quarvel
