// SPDX-License-Identifier: BSD-2-Clause
// How a batch run plans its work before it starts: the threads a scheduler
// or a container grants, and the documented slice key of a path.
#include <gtest/gtest.h>

#include "cli/cpu_budget.h"
#include "cli/shard.h"

namespace quarvel::cli {
namespace {

TEST(BatchPlanning, CpuQuotaAndSlurmCountsReadAsWholeCpus) {
    struct Case {
        const char* quota;
        const char* period;
        unsigned cpus;
    } quotas[] = {{"max", "100000", 0},   {"200000", "100000", 2}, {"150000", "100000", 2},
                  {"50000", "100000", 1}, {"-1", "100000", 0},     {"", "", 0},
                  {"100000", "0", 0},     {"12x", "100000", 0},    {"400000", "50000", 8}};
    for (const Case& c : quotas) EXPECT_EQ(CpusOfQuota(c.quota, c.period), c.cpus) << c.quota << " " << c.period;
    EXPECT_EQ(CpusOfSlurm(nullptr), 0u);
    EXPECT_EQ(CpusOfSlurm("4"), 4u);
    for (const char* wrong : {"", "0", "x", "4x", "-2"}) EXPECT_EQ(CpusOfSlurm(wrong), 0u) << wrong;
    EXPECT_GE(DefaultJobs(), 1u);
}

// The key is stated in the man page, so that it never changes under an
// array that a newer binary resumes: FNV-1a 64, then SplitMix64's
// finaliser (the values below were computed from that statement alone).
TEST(BatchPlanning, SliceKeyIsTheDocumentedHash) {
    EXPECT_EQ(SliceHash(""), 0xf52a15e9a9b5e89bull);
    EXPECT_EQ(SliceHash("a/b.mp2"), 0x456fc8a73bb29e38ull);
    EXPECT_EQ(SliceHash("vbr.mp2"), 0x02589caead9849afull);
    EXPECT_TRUE(InShard(Shard{9, 16}, "a/b.mp2"));
    EXPECT_TRUE(InShard(Shard{16, 16}, "vbr.mp2"));
}

}  // namespace
}  // namespace quarvel::cli
