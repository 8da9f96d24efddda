#include "config/settings_file.h"

#include <string>

#include "api/library_state.h"
#include "platform/profile_file.h"

namespace quarvel {
namespace {

struct SettingKey {
    const char* name;
    int16_t DecodeSettings::*field;
    int maximum;
    int16_t defaultValue;
};

// In the order the file is read and written.
constexpr SettingKey kSettingKeys[] = {
    {"nr", &DecodeSettings::nr, 2, 2},
    {"nt", &DecodeSettings::nt, 3, 3},
    {"nc", &DecodeSettings::nc, 3, 0},
};

// A missing key reads as this, which is out of range and so repaired.
constexpr int kMissingKey = -1;

}  // namespace

int ReadSettingsFile(const char* path, DecodeSettings& settings, bool writeRepairs) {
    int repaired = 0;
    for (int i = 0; i < 3; ++i) {
        const SettingKey& key = kSettingKeys[i];
        // The range is tested on the whole number read, so that a value such
        // as 65538 cannot pass as 2 once narrowed to 16 bits.
        int value = GetPrivateProfileInt(kSettingsSection, key.name, kMissingKey, path);
        if (value >= 0 && value <= key.maximum) {
            settings.*key.field = static_cast<int16_t>(value);
            continue;
        }
        settings.*key.field = key.defaultValue;
        repaired |= 1 << i;
        if (writeRepairs)
            WritePrivateProfileString(kSettingsSection, key.name, std::to_string(key.defaultValue).c_str(), path);
    }
    return repaired;
}

void WriteSettingsFile(const char* path, const DecodeSettings& settings) {
    // Write failures go unnoticed, as with every write of the settings file.
    for (const SettingKey& key : kSettingKeys)
        WritePrivateProfileString(kSettingsSection, key.name, std::to_string(settings.*key.field).c_str(), path);
}

}  // namespace quarvel

extern "C" QUARVEL_API void GETDECODEINISETTINGS(const char* path, DecodeSettings* settings) {
    quarvel::EnsureStartup();
    if (settings == nullptr) return;
    quarvel::ReadSettingsFile(path, *settings, true);
}
