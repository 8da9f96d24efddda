// SPDX-License-Identifier: BSD-2-Clause
#include "platform/message_box.h"

#include <cstdio>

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

void SetMessageHook(QUARVELMESSAGEHOOK hook, void* context) {
    messageHook = hook;
    messageHookContext = context;
}

}  // namespace quarvel
