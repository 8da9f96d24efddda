// SPDX-License-Identifier: BSD-2-Clause
// Lets the host's event loop run inside a library call.
#pragma once

#include "quarvel/quarvel.h"

namespace quarvel {

// The host's hook that PumpMessages calls.
void SetPumpHook(QUARVELPUMPHOOK hook, void* context);

// Calls the host's pump hook, if one is set.
void PumpMessages();

}  // namespace quarvel
