// SPDX-License-Identifier: BSD-2-Clause
// The warning message and the two file routines shared by several roads.
#pragma once

#include <cstdint>

namespace quarvel {

inline constexpr const char* kMessageCaption = "MPEG Audio Encode Error";
inline constexpr int kMessageBufferSize = 128;

// Formats into a 128-character buffer (longer texts are cut) and shows the
// warning box. Always returns 0.
int ReportMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens path in the given style (0: read only). 1 with *handle set, or 0 with
// *handle -1 after "Unable to open file %s!".
int OpenFileOrReport(const char* path, int* handle, int style);

// Closes the file unless the handle is -1, then sets it to -1.
void CloseFileIfOpen(int* handle);

}  // namespace quarvel
