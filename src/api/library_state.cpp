// SPDX-License-Identifier: BSD-2-Clause
#include "api/library_state.h"

#include "api/library_guard.h"

namespace quarvel {

uint8_t busyFlag = 0;
FrameHeader headerInfo = {};

}  // namespace quarvel

extern "C" QUARVEL_API int16_t WEP(int16_t) {
    const quarvel::LibraryEntry entry;
    return entry.admitted() ? 1 : 0;
}
