// SPDX-License-Identifier: BSD-2-Clause
// The memory a decoder takes, as a host sees it: every allocation through
// operator new is counted while the decoder's calls run, so the figure the
// header states is the one allocation quarvel_decoder_create makes, and
// feeding, reading, restarting and destroying allocate nothing more; a
// decoder made in the caller's memory allocates nothing at all.
// NULL goes where the header marks an argument nonnull: the library's
// answer to it is under test.
#define QUARVEL_NO_NONNULL
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "quarvel/decoder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"

namespace {

// What include/quarvel/decoder.h states for x86-64.
constexpr size_t kStatedDecoderBytes = 64448;

thread_local bool counting = false;
thread_local size_t allocations = 0;
thread_local size_t allocatedBytes = 0;

void* Allocate(size_t bytes, size_t alignment) {
    if (counting) {
        ++allocations;
        allocatedBytes += bytes;
    }
    if (alignment <= alignof(std::max_align_t)) return std::malloc(bytes == 0 ? 1 : bytes);
    return std::aligned_alloc(alignment, (std::max<size_t>(bytes, 1) + alignment - 1) / alignment * alignment);
}

struct Counted {
    Counted() {
        allocations = allocatedBytes = 0;
        counting = true;
    }
    ~Counted() { counting = false; }
};

}  // namespace

void* operator new(size_t bytes) {
    if (void* p = Allocate(bytes, 0)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes, 0); }
void* operator new(size_t bytes, std::align_val_t alignment) {
    if (void* p = Allocate(bytes, static_cast<size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new(size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(bytes, static_cast<size_t>(alignment));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace quarvel {
namespace {

struct Decoded {
    size_t bytes = 0;
    uint64_t hash = 1469598103934665603u;  // FNV-1a of the PCM: nothing to allocate while counting
};

// The whole stream in pieces, read out in pieces.
Decoded DecodeAll(quarvel_decoder* d, const test::Bytes& stream) {
    uint8_t pcm[5000];
    size_t at = 0;
    Decoded out;
    for (;;) {
        if (at < stream.size()) {
            size_t taken = 0;
            const int fed =
                quarvel_decoder_feed(d, stream.data() + at, std::min<size_t>(3000, stream.size() - at), &taken);
            EXPECT_GE(fed, 0);
            at += taken;
            if (at == stream.size()) {
                EXPECT_EQ(quarvel_decoder_finish(d), QUARVEL_OK);
            }
        }
        size_t got = 0;
        const int r = quarvel_decoder_read(d, pcm, sizeof pcm, &got);
        out.bytes += got;
        for (size_t i = 0; i < got; ++i) out.hash = (out.hash ^ pcm[i]) * 1099511628211u;
        if (r == QUARVEL_END || r < 0) {
            EXPECT_EQ(r, QUARVEL_END);
            return out;
        }
    }
}

TEST(HandleMemory, OneAllocationOfTheStatedSizeAndNothingLater) {
    EXPECT_LT(kStatedDecoderBytes, size_t{64} * 1024);
    const test::Bytes stream = test::ReadTestStream("mpeg1_48k_joint_160_crc.mp2");
    for (int format : {QUARVEL_FORMAT_S16, QUARVEL_FORMAT_S24, QUARVEL_FORMAT_S32, QUARVEL_FORMAT_F32}) {
        for (int precision : {QUARVEL_PRECISION_INTEGER, QUARVEL_PRECISION_REFERENCE}) {
            const quarvel_options o = test::Options(QUARVEL_RATE_FULL, precision, QUARVEL_OUTPUT_STEREO, format);
            quarvel_decoder* d = nullptr;
            {
                Counted c;
                ASSERT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
                EXPECT_EQ(allocations, 1u);
                EXPECT_EQ(allocatedBytes, kStatedDecoderBytes) << "format " << format;
            }
            Counted c;
            EXPECT_GT(DecodeAll(d, stream).bytes, 0u);
            ASSERT_EQ(quarvel_decoder_restart(d, 1), QUARVEL_OK);
            EXPECT_GT(DecodeAll(d, stream).bytes, 0u);
            quarvel_decoder_destroy(d);
            EXPECT_EQ(allocations, 0u) << "format " << format << " precision " << precision;
        }
    }
}

// The memory a host places decoders in: any alignment, exactly the size
// asked for. A decoder there allocates nothing from init to destroy (which
// must not free what it did not allocate), decodes as a created one does,
// and stays inside the bytes given, so that neighbours in a pool survive.
TEST(HandleMemory, CallerMemoryIsUsedAsGivenAndNothingIsAllocated) {
    const test::Bytes stream = test::ReadTestStream("mpeg1_48k_joint_160_crc.mp2");
    const quarvel_options o =
        test::Options(QUARVEL_RATE_HALF, QUARVEL_PRECISION_REFERENCE, QUARVEL_OUTPUT_STEREO, QUARVEL_FORMAT_S24);
    const size_t size = quarvel_decoder_size(&o);
    EXPECT_GE(size, kStatedDecoderBytes);
    EXPECT_LT(size, kStatedDecoderBytes + 64);
    EXPECT_EQ(quarvel_decoder_size(nullptr), size);

    quarvel_decoder* created = nullptr;
    ASSERT_EQ(quarvel_decoder_create(&o, &created), QUARVEL_OK);
    const Decoded expected = DecodeAll(created, stream);
    quarvel_decoder_destroy(created);

    constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> pool(size + 64 + 16, kGuard);
    for (size_t shift : {0, 1, 8, 17, 63}) {
        std::fill(pool.begin(), pool.end(), kGuard);
        uint8_t* memory = pool.data() + shift;
        quarvel_decoder* d = nullptr;
        {
            Counted c;
            ASSERT_EQ(quarvel_decoder_init(memory, size, &o, &d), QUARVEL_OK) << "shift " << shift;
            const Decoded got = DecodeAll(d, stream);
            EXPECT_EQ(got.bytes, expected.bytes);
            EXPECT_EQ(got.hash, expected.hash) << "shift " << shift;
            quarvel_decoder_destroy(d);
            EXPECT_EQ(allocations, 0u);
        }
        const auto* at = reinterpret_cast<const uint8_t*>(d);
        EXPECT_GE(at, memory);
        EXPECT_TRUE(std::all_of(pool.begin(), pool.begin() + static_cast<ptrdiff_t>(shift),
                                [](uint8_t b) { return b == kGuard; }));
        EXPECT_TRUE(std::all_of(pool.begin() + static_cast<ptrdiff_t>(shift + size), pool.end(),
                                [](uint8_t b) { return b == kGuard; }))
            << "written past the bytes given, shift " << shift;
    }
}

TEST(HandleMemory, CallerMemoryThatCannotHoldADecoderIsRefused) {
    const quarvel_options good = test::Options(QUARVEL_RATE_FULL, QUARVEL_PRECISION_INTEGER, QUARVEL_OUTPUT_STEREO);
    quarvel_options bad = good;
    bad.rate = 3;
    EXPECT_EQ(quarvel_decoder_size(&bad), 0u);
    const size_t size = quarvel_decoder_size(&good);
    std::vector<uint8_t> memory(size);
    struct Case {
        const char* what;
        void* memory;
        size_t bytes;
        const quarvel_options* options;
    } cases[] = {
        {"one byte short", memory.data(), size - 1, &good},
        {"no bytes", memory.data(), 0, &good},
        {"no memory", nullptr, size, &good},
        {"an option out of range", memory.data(), size, &bad},
    };
    for (const Case& c : cases) {
        quarvel_decoder* d = reinterpret_cast<quarvel_decoder*>(&memory);  // must be cleared
        EXPECT_EQ(quarvel_decoder_init(c.memory, c.bytes, c.options, &d), QUARVEL_ERROR_ARGUMENT) << c.what;
        EXPECT_EQ(d, nullptr) << c.what;
    }
    EXPECT_EQ(quarvel_decoder_init(memory.data(), size, &good, nullptr), QUARVEL_ERROR_ARGUMENT);
    // The same memory serves a new decoder once the last one is done with.
    for (int round = 0; round < 2; ++round) {
        quarvel_decoder* d = nullptr;
        ASSERT_EQ(quarvel_decoder_init(memory.data(), size, nullptr, &d), QUARVEL_OK);
        quarvel_stream_info info{};
        info.struct_size = sizeof info;
        EXPECT_EQ(quarvel_decoder_stream_info(d, &info), QUARVEL_NEED_INPUT);
        quarvel_decoder_destroy(d);
    }
}

}  // namespace
}  // namespace quarvel
