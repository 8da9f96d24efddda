// SPDX-License-Identifier: BSD-2-Clause
// What a WAV output carries over from its input: the RIFF chunks read from
// the input (a size that lies is passed over), the tags read into text, the
// chunks made for the output and the headers they go into.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/riff_metadata.h"
#include "cli/wave_output.h"
#include "wave/wave_writer.h"

namespace quarvel::cli {
namespace {

using Bytes = std::vector<uint8_t>;

void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Le32At(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint64_t Le64At(const Bytes& b, size_t at) { return Le32At(b, at) | uint64_t{Le32At(b, at + 4)} << 32; }

void Chunk(Bytes& b, const char* id, const Bytes& body, uint32_t statedSize = 0) {
    b.insert(b.end(), id, id + 4);
    Le32(b, statedSize != 0 ? statedSize : static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A bext body: originator, time reference, version 1, and a coding history.
Bytes Bext(uint64_t timeReference, const std::string& history) {
    Bytes b(kBextFixedBytes, 0);
    std::memcpy(b.data() + 256, "Studio A", 8);
    std::memcpy(b.data() + 288, "REF-7", 5);
    std::memcpy(b.data() + 320, "2026-12-31", 10);
    for (int i = 0; i < 8; ++i) b[338 + i] = static_cast<uint8_t>(timeReference >> (8 * i));
    b[346] = 1;
    b.insert(b.end(), history.begin(), history.end());
    return b;
}

// RIFF/WAVE with fmt (MPEG), the given chunks, and a data chunk of 100 bytes.
Bytes Wave(const Bytes& chunks) {
    Bytes fmt(20, 0);
    fmt[0] = 0x50;
    Bytes body = Text("WAVE");
    Chunk(body, "fmt ", fmt);
    body.insert(body.end(), chunks.begin(), chunks.end());
    Chunk(body, "data", Bytes(100, 0xAB));
    Bytes file = Text("RIFF");
    Le32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

InputMetadata Read(const Bytes& file) { return ReadInputMetadata(RiffSource{-1, file.data(), file.size()}); }

quarvel_stream_info Info(uint32_t rate, uint32_t outputRate, int channels) {
    quarvel_stream_info i{};
    i.struct_size = sizeof i;
    i.version = 1;
    i.layer = 2;
    i.sample_rate = rate;
    i.output_rate = outputRate;
    i.output_channels = channels;
    i.bit_rate = 192000;
    i.format = QUARVEL_FORMAT_S16;
    i.frame_bytes = 1152 * 2 * static_cast<uint32_t>(channels);
    return i;
}

// The chunks of a chunk list, by id.
std::vector<std::pair<std::string, Bytes>> Chunks(const Bytes& b, size_t at = 0) {
    std::vector<std::pair<std::string, Bytes>> out;
    while (at + 8 <= b.size()) {
        const uint32_t size = Le32At(b, at + 4);
        out.emplace_back(std::string(b.begin() + at, b.begin() + at + 4),
                         Bytes(b.begin() + at + 8, b.begin() + at + 8 + size));
        at += 8 + size + (size & 1);
    }
    return out;
}

TEST(RiffMetadata, CarriesBextIxmlAndListOverWithTheHistoryGrown) {
    Bytes chunks;
    const Bytes ixml = Text("<BWFXML><PROJECT>x</PROJECT></BWFXML>");  // odd: a pad byte follows
    Bytes list = Text("INFO");
    Chunk(list, "INAM", Text("Take 3"));
    Chunk(chunks, "bext", Bext(172800000, "A=MPEG1L2,F=48000,B=192,M=stereo,T=encoder\r\n"));
    Chunk(chunks, "iXML", ixml);
    Chunk(chunks, "LIST", list);
    const InputMetadata m = Read(Wave(chunks));
    EXPECT_TRUE(m.riff);
    EXPECT_EQ(m.formatTag, kWaveFormatMpeg);
    EXPECT_TRUE(m.warnings.empty());

    // At half the rate the time reference (samples since midnight) halves.
    const Bytes out = MetadataChunks(m, Info(48000, 24000, 2), "quarvel 9.9");
    const auto got = Chunks(out);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, "bext");
    EXPECT_EQ(Le64At(got[0].second, 338), 86400000u);
    EXPECT_EQ(std::memcmp(got[0].second.data() + 256, "Studio A", 8), 0);
    EXPECT_EQ(std::memcmp(got[0].second.data() + 288, "REF-7", 5), 0);
    EXPECT_EQ(std::memcmp(got[0].second.data() + 320, "2026-12-31", 10), 0);
    EXPECT_EQ(got[0].second[346], 1);
    EXPECT_EQ(std::string(got[0].second.begin() + kBextFixedBytes, got[0].second.end()),
              "A=MPEG1L2,F=48000,B=192,M=stereo,T=encoder\r\nA=PCM,F=24000,W=16,M=stereo,T=quarvel 9.9\r\n");
    EXPECT_EQ(got[1], std::make_pair(std::string("iXML"), ixml));
    EXPECT_EQ(got[2], std::make_pair(std::string("LIST"), list));
    EXPECT_EQ(out.size() % 2, 0u);
}

TEST(RiffMetadata, HistoryWithoutLinesGetsTheStreamsCodingFirst) {
    Bytes chunks;
    Chunk(chunks, "bext", Bext(5, std::string(4, '\0')));
    const auto got = Chunks(MetadataChunks(Read(Wave(chunks)), Info(32000, 32000, 1), "t"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Le64At(got[0].second, 338), 5u);
    EXPECT_EQ(std::string(got[0].second.begin() + kBextFixedBytes, got[0].second.end()),
              "A=MPEG1L2,F=32000,B=192,M=stereo\r\nA=PCM,F=32000,W=16,M=mono,T=t\r\n");
}

TEST(RiffMetadata, ChunksWhoseSizesLieArePassedOverWithAWarning) {
    struct Case {
        const char* what;
        Bytes chunks;
        size_t warnings;
    };
    Bytes pastEnd, shortBext, lyingLast;
    Chunk(pastEnd, "bext", Bext(1, ""), 1u << 30);  // past the file: nothing after it is trusted
    Chunk(shortBext, "bext", Bytes(100, 0));
    Chunk(shortBext, "iXML", Text("<x/>"));
    Chunk(lyingLast, "iXML", Text("<x/>"));
    Chunk(lyingLast, "bext", Bext(1, ""), 0xFFFFFFF0u);
    for (const Case& c : {Case{"bext past the end", pastEnd, 1}, Case{"bext too short", shortBext, 1},
                          Case{"bext past the end after iXML", lyingLast, 1}}) {
        const InputMetadata m = Read(Wave(c.chunks));
        EXPECT_TRUE(m.bext.empty()) << c.what;
        EXPECT_EQ(m.warnings.size(), c.warnings) << c.what;
        const auto got = Chunks(MetadataChunks(m, Info(48000, 48000, 2), "t"));
        for (const auto& chunk : got) EXPECT_NE(chunk.first, "bext") << c.what;
    }
    // The chunks before (and, for the short one, after) the bad one are kept.
    EXPECT_EQ(Read(Wave(shortBext)).ixml, Text("<x/>"));
    EXPECT_EQ(Read(Wave(lyingLast)).ixml, Text("<x/>"));
}

TEST(RiffMetadata, CarriedChunksStayWithinTheirLimit) {
    Bytes chunks;
    Bytes list = Text("adtl");
    list.resize(300 << 10);
    for (int i = 0; i < 3; ++i) Chunk(chunks, "LIST", list);
    const InputMetadata m = Read(Wave(chunks));
    EXPECT_EQ(m.lists.size(), 2u);
    ASSERT_EQ(m.warnings.size(), 1u);
    EXPECT_NE(m.warnings[0].find("past 768 KiB"), std::string::npos) << m.warnings[0];
    EXPECT_LE(MetadataChunks(m, Info(48000, 48000, 2), "t").size(), kCarriedChunksLimit);
}

Bytes Id3v2(int major, const std::vector<std::pair<std::string, Bytes>>& frames) {
    Bytes body;
    for (const auto& [id, data] : frames) {
        body.insert(body.end(), id.begin(), id.end());
        const uint32_t n = static_cast<uint32_t>(data.size());
        if (major == 2) {
            body.insert(body.end(),
                        {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        } else if (major == 3) {
            body.insert(body.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                     static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        } else {
            body.insert(body.end(), {static_cast<uint8_t>(n >> 21 & 0x7F), static_cast<uint8_t>(n >> 14 & 0x7F),
                                     static_cast<uint8_t>(n >> 7 & 0x7F), static_cast<uint8_t>(n & 0x7F)});
        }
        if (major > 2) body.insert(body.end(), {0, 0});
        body.insert(body.end(), data.begin(), data.end());
    }
    body.insert(body.end(), 20, 0);  // padding
    const uint32_t n = static_cast<uint32_t>(body.size());
    Bytes tag = {'I', 'D', '3', static_cast<uint8_t>(major), 0, 0};
    tag.insert(tag.end(), {static_cast<uint8_t>(n >> 21 & 0x7F), static_cast<uint8_t>(n >> 14 & 0x7F),
                           static_cast<uint8_t>(n >> 7 & 0x7F), static_cast<uint8_t>(n & 0x7F)});
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

Bytes Encoded(uint8_t encoding, const Bytes& text) {
    Bytes b = {encoding};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

TEST(RiffMetadata, Id3v2TextFramesInEachVersionAndEncoding) {
    const Bytes utf16 = {0xFF, 0xFE, 'C', 0, 0xE9, 0, 0x3D, 0xD8, 0xB5, 0xDE, 0, 0};  // "Cé" and a surrogate pair
    const Bytes comment = {0, 'e', 'n', 'g', 'd', 'e', 's', 'c', 0, 'n', 'o', 't', 'e'};
    struct Case {
        int major;
        Bytes tag;
        TagText want;
    };
    const Case cases[] = {
        {3,
         Id3v2(3, {{"TIT2", Encoded(0, {'S', 'o', 'n', 0xE9})},
                   {"TPE1", Encoded(1, utf16)},
                   {"TYER", Encoded(0, Text("1999"))},
                   {"COMM", comment}}),
         {"Son\xC3\xA9", "C\xC3\xA9\xF0\x9F\x9A\xB5", "", "1999", "note"}},
        {4,
         Id3v2(4, {{"TALB", Encoded(3, Text("Album \xE2\x98\x83"))},
                   {"TDRC", Encoded(3, Text("2026-05-01"))},
                   {"TIT2", Encoded(2, {0, 'H', 0, 'i'})}}),
         {"Hi", "", "Album \xE2\x98\x83", "2026-05-01", ""}},
        {2,
         Id3v2(2, {{"TT2", Encoded(0, Text("Old"))}, {"TP1", Encoded(0, Text("Band"))}}),
         {"Old", "Band", "", "", ""}},
    };
    for (const Case& c : cases) {
        TagText t;
        ASSERT_TRUE(ReadId3v2(c.tag.data(), c.tag.size(), t)) << c.major;
        EXPECT_EQ(t.title, c.want.title) << c.major;
        EXPECT_EQ(t.artist, c.want.artist) << c.major;
        EXPECT_EQ(t.album, c.want.album) << c.major;
        EXPECT_EQ(t.date, c.want.date) << c.major;
        EXPECT_EQ(t.comment, c.want.comment) << c.major;
    }
    // A frame that says it runs past the tag ends the reading, nothing past it.
    Bytes cut = Id3v2(3, {{"TIT2", Encoded(0, Text("Kept"))}, {"TALB", Encoded(0, Text("Lost"))}});
    cut[10 + 10 + 5 + 7] = 0x7F;  // TALB's size
    TagText t;
    ASSERT_TRUE(ReadId3v2(cut.data(), cut.size(), t));
    EXPECT_EQ(t.title, "Kept");
    EXPECT_EQ(t.album, "");
}

Bytes Ape(const std::vector<std::pair<std::string, std::string>>& items) {
    Bytes body;
    for (const auto& [key, value] : items) {
        Le32(body, static_cast<uint32_t>(value.size()));
        Le32(body, 0);
        body.insert(body.end(), key.begin(), key.end());
        body.push_back(0);
        body.insert(body.end(), value.begin(), value.end());
    }
    Bytes footer = Text("APETAGEX");
    Le32(footer, 2000);
    Le32(footer, static_cast<uint32_t>(body.size() + 32));
    Le32(footer, static_cast<uint32_t>(items.size()));
    Le32(footer, 0);
    footer.insert(footer.end(), 8, 0);
    body.insert(body.end(), footer.begin(), footer.end());
    return body;
}

Bytes Id3v1(const std::string& title, const std::string& artist, const std::string& year) {
    Bytes tag = Text("TAG");
    auto field = [&](const std::string& s, size_t n) {
        Bytes f(n, ' ');
        std::memcpy(f.data(), s.data(), std::min(n, s.size()));
        tag.insert(tag.end(), f.begin(), f.end());
    };
    field(title, 30);
    field(artist, 30);
    field("", 30);
    field(year, 4);
    tag.insert(tag.end(), 31, 0);
    return tag;
}

TEST(RiffMetadata, TagsOfAStreamBecomeListInfoFieldByField) {
    // ID3v2 at the start, then APEv2 and ID3v1 at the end: the first to say a field says it.
    Bytes file = Id3v2(3, {{"TIT2", Encoded(0, Text("From ID3v2"))}});
    file.insert(file.end(), 400, 0xFF);  // the stream
    const Bytes ape = Ape({{"ARTIST", "From APE"}, {"Title", "not this"}, {"Year", "2001"}});
    file.insert(file.end(), ape.begin(), ape.end());
    const Bytes v1 = Id3v1("not this either", "nor this", "1980");
    file.insert(file.end(), v1.begin(), v1.end());
    const InputMetadata m = Read(file);
    EXPECT_FALSE(m.riff);
    EXPECT_EQ(m.tags.title, "From ID3v2");
    EXPECT_EQ(m.tags.artist, "From APE");
    EXPECT_EQ(m.tags.date, "2001");

    const auto got = Chunks(MetadataChunks(m, Info(48000, 48000, 2), "t"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "LIST");
    const Bytes& list = got[0].second;
    ASSERT_EQ(std::string(list.begin(), list.begin() + 4), "INFO");
    const auto fields = Chunks(list, 4);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], std::make_pair(std::string("INAM"), Text(std::string("From ID3v2") + '\0')));
    EXPECT_EQ(fields[1], std::make_pair(std::string("IART"), Text(std::string("From APE") + '\0')));
    EXPECT_EQ(fields[2], std::make_pair(std::string("ICRD"), Text(std::string("2001") + '\0')));

    // ID3v1 alone, its fields' trailing spaces trimmed.
    TagText alone;
    ASSERT_TRUE(ReadId3v1(v1.data(), v1.size(), alone));
    EXPECT_EQ(alone.title, "not this either");
    EXPECT_EQ(alone.date, "1980");
}

TEST(RiffMetadata, AnInputsOwnListInfoIsKeptOverItsTags) {
    Bytes list = Text("INFO");
    Chunk(list, "INAM", Text("Own"));
    Bytes chunks;
    Chunk(chunks, "LIST", list);
    Chunk(chunks, "id3 ", Id3v2(3, {{"TIT2", Encoded(0, Text("Tagged"))}}));
    const InputMetadata m = Read(Wave(chunks));
    const auto got = Chunks(MetadataChunks(m, Info(48000, 48000, 2), "t"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, list);
    // A FLAC output's comments say the same; its time reference, at its rate, comes from bext.
    Chunk(chunks, "bext", Bext(96000, ""));
    const std::vector<std::string> comments = VorbisComments(Read(Wave(chunks)), Info(48000, 12000, 2));
    EXPECT_EQ(comments, (std::vector<std::string>{"TITLE=Own", "TIME_REFERENCE=24000"}));
}

// Every header of a file: the chunks between fmt and data, the RIFF size
// (or RF64's, with ds64 still first) counting them.
TEST(RiffMetadata, HeadersCountTheChunksTheyCarry) {
    Bytes chunks;
    Chunk(chunks, "iXML", Text("<x/>"));
    const quarvel_stream_info info = Info(48000, 48000, 2);
    const uint64_t data = 4608 * 10;
    for (const bool rf64 : {false, true}) {
        SetWaveRf64Threshold(rf64 ? 1000 : 0);
        const Bytes header = FinalWaveHeader(info, data, true, chunks);
        SetWaveRf64Threshold(0);
        const Bytes plain = FinalWaveHeader(info, data, true, {});
        ASSERT_EQ(header.size(), plain.size() + chunks.size()) << rf64;
        EXPECT_EQ(std::memcmp(header.data() + header.size() - 8, "data", 4), 0) << rf64;
        EXPECT_EQ(Bytes(header.end() - 8 - chunks.size(), header.end() - 8), chunks) << rf64;
        EXPECT_EQ(std::memcmp(header.data() + 12, rf64 ? "ds64" : "JUNK", 4), 0) << rf64;
        const uint64_t riff = rf64 ? Le64At(header, 20) : Le32At(header, 4);
        EXPECT_EQ(riff, header.size() - 8 + data) << rf64;
    }
    const Bytes streaming = StreamingWaveHeader(info, chunks);
    EXPECT_EQ(Le32At(streaming, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Bytes(streaming.end() - 8 - chunks.size(), streaming.end() - 8), chunks);
}

}  // namespace
}  // namespace quarvel::cli
