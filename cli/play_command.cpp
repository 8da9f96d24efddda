// SPDX-License-Identifier: BSD-2-Clause
// quarvel play FILE: plays a stream through the audio device, with a status
// line and keys on a terminal. Built on the public headers alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_registry.h"
#include "play_input.h"
#include "play_terminal.h"
#include "quarvel/playback.h"
#include "quarvel/quarvel.h"
#include "quarvel/settings.h"
#include "settings_options.h"

namespace quarvel::cli {
namespace {

// "90", "90.5", "90.5s", "1:30", "1:02:03.25" as milliseconds; false for anything else.
bool ParsePlayTime(const std::string& text, uint32_t* ms) {
    std::string t = text;
    if (!t.empty() && t.back() == 's') t.pop_back();
    if (t.empty()) return false;
    double total = 0;
    int fields = 0;
    size_t at = 0;
    while (true) {
        size_t colon = t.find(':', at);
        std::string part = t.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        bool last = colon == std::string::npos;
        if (part.empty() || part.find_first_not_of(last ? "0123456789." : "0123456789") != std::string::npos ||
            part.find('.') != part.rfind('.') || part == ".")
            return false;
        double value = std::strtod(part.c_str(), nullptr);
        if (fields > 0 && value >= 60) return false;
        total = total * 60 + value;
        if (++fields > 3) return false;
        if (last) break;
        at = colon + 1;
    }
    if (total * 1000 > 4294967295.0) return false;
    *ms = static_cast<uint32_t>(total * 1000 + 0.5);
    return true;
}

constexpr uint32_t kSeekMs = 10000;
constexpr uint32_t kTickMs = 20;

struct PlayOptions {
    std::vector<std::string> files;
    bool fromSettingsFile = false;
    std::string start;
    int volume = -1;
    std::string audio;
    SettingsChoice choice;
};

struct Player {
    std::string path;         // as the user named it
    PlayInput input;          // what the library loads
    uint32_t totalMs = 0;     // the stream's exact length where the scan has it, else the estimate
    uint32_t estimateMs = 0;  // the library's estimate, to which its start fractions refer
    uint32_t loadMs = 0;      // stream time at the last load
    uint32_t offsetMs = 0;    // stream time at the last start
    uint32_t* startTime = nullptr;
    uint32_t* info = nullptr;
    int volume = -1;  // -1: never set
    bool interactive = false;
    bool paused = false;
    bool reference = false;       // decoded at the reference precision; settings.nt stays the settings' value
    DecodeSettings settings;      // as chosen: a mono stream plays mono without changing the choice
    size_t index = 0, count = 1;  // which file of how many
};

void ShowMessage(const char*, const char* text, void* context) {
    if (static_cast<Player*>(context)->interactive) ClearStatus();
    std::fprintf(stderr, "quarvel: %s\n", text);
}

const char* LoadFailure(int32_t result) {
    switch (result) {
        case 2:
            return "out of memory";
        case 3:
            return "the file is empty";
        case 4:
            return "";  // the library has said which file
        case 5:
            return "cannot open the audio device (no sound output available?)";
        case 6:
            return "the stream's bit rate index is forbidden";
        case 7:
            return "the stream cannot be decoded (not MPEG audio Layer II, or the settings are refused)";
        case 8:
            return "no MPEG audio frame found";
        case 9:
            return "nothing could be decoded";
        default:
            return "the sound could not be loaded";
    }
}

// What a file that holds no Layer II stream is, when it is something known.
std::string KindFailure(const Player& p, int32_t result) {
    const bool kind = result == 7 || result == 8;
    const std::string problem = kind && !p.input.live ? StreamProblem(p.path) : "";
    if (!problem.empty()) return problem;
    return LoadFailure(result);
}

bool Fail(const Player& p, const char* what) {
    if (p.interactive) ClearStatus();
    if (what != nullptr && *what != '\0') std::fprintf(stderr, "quarvel: %s: %s\n", p.path.c_str(), what);
    ExitStatus() = 1;
    return false;
}

bool Fail(const Player& p, const std::string& what) { return Fail(p, what.c_str()); }

// Loads and starts the stream at `ms` into it (below totalMs). The library
// takes the start as a fraction of the stream's bytes, which its estimate
// measures at the first frame's bit rate (trailing bytes included); where a
// stream of changing bit rate outlasts the estimate, the exact length does.
bool StartAt(Player& p, uint32_t ms) {
    STOPPLAY();
    const uint32_t scale = ms == 0 || p.input.live ? 1 : p.estimateMs > ms ? p.estimateMs : p.totalMs;
    int32_t loaded = LOADSYNCSOUND(p.input.source.c_str(), ms, scale, &p.startTime, &p.info, 0, 0);
    if (loaded != 0) return Fail(p, KindFailure(p, loaded));
    if (PLAYSYNCSOUND() != 0) return Fail(p, "the audio device refused the sound");
    p.loadMs = ms;
    p.offsetMs = ms;
    return true;
}

quarvel_playback_state PlaybackNow() {
    quarvel_playback_state now{};
    now.struct_size = sizeof now;
    quarvel_playback_get_state(&now);
    return now;
}

// A live input has no clock but what the device has played: it stands
// while the input stalls.
uint32_t PositionMs(const Player& p) {
    if (p.input.live) return p.offsetMs + PlaybackNow().played_ms;
    return p.offsetMs + (SOUNDPOSITION() - *p.startTime);
}

std::string Clock(uint32_t ms) {
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", ms / 60000, ms / 1000 % 60);
    return text;
}

const char* Label(int setting, int value) {
    const char* label = quarvel_setting_label(setting, value);
    return label != nullptr ? label : "?";
}

std::string StatusLine(const Player& p, uint32_t position) {
    constexpr int kBar = 24;
    int filled = p.totalMs == 0 ? 0 : static_cast<int>(uint64_t{position} * kBar / p.totalMs);
    if (filled > kBar) filled = kBar;
    const quarvel_playback_state now = PlaybackNow();
    const PCMWAVEFORMAT& f = now.format;
    DecodeSettings s{};
    quarvel_settings_current(&s);
    char text[200];
    std::string state = p.paused ? "paused " : "playing";
    if (p.input.live && !p.paused && now.input == QUARVEL_LIVE_WAITING) state = "waiting for input";
    if (p.count > 1) state += " " + std::to_string(p.index + 1) + "/" + std::to_string(p.count);
    // A live input has no length to show a bar of.
    const std::string where = p.input.live
                                  ? "live"
                                  : "[" + std::string(static_cast<size_t>(filled), '#') +
                                        std::string(static_cast<size_t>(kBar - filled), '-') + "] " + Clock(p.totalMs);
    std::snprintf(
        text, sizeof text, "%s %s  %s  %u Hz %s  %s/%s/%s  vol %s", Clock(position).c_str(), where.c_str(),
        state.c_str(), f.nSamplesPerSec, f.nChannels == 1 ? "mono" : "stereo", Label(QUARVEL_SETTING_RATE, s.nr),
        p.reference ? CommandPrecisionLabel(QUARVEL_PRECISION_REFERENCE) : Label(QUARVEL_SETTING_PRECISION, s.nt),
        Label(QUARVEL_SETTING_OUTPUT, s.nc), p.volume < 0 ? "-" : std::to_string(p.volume).c_str());
    return text;
}

// Stream time where decoding has got to: every frame slot decoded since the
// load is 1152 samples of the stream.
uint32_t DecodedMs(const Player& p) {
    quarvel_playback_state now{};
    now.struct_size = sizeof now;
    if (quarvel_playback_get_state(&now) != 1 || now.sample_rate == 0) return PositionMs(p);
    return p.loadMs +
           static_cast<uint32_t>(uint64_t{now.frames_decoded} * QUARVEL_FRAME_SAMPLES * 1000 / now.sample_rate);
}

// New settings while playing: re-configured in place, or reloaded where the
// library declines (it compares with the last change, not the settings in use).
bool ChangeSettings(Player& p, DecodeSettings next) {
    DecodeSettings now{};
    quarvel_settings_current(&now);
    if (next.nr == now.nr && next.nt == now.nt && next.nc == now.nc) return true;
    // Decoding is ahead of the ear by the queued buffers; the change resumes
    // where decoding had got to.
    // A live input goes on from what was heard: the PCM queued is dropped.
    const uint32_t resume = p.input.live ? PositionMs(p) : DecodedMs(p);
    p.settings = next;
    p.paused = false;  // a change plays on
    if (MODIFYDECODE(next.nr, next.nt, next.nc) != 0) {
        if (PLAYSYNCSOUND() != 0) return Fail(p, "the audio device refused the sound");
        p.offsetMs = resume;
        return true;
    }
    // What a live input played cannot be loaded again.
    if (p.input.live) return Fail(p, "the new settings could not be taken");
    uint32_t at = PositionMs(p);
    SETDECODE(next);
    return StartAt(p, at < p.totalMs ? at : 0);
}

// What ends the file playing: the user going on to the next, or quitting.
enum Leave { kStay, kNext, kQuit };

bool HandleKey(Player& p, PlayKey key, char ch, Leave* leave) {
    uint32_t position = PositionMs(p);
    if (key == kKeyLeft || key == kKeyRight) {
        if (p.input.live) return true;  // no seeking in what is read as it arrives
        uint32_t target = key == kKeyLeft ? (position > kSeekMs ? position - kSeekMs : 0) : position + kSeekMs;
        if (target >= p.totalMs) {
            *leave = kNext;
            return true;
        }
        SETDECODE(p.settings);  // keep choices made while playing
        p.paused = false;
        return StartAt(p, target);
    }
    if (key != kKeyOther) return true;
    DecodeSettings next{};
    quarvel_settings_current(&next);
    switch (ch) {
        case 'q':
        case 'Q':
            *leave = kQuit;
            return true;
        case 'n':
            *leave = kNext;
            return true;
        case ' ':
        case 'p':
            // The library holds the device where it is heard; the position stands meanwhile.
            if (PAUSEPLAY(p.paused ? 0 : 1) == 1) p.paused = !p.paused;
            return true;
        case '+':
        case '=':
        case '-': {
            int level = p.volume < 0 ? 15 : p.volume;
            level += ch == '-' ? -1 : 1;
            level = level < 0 ? 0 : level > 15 ? 15 : level;
            if (SETVOLUME(static_cast<int16_t>(level)) == 1) p.volume = level;
            return true;
        }
        case 'f':
            next.nr = 0;
            break;
        case 'h':
            next.nr = 1;
            break;
        case 'u':
            next.nr = 2;
            break;
        case 's':
            next.nc = 0;
            break;
        case 'm':
            next.nc = 1;
            break;
        case 'l':
            next.nc = 2;
            break;
        case 'r':
            next.nc = 3;
            break;
        default:
            return true;
    }
    return ChangeSettings(p, next);
}

// Plays one file from `startMs` until its end, a key that leaves it, or a
// stop signal; false when the user quit.
bool PlayFile(Player& p, uint32_t startMs) {
    p.paused = false;
    SETDECODE(p.settings);
    if (!StartAt(p, startMs)) return true;
    Leave leave = kStay;
    uint32_t ticks = 0;
    while (leave == kStay && !StopRequested()) {
        if (DOSOUNDSTUFF() != 0) {
            Fail(p, "the audio device failed");
            break;
        }
        if (p.input.live) {
            // Ended once the input has and all it held was heard.
            const quarvel_playback_state now = PlaybackNow();
            if (now.loaded == 0 || now.input == QUARVEL_LIVE_ENDED) break;
        } else if (PositionMs(p) >= p.totalMs) {
            break;  // the library does not signal a file's end; the position is what is heard
        }
        if (p.interactive) {
            char ch = 0;
            PlayKey key;
            while (leave == kStay && (key = ReadKey(&ch)) != kKeyNone)
                if (!HandleKey(p, key, ch, &leave)) leave = kNext;
            if (ticks++ % 5 == 0 && leave == kStay) ShowStatus(StatusLine(p, PositionMs(p)));
        }
        usleep(kTickMs * 1000);
    }
    STOPPLAY();
    return leave != kQuit;
}

// Once standard input is taken for the stream, a terminal the player runs in gives the keys.
bool TakeKeysFromTerminal() {
    if (!isatty(STDERR_FILENO)) return false;
    const int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    if (tty < 0) return false;
    const bool taken = dup2(tty, STDIN_FILENO) == STDIN_FILENO;
    close(tty);
    return taken;
}

// The stream `name` made ready to load, its exact length and the library's
// estimate in `p`; false (said) when it cannot be played.
bool Prepare(Player& p, const std::string& name, int liveStdin) {
    p.path = name;
    p.input = PlayInput{};
    std::string error;
    struct stat st;
    if (name != "-" && stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        Fail(p, "is a directory, not a stream");
        return false;
    }
    if (PlayedLive(name)) {
        if (!OpenLiveInput(name, name == "-" ? liveStdin : -1, p.input, error)) {
            if (!StopRequested()) Fail(p, error);
            return false;
        }
        p.estimateMs = 0;
        p.totalMs = 0;
        return true;
    }
    ScanNamedFile(name, p.input);
    uint32_t* zero = nullptr;
    uint32_t* duration = nullptr;
    // A query: nothing loaded is disturbed, and an unreadable file is named by the library.
    LOADSYNCSOUND(p.input.source.c_str(), 0, 0, &zero, &duration, 0, 0);
    p.estimateMs = duration != nullptr ? *duration : 0;
    if (access(name.c_str(), R_OK) != 0) {
        ExitStatus() = 1;  // the library has said so
        return false;
    }
    // Bytes after the last frame (a cut frame, zeros) are not played. The
    // library reads a source's first 4 GiB alone: a stream that goes on
    // past them ends where its estimate does.
    p.totalMs = p.estimateMs;
    if (p.input.exact) {
        const uint64_t exactMs = p.input.scan.duration_us / 1000;
        if (p.input.scan.stream_end <= UINT32_MAX || exactMs < p.estimateMs) p.totalMs = static_cast<uint32_t>(exactMs);
    }
    // Without a length there is no end to stop at: such a file would end
    // before a sample was heard.
    if (p.totalMs == 0) {
        const std::string problem = StreamProblem(name);
        Fail(p, !problem.empty() ? problem : quarvel_status_text(p.input.scanStatus));
        return false;
    }
    return true;
}

void RunPlay(const PlayOptions& o) {
    Player p;
    p.count = o.files.size();
    if (std::count(o.files.begin(), o.files.end(), "-") > 1) {
        std::fprintf(stderr, "quarvel: standard input (-) can be played only once\n");
        ExitStatus() = 2;
        return;
    }
    SETMESSAGEHOOK(ShowMessage, &p);
    // --audio none plays nowhere: through the library's silent device, which
    // takes the sound at real time and sounds nothing, so that each file
    // plays through to its end as it would be heard. The simulated device
    // (also when QUARVEL_AUDIO names it) plays only as the library's tests
    // move its clock, which nothing does here: it is the silent one too.
    // The library's own "none" (QUARVEL_AUDIO=none) is a machine without
    // any device.
    std::string driver = o.audio;
    const char* environment = std::getenv("QUARVEL_AUDIO");
    if (driver.empty() && environment != nullptr && std::strcmp(environment, "simulated") == 0) driver = environment;
    if (driver == "none" || driver == "simulated") driver = "silent";
    if (!driver.empty() && SETAUDIODRIVER(driver.c_str()) != 1) {
        Fail(p, "unknown audio driver");
        return;
    }

    // Full, Reference, Stereo unless the settings file is asked for, as
    // decode does. Reference is no settings value: the playback road takes
    // it beside the settings, whose nt stays what SETDECODE accepts.
    DecodeSettings base{0, 0, 0};
    if (o.fromSettingsFile) {
        char path[4096];
        GETSETTINGSPATH(path, sizeof path);
        GETDECODEINISETTINGS(path, &base);
    }
    SettingsChoice choice = o.choice;
    p.reference = choice.nt == QUARVEL_PRECISION_REFERENCE || (choice.nt < 0 && !o.fromSettingsFile);
    if (choice.nt == QUARVEL_PRECISION_REFERENCE) choice.nt = -1;
    p.settings = ApplySettingsChoice(choice, base);
    quarvel_playback_set_precision(p.reference ? QUARVEL_PRECISION_REFERENCE : -1);
    SETDECODE(p.settings);  // so that no query reads the settings file
    if (o.volume >= 0) {
        if (SETVOLUME(static_cast<int16_t>(o.volume)) == 1)
            p.volume = o.volume;
        else
            std::fprintf(stderr, "quarvel: no audio device with volume control; playing at its own volume\n");
    }
    WatchStopSignals();
    // A live input's copier learns from a failed write that the player has
    // gone on; the signal would end the player.
    signal(SIGPIPE, SIG_IGN);
    // Standard input is taken for the stream before anything plays, so that
    // the terminal can give the keys.
    int liveStdin = -1;
    if (std::count(o.files.begin(), o.files.end(), "-") == 1) {
        p.path = "-";
        if (isatty(STDIN_FILENO))
            Fail(p, "standard input is a terminal; pipe a stream into it or name a file");
        else if ((liveStdin = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) < 0)
            Fail(p, std::string("cannot take standard input: ") + std::strerror(errno));
        else
            TakeKeysFromTerminal();
    }
    p.interactive = InteractiveTerminal();
    if (p.interactive) {
        std::fprintf(stderr,
                     "q quit, space/p pause, n next, \xE2\x86\x90/\xE2\x86\x92 10 s, +/- volume, f/h/u rate, "
                     "s/m/l/r output\n");
        EnterKeyMode();
    }
    bool quit = false;
    for (p.index = 0; p.index < o.files.size() && !quit && !StopRequested(); ++p.index) {
        const std::string& name = o.files[p.index];
        if (name == "-" && liveStdin < 0) continue;  // already said why
        const bool ready = Prepare(p, name, liveStdin);
        if (ready) {
            // The start time applies to the first file.
            uint32_t startMs = 0;
            if (p.index == 0 && !o.start.empty()) ParsePlayTime(o.start, &startMs);
            if (startMs > 0 && p.input.live) {
                Fail(p, "--start needs a file: a live input plays as it arrives, from its first frame");
            } else if (startMs > 0 && startMs >= p.totalMs) {
                Fail(p, "the start is past the end of the stream");
            } else {
                if (p.interactive) {
                    ClearStatus();
                    std::fprintf(stderr, "Playing %s%s\n", name == "-" ? "standard input" : name.c_str(),
                                 p.input.live ? " live (no seeking)" : "");
                }
                quit = !PlayFile(p, startMs);
            }
        }
        STOPPLAY();
        ReleasePlayInput(p.input);
    }
    if (liveStdin >= 0) close(liveStdin);
    if (p.interactive) {
        ClearStatus();
        LeaveKeyMode();
    }
    RESETVOLUME();
    STOPPLAY();
    quarvel_playback_set_precision(-1);
    SETMESSAGEHOOK(nullptr, nullptr);
    if (StopRequested()) ExitStatus() = 128 + StopSignal();
}

const CommandRegistration registration(30, [](CLI::App& app) {
    auto* cmd = app.add_subcommand("play", "Play MPEG audio Layer II files through the audio device");
    auto o = std::make_shared<PlayOptions>();
    cmd->description(
        "Play MPEG audio Layer II files through the audio device\n"
        "Each FILE (- for standard input) in turn; standard input, a pipe or a device plays live, as\n"
        "it arrives. On a terminal a status line shows the position,\n"
        "and these keys work (the details: man quarvel):\n"
        "  q quit   space/p pause and resume   n next file\n"
        "  \xE2\x86\x90/\xE2\x86\x92 10 s back/forward (not in a live input: - or a pipe)   +/- volume\n"
        "  f/h/u Full/Half/Quarter rate   s/m/l/r Stereo/Mono/Left/Right output");
    cmd->add_option("FILE", o->files, "The files to play, in this order")->required();
    cmd->add_flag("--settings", o->fromSettingsFile, "Rate, precision and output from the settings file");
    cmd->add_option("--start", o->start, "Start the first file at this time: 90, 90.5s, 1:30 or 1:02:03")
        ->type_name("TIME")
        ->check(CLI::Validator(
            [](std::string& text) {
                uint32_t ms;
                return ParsePlayTime(text, &ms) ? std::string() : "not a time like 90, 90.5s or 1:30: " + text;
            },
            "TIME"));
    cmd->add_option("--volume", o->volume, "Volume step 0 (silent) to 15 (full)")
        ->type_name("STEP")
        ->check(CLI::Range(0, 15));
    AddSettingsOptions(*cmd, o->choice, true);
    cmd->add_option("--audio", o->audio,
                    "Audio driver: cubeb (default), simulated, or none (plays nowhere, at real time)")
        ->type_name("DRIVER")
        ->check(CLI::IsMember({"cubeb", "simulated", "none"}));
    cmd->footer(
        "Examples:\n"
        "  quarvel play one.mp2 two.mp2 three.mp2\n"
        "  quarvel play --start 1:30 --volume 10 song.mp2\n"
        "  ssh host cat talk.mp2 | quarvel play -");
    cmd->callback([o] { RunPlay(*o); });
});

}  // namespace
}  // namespace quarvel::cli
