// SPDX-License-Identifier: BSD-2-Clause
// --rate, --precision and --output: the three decode settings on the command line.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "quarvel/quarvel.h"

namespace quarvel::cli {

// The settings given on the command line; -1 where an option was not given.
struct SettingsChoice {
    int16_t nr = -1;
    int16_t nt = -1;
    int16_t nc = -1;
};

// Adds --rate, --precision and --output to `cmd`, storing into `choice`
// (which must outlive parsing). Each takes its label in any case ("quarter")
// or its number ("2"); anything else is a usage error that CLI11 reports
// with the accepted values. With `reference`, --precision also takes
// "Reference" (4), the precision beyond the settings' four.
void AddSettingsOptions(CLI::App& cmd, SettingsChoice& choice, bool reference = false);

// A precision's name: the settings' four and "Reference".
const char* CommandPrecisionLabel(int precision);

// --format: s16, s24, s32 or f32 (any case, or 0-3), stored as the PcmFormat.
void AddFormatOption(CLI::App& cmd, int& format);
const char* FormatLabel(int format);

// --deemphasis auto|off (any case), kept as the word; DeemphasisChoice
// gives its QUARVEL_DEEMPHASIS_* number.
void AddDeemphasisOption(CLI::App& cmd, std::string& word);
int DeemphasisChoice(const std::string& word);

bool AnySettingGiven(const SettingsChoice& choice);

// `base` with the given fields replaced.
DecodeSettings ApplySettingsChoice(const SettingsChoice& choice, DecodeSettings base);

// The settings as the settings file holds them, missing or invalid keys
// read as their defaults, without writing the file (as repairing would).
DecodeSettings StoredSettings();

// A label (any case) or number turned into the value, or -1 when the text is
// neither; for callers that take the values from elsewhere than CLI11.
int16_t ParseRate(const std::string& text);
int16_t ParsePrecision(const std::string& text);
int16_t ParseOutput(const std::string& text);

}  // namespace quarvel::cli
