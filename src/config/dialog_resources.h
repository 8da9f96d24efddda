// SPDX-License-Identifier: BSD-2-Clause
// The library's dialog resources.
#pragma once

#include "platform/dialog_template.h"

namespace quarvel {

// The template of the resource with this name (compared without regard to
// case, as resource names are), or null. The library has one: "HICONFIGSOUND".
const DialogTemplate* FindDialogResource(const char* name);

}  // namespace quarvel
