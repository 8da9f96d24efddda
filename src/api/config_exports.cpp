// SPDX-License-Identifier: BSD-2-Clause
// The exports of the decode settings, the settings file and the dialog.
#include <cstring>

#include "api/library_context.h"
#include "api/library_guard.h"
#include "config/decode_settings.h"
#include "config/options_dialog.h"
#include "config/settings_file.h"
#include "config/settings_path.h"
#include "quarvel/quarvel.h"

using namespace quarvel;

extern "C" QUARVEL_API void SETDECODE(DecodeSettings settings) {
    const LibraryEntry entry;
    if (entry.admitted()) GiveDecodeSettings(library.settings, settings);
}

extern "C" QUARVEL_API void GETDECODEINISETTINGS(const char* path, DecodeSettings* settings) {
    const LibraryEntry entry;
    if (!entry.admitted() || settings == nullptr) return;
    ReadSettingsFile(path, *settings, true);
}

extern "C" QUARVEL_API void CONFIGSOUND(uint16_t ownerWindow) {
    const LibraryEntry entry;
    if (entry.admitted()) ConfigSoundDialog(library.settings, ownerWindow);
}

extern "C" QUARVEL_API int16_t SETSETTINGSPATH(const char* path) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    NameSettingsPath(library.settings, path);
    return 1;
}

extern "C" QUARVEL_API uint32_t GETSETTINGSPATH(char* buffer, uint32_t size) {
    const LibraryEntry entry;
    if (!entry.admitted()) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        return 0;
    }
    const char* path = SettingsPath(library.settings);
    size_t length = std::strlen(path);
    if (buffer != nullptr && size > 0) {
        size_t copied = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, path, copied);
        buffer[copied] = '\0';
    }
    return static_cast<uint32_t>(length);
}
