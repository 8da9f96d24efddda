// SPDX-License-Identifier: BSD-2-Clause
#include "api/library_context.h"

namespace quarvel {

LibraryContext library;

}  // namespace quarvel
