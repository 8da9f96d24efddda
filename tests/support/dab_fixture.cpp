// SPDX-License-Identifier: BSD-2-Clause
#include "support/dab_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>

#include "engine/layer2_tables.h"
#include "support/test_needs.h"

namespace quarvel::test {

namespace {

using Bytes = std::vector<uint8_t>;

struct Bits {
    const uint8_t* p;
    size_t bit = 0;
    uint32_t Read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = v << 1 | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
        return v;
    }
};

// CRC-8 of the ScF-CRC, one bit at a time.
void Crc8Bits(uint8_t& crc, uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        const bool feedback = ((crc >> 7) ^ (value >> i)) & 1;
        crc = static_cast<uint8_t>(crc << 1);
        if (feedback) crc ^= 0x1D;
    }
}

// The ScF-CRC words over one single-channel frame's scale factors: the
// three top bits of each, by sub-band group (0-3, 4-7, 8-15, 16 up).
std::vector<uint8_t> ScfCrcWords(const uint8_t* frame, int count) {
    const int id = frame[1] >> 3 & 1, sf = frame[2] >> 2 & 3, index = frame[2] >> 4, mode = frame[3] >> 6;
    EXPECT_EQ(mode, 3) << "the fixtures' bases are single-channel";
    const int table = id == 0 ? 4 : kTableSelection[static_cast<size_t>(mode * 64 + sf * 16 + index)];
    std::vector<int> widths;
    for (int r = 0; r < kRegionCount; ++r)
        for (int n = 0; n < kRegionSubbands[table][r]; ++n) widths.push_back(kRegionFieldBits[r]);
    Bits bits{frame, (frame[1] & 1) ? 32u : 48u};
    std::vector<uint32_t> allocation;
    for (int w : widths) allocation.push_back(bits.Read(w));
    std::vector<uint32_t> selection(allocation.size());
    for (size_t sb = 0; sb < allocation.size(); ++sb)
        if (allocation[sb] != 0) selection[sb] = bits.Read(2);
    std::vector<uint8_t> words(static_cast<size_t>(count), 0);
    static constexpr int kSent[4] = {3, 2, 1, 2};
    for (size_t sb = 0; sb < allocation.size(); ++sb) {
        if (allocation[sb] == 0) continue;
        const size_t group = sb < 4 ? 0 : sb < 8 ? 1 : sb < 16 ? 2 : 3;
        for (int k = 0; k < kSent[selection[sb]]; ++k) {
            const uint32_t factor = bits.Read(6);
            if (group < words.size()) Crc8Bits(words[group], factor >> 3, 3);
        }
    }
    return words;
}

Bytes Group(const Bytes& prefixAndField, bool badCrc) {
    Bytes g = prefixAndField;
    uint16_t crc = FixtureGroupCrc(g);
    if (badCrc) crc ^= 0x0100;
    g.push_back(static_cast<uint8_t>(crc >> 8));
    g.push_back(static_cast<uint8_t>(crc));
    return g;
}

// A label's data groups: its segments of up to 16 bytes, or the command.
std::vector<Bytes> LabelGroups(const DabLabelSend& label) {
    std::vector<Bytes> groups;
    const auto t = static_cast<uint8_t>(label.toggle << 7);
    if (label.clear) return {Bytes{static_cast<uint8_t>(t | 0x10 | 1), 0}};
    const size_t count = std::max<size_t>(1, (label.bytes.size() + 15) / 16);
    for (size_t i = 0; i < count; ++i) {
        const std::string part = label.bytes.substr(i * 16, 16);
        Bytes g;
        g.push_back(static_cast<uint8_t>(t | (i == 0 ? 0x40 : 0) | (i + 1 == count ? 0x20 : 0) | (part.size() - 1)));
        g.push_back(static_cast<uint8_t>(i == 0 ? label.charset << 4 : i << 4));
        g.insert(g.end(), part.begin(), part.end());
        groups.push_back(g);
    }
    return groups;
}

Bytes ReadBase(const std::string& name) {
    std::ifstream in(SourcePath("tests/data/dab/" + name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

uint16_t FixtureGroupCrc(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes)
        for (int i = 7; i >= 0; --i) {
            const bool feedback = ((crc >> 15) ^ (b >> i)) & 1;
            crc = static_cast<uint16_t>(crc << 1);
            if (feedback) crc ^= 0x1021;
        }
    return static_cast<uint16_t>(~crc);
}

DabFixture MakeDabFixture(const DabPlan& plan) {
    DabFixture f;
    const Bytes base = ReadBase(plan.base);
    EXPECT_GE(base.size(), 4u) << plan.base;
    if (base.size() < 4) return f;
    // The bases are of one bit rate without padding: the frames lie end to end.
    const int id = base[1] >> 3 & 1, index = base[2] >> 4, sf = base[2] >> 2 & 3;
    static constexpr int kRates[2][16] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                          {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}};
    const int rate = id ? 48000 : 24000;
    EXPECT_EQ(sf, 1) << "the fixtures' bases are at 48 or 24 kHz";
    f.frameBytes = static_cast<size_t>(144 * kRates[id][index] * 1000 / rate);
    f.scfCrcBytes = id && kRates[id][index] >= 56 ? 4 : 2;
    // make-bases.sh reserved 64 bytes at 48 kHz, 32 at 24 kHz.
    f.ancillaryBit = static_cast<uint32_t>(8 * (f.frameBytes - (id ? 64 : 32)));
    const size_t baseFrames = base.size() / f.frameBytes;

    // Every group as sent, in order, with its start and continuation types.
    struct Sent {
        Bytes bytes;
        uint8_t start, continuation;
    };
    std::vector<Sent> groups;
    for (const DabLabelSend& label : plan.labels)
        for (int n = 0; n < label.times; ++n)
            for (const Bytes& g : LabelGroups(label)) {
                const bool bad = std::count(plan.badGroupCrcs.begin(), plan.badGroupCrcs.end(), groups.size()) != 0;
                groups.push_back({Group(g, bad), 2, 3});
            }
    for (const DabMotSend& mot : plan.mot) {
        const bool crc = !mot.group.empty() && (mot.group[0] & 0x40) != 0;
        const Bytes g = crc ? Group(mot.group, mot.badCrc) : mot.group;
        const Bytes length = {static_cast<uint8_t>(g.size() >> 8), static_cast<uint8_t>(g.size())};
        if (mot.announce) groups.push_back({Group(length, false), 1, 1});
        groups.push_back({g, 12, 13});
    }

    static constexpr size_t kLengths[8] = {4, 6, 8, 12, 16, 24, 32, 48};
    size_t next = 0, at = 0;  // the group being sent and its next byte
    for (size_t n = 0; n < plan.frames; ++n) {
        Bytes frame(base.begin() + static_cast<std::ptrdiff_t>((n % baseFrames) * f.frameBytes),
                    base.begin() + static_cast<std::ptrdiff_t>((n % baseFrames + 1) * f.frameBytes));
        const size_t L = f.frameBytes;
        // The X-PAD in its own order, written last first before the ScF-CRC.
        Bytes xpad;
        uint8_t fpad0 = 0, fpad1 = 0;
        if (next < groups.size()) {
            const bool starts = at == 0;
            const bool indicator = starts || !plan.continueWithoutIndicator;
            const size_t room = plan.xpad == DabXpad::Short ? (indicator ? 3 : 4) : kLengths[plan.lengthIndex];
            if (indicator) {
                const uint8_t application = starts ? groups[next].start : groups[next].continuation;
                if (plan.xpad == DabXpad::Short) {
                    xpad.push_back(application);
                } else {
                    xpad.push_back(static_cast<uint8_t>(plan.lengthIndex << 5 | application));
                    xpad.push_back(0);  // end marker
                }
            }
            Bytes data(room, 0);
            const Bytes& group = groups[next].bytes;
            const size_t take = std::min(room, group.size() - at);
            std::copy_n(group.begin() + static_cast<std::ptrdiff_t>(at), take, data.begin());
            at += take;
            if (at == group.size()) {
                f.groupEnds.push_back(n);
                ++next;
                at = 0;
            }
            xpad.insert(xpad.end(), data.begin(), data.end());
            fpad0 = plan.xpad == DabXpad::Short ? 0x10 : 0x20;
            fpad1 = indicator ? 0x02 : 0x00;
        }
        const size_t top = L - 2 - static_cast<size_t>(f.scfCrcBytes);
        for (size_t i = 0; i < xpad.size(); ++i) frame[top - 1 - i] = xpad[i];
        // The ScF-CRC of the frame after this one.
        const size_t following = (n + 1) % baseFrames;
        std::vector<uint8_t> words = ScfCrcWords(base.data() + following * f.frameBytes, f.scfCrcBytes);
        if (std::count(plan.badScfCrcs.begin(), plan.badScfCrcs.end(), n) != 0) words[0] ^= 0x5A;
        std::copy(words.begin(), words.end(), frame.begin() + static_cast<std::ptrdiff_t>(top));
        frame[L - 2] = fpad0;
        frame[L - 1] = fpad1;
        f.stream.insert(f.stream.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(next, groups.size()) << "the plan's labels need more frames";
    return f;
}

}  // namespace quarvel::test
