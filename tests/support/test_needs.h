// SPDX-License-Identifier: BSD-2-Clause
// What a test needs beyond itself (committed data, programs built beside
// it), and the rule when it is missing: the test is skipped, except under
// CI=true, where every test must run and a missing need fails it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quarvel::test {

// QUARVEL_SOURCE_DIR/relative: a file of the checkout.
std::string SourcePath(const std::string& relative);

// Whether QUARVEL_BINARY_DIR/name is built.
bool ProgramBuilt(const std::string& name);

// QUARVEL_BINARY_DIR/name quoted as the start of a shell command. In a cross
// build it comes after the emulator that runs the target's programs.
std::string ProgramCommand(const std::string& name);

// Skip, or under CI=true a fatal failure.
::testing::TestPartResult::Type MissingNeedResult();
const char* MissingNeedPrefix();

}  // namespace quarvel::test

// QUARVEL_MISSING_NEED() << "why": ends the test (or its SetUp) as skipped,
// or as failed under CI=true; either way with the reason streamed into it.
#define QUARVEL_MISSING_NEED()                                                                         \
    return ::testing::internal::AssertHelper(::quarvel::test::MissingNeedResult(), __FILE__, __LINE__, \
                                             ::quarvel::test::MissingNeedPrefix()) = ::testing::Message()
