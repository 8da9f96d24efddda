#include "stream_duration.h"

#include "quarvel/quarvel.h"

namespace quarvel::cli {

bool StreamDurationMs(const std::string& path, uint32_t* durationMs) {
    uint32_t* startTime = nullptr;
    uint32_t* duration = nullptr;
    // A scale of 0 asks for the duration only; nothing loaded is disturbed.
    LOADSYNCSOUND(path.c_str(), 0, 0, &startTime, &duration, 0, 0);
    *durationMs = duration != nullptr ? *duration : 0;
    return *durationMs != 0;
}

}  // namespace quarvel::cli
