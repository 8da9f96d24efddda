// SPDX-License-Identifier: BSD-2-Clause
#include "command_registry.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quarvel::cli {
namespace {

struct Entry {
    int order;
    std::function<void(CLI::App&)> add;
};

std::vector<Entry>& Registry() {
    static std::vector<Entry> entries;
    return entries;
}

}  // namespace

CommandRegistration::CommandRegistration(int order, std::function<void(CLI::App&)> add) {
    Registry().push_back(Entry{order, std::move(add)});
}

void AddRegisteredCommands(CLI::App& app) {
    auto& entries = Registry();
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    for (const auto& entry : entries) entry.add(app);
}

int& ExitStatus() {
    static int status = 0;
    return status;
}

}  // namespace quarvel::cli
