// SPDX-License-Identifier: BSD-2-Clause
#include "support/test_needs.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace quarvel::test {

namespace {

bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace

std::string SourcePath(const std::string& relative) { return std::string(QUARVEL_SOURCE_DIR) + "/" + relative; }

bool ProgramBuilt(const std::string& name) {
    return access((std::string(QUARVEL_BINARY_DIR) + "/" + name).c_str(), X_OK) == 0;
}

std::string ProgramCommand(const std::string& name) {
    const std::string program = "'" + std::string(QUARVEL_BINARY_DIR) + "/" + name + "'";
    const std::string emulator = QUARVEL_TEST_EMULATOR;
    return emulator.empty() ? program : emulator + " " + program;
}

::testing::TestPartResult::Type MissingNeedResult() {
    return UnderCi() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

const char* MissingNeedPrefix() {
    return UnderCi() ? "with CI=true nothing may be skipped, and this test lacks what it needs:" : "";
}

}  // namespace quarvel::test
