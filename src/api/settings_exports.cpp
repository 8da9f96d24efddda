// SPDX-License-Identifier: BSD-2-Clause
// The settings file for hosts and tools: labels, a look at the file, a
// locked change, the dialog with its result.
#include <cstdio>
#include <cstring>

#include "api/library_context.h"
#include "api/library_guard.h"
#include "config/decode_settings.h"
#include "config/options_dialog.h"
#include "config/setting_labels.h"
#include "config/settings_file.h"
#include "platform/dialog_box.h"
#include "platform/profile_text.h"
#include "quarvel/settings.h"

using namespace quarvel;

extern "C" QUARVEL_API const char* quarvel_setting_label(int setting, int value) {
    switch (setting) {
        case QUARVEL_SETTING_RATE:
            return RateLabel(value);
        case QUARVEL_SETTING_PRECISION:
            return PrecisionLabel(value);
        case QUARVEL_SETTING_OUTPUT:
            return OutputLabel(value);
        default:
            return nullptr;
    }
}

extern "C" QUARVEL_API int16_t quarvel_settings_view_file(quarvel_settings_view* view) {
    const LibraryEntry entry;
    if (!entry.admitted() || view == nullptr) return 0;
    const SettingsFileView found = ViewSettingsFile(SettingsPath(library.settings));
    *view = quarvel_settings_view{};
    view->state = found.state == SettingsFileState::kMissing    ? QUARVEL_SETTINGS_FILE_MISSING
                  : found.state == SettingsFileState::kSettings ? QUARVEL_SETTINGS_FILE_OK
                                                                : QUARVEL_SETTINGS_FILE_NOT_SETTINGS;
    view->settings = found.settings;
    for (int key = 0; key < 3; ++key) {
        view->present[key] = found.present[key] ? 1 : 0;
        view->defaulted[key] = (found.repaired & (1 << key)) != 0 ? 1 : 0;
        view->plain[key] = ProfileIsPlainInt(found.text[key]) ? 1 : 0;
        std::snprintf(view->text[key], sizeof view->text[key], "%s", found.text[key].c_str());
    }
    std::snprintf(view->reason, sizeof view->reason, "%s", found.reason);
    return 1;
}

extern "C" QUARVEL_API int16_t quarvel_settings_current(DecodeSettings* settings) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    ApplySettingsStep(library.settings);
    if (settings != nullptr) *settings = library.settings.current;
    return 1;
}

extern "C" QUARVEL_API int16_t quarvel_settings_store(DecodeSettings given) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    // The same as choosing in the dialog and pressing OK.
    int commands[4];
    size_t count = 0;
    if (given.nr >= 0) commands[count++] = kRateButton + given.nr;
    if (given.nt >= 0) commands[count++] = kPrecisionButton + given.nt;
    if (given.nc >= 0) commands[count++] = kOutputButton + given.nc;
    commands[count++] = IDOK;
    return ConfigSoundScriptedStored(library.settings, commands, count) ? 1 : 0;
}

extern "C" QUARVEL_API int16_t quarvel_dialog_available(void) { return DialogTerminalAvailable() ? 1 : 0; }

extern "C" QUARVEL_API int16_t quarvel_settings_dialog(void) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    // The dialog may stay open for long, so only its write is locked; the
    // read back follows at once.
    if (ConfigSoundDialog(library.settings, 0) != 1) return 0;
    SettingsFileLock lock(SettingsPath(library.settings));
    return SettingsFileHolds(SettingsPath(library.settings), library.settings.current) ? 1 : -1;
}
