#include "settings_options.h"

#include <strings.h>

#include "quarvel/settings.h"

namespace quarvel::cli {
namespace {

// The values of one setting are 0, 1, ... up to the first without a label.
int16_t ParseSetting(int setting, const std::string& text) {
    for (int value = 0; const char* label = quarvel_setting_label(setting, value); ++value) {
        if (strcasecmp(text.c_str(), label) == 0 || text == std::to_string(value)) return static_cast<int16_t>(value);
    }
    return -1;
}

std::string Accepted(int setting) {
    std::string list;
    int value = 0;
    for (; const char* label = quarvel_setting_label(setting, value); ++value)
        list += std::string(value ? ", " : "") + label;
    return list + " (or 0-" + std::to_string(value - 1) + ")";
}

// Turns the label into its number before CLI11 converts the text.
CLI::Validator SettingValidator(int setting, const char* what) {
    std::string accepted = Accepted(setting);
    return CLI::Validator(
        [setting, accepted, what](std::string& text) {
            int16_t value = ParseSetting(setting, text);
            if (value < 0) return "'" + text + "' is not " + what + "; use " + accepted;
            text = std::to_string(value);
            return std::string();
        },
        "", "setting");
}

}  // namespace

int16_t ParseRate(const std::string& text) { return ParseSetting(QUARVEL_SETTING_RATE, text); }
int16_t ParsePrecision(const std::string& text) { return ParseSetting(QUARVEL_SETTING_PRECISION, text); }
int16_t ParseOutput(const std::string& text) { return ParseSetting(QUARVEL_SETTING_OUTPUT, text); }

void AddSettingsOptions(CLI::App& cmd, SettingsChoice& choice) {
    cmd.add_option("--rate", choice.nr, "Sample rate: Full, Half or Quarter of the stream's rate (or 0-2)")
        ->type_name("RATE")
        ->transform(SettingValidator(QUARVEL_SETTING_RATE, "a rate"));
    cmd.add_option("--precision", choice.nt, "Synthesis arithmetic: Integer, Floating, Mixed or Quick (or 0-3)")
        ->type_name("PRECISION")
        ->transform(SettingValidator(QUARVEL_SETTING_PRECISION, "a precision"));
    cmd.add_option("--output", choice.nc, "Output channels: Stereo, Mono, Left or Right (or 0-3)")
        ->type_name("OUTPUT")
        ->transform(SettingValidator(QUARVEL_SETTING_OUTPUT, "an output"));
}

bool AnySettingGiven(const SettingsChoice& choice) { return choice.nr >= 0 || choice.nt >= 0 || choice.nc >= 0; }

DecodeSettings ApplySettingsChoice(const SettingsChoice& choice, DecodeSettings base) {
    if (choice.nr >= 0) base.nr = choice.nr;
    if (choice.nt >= 0) base.nt = choice.nt;
    if (choice.nc >= 0) base.nc = choice.nc;
    return base;
}

}  // namespace quarvel::cli
