// SPDX-License-Identifier: BSD-2-Clause
#include <chrono>

#include "platform/wave_out.h"
#include "platform/wave_out_driver.h"

namespace quarvel {

uint32_t SteadyClockMs() {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

// The clock belongs to the driver so that the simulated device and its
// clock move together; it does not fix the driver choice.
uint32_t timeGetTime() { return WaveOutDriverInView().now(); }

}  // namespace quarvel
