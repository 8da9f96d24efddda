// SPDX-License-Identifier: BSD-2-Clause
// The library's own file name, found from the library's own address.
#pragma once

#include <string>

namespace quarvel {

// Full path of the file (shared library or executable) that holds this code.
std::string ModuleFileName();

}  // namespace quarvel
