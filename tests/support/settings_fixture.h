// SPDX-License-Identifier: BSD-2-Clause
// A test that starts as a freshly loaded library (no SETDECODE yet) with a
// settings file of its own, so that it never touches a shared one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/library_context.h"
#include "config/decode_settings.h"
#include "quarvel/quarvel.h"
#include "support/temp_dir.h"

namespace quarvel::test {

class FreshSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library.settings.current = {0, 0, 0};
        library.settings.given = 0;
        settingsFile = settingsDir.File("QUARVEL.INI");
        SETSETTINGSPATH(settingsFile.c_str());
    }
    void TearDown() override { SETSETTINGSPATH(nullptr); }

    TempDir settingsDir;
    std::string settingsFile;
};

}  // namespace quarvel::test
