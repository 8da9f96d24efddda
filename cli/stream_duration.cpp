// SPDX-License-Identifier: BSD-2-Clause
#include "stream_duration.h"

#include "quarvel/quarvel.h"

namespace quarvel::cli {

bool StreamDurationMs(const std::string& path, uint32_t* durationMs) {
    // The query takes the settings step first, and reading the settings file
    // repairs it (creating it when missing). The duration depends on no
    // setting, so settings are given instead (the defaults): a query must
    // leave every file alone.
    SETDECODE(DecodeSettings{2, 3, 0});
    uint32_t* startTime = nullptr;
    uint32_t* duration = nullptr;
    // A scale of 0 asks for the duration only; nothing loaded is disturbed.
    LOADSYNCSOUND(path.c_str(), 0, 0, &startTime, &duration, 0, 0);
    *durationMs = duration != nullptr ? *duration : 0;
    return *durationMs != 0;
}

}  // namespace quarvel::cli
