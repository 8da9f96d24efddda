// SPDX-License-Identifier: BSD-2-Clause
#include "settings_options.h"

#include <strings.h>

#include <vector>

#include "quarvel/decoder.h"
#include "quarvel/settings.h"

namespace quarvel::cli {
namespace {

// The values of one setting are 0, 1, ... up to the first without a label.
std::vector<std::string> LabelsOf(int setting) {
    std::vector<std::string> labels;
    for (int value = 0; const char* label = quarvel_setting_label(setting, value); ++value) labels.push_back(label);
    return labels;
}

int16_t ParseLabel(const std::vector<std::string>& labels, const std::string& text) {
    for (size_t value = 0; value < labels.size(); ++value) {
        if (strcasecmp(text.c_str(), labels[value].c_str()) == 0 || text == std::to_string(value))
            return static_cast<int16_t>(value);
    }
    return -1;
}

int16_t ParseSetting(int setting, const std::string& text) { return ParseLabel(LabelsOf(setting), text); }

std::string Accepted(const std::vector<std::string>& labels) {
    std::string list;
    for (size_t value = 0; value < labels.size(); ++value) list += std::string(value ? ", " : "") + labels[value];
    return list + " (or 0-" + std::to_string(labels.size() - 1) + ")";
}

// Turns the label into its number before CLI11 converts the text.
CLI::Validator LabelValidator(const std::vector<std::string>& labels, const char* what) {
    std::string accepted = Accepted(labels);
    return CLI::Validator(
        [labels, accepted, what](std::string& text) {
            int16_t value = ParseLabel(labels, text);
            if (value < 0) return "'" + text + "' is not " + what + "; use " + accepted;
            text = std::to_string(value);
            return std::string();
        },
        "", "setting");
}

CLI::Validator SettingValidator(int setting, const char* what) { return LabelValidator(LabelsOf(setting), what); }

// The command's precisions: the settings' four, then the reference precision.
std::vector<std::string> CommandPrecisions() {
    std::vector<std::string> labels = LabelsOf(QUARVEL_SETTING_PRECISION);
    labels.push_back("Reference");
    return labels;
}

const std::vector<std::string> kFormatLabels = {"s16", "s24", "s32", "f32"};

}  // namespace

const char* CommandPrecisionLabel(int precision) {
    static const std::vector<std::string> labels = CommandPrecisions();
    return precision >= 0 && precision < static_cast<int>(labels.size()) ? labels[precision].c_str() : "?";
}

const char* FormatLabel(int format) {
    return format >= 0 && format < static_cast<int>(kFormatLabels.size()) ? kFormatLabels[format].c_str() : "?";
}

void AddFormatOption(CLI::App& cmd, int& format) {
    cmd.add_option("--format", format, "s16 (default), s24 or s32 (integers), or f32 (float, not clipped)")
        ->type_name("FORMAT")
        ->transform(LabelValidator(kFormatLabels, "a sample format"));
}

void AddDeemphasisOption(CLI::App& cmd, std::string& word) {
    cmd.add_option("--deemphasis", word,
                   "auto (default): undo the pre-emphasis a stream's header declares (50/15 us, CCITT J.17); off: "
                   "the samples as the stream holds them")
        ->type_name("MODE")
        ->transform(CLI::IsMember({"auto", "off"}, CLI::ignore_case));
}

int DeemphasisChoice(const std::string& word) {
    return word == "off" ? QUARVEL_DEEMPHASIS_OFF : QUARVEL_DEEMPHASIS_AUTO;
}

DecodeSettings StoredSettings() {
    quarvel_settings_view view;
    quarvel_settings_view_file(&view);
    return view.settings;
}

int16_t ParseRate(const std::string& text) { return ParseSetting(QUARVEL_SETTING_RATE, text); }
int16_t ParsePrecision(const std::string& text) { return ParseSetting(QUARVEL_SETTING_PRECISION, text); }
int16_t ParseOutput(const std::string& text) { return ParseSetting(QUARVEL_SETTING_OUTPUT, text); }

void AddSettingsOptions(CLI::App& cmd, SettingsChoice& choice, bool reference) {
    cmd.add_option("--rate", choice.nr, "Full, Half or Quarter of the stream's sample rate (or 0-2)")
        ->type_name("RATE")
        ->transform(SettingValidator(QUARVEL_SETTING_RATE, "a rate"));
    if (reference)
        cmd.add_option("--precision", choice.nt,
                       "Reference, or the settings' Integer, Floating, Mixed or Quick (or 0-4)")
            ->type_name("PRECISION")
            ->transform(LabelValidator(CommandPrecisions(), "a precision"));
    else
        cmd.add_option("--precision", choice.nt, "Integer, Floating, Mixed or Quick arithmetic (or 0-3)")
            ->type_name("PRECISION")
            ->transform(SettingValidator(QUARVEL_SETTING_PRECISION, "a precision"));
    cmd.add_option("--output", choice.nc, "Stereo, Mono, Left or Right channels (or 0-3)")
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
