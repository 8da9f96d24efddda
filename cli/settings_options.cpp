#include "settings_options.h"

#include <strings.h>

#include "config/setting_labels.h"

namespace quarvel::cli {
namespace {

template <int N>
int16_t ParseSetting(const char* const (&labels)[N], const std::string& text) {
    for (int value = 0; value < N; ++value) {
        if (strcasecmp(text.c_str(), labels[value]) == 0 || text == std::to_string(value))
            return static_cast<int16_t>(value);
    }
    return -1;
}

template <int N>
std::string Accepted(const char* const (&labels)[N]) {
    std::string list;
    for (int value = 0; value < N; ++value) list += std::string(value ? ", " : "") + labels[value];
    return list + " (or 0-" + std::to_string(N - 1) + ")";
}

// Turns the label into its number before CLI11 converts the text.
template <int N>
CLI::Validator SettingValidator(const char* const (&labels)[N], const char* what) {
    std::string accepted = Accepted(labels);
    return CLI::Validator(
        [&labels, accepted, what](std::string& text) {
            int16_t value = ParseSetting(labels, text);
            if (value < 0) return "'" + text + "' is not " + what + "; use " + accepted;
            text = std::to_string(value);
            return std::string();
        },
        "", "setting");
}

}  // namespace

int16_t ParseRate(const std::string& text) { return ParseSetting(kRateLabels, text); }
int16_t ParsePrecision(const std::string& text) { return ParseSetting(kPrecisionLabels, text); }
int16_t ParseOutput(const std::string& text) { return ParseSetting(kOutputLabels, text); }

const char* RateName(int16_t nr) { return RateLabel(nr); }
const char* PrecisionName(int16_t nt) { return PrecisionLabel(nt); }
const char* OutputName(int16_t nc) { return OutputLabel(nc); }

DecodeSettings SettingsFileSettings() {
    char path[4096];
    GETSETTINGSPATH(path, sizeof path);
    DecodeSettings settings{2, 3, 0};
    GETDECODEINISETTINGS(path, &settings);
    return settings;
}

std::string SettingsFilePath() {
    char path[4096];
    GETSETTINGSPATH(path, sizeof path);
    return path;
}

void AddSettingsOptions(CLI::App& cmd, SettingsChoice& choice) {
    cmd.add_option("--rate", choice.nr, "Sample rate: Full, Half or Quarter of the stream's rate (or 0-2)")
        ->type_name("RATE")
        ->transform(SettingValidator(kRateLabels, "a rate"));
    cmd.add_option("--precision", choice.nt, "Synthesis arithmetic: Integer, Floating, Mixed or Quick (or 0-3)")
        ->type_name("PRECISION")
        ->transform(SettingValidator(kPrecisionLabels, "a precision"));
    cmd.add_option("--output", choice.nc, "Output channels: Stereo, Mono, Left or Right (or 0-3)")
        ->type_name("OUTPUT")
        ->transform(SettingValidator(kOutputLabels, "an output"));
}

bool AnySettingGiven(const SettingsChoice& choice) { return choice.nr >= 0 || choice.nt >= 0 || choice.nc >= 0; }

DecodeSettings ApplySettingsChoice(const SettingsChoice& choice, DecodeSettings base) {
    if (choice.nr >= 0) base.nr = choice.nr;
    if (choice.nt >= 0) base.nt = choice.nt;
    if (choice.nc >= 0) base.nc = choice.nc;
    return base;
}

}  // namespace quarvel::cli
