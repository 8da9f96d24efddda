// SPDX-License-Identifier: BSD-2-Clause
// The DAB PAD reader (quarvel/dab.h) over DAB-style streams built by
// support/dab_fixture: labels out of X-PAD of both kinds, segments and
// toggles, character sets, and what damage costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quarvel/dab.h"
#include "stream/dab_pad.h"
#include "stream/dab_text.h"
#include "support/dab_fixture.h"

namespace {

using quarvel::test::DabFixture;
using quarvel::test::DabLabelSend;
using quarvel::test::DabPlan;
using quarvel::test::DabXpad;

struct Seen {
    int kind;
    int charset;
    std::string text;
    uint64_t slot;
    uint64_t timeUs;
};

struct Read {
    std::vector<Seen> labels;
    quarvel_dab_counters counters{};
};

// Feeds the fixture's frames in order; `gaps` are frames fed as lost.
Read ReadFixture(const DabFixture& f, const std::vector<size_t>& gaps = {}) {
    Read r;
    quarvel_dab* dab = nullptr;
    EXPECT_EQ(quarvel_dab_create(&dab), QUARVEL_OK);
    if (dab == nullptr) return r;
    for (size_t n = 0; n * f.frameBytes < f.stream.size(); ++n) {
        const bool gap = std::count(gaps.begin(), gaps.end(), n) != 0;
        const int ready =
            gap ? quarvel_dab_feed(dab, nullptr, 0, 0, n)
                : quarvel_dab_feed(dab, f.stream.data() + n * f.frameBytes, f.frameBytes, f.ancillaryBit, n);
        EXPECT_GE(ready, 0);
        quarvel_dab_label label{};
        label.struct_size = sizeof label;
        while (quarvel_dab_next_label(dab, &label) == QUARVEL_OK)
            r.labels.push_back(
                {label.kind, label.charset, std::string(label.text, label.length), label.slot, label.time_us});
    }
    r.counters.struct_size = sizeof r.counters;
    EXPECT_EQ(quarvel_dab_counters_get(dab, &r.counters), QUARVEL_OK);
    quarvel_dab_destroy(dab);
    return r;
}

// "Now playing: Łódź Café €5" in EBU Latin, and a UTF-8 text of 40 bytes.
const std::string kEbuText =
    "Now playing: \x5E\x86"
    "d\xFD Caf\x82 \xA9"
    "5";
const std::string kEbuAsUtf8 = "Now playing: Łódź Café €5";
const std::string kUtf8Text = "Überall grüßt 日本 ♪ — and more";

struct LabelCase {
    const char* name;
    DabPlan plan;
    std::vector<size_t> gaps;
    std::vector<std::pair<int, std::string>> expected;  // kind, UTF-8 text
    uint64_t crcErrors;
    uint64_t dropped;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class DabLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(DabLabels, GivesTheLabelsSentOnceEach) {
    const LabelCase& c = GetParam();
    const DabFixture f = quarvel::test::MakeDabFixture(c.plan);
    const Read r = ReadFixture(f, c.gaps);
    ASSERT_EQ(r.labels.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(r.labels[i].kind, c.expected[i].first) << i;
        EXPECT_EQ(r.labels[i].text, c.expected[i].second) << i;
    }
    EXPECT_EQ(r.counters.data_group_crc_errors, c.crcErrors);
    EXPECT_EQ(r.counters.data_groups_dropped, c.dropped);
    EXPECT_EQ(r.counters.xpad_malformed, 0u);
    EXPECT_EQ(r.counters.labels, c.expected.size());
}

DabPlan Plan(const char* base, size_t frames, DabXpad xpad, std::vector<DabLabelSend> labels) {
    DabPlan p;
    p.base = base;
    p.frames = frames;
    p.xpad = xpad;
    p.labels = std::move(labels);
    return p;
}

const char* const k48 = "base_48k_mono_64.mp2";
const char* const k24 = "base_24k_mono_32.mp2";

LabelCase WithBadCrc() {
    // The second segment of the first sending is damaged: the label comes
    // whole from its repetition.
    LabelCase c{"BadGroupCrcWaitsForTheRepetition",
                Plan(k48, 40, DabXpad::Short, {{kEbuText, 0, 0, false, 2}}),
                {},
                {{QUARVEL_DAB_LABEL_TEXT, kEbuAsUtf8}},
                1,
                0};
    c.plan.badGroupCrcs = {1};
    return c;
}

LabelCase WithoutIndicators(DabXpad xpad) {
    LabelCase c{xpad == DabXpad::Short ? "ShortContinuedWithoutIndicator" : "VariableContinuedWithoutIndicator",
                Plan(k48, 40, xpad, {{kEbuText, 0, 0}, {kUtf8Text, 15, 1}}),
                {},
                {{QUARVEL_DAB_LABEL_TEXT, kEbuAsUtf8}, {QUARVEL_DAB_LABEL_TEXT, kUtf8Text}},
                0,
                0};
    c.plan.continueWithoutIndicator = true;
    return c;
}

LabelCase VariableLong() {
    LabelCase c{"VariableFortyEightByteSubfields",
                Plan(k48, 6, DabXpad::Variable, {{kUtf8Text, 15, 1}}),
                {},
                {{QUARVEL_DAB_LABEL_TEXT, kUtf8Text}},
                0,
                0};
    c.plan.lengthIndex = 7;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, DabLabels,
    ::testing::Values(
        LabelCase{"ShortBothCharsetsWithToggles",
                  Plan(k48, 60, DabXpad::Short, {{kEbuText, 0, 0}, {kUtf8Text, 15, 1}, {"Next: news", 0, 0}}),
                  {},
                  {{QUARVEL_DAB_LABEL_TEXT, kEbuAsUtf8},
                   {QUARVEL_DAB_LABEL_TEXT, kUtf8Text},
                   {QUARVEL_DAB_LABEL_TEXT, "Next: news"}},
                  0,
                  0},
        LabelCase{"RepetitionsAreOneLabel",
                  Plan(k48, 60, DabXpad::Variable, {{kEbuText, 0, 1, false, 3}, {kEbuText, 0, 0}}),
                  {},
                  {{QUARVEL_DAB_LABEL_TEXT, kEbuAsUtf8}, {QUARVEL_DAB_LABEL_TEXT, kEbuAsUtf8}},
                  0,
                  0},
        LabelCase{
            "ClearDisplay",
            Plan(k24, 30, DabXpad::Short, {{"On air", 0, 0}, {"", 0, 1, true, 2}, {"Off air", 0, 0}}),
            {},
            {{QUARVEL_DAB_LABEL_TEXT, "On air"}, {QUARVEL_DAB_LABEL_CLEAR, ""}, {QUARVEL_DAB_LABEL_TEXT, "Off air"}},
            0,
            0},
        LabelCase{"GapCutsTheGroupAcrossIt",
                  // Frame 2 carries the middle of the first segment: lost, the
                  // label comes from the repetition.
                  Plan(k24, 40, DabXpad::Short, {{kEbuText, 0, 0, false, 2}}),
                  {2},
                  {{QUARVEL_DAB_LABEL_TEXT, kEbuAsUtf8}},
                  0,
                  1},
        WithBadCrc(), WithoutIndicators(DabXpad::Short), WithoutIndicators(DabXpad::Variable), VariableLong()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DabLabelTimes, AreTheFramesThatCompletedThem) {
    // 24 kHz frames last 48 ms, 48 kHz frames 24 ms.
    for (const char* base : {k24, k48}) {
        const DabFixture f =
            quarvel::test::MakeDabFixture(Plan(base, 40, DabXpad::Short, {{kEbuText, 0, 0}, {"Second", 15, 1}}));
        const Read r = ReadFixture(f);
        ASSERT_EQ(r.labels.size(), 2u) << base;
        ASSERT_EQ(f.groupEnds.size(), 3u);
        const uint64_t frameUs = base == k24 ? 48000 : 24000;
        EXPECT_EQ(r.labels[0].slot, f.groupEnds[1]);
        EXPECT_EQ(r.labels[0].timeUs, f.groupEnds[1] * frameUs);
        EXPECT_EQ(r.labels[1].slot, f.groupEnds[2]);
        EXPECT_EQ(r.labels[0].charset, QUARVEL_DAB_CHARSET_EBU_LATIN);
        EXPECT_EQ(r.labels[1].charset, QUARVEL_DAB_CHARSET_UTF8);
    }
}

// MOT data groups are reassembled from the length their indicator gives
// and checked, not read: only the counts tell (the indicator, a small
// group with its own CRC, counts among the data groups).
TEST(DabMotGroups, AreCountedRightWrongOrDropped) {
    const std::vector<uint8_t> body(30, 0x5A);
    auto group = [&](std::vector<uint8_t> header) {
        header.insert(header.end(), body.begin(), body.end());
        return header;
    };
    // CRC, segment and user access flags, type 3; last segment 0; a
    // transport id of two bytes.
    const std::vector<uint8_t> full = group({0x73, 0x00, 0x80, 0x00, 0x12, 0x12, 0x34});
    struct {
        const char* name;
        quarvel::test::DabMotSend mot;
        uint64_t right, wrong, dropped;
    } const cases[] = {
        {"announced and right", {full, true, false}, 2, 0, 0},
        {"wrong CRC", {full, true, true}, 1, 1, 0},
        {"without length indicator", {full, false, false}, 0, 0, 1},
        {"without CRC", {group({0x03, 0x00}), true, false}, 2, 0, 0},
        {"header past the group", {{0x30, 0x00, 0x80}, true, false}, 1, 0, 1},
    };
    for (const auto& c : cases) {
        DabPlan plan = Plan(k48, 20, DabXpad::Variable, {});
        plan.mot = {c.mot};
        const Read r = ReadFixture(quarvel::test::MakeDabFixture(plan));
        EXPECT_EQ(r.counters.data_groups, c.right) << c.name;
        EXPECT_EQ(r.counters.data_group_crc_errors, c.wrong) << c.name;
        EXPECT_EQ(r.counters.data_groups_dropped, c.dropped) << c.name;
        EXPECT_TRUE(r.labels.empty()) << c.name;
    }
}

// The X-PAD split on hand-made frame ends: the indicator kinds and lengths,
// and X-PADs that do not fit.
struct SplitCase {
    const char* name;
    std::vector<uint8_t> xpad;  // in its own order
    uint8_t fpad0, fpad1;
    size_t floor;  // the frame is 64 bytes, 2 of ScF-CRC
    bool malformed;
    std::vector<std::pair<int, int>> subfields;  // application, length
};

TEST(DabXpadSplit, FollowsTheIndicators) {
    const SplitCase cases[] = {
        {"no X-PAD", {}, 0x00, 0x00, 4, false, {}},
        {"short with indicator", {0x02, 1, 2, 3}, 0x10, 0x02, 4, false, {{2, 3}}},
        {"short end marker", {0x00, 0, 0, 0}, 0x10, 0x02, 4, false, {}},
        {"variable two subfields",
         {0x42, 0x03, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4},
         0x20,
         0x02,
         4,
         false,
         {{2, 8}, {3, 4}}},
        {"variable four indicators, no end marker",
         std::vector<uint8_t>(4 + 16, 0x01),
         0x20,
         0x02,
         4,
         false,
         {{1, 4}, {1, 4}, {1, 4}, {1, 4}}},
        {"variable past the field", {0xE2, 0x00}, 0x20, 0x02, 30, true, {}},
        {"indicator list past the field", {0x02, 0x02, 0x02}, 0x20, 0x02, 59, true, {}},
        {"reserved X-PAD indicator", {}, 0x30, 0x02, 4, true, {}},
        {"F-PAD of another type", {}, 0x40 | 0x10, 0x02, 4, false, {}},
    };
    for (const SplitCase& c : cases) {
        std::vector<uint8_t> frame(64, 0);
        frame[0] = 0xFF, frame[1] = 0xFD;
        const size_t top = 64 - 2 - 2;
        for (size_t i = 0; i < c.xpad.size() && i < top; ++i) frame[top - 1 - i] = c.xpad[i];
        frame[62] = c.fpad0, frame[63] = c.fpad1;
        quarvel::XpadContinuation continuation;
        quarvel::XpadSplit split;
        ASSERT_TRUE(quarvel::SplitPad(frame.data(), frame.size(), c.floor, 2, continuation, split)) << c.name;
        EXPECT_EQ(split.malformed, c.malformed) << c.name;
        ASSERT_EQ(split.subfieldCount, c.subfields.size()) << c.name;
        for (size_t i = 0; i < c.subfields.size(); ++i) {
            EXPECT_EQ(split.subfields[i].application, c.subfields[i].first) << c.name << " " << i;
            EXPECT_EQ(split.subfields[i].length, c.subfields[i].second) << c.name << " " << i;
        }
    }
}

TEST(DabXpadSplit, ContinuesTheLastSubfieldWithoutIndicator) {
    std::vector<uint8_t> frame(64, 0);
    frame[0] = 0xFF, frame[1] = 0xFD;
    quarvel::XpadContinuation continuation;
    quarvel::XpadSplit split;
    // A variable X-PAD whose last subfield starts a label group (12 bytes)...
    const std::vector<uint8_t> first = {0x02 | 3 << 5, 0x00};
    for (size_t i = 0; i < first.size(); ++i) frame[59 - i] = first[i];
    frame[62] = 0x20, frame[63] = 0x02;
    ASSERT_TRUE(quarvel::SplitPad(frame.data(), 64, 4, 2, continuation, split));
    EXPECT_EQ(continuation.application, 3);
    EXPECT_EQ(continuation.length, 12);
    // ... goes on in a frame without indicators as a 12-byte continuation.
    frame[63] = 0x00;
    ASSERT_TRUE(quarvel::SplitPad(frame.data(), 64, 4, 2, continuation, split));
    ASSERT_EQ(split.subfieldCount, 1);
    EXPECT_EQ(split.subfields[0].application, 3);
    EXPECT_EQ(split.subfields[0].offset, 0);
    EXPECT_EQ(split.subfields[0].length, 12);
    // Without an X-PAD before it, a frame without indicators carries nothing.
    quarvel::XpadContinuation none;
    ASSERT_TRUE(quarvel::SplitPad(frame.data(), 64, 4, 2, none, split));
    EXPECT_EQ(split.subfieldCount, 0);
}

TEST(DabScfCrcBytes, DependOnRateAndBitRatePerChannel) {
    struct {
        uint8_t header[4];
        int bytes;
    } const cases[] = {
        {{0xFF, 0xFC, 0x44, 0xC4}, 4},  // 48 kHz mono 64 kbit/s
        {{0xFF, 0xFC, 0x24, 0xC4}, 2},  // 48 kHz mono 48 kbit/s
        {{0xFF, 0xFC, 0x84, 0x04}, 4},  // 48 kHz stereo 128 kbit/s
        {{0xFF, 0xFC, 0x64, 0x04}, 2},  // 48 kHz stereo 96 kbit/s: 48 a channel
        {{0xFF, 0xF4, 0x44, 0xC4}, 2},  // 24 kHz
        {{0xFF, 0xFC, 0x40, 0xC4}, 0},  // 44.1 kHz: no DAB audio
    };
    for (const auto& c : cases) EXPECT_EQ(quarvel::ScfCrcByteCount(c.header), c.bytes) << int{c.header[2]};
}

TEST(DabLabelText, ConvertsEachCharacterSet) {
    struct {
        int charset;
        std::string bytes;
        std::string utf8;
    } const cases[] = {
        {0, "\x80\x8D\x9F\xA9\xAB\xC3\xE3\xF4\x24\x5C\x7E", "áßÿ€$ÈŒŷłŮĽ"},
        {0, std::string("\x0A\x1F\xFF", 3), "\n\u00AD\uFFFD"},
        {15, "ok \xC3\xA9 \xE2\x82\xAC", "ok é €"},
        {15, "\xC3 \xE0\x80\x80 \xED\xA0\x80 \xF4\x90\x80\x80",
         "\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD "
         "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {6, std::string("\x00\x41\x20\xAC\x30", 5), "A€\uFFFD"},
        {9, "\x82", "é"},  // an unknown set is read as EBU Latin
    };
    for (const auto& c : cases) {
        char out[quarvel::kLabelTextCapacity];
        const size_t n = quarvel::LabelTextToUtf8(c.charset, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                  c.bytes.size(), out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.utf8) << c.charset << " " << c.utf8;
    }
}

TEST(DabReaderApi, RefusesWhatIsNoFrame) {
    quarvel_dab* dab = nullptr;
    EXPECT_EQ(quarvel_dab_create(nullptr), QUARVEL_ERROR_ARGUMENT);
    ASSERT_EQ(quarvel_dab_create(&dab), QUARVEL_OK);
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(quarvel_dab_feed(nullptr, junk, 8, 0, 0), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_dab_feed(dab, nullptr, 8, 0, 0), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_dab_feed(dab, junk, 8, 0, 0), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_dab_feed(dab, junk, 3, 0, 0), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_dab_feed(dab, nullptr, 0, 0, 0), 0);
    quarvel_dab_label label{};
    label.struct_size = 8;
    EXPECT_EQ(quarvel_dab_next_label(dab, &label), QUARVEL_ERROR_ARGUMENT);
    label.struct_size = sizeof label;
    EXPECT_EQ(quarvel_dab_next_label(dab, &label), QUARVEL_NEED_INPUT);
    quarvel_dab_counters counters{};
    counters.struct_size = sizeof counters;
    ASSERT_EQ(quarvel_dab_counters_get(dab, &counters), QUARVEL_OK);
    EXPECT_EQ(counters.frames, 0u);
    quarvel_dab_destroy(dab);
    quarvel_dab_destroy(nullptr);
}

}  // namespace
