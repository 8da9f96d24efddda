// SPDX-License-Identifier: BSD-2-Clause
#include "cpu_budget.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace quarvel::cli {
namespace {

bool ReadCount(std::string_view text, uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

unsigned AffinityCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return 1;
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The tightest quota of the group and the groups above it: a limit set on
// a parent (a container's, a Slurm job's) binds its children too.
unsigned CgroupCpus() {
    std::ifstream self("/proc/self/cgroup");
    std::string line, v2, v1;
    while (std::getline(self, line)) {
        if (line.rfind("0::", 0) == 0) v2 = line.substr(3);
        const size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
        if (controllers.find(",cpu,") != std::string::npos) v1 = line.substr(b + 1);
    }
    unsigned best = 0;
    const auto take = [&best](unsigned cpus) {
        if (cpus != 0 && (best == 0 || cpus < best)) best = cpus;
    };
    for (std::string group = v2; !v2.empty();) {
        std::istringstream fields(FirstLine("/sys/fs/cgroup" + (group == "/" ? std::string() : group) + "/cpu.max"));
        std::string quota, period;
        fields >> quota >> period;
        take(CpusOfQuota(quota, period));
        if (group == "/" || group.empty()) break;
        const size_t slash = group.rfind('/');
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
    if (!v1.empty())
        for (const char* root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
            const std::string dir = root + (v1 == "/" ? std::string() : v1);
            const std::string quota = FirstLine(dir + "/cpu.cfs_quota_us");
            if (quota.empty()) continue;
            take(CpusOfQuota(quota, FirstLine(dir + "/cpu.cfs_period_us")));
            break;
        }
    return best;
}

}  // namespace

unsigned CpusOfQuota(std::string_view quota, std::string_view period) {
    uint64_t q = 0, p = 0;
    if (!ReadCount(quota, q) || !ReadCount(period, p) || q == 0 || p == 0) return 0;  // "max", v1's -1
    const uint64_t cpus = (q + p - 1) / p;
    return static_cast<unsigned>(std::min<uint64_t>(cpus, 1u << 20));
}

unsigned CpusOfSlurm(const char* value) {
    uint64_t n = 0;
    if (value == nullptr || !ReadCount(value, n) || n == 0) return 0;
    return static_cast<unsigned>(std::min<uint64_t>(n, 1u << 20));
}

unsigned DefaultJobs() {
    unsigned jobs = AffinityCpus();
    for (const unsigned limit : {CpusOfSlurm(std::getenv("SLURM_CPUS_PER_TASK")), CgroupCpus()})
        if (limit != 0) jobs = std::min(jobs, limit);
    return std::max(jobs, 1u);
}

}  // namespace quarvel::cli
