// SPDX-License-Identifier: BSD-2-Clause
// The warning box: handed to the host's hook, or written to standard error.
#pragma once

#include "quarvel/quarvel.h"

namespace quarvel {

// The host's hook that receives every message instead of standard error.
void SetMessageHook(QUARVELMESSAGEHOOK hook, void* context);

// Shows text under caption and returns when the user has seen it.
void MessageBox(const char* caption, const char* text);

}  // namespace quarvel
