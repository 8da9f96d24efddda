// SPDX-License-Identifier: BSD-2-Clause
// Eight decoders on eight threads at once, each on a stream and setting of
// its own, fed and read in pieces: each output equals that stream's decode
// on one thread alone (run under ThreadSanitizer by the thread suite).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "quarvel/decoder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"

namespace quarvel {
namespace {

using test::Bytes;

TEST(HandleThreads, EightDecodersOnEightThreadsEachGiveTheirOwnStreamsPcm) {
    struct Job {
        Bytes stream;
        quarvel_options options;
        test::Pieces pieces;
        test::HandleRun alone, together;
    };
    const char* const streams[8] = {"mpeg1_32k_dual_128.mp2",         "mpeg1_44k_stereo_128_padded.mp2",
                                    "mpeg1_48k_free_200.mp2",         "mpeg1_48k_joint_160_crc.mp2",
                                    "mpeg1_48k_mono_48_crc.mp2",      "mpeg1_48k_stereo_384.mp2",
                                    "mpeg2_22k_stereo_64_padded.mp2", "mpeg2_24k_joint_64.mp2"};
    std::vector<Job> jobs(8);
    for (int i = 0; i < 8; ++i) {
        jobs[i].stream = test::ReadTestStream(streams[i]);
        // Every precision, rate, output and format among them.
        jobs[i].options = test::Options(i % 3, i % 4, (i / 2) % 4, (i + 1) % 4);
        jobs[i].pieces = test::Pieces{static_cast<uint32_t>(i + 1), 700, 3000};
        jobs[i].alone = test::DecodeWithHandle(jobs[i].stream, jobs[i].options, jobs[i].pieces);
        ASSERT_EQ(jobs[i].alone.status, QUARVEL_END) << streams[i];
        ASSERT_FALSE(jobs[i].alone.pcm.empty()) << streams[i];
    }
    std::vector<std::thread> threads;
    for (Job& job : jobs)
        threads.emplace_back([&job] {
            // Several rounds, so that the threads overlap whatever their start.
            for (int round = 0; round < 4; ++round)
                job.together = test::DecodeWithHandle(job.stream, job.options, job.pieces);
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(jobs[i].together.status, QUARVEL_END) << streams[i];
        EXPECT_TRUE(jobs[i].together.pcm == jobs[i].alone.pcm) << streams[i];
        EXPECT_EQ(jobs[i].together.counters.frames_decoded, jobs[i].alone.counters.frames_decoded) << streams[i];
    }
}

}  // namespace
}  // namespace quarvel
