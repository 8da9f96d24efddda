#include "platform/message_pump.h"

#include "api/library_state.h"
#include "quarvel/quarvel.h"

namespace quarvel {
namespace {
QUARVELPUMPHOOK pumpHook = nullptr;
void* pumpHookContext = nullptr;
}  // namespace

void PumpMessages() {
    if (pumpHook != nullptr) pumpHook(pumpHookContext);
}

}  // namespace quarvel

extern "C" QUARVEL_API void SETPUMPHOOK(QUARVELPUMPHOOK hook, void* context) {
    quarvel::EnsureStartup();
    quarvel::pumpHook = hook;
    quarvel::pumpHookContext = context;
}
