// SPDX-License-Identifier: BSD-2-Clause
#include "platform/message_pump.h"

#include "quarvel/quarvel.h"

namespace quarvel {
namespace {
QUARVELPUMPHOOK pumpHook = nullptr;
void* pumpHookContext = nullptr;
}  // namespace

void PumpMessages() {
    if (pumpHook != nullptr) pumpHook(pumpHookContext);
}

void SetPumpHook(QUARVELPUMPHOOK hook, void* context) {
    pumpHook = hook;
    pumpHookContext = context;
}

}  // namespace quarvel
