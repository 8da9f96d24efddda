#include "api/library_state.h"

#include <mutex>

namespace quarvel {

uint8_t busyFlag = 0;
FrameHeader headerInfo = {};

void EnsureStartup() {
    // The library's own state is initialised statically; what start-up still
    // has to do (the settings path, the device search) happens on first use
    // in the owning subsystems, so this guard only fixes the moment.
    static std::once_flag once;
    std::call_once(once, [] {});
}

}  // namespace quarvel

extern "C" QUARVEL_API int16_t WEP(int16_t) {
    quarvel::EnsureStartup();
    return 1;
}
