// SPDX-License-Identifier: BSD-2-Clause
#include "api/library_version.h"

namespace quarvel {

const char* LibraryVersion() { return QUARVEL_LIBRARY_VERSION; }

}  // namespace quarvel
