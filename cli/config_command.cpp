// quarvel config: the decode settings, chosen in the "Decode Options" dialog,
// set from options or shown.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_registry.h"
#include "config/decode_settings.h"
#include "config/options_dialog.h"
#include "config/setting_labels.h"
#include "config/settings_file.h"
#include "platform/dialog_box.h"
#include "platform/profile_text.h"
#include "quarvel/quarvel.h"
#include "settings_options.h"

namespace quarvel::cli {
namespace {

struct ConfigOptions {
    SettingsChoice choice;
    bool show = false;
    std::string file;
};

// What --show adds to a value: where a default came from, or how a number
// with more than digits was read.
std::string ValueNote(const SettingsFileView& view, int key) {
    if (view.state == SettingsFileState::kNotASettingsFile) return "  (default: the file is not a settings file)";
    const std::string& text = view.text[key];
    if ((view.repaired & (1 << key)) != 0) {
        if (!view.present[key]) return "  (default: not set in the file)";
        return "  (default: the file's \"" + text + "\" is no valid value)";
    }
    if (!ProfileIsPlainInt(text)) return "  (read from \"" + text + "\": only the leading digits count)";
    return "";
}

void ShowSettings() {
    const char* path = SettingsPath();
    SettingsFileView view = ViewSettingsFile(path);
    const DecodeSettings& s = view.settings;
    std::printf("nr = %d (%s)%s\n", s.nr, RateLabel(s.nr), ValueNote(view, 0).c_str());
    std::printf("nt = %d (%s)%s\n", s.nt, PrecisionLabel(s.nt), ValueNote(view, 1).c_str());
    std::printf("nc = %d (%s)%s\n", s.nc, OutputLabel(s.nc), ValueNote(view, 2).c_str());
    std::string state = view.state == SettingsFileState::kMissing ? " (not created yet)"
                        : view.state == SettingsFileState::kNotASettingsFile
                            ? std::string(" (not a settings file: ") + view.reason + ")"
                            : "";
    std::printf("settings file: %s%s\n", path, state.c_str());
}

void Fail(const std::string& text) {
    std::fprintf(stderr, "quarvel config: %s\n", text.c_str());
    ExitStatus() = 1;
}

std::string NotASettingsFile(const SettingsFileView& view) {
    return std::string(SettingsPath()) + " is not a settings file (" + view.reason + ")";
}

void Run(const ConfigOptions& options) {
    if (!options.file.empty()) SETSETTINGSPATH(options.file.c_str());
    bool dialog = !AnySettingGiven(options.choice) && !options.show;
    if (dialog && !DialogTerminalAvailable())
        return Fail(
            "the dialog needs a terminal on standard input and output whose type (TERM) can place the "
            "cursor; use --show to see the settings or --rate, --precision, --output to set them");
    // Something that is no settings file is neither shown as one nor changed.
    SettingsFileView view = ViewSettingsFile(SettingsPath());
    if (view.state == SettingsFileState::kNotASettingsFile) {
        if (options.show) ShowSettings();
        return Fail(NotASettingsFile(view) + (options.show ? "; the defaults are shown" : "; nothing changed"));
    }

    if (AnySettingGiven(options.choice)) {
        // The same as choosing in the dialog and pressing OK.
        std::vector<int> commands;
        if (options.choice.nr >= 0) commands.push_back(kRateButton + options.choice.nr);
        if (options.choice.nt >= 0) commands.push_back(kPrecisionButton + options.choice.nt);
        if (options.choice.nc >= 0) commands.push_back(kOutputButton + options.choice.nc);
        commands.push_back(1);
        if (!ConfigSoundScriptedStored(commands.data(), commands.size()))
            return Fail(std::string("could not write the settings file ") + SettingsPath());
    } else if (dialog) {
        // The dialog may stay open for long, so only its write is locked;
        // the read back follows at once.
        CONFIGSOUND(0);
        SettingsFileLock lock(SettingsPath());
        if (settingsGiven != 0 && !SettingsFileHolds(SettingsPath(), currentSettings))
            return Fail(std::string("could not write the settings file ") + SettingsPath());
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
        "when that folder is writable, else $XDG_CONFIG_HOME/quarvel/QUARVEL.INI (~/.config/...).\n"
        "Missing or invalid keys are read as the defaults and repaired in the file. A value is\n"
        "read as INI files are: blanks, an optional sign, then its leading decimal digits; what\n"
        "follows them is ignored (0x1 reads as 0, 1.5 as 1) and --show says so. A file that holds\n"
        "binary data, is larger than 1 MiB or cannot be read is not a settings file: it is left\n"
        "alone, and --show prints the defaults with a warning and exit status 1.\n"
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
