// SPDX-License-Identifier: BSD-2-Clause
// The memory a decoder takes, as a host sees it: every allocation through
// operator new is counted while the decoder's calls run, so the figure the
// header states is the one allocation quarvel_decoder_create makes, and
// feeding, reading, restarting and destroying allocate nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "quarvel/decoder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"

namespace {

// What include/quarvel/decoder.h states for x86-64.
constexpr size_t kStatedDecoderBytes = 62016;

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

// The whole stream in pieces, read out in pieces; the bytes of PCM.
size_t DecodeAll(quarvel_decoder* d, const test::Bytes& stream) {
    uint8_t pcm[5000];
    size_t at = 0, total = 0;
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
        total += got;
        if (r == QUARVEL_END || r < 0) {
            EXPECT_EQ(r, QUARVEL_END);
            return total;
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
            EXPECT_GT(DecodeAll(d, stream), 0u);
            ASSERT_EQ(quarvel_decoder_restart(d, 1), QUARVEL_OK);
            EXPECT_GT(DecodeAll(d, stream), 0u);
            quarvel_decoder_destroy(d);
            EXPECT_EQ(allocations, 0u) << "format " << format << " precision " << precision;
        }
    }
}

}  // namespace
}  // namespace quarvel
