// SPDX-License-Identifier: BSD-2-Clause
// The decoder's DAB ScF-CRC check (quarvel_options.dab): words right and
// wrong at 48 and 24 kHz, what a failure mutes, and streams that carry no
// words at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "quarvel/decoder.h"
#include "support/dab_fixture.h"
#include "support/handle_decode.h"

namespace {

using namespace quarvel;

struct Decoded {
    test::HandleRun run;
    std::vector<int> checks;  // each slot's scf_crc
};

void Note(void* context, const quarvel_frame_record* record) {
    static_cast<std::vector<int>*>(context)->push_back(record->scf_crc);
}

Decoded Decode(const std::vector<uint8_t>& stream, bool dab, int precision = QUARVEL_PRECISION_INTEGER) {
    Decoded d;
    quarvel_options o = test::Options(QUARVEL_RATE_FULL, precision, QUARVEL_OUTPUT_STEREO);
    o.dab = dab ? 1 : 0;
    o.on_frame = Note;
    o.frame_context = &d.checks;
    d.run = test::DecodeWithHandle(stream, o);
    return d;
}

// The energy of one slot's PCM (16-bit, as the options give it).
double SlotEnergy(const test::Bytes& pcm, size_t slot, size_t slotBytes) {
    double sum = 0;
    for (size_t i = slot * slotBytes; i + 1 < (slot + 1) * slotBytes && i + 1 < pcm.size(); i += 2) {
        const auto v = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8);
        sum += static_cast<double>(v) * v;
    }
    return sum;
}

struct ScfCase {
    const char* base;
    std::vector<size_t> bad;  // frames whose words (for the frame after) are wrong
    int precision;            // the integer and the reference arithmetic keep their multipliers apart
};

TEST(DabScfCrc, CountsFailuresAndMutesOnlyTheFramesTheyProtect) {
    const ScfCase cases[] = {
        {"base_48k_mono_64.mp2", {}, QUARVEL_PRECISION_INTEGER},
        {"base_48k_mono_64.mp2", {3, 7}, QUARVEL_PRECISION_INTEGER},
        {"base_48k_mono_64.mp2", {3}, QUARVEL_PRECISION_REFERENCE},
        {"base_24k_mono_32.mp2", {5}, QUARVEL_PRECISION_QUICK},
    };
    for (const ScfCase& c : cases) {
        test::DabPlan plan;
        plan.base = c.base;
        plan.frames = 12;
        plan.labels = {{"Label", 0, 0}};
        plan.badScfCrcs = c.bad;
        const test::DabFixture f = test::MakeDabFixture(plan);
        const Decoded plain = Decode(f.stream, false, c.precision);
        const Decoded checked = Decode(f.stream, true, c.precision);
        ASSERT_EQ(checked.run.status, QUARVEL_END) << c.base;
        EXPECT_EQ(plain.run.counters.scf_crc_errors, 0u);
        EXPECT_EQ(checked.run.counters.scf_crc_errors, c.bad.size()) << c.base;
        ASSERT_EQ(checked.checks.size(), plan.frames);
        ASSERT_EQ(plain.run.pcm.size(), checked.run.pcm.size());
        const size_t slotBytes = plain.run.pcm.size() / plan.frames;
        for (size_t n = 0; n < plan.frames; ++n) {
            const bool failed = n > 0 && std::count(c.bad.begin(), c.bad.end(), n - 1) != 0;
            EXPECT_EQ(plain.checks[n], QUARVEL_FRAME_CRC_NONE);
            // The first frame has no frame before it to carry its words.
            EXPECT_EQ(checked.checks[n], n == 0   ? QUARVEL_FRAME_CRC_NONE
                                         : failed ? QUARVEL_FRAME_CRC_FAILED
                                                  : QUARVEL_FRAME_CRC_OK)
                << c.base << " frame " << n;
            // A failed frame loses the sub-bands of its failed group (the
            // tone's, 0-3) and with them most of its energy; the synthesis
            // carries some of it into the slot after.
            const double before = SlotEnergy(plain.run.pcm, n, slotBytes);
            const double after = SlotEnergy(checked.run.pcm, n, slotBytes);
            const bool touched = failed || (n > 0 && std::count(c.bad.begin(), c.bad.end(), n - 2) != 0);
            if (failed) {
                EXPECT_LT(after, 0.5 * before) << c.base << " frame " << n;
            } else if (!touched) {
                EXPECT_EQ(after, before) << c.base << " frame " << n;
            }
        }
    }
}

TEST(DabScfCrc, WordsLeftEmptyAreNotChecked) {
    // The base streams leave the ScF-CRC bytes zero, as an encoder that only
    // reserves the room does: nothing is counted or muted.
    const test::Bytes base = [] {
        test::DabPlan plan;
        plan.base = "base_48k_mono_64.mp2";
        plan.frames = 1;
        return test::MakeDabFixture(plan).stream;
    }();
    test::Bytes zeroed;
    for (int n = 0; n < 10; ++n) {
        test::Bytes frame = base;
        for (size_t i = frame.size() - 6; i < frame.size(); ++i) frame[i] = 0;
        zeroed.insert(zeroed.end(), frame.begin(), frame.end());
    }
    const Decoded plain = Decode(zeroed, false);
    const Decoded checked = Decode(zeroed, true);
    EXPECT_EQ(checked.run.counters.scf_crc_errors, 0u);
    EXPECT_EQ(checked.run.pcm, plain.run.pcm);
    ASSERT_EQ(checked.checks.size(), 10u);
    for (size_t n = 1; n < 10; ++n) EXPECT_EQ(checked.checks[n], QUARVEL_FRAME_CRC_UNCHECKED) << n;
}

}  // namespace
