// SPDX-License-Identifier: BSD-2-Clause
// How many threads a run may keep busy when --jobs does not say: what the
// job scheduler or the container granted, not what the machine has.
#pragma once

#include <string_view>

namespace quarvel::cli {

// The smallest of: the CPUs this process may run on (its affinity), the
// SLURM_CPUS_PER_TASK of a Slurm task when it is set, and the CPU quota of
// the process's control group (cgroup v2 cpu.max of its group or of any
// group above it, or v1 cpu.cfs_quota_us / cpu.cfs_period_us), rounded up.
// At least 1.
unsigned DefaultJobs();

// The pieces of that, for the ones a test can give:
// "QUOTA PERIOD" of cpu.max (or v1's two numbers) as whole CPUs, rounded
// up; 0 for "max", no limit, or text that is no quota.
unsigned CpusOfQuota(std::string_view quota, std::string_view period);
// A SLURM_CPUS_PER_TASK value as a count; 0 when unset or not a count.
unsigned CpusOfSlurm(const char* value);

}  // namespace quarvel::cli
