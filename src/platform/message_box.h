// The warning box: handed to the host's hook, or written to standard error.
#pragma once

namespace quarvel {

// Shows text under caption and returns when the user has seen it.
void MessageBox(const char* caption, const char* text);

}  // namespace quarvel
