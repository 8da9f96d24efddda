// SPDX-License-Identifier: BSD-2-Clause
// quarvel config: the decode settings, chosen in the "Decode Options" dialog,
// set from options or shown.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_registry.h"
#include "quarvel/quarvel.h"
#include "quarvel/settings.h"
#include "settings_options.h"

namespace quarvel::cli {
namespace {

struct ConfigOptions {
    SettingsChoice choice;
    bool show = false;
    std::string file;
};

std::string SettingsFilePath() {
    std::string path(GETSETTINGSPATH(nullptr, 0) + 1, '\0');
    GETSETTINGSPATH(path.data(), static_cast<uint32_t>(path.size()));
    path.pop_back();
    return path;
}

// What --show adds to a value: where a default came from, or how a number
// with more than digits was read.
std::string ValueNote(const quarvel_settings_view& view, int key) {
    if (view.state == QUARVEL_SETTINGS_FILE_NOT_SETTINGS) return "  (default: the file is not a settings file)";
    const std::string text = view.text[key];
    if (view.defaulted[key]) {
        if (!view.present[key]) return "  (default: not set in the file)";
        return "  (default: the file's \"" + text + "\" is no valid value)";
    }
    if (!view.plain[key]) return "  (read from \"" + text + "\": only the leading digits count)";
    return "";
}

void ShowSettings(const quarvel_settings_view& view) {
    const DecodeSettings& s = view.settings;
    std::printf("nr = %d (%s)%s\n", s.nr, quarvel_setting_label(QUARVEL_SETTING_RATE, s.nr),
                ValueNote(view, 0).c_str());
    std::printf("nt = %d (%s)%s\n", s.nt, quarvel_setting_label(QUARVEL_SETTING_PRECISION, s.nt),
                ValueNote(view, 1).c_str());
    std::printf("nc = %d (%s)%s\n", s.nc, quarvel_setting_label(QUARVEL_SETTING_OUTPUT, s.nc),
                ValueNote(view, 2).c_str());
    std::string state = view.state == QUARVEL_SETTINGS_FILE_MISSING ? " (not created yet)"
                        : view.state == QUARVEL_SETTINGS_FILE_NOT_SETTINGS
                            ? std::string(" (not a settings file: ") + view.reason + ")"
                            : "";
    std::printf("settings file: %s%s\n", SettingsFilePath().c_str(), state.c_str());
}

void ShowSettings() {
    quarvel_settings_view view;
    quarvel_settings_view_file(&view);
    ShowSettings(view);
}

void Fail(const std::string& text) {
    std::fprintf(stderr, "quarvel config: %s\n", text.c_str());
    ExitStatus() = 1;
}

void Run(const ConfigOptions& options) {
    if (!options.file.empty()) SETSETTINGSPATH(options.file.c_str());
    bool dialog = !AnySettingGiven(options.choice) && !options.show;
    if (dialog && !quarvel_dialog_available())
        return Fail(
            "the dialog needs a terminal on standard input and output whose type (TERM) can place the "
            "cursor; use --show to see the settings or --rate, --precision, --output to set them");
    // Something that is no settings file is neither shown as one nor changed.
    quarvel_settings_view view;
    quarvel_settings_view_file(&view);
    if (view.state == QUARVEL_SETTINGS_FILE_NOT_SETTINGS) {
        if (options.show) ShowSettings(view);
        return Fail(SettingsFilePath() + " is not a settings file (" + view.reason + ")" +
                    (options.show ? "; the defaults are shown" : "; nothing changed"));
    }

    if (AnySettingGiven(options.choice)) {
        if (!quarvel_settings_store(DecodeSettings{options.choice.nr, options.choice.nt, options.choice.nc}))
            return Fail("could not write the settings file " + SettingsFilePath());
    } else if (dialog) {
        if (quarvel_settings_dialog() < 0) return Fail("could not write the settings file " + SettingsFilePath());
    }
    if (options.show) ShowSettings();
}

const CommandRegistration registration(60, [](CLI::App& app) {
    auto* cmd = app.add_subcommand("config", "Choose the decode settings (dialog, options) or show them");
    cmd->description(
        "Choose the three decode settings that playback uses and store them in the settings file.\n\n"
        "Without options a dialog opens in the terminal:\n"
        "  Tab / Shift+Tab  move between the groups and the buttons\n"
        "  arrow keys       choose within a group        Space  choose / press\n"
        "  Enter            OK (store the choice)        Esc    Cancel (change nothing)\n"
        "  Alt+O, Alt+C     OK, Cancel (also O and C)    mouse  click where the terminal reports it\n\n"
        "With --rate, --precision or --output the given settings are stored without a dialog\n"
        "(as if chosen in it and confirmed with OK); the others keep their stored values.\n\n"
        "Settings:\n"
        "  nr  rate        Full, Half, Quarter (default): the output rate is 1, 1/2 or 1/4 of the stream's\n"
        "  nt  precision   Integer, Floating, Mixed, Quick (default): the synthesis arithmetic\n"
        "  nc  output      Stereo (default), Mono, Left, Right\n\n"
        "The settings file is section [Decode], keys nr, nt, nc of: the file named by --file, else\n"
        "the one named by the environment variable QUARVEL_INI, else QUARVEL.INI beside the library\n"
        "(this command) when that folder is the user's own and not a system folder such as /usr,\n"
        "else $XDG_CONFIG_HOME/quarvel/QUARVEL.INI (~/.config/...).\n"
        "Missing or invalid keys are read as the defaults and repaired in the file. A value is\n"
        "read as INI files are: blanks, an optional sign, then its leading decimal digits; what\n"
        "follows them is ignored (0x1 reads as 0, 1.5 as 1) and --show says so. A file that holds\n"
        "binary data, is larger than 1 MiB or cannot be read, or a symbolic link to a file without\n"
        "a [Decode] section, is not a settings file: it is left alone, and --show prints the\n"
        "defaults with a warning and exit status 1.\n"
        "A change is serialised with other processes by a lock on FILE.lock beside the file.");
    auto options = std::make_shared<ConfigOptions>();
    AddSettingsOptions(*cmd, options->choice);
    cmd->add_flag("--show", options->show, "Print the stored settings and the settings file's path");
    cmd->add_option("--file", options->file, "Use this settings file instead of the default")->type_name("FILE");
    cmd->footer(
        "Examples:\n"
        "  quarvel config                          open the dialog\n"
        "  quarvel config --rate half --output mono\n"
        "  quarvel config --show");
    cmd->callback([options] { Run(*options); });
});

}  // namespace
}  // namespace quarvel::cli
