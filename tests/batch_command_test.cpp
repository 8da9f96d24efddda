// SPDX-License-Identifier: BSD-2-Clause
// quarvel decode -o DIR: the outputs' names, what exists already, failures
// named with the others still converted, --shard's slices, --list and
// --files-from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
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

// Runs the built program through a shell on streams copied into the test's own folder, then
// compares the files a batch decode leaves with those of single conversions. SetUp lays out the
// inputs, Decode puts the program's path before a test's arguments, and Run does the work, handing
// back the exit status with the merged output text. Single supplies the reference bytes. Commands
// name files relative to the test's folder, while the checks reach the same files through the
// fixture's in and out.
struct CommandRun {
    // Stays -1 when the command could not be started or did not exit by itself, so it can't match
    // the 0, 1 or 2 a test expects.
    int status = -1;
    std::string err;  // standard output and standard error
};

// Tests presence only: an empty or half-written file counts too, so a false result means that not
// even a stub was left.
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

    // The target must contain a slash: what precedes the last one is the folder to make, so
    // in/tree/flip.MP2 first creates in/tree.
    void Copy(const std::string& from, const std::string& to) {
        Run("mkdir -p '" + to.substr(0, to.rfind('/')) + "' && cp '" + from + "' '" + to + "'");
    }

    // `quarvel decode ARGS` in the test's folder, with small pieces so that
    // the short streams are cut.
    CommandRun Decode(const std::string& args) { return Run(program + " decode " + args); }

    CommandRun Run(const std::string& command) {
        // The assignment stands directly before the command, so a command may begin with further
        // assignments of its own. The redirections come last and so belong to the last command of
        // an && chain.
        const std::string line =
            "cd '" + dir.path() + "' && QUARVEL_MIN_PIECE_FRAMES=4 " + command + " </dev/null 2>&1";
        CommandRun run;
        FILE* pipe = popen(line.c_str(), "r");
        if (pipe == nullptr) return run;
        char chunk[512];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.err.append(chunk, got);
        // The output has been read to its end by now, so a command that prints a lot cannot block
        // on a full pipe while pclose waits for it.
        const int status = pclose(pipe);
        // pclose returns a wait status, not the exit code; on Linux an exit with 1 arrives as 256.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // The file `quarvel decode IN OUT` writes.
    std::vector<unsigned char> Single(const std::string& input, const std::string& settings = "") {
        // Every call uses this one name, so the bytes are read back before the next conversion.
        const std::string wav = dir.File("single.wav");
        EXPECT_EQ(Decode("-q " + settings + " '" + input + "' '" + wav + "'").status, 0);
        return ReadFileBytes(wav);
    }

    TempDir dir;
    std::string program, in, out;
};

TEST_F(BatchCommand, NamesFollowTheInputsAndTheFilesAreThoseOfSingleConversions) {
    for (const char* settings : {"", "--precision integer --format s24 --rate half"}) {
        // Outputs that exist are left alone without --force, so the second round would otherwise
        // compare the first round's files.
        Run("rm -rf out");
        const CommandRun run = Decode(std::string(settings) + " -j 3 -r -o out in/vbr.mp2 in/tree");
        ASSERT_EQ(run.status, 0) << run.err;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole WAV files. A file
        // named directly lands at the top of out; one found in a directory keeps its path below
        // that directory, so in/tree/deeper/chord.mpa becomes out/deeper/chord.wav.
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

// A re-run (a re-submitted job) keeps an output only when its record says
// it is complete for this input at these settings and the file has the
// recorded size; anything else is converted again, saying why.
TEST_F(BatchCommand, AResumedRunKeepsOnlyWhatItsRecordSaysIsComplete) {
    const std::vector<unsigned char> whole = Single(in + "/vbr.mp2");
    ASSERT_EQ(Decode("-q -o out in/vbr.mp2").status, 0);
    ASSERT_TRUE(Exists(out + "/.vbr.wav.quarvel.json"));
    CommandRun run = Decode("-o out in/vbr.mp2");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("out/vbr.wav is complete, left as it is"), std::string::npos) << run.err;
    struct Case {
        const char* damage;  // a shell command in the test's folder
        const char* reason;
        const char* settings;
    } cases[] = {
        {"truncate -s 100000 out/vbr.wav", "its size is not the recorded", ""},
        {": > out/vbr.wav", "its size is not the recorded", ""},
        {"rm out/.vbr.wav.quarvel.json", "no record of a finished conversion", ""},
        {"rm out/.vbr.wav.quarvel.json && echo mine > out/vbr.wav", "no record of a finished conversion", ""},
        {"echo '{\"quarvel_record\": 1, \"status\": \"conv' > out/.vbr.wav.quarvel.json", "its record cannot be read",
         ""},
        {"touch -d '1 hour ago' in/vbr.mp2", "the input changed after its record was made", ""},
        {"cp in/vbr.mp2 in/other.mp2 && mv in/other.mp2 in/vbr.mp2", "the input changed", ""},
        {"true", "its record is of other settings", "--rate half"},
        {"rm out/vbr.wav", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        ASSERT_EQ(Decode("-q --force -o out in/vbr.mp2").status, 0);
        Run(c.damage);
        run = Decode(std::string("-o out ") + c.settings + " in/vbr.mp2");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("is complete"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("1 file converted"), std::string::npos) << run.err;
        if (*c.settings == '\0') {
            EXPECT_TRUE(ReadFileBytes(out + "/vbr.wav") == whole);
        }
    }
    // --force converts what is complete, too.
    run = Decode("--force -o out in/vbr.mp2");
    EXPECT_NE(run.err.find("1 file converted"), std::string::npos) << run.err;
    // A write-protected output is still replaced only with --force.
    Run("rm out/.vbr.wav.quarvel.json && chmod a-w out/vbr.wav");
    EXPECT_EQ(Decode("-q -o out in/vbr.mp2").status, 4);
}

TEST_F(BatchCommand, FailuresAreNamedAndTheOthersConverted) {
    Copy(in + "/vbr.mp2", in + "/again/vbr.mp2");
    const CommandRun run =
        Decode("-o out in/tree/deeper/skipped.mp3 in/missing.mp2 in/tree in/vbr.mp2 in/again/vbr.mp2");
    EXPECT_EQ(run.status, 1) << run.err;
    // Of two inputs with one output name, the later in byte order fails.
    for (const char* failed : {"in/tree/deeper/skipped.mp3", "in/missing.mp2", "in/tree", "in/vbr.mp2"})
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

// What the decoder judged (not audio; damaged under --strict) is recorded
// and not tried again by a re-run unless asked, so a re-submitted task does
// not fail again for it; what may pass (a missing input) is tried each time.
TEST_F(BatchCommand, InputsJudgedBadAreRecordedAndTriedAgainOnlyWhenAsked) {
    struct Case {
        const char* args;
        int first, again, retried;
        const char* recorded;  // the record's file, or "" for none
    } cases[] = {
        {"in/tree/deeper/skipped.mp3", 1, 0, 1, "out/.skipped.wav.quarvel.json"},
        {"--strict in/tree/flip.MP2", 3, 0, 3, "out/.flip.wav.quarvel.json"},
        {"in/missing.mp2", 1, 1, 1, ""},
        // Alone in its folder: nothing else makes the output's folder.
        {"-r in/bad", 1, 0, 1, "out/sub/.notaudio.wav.quarvel.json"},
    };
    Copy(Real("layer3.mp3"), in + "/bad/sub/notaudio.mp2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Run("rm -rf out");
        EXPECT_EQ(Decode(std::string("-q -o out ") + c.args).status, c.first);
        EXPECT_EQ(Exists(dir.File("out")) && *c.recorded != '\0' && Exists(dir.File(c.recorded)), *c.recorded != '\0');
        const CommandRun again = Decode(std::string("-o out ") + c.args);
        EXPECT_EQ(again.status, c.again) << again.err;
        if (c.again == 0) {
            EXPECT_NE(again.err.find("failed before, not tried again"), std::string::npos) << again.err;
        }
        EXPECT_EQ(Decode(std::string("-q --retry-failed -o out ") + c.args).status, c.retried);
    }
    // A refusal under --strict stands for strict runs only.
    const CommandRun lenient = Decode("-o out in/tree/flip.MP2");
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    EXPECT_TRUE(Exists(out + "/flip.wav"));
}

// --report: a JSON line per input, as each is done with.
TEST_F(BatchCommand, TheReportHasALinePerInput) {
    ASSERT_EQ(Decode("-q -o out in/vbr.mp2").status, 0);
    const CommandRun run =
        Decode("-q -o out --report r.jsonl in/vbr.mp2 in/tree/flip.MP2 in/tree/deeper/skipped.mp3 in/missing.mp2");
    EXPECT_EQ(run.status, 1) << run.err;
    std::map<std::string, nlohmann::json> lines;
    const std::string text = ReadFileText(dir.File("r.jsonl"));
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const nlohmann::json j = nlohmann::json::parse(text.substr(at, end - at));
        lines[j.at("input").get<std::string>()] = j;
    }
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines["in/vbr.mp2"]["status"], "kept");
    const nlohmann::json& flip = lines["in/tree/flip.MP2"];
    EXPECT_EQ(flip["status"], "converted");
    EXPECT_EQ(flip["output"], "out/flip.wav");
    EXPECT_GT(flip["frames_concealed"].get<uint64_t>() + flip["bytes_skipped"].get<uint64_t>(), 0u);
    EXPECT_GT(flip["frames_decoded"].get<uint64_t>(), 0u);
    EXPECT_EQ(lines["in/tree/deeper/skipped.mp3"]["status"], "failed");
    EXPECT_EQ(lines["in/tree/deeper/skipped.mp3"]["reason"], "MPEG Layer III audio is not decoded");
    EXPECT_EQ(lines["in/missing.mp2"]["status"], "failed");
    // The record of the converted one agrees with its line.
    const nlohmann::json record = nlohmann::json::parse(ReadFileText(out + "/.flip.wav.quarvel.json"));
    EXPECT_EQ(record["frames_decoded"], flip["frames_decoded"]);
    EXPECT_EQ(record.value("pcm_md5", ""), flip.value("pcm_md5", ""));
    EXPECT_EQ(record["input"], "flip.MP2");
}

TEST_F(BatchCommand, ShardsCoverTheInputsExactlyOnce) {
    for (int i = 0; i < 7; ++i) Copy(in + "/vbr.mp2", in + "/many/" + std::to_string(i) + ".mp2");
    for (int n : {1, 2, 3, 5, 8}) {
        // A multiset keeps repeats, so a file made by two shards is counted twice.
        std::multiset<std::string> made;
        for (int k = 1; k <= n; ++k) {
            // Each shard writes to its own folder; in a shared one, a file made twice would show
            // up only once.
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
        // The total alone could hide one file lost and another doubled: that gives 8 in the
        // multiset but 7 distinct names.
        EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), 8u) << n << " shards";
    }
    // Slices count from 1 to the total, so 0/3 and 4/3 lie just outside. Status 2 sets a malformed
    // command line apart from the 1 of a failed conversion.
    for (const char* wrong : {"0/3", "4/3", "3", "a/b", "1/0"})
        EXPECT_EQ(Decode(std::string("-o s --shard ") + wrong + " in/vbr.mp2").status, 2) << wrong;
}

// The lines of --list: "IN<tab>OUT".
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.insert(text.substr(at, end - at));
    return lines;
}

// A file's slice is its own: inputs added (one that sorts first among
// them), removed or given in another order leave every other file where it
// was, so an array re-submitted after files arrived converts each once.
TEST_F(BatchCommand, AnInputKeepsItsSliceWhateverElseIsListed) {
    for (int i = 0; i < 12; ++i) Copy(in + "/vbr.mp2", in + "/many/" + std::to_string(i + 10) + ".mp2");
    const auto slices = [&](const std::string& inputs) {
        std::vector<std::set<std::string>> s;
        for (int k = 1; k <= 3; ++k) {
            const CommandRun run = Decode("-r -o out --list --shard " + std::to_string(k) + "/3 " + inputs);
            EXPECT_EQ(run.status, 0) << run.err;
            s.push_back(Lines(run.err));
        }
        return s;
    };
    const auto before = slices("in/many in/vbr.mp2");
    size_t listed = 0;
    for (const auto& slice : before) listed += slice.size();
    EXPECT_EQ(listed, 13u);
    EXPECT_FALSE(Exists(out)) << "--list touches no output";
    Copy(in + "/vbr.mp2", in + "/many/0.mp2");
    const auto after = slices("in/vbr.mp2 in/many");
    for (int k = 0; k < 3; ++k)
        for (const std::string& line : before[k]) EXPECT_EQ(after[k].count(line), 1u) << line;
    EXPECT_EQ(after[0].size() + after[1].size() + after[2].size(), 14u);
    // Given in any order, the inputs are converted in byte order.
    const CommandRun a = Decode("-o out --list in/vbr.mp2 in/tree/flip.MP2"),
                     b = Decode("-o out --list in/tree/flip.MP2 in/vbr.mp2");
    EXPECT_EQ(a.err, "in/tree/flip.MP2\tout/flip.wav\nin/vbr.mp2\tout/vbr.wav\n");
    EXPECT_EQ(b.err, a.err);
}

TEST_F(BatchCommand, InputsFromAListFileOrStandardInput) {
    std::FILE* list = std::fopen(dir.File("list.txt").c_str(), "w");
    ASSERT_NE(list, nullptr);
    std::fputs("in/vbr.mp2\r\n\nin/tree/deeper/chord.mpa\n", list);
    std::fclose(list);
    const std::string want = "in/tree/deeper/chord.mpa\tout/chord.wav\nin/vbr.mp2\tout/vbr.wav\n";
    EXPECT_EQ(Decode("-o out --list --files-from list.txt").err, want);
    EXPECT_EQ(Run("sh -c \"cat list.txt | " + program + " decode -o out --list --files-from -\"").err, want);
    // With arguments besides, and converted as any inputs are.
    const CommandRun run = Decode("-q -o out --files-from list.txt in/tree/flip.MP2");
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* made : {"out/vbr.wav", "out/chord.wav", "out/flip.wav"}) EXPECT_TRUE(Exists(dir.File(made)));
    const CommandRun missing = Decode("-o out --files-from nowhere.txt");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nowhere.txt: cannot read the list of inputs"), std::string::npos) << missing.err;
    EXPECT_EQ(Decode("-o out").status, 2) << "no inputs at all";
}

// quarvel verify: the tree against its records, and with the inputs, the
// inputs against the tree; every problem named.
TEST_F(BatchCommand, VerifyNamesEveryProblemOfAnArchiveRun) {
    ASSERT_EQ(Decode("-q -r -o out in/vbr.mp2 in/tree").status, 0);
    const std::string verify = program + " verify -o out";
    CommandRun run = Run(verify);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("3 outputs verified, 0 problems"), std::string::npos) << run.err;
    EXPECT_EQ(Run(verify + " -r in/vbr.mp2 in/tree").status, 0);
    EXPECT_EQ(Run(verify + " in/vbr.mp2 in/tree/deeper/skipped.mp3").status, 1) << "a bad input has no output";
    const bool checksums = ReadFileText(out + "/.vbr.wav.quarvel.json").find("pcm_md5") != std::string::npos;
    Run("printf 'x' > x && dd if=x of=out/vbr.wav bs=1 seek=1000 conv=notrunc 2>/dev/null");  // same size, other PCM
    Run("truncate -s 1000 out/flip.wav && rm out/deeper/chord.wav && cp out/flip.wav out/stray.wav");
    Copy(in + "/vbr.mp2", in + "/tree/late.mp2");
    run = Run(verify);
    EXPECT_EQ(run.status, 1);
    for (const char* problem : {"out/flip.wav: has 1000 bytes, not the recorded", "out/deeper/chord.wav: is missing",
                                "out/stray.wav: has no record"})
        EXPECT_NE(run.err.find(problem), std::string::npos) << problem << "\n" << run.err;
    EXPECT_EQ(run.err.find("out/vbr.wav: its PCM is not the recorded") != std::string::npos, checksums) << run.err;
    run = Run(verify + " -r in/vbr.mp2 in/tree");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("out/late.wav: no record of a finished conversion"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("stray"), std::string::npos) << "with inputs, only their outputs are checked";
    Run("touch -d '1 hour ago' in/vbr.mp2");
    EXPECT_NE(Run(verify + " in/vbr.mp2").err.find("out/vbr.wav: its input changed"), std::string::npos);
}

// FLAC files: valid, of the WAV files' samples, checked by verify as those.
TEST_F(BatchCommand, FlacFilesHoldTheSamplesOfTheWavFiles) {
    const CommandRun probe = Decode("-q -f flac -o probe in/vbr.mp2");
    // A build without libFLAC (a cross build) refuses FLAC by design.
    if (probe.status == 2 && probe.err.find("without libFLAC") != std::string::npos)
        GTEST_SKIP() << "this build writes no FLAC";
    if (Run("command -v flac").status != 0) QUARVEL_MISSING_NEED() << "flac is not installed";
    for (const std::string settings : {"", "--format s24 --output mono", "--rate half --flac-level 0"}) {
        SCOPED_TRACE(settings);
        Run("rm -rf out");
        ASSERT_EQ(Decode("-q -r --to flac -o out " + settings + " in/vbr.mp2 in/tree").status, 0);
        const std::pair<const char*, const char*> outputs[] = {
            {"vbr", "in/vbr.mp2"}, {"flip", "in/tree/flip.MP2"}, {"deeper/chord", "in/tree/deeper/chord.mpa"}};
        for (const auto& [name, input] : outputs) {
            const std::string flac = "out/" + std::string(name) + ".flac";
            EXPECT_EQ(Run("flac -t -s " + flac).status, 0) << name;
            // The samples, as a single conversion's headerless PCM has them.
            const CommandRun same = Run(program + " decode -q -f raw " + settings + " " + input +
                                        " w.pcm && flac -d -s -f --force-raw-format --endian=little "
                                        "--sign=signed -o f.pcm " +
                                        flac + " && cmp -s f.pcm w.pcm");
            EXPECT_EQ(same.status, 0) << name << same.err;
        }
        EXPECT_EQ(Run(program + " verify -o out").status, 0);
        EXPECT_EQ(Run(program + " verify -o out -f flac -r in/vbr.mp2 in/tree").status, 0);
    }
    EXPECT_EQ(Decode("-q -f flac --format s32 -o out in/vbr.mp2").status, 2);
    EXPECT_EQ(Decode("-q -f flac --flac-level 9 -o out in/vbr.mp2").status, 2);
    // A FLAC file damaged after the run: verify decodes it and says so.
    Run("printf 'xxxx' > x && dd if=x of=out/vbr.flac bs=1 seek=30000 conv=notrunc 2>/dev/null");
    const CommandRun damaged = Run(program + " verify -o out");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("out/vbr.flac: "), std::string::npos) << damaged.err;
}

// An output that cannot be written whole (a full disk, a size limit) says
// why; a limit on the file size stands in for a full disk, as it needs no
// file system of its own.
TEST_F(BatchCommand, AWriteFailureSaysItsCause) {
    CommandRun run = Run("ulimit -f 64 && trap '' XFSZ && " + program + " decode -q -o w in/tree/deeper/chord.mpa");
    EXPECT_EQ(run.status, 4) << run.err << "a write error is the run's";
    EXPECT_NE(run.err.find("in/tree/deeper/chord.mpa: write error: File too large"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(dir.File("w/chord.wav")));
}

}  // namespace
}  // namespace quarvel
