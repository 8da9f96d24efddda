// SPDX-License-Identifier: BSD-2-Clause
#include "config/settings_file.h"

#include <string>

#include "config/settings_path.h"
#include "platform/profile_file.h"
#include "platform/profile_text.h"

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

// The three keys from one text; `view`, when given, gets what was found.
int SettingsFromText(const std::string& text, DecodeSettings& settings, SettingsFileView* view) {
    int repaired = 0;
    for (int i = 0; i < 3; ++i) {
        const SettingKey& key = kSettingKeys[i];
        auto found = ProfileFindValue(text, kSettingsSection, key.name);
        // The range is tested on the whole number read, so that a value such
        // as 65538 cannot pass as 2 once narrowed to 16 bits.
        int value = found ? ProfileParseInt(*found, kMissingKey) : kMissingKey;
        if (view != nullptr && found) {
            view->present[i] = true;
            view->text[i] = std::string(*found);
        }
        if (value >= 0 && value <= key.maximum) {
            settings.*key.field = static_cast<int16_t>(value);
        } else {
            settings.*key.field = key.defaultValue;
            repaired |= 1 << i;
        }
    }
    return repaired;
}

}  // namespace

namespace {

const char* PreparedPath(const char* path) {
    PrepareSettingsFolder(path);
    return path;
}

}  // namespace

SettingsFileLock::SettingsFileLock(const char* path) : lock_(PreparedPath(path), kSettingsSection) {}

int ReadSettingsFile(const char* path, DecodeSettings& settings, bool writeRepairs) {
    std::string text;
    ReadPrivateProfile(path, text);  // any failure leaves no text: every key its default
    int repaired = SettingsFromText(text, settings, nullptr);
    if (!writeRepairs || repaired == 0) return repaired;
    // Reading and repairing is one change: read again under the lock, so that
    // no other writer comes between.
    SettingsFileLock lock(path);
    ReadPrivateProfile(path, text);
    repaired = SettingsFromText(text, settings, nullptr);
    std::string values[3];
    ProfileKeyValue entries[3];
    size_t count = 0;
    for (int i = 0; i < 3; ++i) {
        if ((repaired & (1 << i)) == 0) continue;
        values[i] = std::to_string(kSettingKeys[i].defaultValue);
        entries[count++] = {kSettingKeys[i].name, values[i].c_str()};
    }
    // Write failures go unnoticed, as with every write of the settings file.
    if (count > 0) WritePrivateProfileKeys(kSettingsSection, entries, count, path);
    return repaired;
}

bool WriteSettingsFile(const char* path, const DecodeSettings& settings) {
    const SettingsFileLock lock(path);
    std::string values[3];
    ProfileKeyValue entries[3];
    for (int i = 0; i < 3; ++i) {
        values[i] = std::to_string(settings.*kSettingKeys[i].field);
        entries[i] = {kSettingKeys[i].name, values[i].c_str()};
    }
    return WritePrivateProfileKeys(kSettingsSection, entries, 3, path);
}

bool SettingsFileHolds(const char* path, const DecodeSettings& settings) {
    DecodeSettings stored{};
    return ReadSettingsFile(path, stored, false) == 0 && stored.nr == settings.nr && stored.nt == settings.nt &&
           stored.nc == settings.nc;
}

SettingsFileView ViewSettingsFile(const char* path) {
    SettingsFileView view;
    std::string text;
    switch (ReadPrivateProfile(path, text)) {
        case ProfileRead::kRead:
            view.state = SettingsFileState::kSettings;
            if (!ProfileLooksLikeText(text)) {
                view.state = SettingsFileState::kNotASettingsFile;
                view.reason = "it holds binary data";
                text.clear();
            }
            break;
        case ProfileRead::kMissing:
            view.state = SettingsFileState::kMissing;
            break;
        case ProfileRead::kNotRegular:
            view.state = SettingsFileState::kNotASettingsFile;
            view.reason = "it is not a regular file";
            break;
        case ProfileRead::kTooLarge:
            view.state = SettingsFileState::kNotASettingsFile;
            view.reason = "it is larger than 1 MiB";
            break;
        case ProfileRead::kUnreadable:
            view.state = SettingsFileState::kNotASettingsFile;
            view.reason = "it cannot be read";
            break;
    }
    // A link is read as a settings file only where a change would write
    // through it: a link to anything else stays as it is.
    if (view.state != SettingsFileState::kNotASettingsFile) {
        switch (ProfileLinkAt(path, kSettingsSection)) {
            case ProfileLink::kNoLink:
            case ProfileLink::kToProfile:
                break;
            case ProfileLink::kToOther:
                view.state = SettingsFileState::kNotASettingsFile;
                view.reason = "it is a symbolic link to a file without a [Decode] section";
                text.clear();
                break;
            case ProfileLink::kDangling:
                view.state = SettingsFileState::kNotASettingsFile;
                view.reason = "it is a symbolic link to a missing file";
                break;
        }
    }
    view.repaired = SettingsFromText(text, view.settings, &view);
    return view;
}

}  // namespace quarvel
