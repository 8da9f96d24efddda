// quarvel config: the decode settings, chosen in the "Decode Options" dialog,
// set from options or shown.
#include <unistd.h>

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
#include "quarvel/quarvel.h"
#include "settings_options.h"

namespace quarvel::cli {
namespace {

struct ConfigOptions {
    SettingsChoice choice;
    bool show = false;
    std::string file;
};

bool FileExists(const char* path) { return ::access(path, F_OK) == 0; }

void ShowSettings() {
    const char* path = SettingsPath();
    DecodeSettings s{};
    int repaired = ReadSettingsFile(path, s, false);
    const char* note = "  (default: not set in the file)";
    std::printf("nr = %d (%s)%s\n", s.nr, RateLabel(s.nr), (repaired & 1) ? note : "");
    std::printf("nt = %d (%s)%s\n", s.nt, PrecisionLabel(s.nt), (repaired & 2) ? note : "");
    std::printf("nc = %d (%s)%s\n", s.nc, OutputLabel(s.nc), (repaired & 4) ? note : "");
    std::printf("settings file: %s%s\n", path, FileExists(path) ? "" : " (not created yet)");
}

// The library does not look at its writes to the settings file; the command
// reads the file back to tell the user when the choice was not stored.
bool StoredInFile() {
    DecodeSettings stored{};
    return ReadSettingsFile(SettingsPath(), stored, false) == 0 && stored.nr == currentSettings.nr &&
           stored.nt == currentSettings.nt && stored.nc == currentSettings.nc;
}

void Fail(const std::string& text) {
    std::fprintf(stderr, "quarvel config: %s\n", text.c_str());
    ExitStatus() = 1;
}

void Run(const ConfigOptions& options) {
    if (!options.file.empty()) SETSETTINGSPATH(options.file.c_str());
    bool dialog = !AnySettingGiven(options.choice) && !options.show;
    if (dialog && !DialogTerminalAvailable())
        return Fail(
            "the dialog needs a terminal on standard input and output whose type (TERM) can place the "
            "cursor; use --show to see the settings or --rate, --precision, --output to set them");

    if (AnySettingGiven(options.choice)) {
        // The same as choosing in the dialog and pressing OK.
        std::vector<int> commands;
        if (options.choice.nr >= 0) commands.push_back(kRateButton + options.choice.nr);
        if (options.choice.nt >= 0) commands.push_back(kPrecisionButton + options.choice.nt);
        if (options.choice.nc >= 0) commands.push_back(kOutputButton + options.choice.nc);
        commands.push_back(1);
        ConfigSoundScripted(commands.data(), commands.size());
    } else if (dialog) {
        CONFIGSOUND(0);
    }
    if (settingsGiven != 0 && !StoredInFile())
        return Fail(std::string("could not write the settings file ") + SettingsPath());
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
        "Missing or invalid keys are read as the defaults and repaired in the file.");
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
