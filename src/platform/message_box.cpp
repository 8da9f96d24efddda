#include "platform/message_box.h"

#include <cstdio>

#include "api/library_state.h"
#include "quarvel/quarvel.h"

namespace quarvel {
namespace {
QUARVELMESSAGEHOOK messageHook = nullptr;
void* messageHookContext = nullptr;
}  // namespace

void MessageBox(const char* caption, const char* text) {
    if (messageHook != nullptr) {
        messageHook(caption, text, messageHookContext);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}

}  // namespace quarvel

extern "C" QUARVEL_API void SETMESSAGEHOOK(QUARVELMESSAGEHOOK hook, void* context) {
    quarvel::EnsureStartup();
    quarvel::messageHook = hook;
    quarvel::messageHookContext = context;
}
