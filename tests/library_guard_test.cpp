// SPDX-License-Identifier: BSD-2-Clause
// The library-wide exports with two threads: while one thread is inside,
// the other is refused with the export's busy or failure result; the thread
// inside may call the library again from its hook; conversions raced from
// two threads either complete correctly or are refused, never mixed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "quarvel/quarvel.h"
#include "support/stream_files.h"

namespace quarvel {
namespace {

using test::Bytes;

// A message hook that holds its thread inside the library until released,
// and calls the library from there meanwhile.
struct HeldInside {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    int16_t reentered = -1;

    static void Hook(const char*, const char*, void* context) {
        auto* h = static_cast<HeldInside*>(context);
        const uint8_t header[4] = {0xFF, 0xFD, 0x80, 0x00};
        FrameHeader info;
        const int16_t again = GETMP2HEADINFO(&info, header);  // the same thread enters again
        std::unique_lock<std::mutex> lock(h->mutex);
        h->reentered = again;
        h->inside = true;
        h->changed.notify_all();
        h->changed.wait(lock, [h] { return h->release; });
    }
};

TEST(LibraryGuard, AnotherThreadIsRefusedWhileOneIsInsideAndTheOneInsideMayEnterAgain) {
    HeldInside held;
    SETMESSAGEHOOK(&HeldInside::Hook, &held);
    const Bytes junk(1000, 0x11);
    std::thread inside([&] {
        int in = test::MemoryFile(junk), out = test::MemoryFile({});
        EXPECT_EQ(DECODEFILETOFILE(in, out, 0, 0, 0), 0);  // "Decoder initialization error." through the hook
        close(in);
        close(out);
    });
    {
        std::unique_lock<std::mutex> lock(held.mutex);
        held.changed.wait(lock, [&] { return held.inside; });
    }
    EXPECT_EQ(held.reentered, 1);

    const Bytes stream = test::ReadTestStream("mpeg1_48k_stereo_384.mp2");
    PCMWAVEFORMAT format{};
    EXPECT_EQ(PREPSYNCSOUND(stream.data(), static_cast<uint32_t>(stream.size()), &format, 0, 0, 0), 0);
    EXPECT_EQ(format.wFormatTag, 0);
    FrameHeader header;
    EXPECT_EQ(GETMP2HEADINFO(&header, stream.data()), 0);
    uint32_t* startTime = reinterpret_cast<uint32_t*>(&header);
    uint32_t* info = startTime;
    EXPECT_EQ(LOADSYNCSOUND("!1", 0, 1, &startTime, &info, 0, 0), 0);
    EXPECT_EQ(startTime, nullptr);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(INITBSBUFFER(), nullptr);
    EXPECT_EQ(MEMBLOCKALLOC(16), 0u);
    EXPECT_EQ(PLAYSYNCSOUND(), 5);
    EXPECT_EQ(DOSOUNDSTUFF(), 5);
    EXPECT_EQ(MODIFYDECODE(0, 0, 0), 0);
    EXPECT_EQ(SETSETTINGSPATH("/nonexistent/QUARVEL.INI"), 0);
    char path[8] = "x";
    EXPECT_EQ(GETSETTINGSPATH(path, sizeof path), 0u);
    EXPECT_STREQ(path, "");
    DecodeCounts counts{};
    EXPECT_EQ(DECODECOUNTS(&counts), 0);
    uint16_t device = 7;
    EXPECT_EQ(GETDEVICEID(&device), 0);
    EXPECT_EQ(device, 0);
    EXPECT_EQ(SETAUDIODRIVER("simulated"), 0);
    EXPECT_EQ(WEP(0), 0);
    int in = test::MemoryFile(stream), out = test::MemoryFile({});
    EXPECT_EQ(DECODEFILETOFILE(in, out, 0, 0, 0), 0);
    EXPECT_TRUE(test::MemoryFileBytes(out).empty());  // refused before anything was written
    // The device's notification takes no entry.
    FETCHMOREAUDIO(0, 0, 0, 0, 0);

    {
        std::lock_guard<std::mutex> lock(held.mutex);
        held.release = true;
    }
    held.changed.notify_all();
    inside.join();
    SETMESSAGEHOOK(nullptr, nullptr);
    // Once it has left, the other thread gets in.
    EXPECT_EQ(GETMP2HEADINFO(&header, stream.data()), 1);
    lseek(in, 0, SEEK_SET);
    EXPECT_EQ(DECODEFILETOFILE(in, out, 0, 0, 0), 1);
    close(in);
    close(out);
}

TEST(LibraryGuard, RacedConversionsCompleteCorrectlyOrAreRefused) {
    const Bytes stream = test::ReadTestStream("mpeg1_44k_stereo_128_padded.mp2");
    const test::Conversion alone = test::ConvertBytes(stream, 0, 1, 0);
    ASSERT_EQ(alone.result, 1);
    std::atomic<int> completed{0}, refused{0};
    auto convert = [&] {
        for (int i = 0; i < 40; ++i) {
            int in = test::MemoryFile(stream), out = test::MemoryFile({});
            const int16_t r = DECODEFILETOFILE(in, out, 0, 1, 0);
            const Bytes wav = test::MemoryFileBytes(out);
            close(in);
            close(out);
            if (r == 1) {
                ++completed;
                EXPECT_TRUE(wav == alone.wav);
            } else {
                ++refused;
                EXPECT_TRUE(wav.empty());
            }
        }
    };
    std::thread a(convert), b(convert);
    a.join();
    b.join();
    EXPECT_EQ(completed + refused, 80);
    EXPECT_GT(completed, 0);
}

}  // namespace
}  // namespace quarvel
