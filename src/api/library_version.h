// SPDX-License-Identifier: BSD-2-Clause
// The version of the library the objects were built as.
#pragma once

namespace quarvel {

// "MAJOR.MINOR.PATCH" of the project that built the library; the shared
// library's SONAME carries MAJOR. Not exported: programs that carry the
// library statically (the command) ask it here.
const char* LibraryVersion();

}  // namespace quarvel
