// Lets the host's event loop run inside a library call.
#pragma once

namespace quarvel {

// Calls the host's pump hook, if one is set.
void PumpMessages();

}  // namespace quarvel
