// SPDX-License-Identifier: BSD-2-Clause
// Records with a struct_size as hosts of other headers pass them: the first
// published layouts, smaller ones, and larger ones of a later header; and
// the per-frame records a decoder hands out, against the scan's offsets and
// the counters on damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "quarvel/decoder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"

namespace quarvel {
namespace {

using test::Bytes;

// The options as hosts built against the first header have them.
struct FirstOptions {
    uint32_t struct_size;
    int32_t rate, precision, output, format;
};
static_assert(sizeof(FirstOptions) == 20);

// A later header's options: a field appended to today's.
struct LaterOptions {
    quarvel_options today;
    uint64_t appended;
};

const quarvel_options* AsOptions(const void* p) { return static_cast<const quarvel_options*>(p); }

Bytes DecodeAll(const quarvel_options* o, const Bytes& stream) {
    const test::HandleRun run = test::DecodeWithHandle(stream, *o);
    EXPECT_EQ(run.status, QUARVEL_END);
    return run.pcm;
}

TEST(VersionedOptions, FirstLayoutHostsAndLaterLayoutHostsBothDecode) {
    const Bytes stream = test::ReadTestStream("mpeg1_44k_stereo_128_padded.mp2");
    const quarvel_options today = test::Options(QUARVEL_RATE_HALF, QUARVEL_PRECISION_MIXED, QUARVEL_OUTPUT_MONO);
    EXPECT_EQ(today.struct_size, sizeof(quarvel_options));
    EXPECT_EQ(today.on_frame, nullptr);
    const Bytes expected = DecodeAll(&today, stream);
    ASSERT_FALSE(expected.empty());

    // The first header's initialiser writes its 20 bytes and no more: the
    // bytes after them, which a first-layout host does not own, stay.
    struct {
        FirstOptions o;
        uint8_t after[32];
    } first;
    std::memset(&first, 0xA5, sizeof first);
    (quarvel_options_init)(reinterpret_cast<quarvel_options*>(&first.o));
    EXPECT_EQ(first.o.struct_size, 20u);
    EXPECT_EQ(first.o.rate, QUARVEL_RATE_FULL);
    EXPECT_EQ(std::count(first.after, first.after + sizeof first.after, 0xA5), 32);
    first.o.rate = QUARVEL_RATE_HALF;
    first.o.precision = QUARVEL_PRECISION_MIXED;
    first.o.output = QUARVEL_OUTPUT_MONO;
    // What lies beyond is not read: no frame callback is taken from it.
    EXPECT_TRUE(DecodeAll(AsOptions(&first.o), stream) == expected);

    LaterOptions later;
    std::memset(&later, 0xA5, sizeof later);
    ASSERT_EQ(quarvel_options_init_sized(&later.today, sizeof later), QUARVEL_OK);
    EXPECT_EQ(later.today.struct_size, sizeof later);
    EXPECT_EQ(later.appended, 0u);
    later.today.rate = QUARVEL_RATE_HALF;
    later.today.precision = QUARVEL_PRECISION_MIXED;
    later.today.output = QUARVEL_OUTPUT_MONO;
    EXPECT_TRUE(DecodeAll(&later.today, stream) == expected);
    // An appended option this library does not know is refused, not ignored.
    later.appended = 1;
    quarvel_decoder* d = nullptr;
    EXPECT_EQ(quarvel_decoder_create(&later.today, &d), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(d, nullptr);

    // Below the first layout: refused, and the initialiser writes nothing.
    quarvel_options small = today;
    small.struct_size = 16;
    EXPECT_EQ(quarvel_decoder_create(&small, &d), QUARVEL_ERROR_ARGUMENT);
    std::memset(&small, 0xA5, sizeof small);
    EXPECT_EQ(quarvel_options_init_sized(&small, 16), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(small.struct_size, 0xA5A5A5A5u);
    EXPECT_EQ(quarvel_options_init_sized(nullptr, sizeof small), QUARVEL_ERROR_ARGUMENT);
}

// A record the library fills, passed at `size` in a buffer of sentinel bytes.
struct Filled {
    int status;
    Bytes bytes;
};

constexpr uint8_t kSentinel = 0x5A;

Filled FillAt(uint32_t size, size_t todaySize, const std::function<int(void*)>& call) {
    Filled f{0, Bytes(todaySize + 16, kSentinel)};
    alignas(8) uint8_t buffer[256];
    std::memcpy(buffer, f.bytes.data(), f.bytes.size());
    std::memcpy(buffer, &size, sizeof size);
    f.status = call(buffer);
    std::memcpy(f.bytes.data(), buffer, f.bytes.size());
    return f;
}

uint32_t SizeField(const Filled& f) {
    uint32_t s = 0;
    std::memcpy(&s, f.bytes.data(), sizeof s);
    return s;
}

TEST(VersionedRecords, FilledUpToTheCallersSizeAndNoFurtherThanTheFieldsKnown) {
    const Bytes stream = test::ReadRealWorld("damaged_junk.mp2");
    quarvel_decoder* d = nullptr;
    ASSERT_EQ(quarvel_decoder_create(nullptr, &d), QUARVEL_OK);
    size_t taken = 0, got = 0;
    Bytes out(1 << 20);
    for (size_t at = 0; at < stream.size(); at += taken) {
        ASSERT_GE(quarvel_decoder_feed(d, stream.data() + at, stream.size() - at, &taken), 0);
        while (quarvel_decoder_read(d, out.data(), out.size(), &got) == QUARVEL_OK) {
        }
    }
    ASSERT_EQ(quarvel_decoder_finish(d), QUARVEL_OK);
    while (quarvel_decoder_read(d, out.data(), out.size(), &got) == QUARVEL_OK) {
    }
    quarvel_scanner* scanner = nullptr;
    ASSERT_EQ(quarvel_scanner_create(&scanner), QUARVEL_OK);
    ASSERT_EQ(quarvel_scanner_feed(scanner, stream.data(), stream.size()), QUARVEL_OK);

    struct Case {
        const char* record;
        uint32_t first;  // the first published layout's size
        uint32_t known;  // the end of the last field this library writes
        size_t today;    // sizeof
        std::function<int(void*)> call;
    } cases[] = {
        {"stream info", 68, 68, sizeof(quarvel_stream_info),
         [&](void* p) { return quarvel_decoder_stream_info(d, static_cast<quarvel_stream_info*>(p)); }},
        {"counters", 48, 96, sizeof(quarvel_counters),
         [&](void* p) { return quarvel_decoder_counters(d, static_cast<quarvel_counters*>(p)); }},
        {"scan", 84, 104, sizeof(quarvel_scan),
         [&](void* p) {
             return quarvel_scan_memory(stream.data(), stream.size(), static_cast<quarvel_scan*>(p), nullptr, 0);
         }},
        {"scanner", 84, 104, sizeof(quarvel_scan),
         [&](void* p) { return quarvel_scanner_finish(scanner, static_cast<quarvel_scan*>(p), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const Filled whole = FillAt(static_cast<uint32_t>(c.today), c.today, c.call);
        ASSERT_EQ(whole.status, QUARVEL_OK);
        EXPECT_EQ(SizeField(whole), c.known);
        // Smaller than the first layout: refused, nothing written.
        const Filled small = FillAt(c.first - 4, c.today, c.call);
        EXPECT_EQ(small.status, QUARVEL_ERROR_ARGUMENT);
        EXPECT_EQ(std::count(small.bytes.begin() + 4, small.bytes.end(), kSentinel),
                  static_cast<ptrdiff_t>(small.bytes.size() - 4));
        // The first layout, and a later header's larger one: the same fields,
        // the caller's bytes beyond the fields known left alone.
        for (uint32_t size : {c.first, static_cast<uint32_t>(c.today + 16)}) {
            const Filled f = FillAt(size, c.today, c.call);
            const uint32_t written = std::min(size, c.known);
            ASSERT_EQ(f.status, QUARVEL_OK) << size;
            EXPECT_EQ(SizeField(f), written) << size;
            EXPECT_TRUE(std::equal(f.bytes.begin() + 4, f.bytes.begin() + written, whole.bytes.begin() + 4)) << size;
            EXPECT_EQ(std::count(f.bytes.begin() + written, f.bytes.end(), kSentinel),
                      static_cast<ptrdiff_t>(f.bytes.size() - written))
                << size;
        }
    }

    // A stream info handed back in: read up to the fields known, whatever follows.
    quarvel_stream_info info{};
    info.struct_size = sizeof info;
    ASSERT_EQ(quarvel_decoder_stream_info(d, &info), QUARVEL_OK);
    uint8_t plain[QUARVEL_WAVE_HEADER_MAX], fromLater[QUARVEL_WAVE_HEADER_MAX];
    size_t plainBytes = 0, laterBytes = 0;
    ASSERT_EQ(quarvel_wave_header(&info, 1000, 0, plain, sizeof plain, &plainBytes), QUARVEL_OK);
    struct {
        quarvel_stream_info info;
        uint32_t appended[2];
    } later;
    later.info = info;
    later.info.struct_size = sizeof later;
    later.appended[0] = later.appended[1] = 77;
    ASSERT_EQ(quarvel_wave_header(&later.info, 1000, 0, fromLater, sizeof fromLater, &laterBytes), QUARVEL_OK);
    EXPECT_EQ(laterBytes, plainBytes);
    EXPECT_EQ(std::memcmp(plain, fromLater, plainBytes), 0);
    info.struct_size = 64;
    EXPECT_EQ(quarvel_wave_header(&info, 1000, 0, plain, sizeof plain, &plainBytes), QUARVEL_ERROR_ARGUMENT);
    quarvel_scanner_destroy(scanner);
    quarvel_decoder_destroy(d);
}

// ---------------------------------------------------------------------------
// Per-frame records

struct Collected {
    std::vector<quarvel_frame_record> records;
    quarvel_decoder* decoder = nullptr;
    uint64_t readStart = 0;  // PCM bytes handed out before the read under way
    uint64_t readEnd = 0;    // and after it, once it returned
    size_t deliveredInRead = 0;
    uint32_t frameBytes = 0;
    uint64_t firstSlot = 0;
    bool early = false;  // a record came before the read that hands out its PCM
    bool countedOnTime = true;
};

void Record(void* context, const quarvel_frame_record* frame) {
    auto& c = *static_cast<Collected*>(context);
    c.records.push_back(*frame);
    ++c.deliveredInRead;
    // The counters already hold the slot of the record (decodes from the start).
    quarvel_counters counters{};
    counters.struct_size = sizeof counters;
    EXPECT_EQ(quarvel_decoder_counters(c.decoder, &counters), QUARVEL_OK);
    if (c.firstSlot == 0 && counters.frames_decoded + counters.frames_concealed != frame->slot + 1)
        c.countedOnTime = false;
}

// A decoder with the default options that collects its records into `c`.
int CreateCollecting(Collected& c) {
    quarvel_options o;
    quarvel_options_init(&o);
    o.on_frame = Record;
    o.frame_context = &c;
    return quarvel_decoder_create(&o, &c.decoder);
}

// Feeds `stream` from `from` in random pieces and reads in random pieces,
// checking after each read that the records it delivered are those of the
// slots whose first PCM byte it handed out.
Bytes DecodeCollecting(quarvel_decoder* d, Collected& c, const Bytes& stream, size_t from, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes pcm, out(20000);
    bool finished = false;
    auto readOnce = [&]() {
        const size_t capacity = std::uniform_int_distribution<size_t>(1, 5000)(random) / 4 * 4 + 4;
        c.deliveredInRead = 0;
        c.readStart = pcm.size();
        size_t got = 0;
        const int r = quarvel_decoder_read(d, out.data(), capacity, &got);
        pcm.insert(pcm.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
        c.readEnd = pcm.size();
        if (c.frameBytes == 0) {
            quarvel_stream_info info{};
            info.struct_size = sizeof info;
            if (quarvel_decoder_stream_info(d, &info) == QUARVEL_OK) c.frameBytes = info.frame_bytes;
        }
        for (size_t i = c.records.size() - c.deliveredInRead; i < c.records.size(); ++i) {
            const uint64_t startsAt = (c.records[i].slot - c.firstSlot) * c.frameBytes;
            if (startsAt < c.readStart || startsAt >= c.readEnd) c.early = true;
        }
        return r;
    };
    while (!finished) {
        if (from < stream.size()) {
            size_t taken = 0;
            const size_t n =
                std::min<size_t>(std::uniform_int_distribution<size_t>(1, 3000)(random), stream.size() - from);
            EXPECT_GE(quarvel_decoder_feed(d, stream.data() + from, n, &taken), 0);
            from += taken;
        } else {
            EXPECT_EQ(quarvel_decoder_finish(d), QUARVEL_OK);
            finished = true;
        }
        int r;
        while ((r = readOnce()) == QUARVEL_OK) {
        }
        EXPECT_TRUE(r == QUARVEL_NEED_INPUT || r == QUARVEL_END) << quarvel_status_text(r);
    }
    return pcm;
}

struct Scanned {
    quarvel_scan scan{};
    std::vector<uint64_t> offsets;
};

Scanned ScanOf(const Bytes& stream) {
    Scanned s;
    s.scan.struct_size = sizeof s.scan;
    s.offsets.resize(stream.size() / 48 + 16);
    EXPECT_EQ(quarvel_scan_memory(stream.data(), stream.size(), &s.scan, s.offsets.data(), s.offsets.size()),
              QUARVEL_OK);
    s.offsets.resize(s.scan.frames);
    return s;
}

TEST(FrameRecords, EachSlotAtTheScansOffsetWithItsDamageOnEveryDamagedFixture) {
    uint64_t concealedSlots = 0, slotsAfterDamage = 0;
    for (const char* name : {"damaged_flip.mp2", "damaged_cut.mp2", "damaged_junk.mp2", "damaged_zeros.mp2",
                             "damaged_midframe.mp2", "id3v2_picture.mp2", "bwf_bext.wav"}) {
        SCOPED_TRACE(name);
        const Bytes stream = test::ReadRealWorld(name);
        const Scanned s = ScanOf(stream);
        const quarvel_options defaults = test::Options(0, 0, 0);
        const Bytes plain = DecodeAll(&defaults, stream);
        for (uint32_t seed : {1u, 2u}) {
            Collected c;
            ASSERT_EQ(CreateCollecting(c), QUARVEL_OK);
            const Bytes pcm = DecodeCollecting(c.decoder, c, stream, 0, seed);
            quarvel_counters counters{};
            counters.struct_size = sizeof counters;
            ASSERT_EQ(quarvel_decoder_counters(c.decoder, &counters), QUARVEL_OK);
            quarvel_decoder_destroy(c.decoder);

            EXPECT_TRUE(pcm == plain);  // records change nothing of the PCM
            EXPECT_FALSE(c.early);
            EXPECT_TRUE(c.countedOnTime);
            ASSERT_EQ(c.records.size(), s.scan.frames);
            ASSERT_EQ(c.records.size() * c.frameBytes, pcm.size());
            // Bytes before the first frame that the stream's front does not
            // explain (no tag, no wrapper) are skipped before slot 0.
            uint64_t concealed = 0, skipped = 0, allSkipped = 0, end = c.records[0].offset - c.records[0].skipped;
            for (size_t i = 0; i < c.records.size(); ++i) {
                const quarvel_frame_record& r = c.records[i];
                ASSERT_EQ(r.struct_size, sizeof r);
                EXPECT_EQ(r.slot, i);
                EXPECT_EQ(r.offset, s.offsets[i]) << "slot " << i;
                skipped += r.skipped;
                allSkipped += r.skipped;
                slotsAfterDamage += i > 0 && r.skipped > 0;
                if (r.status == QUARVEL_FRAME_CONCEALED) {
                    ++concealed;
                    EXPECT_EQ(r.length, 0u);
                    EXPECT_EQ(r.header[0] | r.header[1] | r.header[2] | r.header[3], 0);
                    continue;
                }
                ASSERT_EQ(r.status, QUARVEL_FRAME_DECODED);
                // The bytes between frames are the ones counted as skipped.
                EXPECT_EQ(r.offset, end + skipped) << "slot " << i;
                EXPECT_EQ(std::memcmp(r.header, stream.data() + r.offset, 4), 0) << "slot " << i;
                quarvel_frame g{};
                g.struct_size = sizeof g;
                ASSERT_EQ(quarvel_frame_geometry(r.header, &g), QUARVEL_OK);
                EXPECT_EQ(r.length, g.frame_bytes) << "slot " << i;
                end = r.offset + r.length;
                skipped = 0;
            }
            EXPECT_EQ(allSkipped, counters.bytes_skipped);
            EXPECT_EQ(concealed, counters.frames_concealed);
            EXPECT_EQ(concealed, s.scan.frames_concealed);
            EXPECT_EQ(c.records.size() - concealed, counters.frames_decoded);
            concealedSlots += concealed;
        }
    }
    // The fixtures hold both kinds of damage.
    EXPECT_GT(concealedSlots, 0u);
    EXPECT_GT(slotsAfterDamage, 0u);
}

TEST(FrameRecords, AfterASeekTheSlotsGoOnFromTheTargetAfterARestartFromTheLast) {
    const Bytes stream = test::ReadRealWorld("damaged_flip.mp2");
    const Scanned s = ScanOf(stream);
    Collected whole;
    ASSERT_EQ(CreateCollecting(whole), QUARVEL_OK);
    DecodeCollecting(whole.decoder, whole, stream, 0, 3);
    quarvel_decoder_destroy(whole.decoder);
    ASSERT_EQ(whole.records.size(), s.scan.frames);

    for (uint64_t target : {uint64_t{0}, uint64_t{1}, s.scan.frames / 2, s.scan.frames - 1}) {
        SCOPED_TRACE(target);
        Collected c;
        ASSERT_EQ(CreateCollecting(c), QUARVEL_OK);
        // The first frame's facts, from a first read whose record is not wanted.
        size_t taken = 0, got = 0;
        uint8_t pcm[4608];
        ASSERT_EQ(quarvel_decoder_feed(c.decoder, stream.data(), 4096, &taken), QUARVEL_OK);
        ASSERT_EQ(quarvel_decoder_read(c.decoder, pcm, sizeof pcm, &got), QUARVEL_OK);
        uint64_t from = 0;
        ASSERT_EQ(quarvel_decoder_seek(c.decoder, s.offsets.data(), s.scan.frames, target, &from), QUARVEL_OK);
        c.records.clear();
        c.firstSlot = target;
        DecodeCollecting(c.decoder, c, stream, from, 4);
        quarvel_decoder_destroy(c.decoder);
        EXPECT_FALSE(c.early);
        // The dropped frame before the target has no record; from the target on, the same ones.
        ASSERT_EQ(c.records.size(), s.scan.frames - target);
        for (size_t i = 0; i < c.records.size(); ++i) {
            const quarvel_frame_record& a = c.records[i];
            const quarvel_frame_record& b = whole.records[target + i];
            EXPECT_EQ(a.slot, b.slot);
            EXPECT_EQ(a.offset, b.offset);
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.length, b.length);
            // Skipped bytes before the target are not seen after the seek.
            if (i > 0) {
                EXPECT_EQ(a.skipped, b.skipped);
            }
        }
    }

    // The stream again after a restart that drops its first frame: the
    // numbers go on, the offsets count from the first byte fed since.
    Collected again;
    ASSERT_EQ(CreateCollecting(again), QUARVEL_OK);
    DecodeCollecting(again.decoder, again, stream, 0, 5);
    ASSERT_EQ(quarvel_decoder_restart(again.decoder, 1), QUARVEL_OK);
    const uint64_t frames = s.scan.frames;
    again.records.clear();
    again.firstSlot = frames;
    DecodeCollecting(again.decoder, again, stream, 0, 6);
    quarvel_decoder_destroy(again.decoder);
    EXPECT_FALSE(again.early);
    ASSERT_EQ(again.records.size(), frames - 1);
    for (size_t i = 0; i < again.records.size(); ++i) {
        EXPECT_EQ(again.records[i].slot, frames + i);
        EXPECT_EQ(again.records[i].offset, whole.records[i + 1].offset);
    }
}

}  // namespace
}  // namespace quarvel
