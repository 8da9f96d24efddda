// SPDX-License-Identifier: BSD-2-Clause
#include "platform/report_message.h"

#include <cstdarg>
#include <cstdio>

#include "platform/files.h"
#include "platform/message_box.h"

namespace quarvel {

int ReportMessage(const char* format, ...) {
    char text[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer text at the buffer's end.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    MessageBox(kMessageCaption, text);
    return 0;
}

int OpenFileOrReport(const char* path, int* handle, int style) {
    int opened = FileOpen(path, style);
    if (handle != nullptr) *handle = opened;
    if (opened == kInvalidFile) {
        ReportMessage("Unable to open file %s!", path == nullptr ? "" : path);
        return 0;
    }
    return 1;
}

void CloseFileIfOpen(int* handle) {
    if (handle == nullptr || *handle == kInvalidFile) return;
    FileClose(*handle);
    *handle = kInvalidFile;
}

}  // namespace quarvel
