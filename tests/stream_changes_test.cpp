// SPDX-License-Identifier: BSD-2-Clause
// Streams whose bit rate or channel mode changes between frames: each frame
// is read on its own header's terms while the output keeps the first frame's
// format and the filterbank its memory. Frames of the same content under
// other headers must decode to exactly the PCM of a stream that never
// changed; frames of another MPEG version or sampling frequency are not of
// the stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/frame_builder.h"
#include "support/stream_files.h"

namespace quarvel {
namespace {

using test::Bytes;

struct Header {
    int bitrateIndex;
    int mode;  // 0 stereo, 1 joint stereo (bound at subband 4), 3 single channel
    int id = 1;
};

// Frame i's content: 15 levels in subbands 0-3, the same in both channels
// (so that a single-channel frame carries what a two-channel one does).
Bytes FrameOf(const Header& h, int i) {
    test::Layer2Frame f;
    f.header.id = h.id;
    f.header.bitrateIndex = h.bitrateIndex;
    f.header.mode = h.mode;
    f.header.samplingFrequency = 0;
    f.header.padding = h.id == 1 && i % 2 == 1;
    const int table = test::FrameTable(f);
    for (int sb = 0; sb < 4; ++sb)
        for (int ch = 0; ch < test::FrameChannels(f); ++ch)
            test::SetEntry(f, sb, ch, test::AllocationCodeFor(table, sb, 15), 6 + (i + sb) % 9,
                           static_cast<uint16_t>((i * 5 + sb * 3) % 15));
    return test::BuildFrame(f);
}

Bytes StreamOf(const std::vector<Header>& headers) {
    Bytes s;
    for (size_t i = 0; i < headers.size(); ++i) {
        const Bytes f = FrameOf(headers[i], static_cast<int>(i));
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

std::vector<Header> Repeat(std::vector<Header> a, Header h, int n) {
    a.insert(a.end(), static_cast<size_t>(n), h);
    return a;
}

TEST(StreamChanges, EachFrameOnItsOwnTermsWithoutAClick) {
    const Header stereo128{8, 0}, stereo192{10, 0}, joint128{8, 1}, mono80{5, 3}, mono96{6, 3};
    struct Case {
        const char* what;
        std::vector<Header> changing, steady;
    };
    const Case cases[] = {
        {"128 then 192 kbit/s (another table)", Repeat(Repeat({}, stereo128, 8), stereo192, 8),
         Repeat({}, stereo128, 16)},
        {"a variable bit rate",
         {stereo128, stereo192, stereo128, stereo192, stereo192, stereo128},
         Repeat({}, stereo128, 6)},
        {"stereo then joint stereo", Repeat(Repeat({}, stereo128, 6), joint128, 6), Repeat({}, stereo128, 12)},
        {"stereo then single channel: both channels carry it", Repeat(Repeat({}, stereo128, 6), mono80, 6),
         Repeat({}, stereo128, 12)},
        {"single channel then stereo: mixed to one", Repeat(Repeat({}, mono96, 6), stereo192, 6),
         Repeat({}, mono96, 12)},
        {"single channel 80 then 96 kbit/s", Repeat(Repeat({}, mono80, 6), mono96, 6), Repeat({}, mono80, 12)},
    };
    struct Settings {
        int16_t nr, nt, nc;
    };
    for (const Case& c : cases) {
        for (const Settings s : {Settings{0, 0, 0}, Settings{1, 1, 1}, Settings{2, 3, 0}, Settings{0, 2, 3}}) {
            SCOPED_TRACE(testing::Message() << c.what << ", nr " << s.nr << " nt " << s.nt << " nc " << s.nc);
            const test::Conversion got = test::ConvertBytes(StreamOf(c.changing), s.nr, s.nt, s.nc);
            DecodeCounts counts{};
            DECODECOUNTS(&counts);
            const test::Conversion want = test::ConvertBytes(StreamOf(c.steady), s.nr, s.nt, s.nc);
            ASSERT_EQ(got.result, 1);
            EXPECT_EQ(counts.framesDecoded, c.changing.size());
            EXPECT_EQ(counts.framesConcealed + counts.bytesSkipped, 0u);
            EXPECT_EQ(test::Le16(got.wav, 22), test::Le16(want.wav, 22)) << "the first frame's channel count";
            EXPECT_TRUE(got.wav == want.wav) << "the same PCM as the steady stream";
        }
    }
}

TEST(StreamChanges, AnotherVersionIsNotJoinedOn) {
    const Bytes first = StreamOf(Repeat({}, {8, 0}, 10));
    const Bytes lower = StreamOf(Repeat({}, {8, 0, 0}, 10));  // MPEG-2 22.05 kHz, 64 kbit/s
    Bytes joined = first;
    joined.insert(joined.end(), lower.begin(), lower.end());
    const test::Conversion got = test::ConvertBytes(joined, 0, 0, 0);
    DecodeCounts counts{};
    DECODECOUNTS(&counts);
    ASSERT_EQ(got.result, 1);
    EXPECT_EQ(counts.framesDecoded, 10u);
    EXPECT_EQ(counts.bytesSkipped, lower.size()) << "frames of another stream are damage";
    EXPECT_TRUE(got.wav == test::ConvertBytes(first, 0, 0, 0).wav);
}

}  // namespace
}  // namespace quarvel
