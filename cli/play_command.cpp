// SPDX-License-Identifier: BSD-2-Clause
// quarvel play FILE: plays a stream through the audio device, with a status
// line and keys on a terminal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_registry.h"
#include "config/decode_settings.h"
#include "config/setting_labels.h"
#include "platform/files.h"
#include "platform/simulated_audio.h"
#include "play_terminal.h"
#include "playback/playback_state.h"
#include "playback/wide_arithmetic.h"
#include "quarvel/quarvel.h"
#include "settings_options.h"
#include "stream/container.h"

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
    std::string path;
    uint32_t totalMs = 0;   // the whole file
    uint32_t offsetMs = 0;  // stream time at the last start
    uint32_t* startTime = nullptr;
    uint32_t* info = nullptr;
    int volume = -1;  // -1: never set
    bool interactive = false;
    bool paused = false;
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
            return nullptr;  // the library has said which file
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
const char* KindFailure(const std::string& path, int32_t result) {
    int fd = FileOpen(path.c_str(), 0);
    if (fd == kInvalidFile) return LoadFailure(result);
    const int64_t length = FileLength(fd);
    const StreamExtent e = FindStreamExtent(FileReadAtContext, &fd, length > 0 ? static_cast<uint64_t>(length) : 0);
    FileClose(fd);
    return e.kind == kKindLayer2 || e.kind == kKindUnrecognised ? LoadFailure(result) : StreamKindProblem(e.kind);
}

bool Fail(const Player& p, const char* what) {
    if (p.interactive) ClearStatus();
    if (what != nullptr) std::fprintf(stderr, "quarvel: %s: %s\n", p.path.c_str(), what);
    ExitStatus() = 1;
    return false;
}

// Loads and starts the file at `ms` into it.
bool StartAt(Player& p, uint32_t ms) {
    STOPPLAY();
    uint32_t scale = ms == 0 ? 1 : p.totalMs;
    int32_t loaded = LOADSYNCSOUND(p.path.c_str(), ms, scale, &p.startTime, &p.info, 0, 0);
    if (loaded != 0) return Fail(p, (loaded == 7 || loaded == 8) ? KindFailure(p.path, loaded) : LoadFailure(loaded));
    if (PLAYSYNCSOUND() != 0) return Fail(p, "the audio device refused the sound");
    p.offsetMs = ms;
    return true;
}

uint32_t PositionMs(const Player& p) { return p.offsetMs + (SOUNDPOSITION() - *p.startTime); }

std::string Clock(uint32_t ms) {
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", ms / 60000, ms / 1000 % 60);
    return text;
}

std::string StatusLine(const Player& p, uint32_t position) {
    constexpr int kBar = 24;
    int filled = p.totalMs == 0 ? 0 : static_cast<int>(uint64_t{position} * kBar / p.totalMs);
    if (filled > kBar) filled = kBar;
    const PCMWAVEFORMAT& f = playback.format;
    const DecodeSettings& s = currentSettings;
    char text[200];
    std::string state = p.paused ? "paused " : "playing";
    if (p.count > 1) state += " " + std::to_string(p.index + 1) + "/" + std::to_string(p.count);
    std::snprintf(text, sizeof text, "%s [%s%s] %s  %s  %u Hz %s  %s/%s/%s  vol %s", Clock(position).c_str(),
                  std::string(static_cast<size_t>(filled), '#').c_str(),
                  std::string(static_cast<size_t>(kBar - filled), '-').c_str(), Clock(p.totalMs).c_str(), state.c_str(),
                  f.nSamplesPerSec, f.nChannels == 1 ? "mono" : "stereo", RateLabel(s.nr) ? RateLabel(s.nr) : "?",
                  PrecisionLabel(s.nt) ? PrecisionLabel(s.nt) : "?", OutputLabel(s.nc) ? OutputLabel(s.nc) : "?",
                  p.volume < 0 ? "-" : std::to_string(p.volume).c_str());
    return text;
}

// New settings while playing: re-configured in place, or reloaded where the
// library declines (it compares with the last change, not the settings in use).
bool ChangeSettings(Player& p, DecodeSettings next) {
    const DecodeSettings now = currentSettings;
    if (next.nr == now.nr && next.nt == now.nt && next.nc == now.nc) return true;
    // Decoding is ahead of the ear by the queued buffers; the change resumes
    // where decoding had got to.
    uint32_t resume = DurationMs(playback.startOffset + playback.bytesConsumed, playback.bitRate);
    p.settings = next;
    p.paused = false;  // a change plays on
    if (MODIFYDECODE(next.nr, next.nt, next.nc) != 0) {
        if (PLAYSYNCSOUND() != 0) return Fail(p, "the audio device refused the sound");
        p.offsetMs = resume;
        return true;
    }
    uint32_t at = PositionMs(p);
    SETDECODE(next);
    return StartAt(p, at < p.totalMs ? at : 0);
}

// What ends the file playing: the user going on to the next, or quitting.
enum Leave { kStay, kNext, kQuit };

bool HandleKey(Player& p, PlayKey key, char ch, Leave* leave) {
    uint32_t position = PositionMs(p);
    if (key == kKeyLeft || key == kKeyRight) {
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
    DecodeSettings next = currentSettings;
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

bool UsesSimulatedDriver(const PlayOptions& o) {
    if (!o.audio.empty()) return o.audio == "simulated";
    const char* env = std::getenv("QUARVEL_AUDIO");
    return env != nullptr && std::strcmp(env, "simulated") == 0;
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
        // The library does not signal the end; the position is what is heard.
        if (PositionMs(p) >= p.totalMs) break;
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

void RunPlay(const PlayOptions& o) {
    Player p;
    p.interactive = InteractiveTerminal();
    p.count = o.files.size();
    SETMESSAGEHOOK(ShowMessage, &p);
    if (!o.audio.empty() && SETAUDIODRIVER(o.audio.c_str()) != 1) {
        Fail(p, "unknown audio driver");
        return;
    }
    // The simulated device keeps its own clock; here it runs in real time.
    if (UsesSimulatedDriver(o)) SimulatedAudioStartThread();

    // Full, Integer, Stereo unless the settings file is asked for, as decode does.
    DecodeSettings base{0, 0, 0};
    if (o.fromSettingsFile) {
        char path[4096];
        GETSETTINGSPATH(path, sizeof path);
        GETDECODEINISETTINGS(path, &base);
    }
    p.settings = ApplySettingsChoice(o.choice, base);
    if (o.volume >= 0) {
        if (SETVOLUME(static_cast<int16_t>(o.volume)) == 1)
            p.volume = o.volume;
        else
            std::fprintf(stderr, "quarvel: no audio device with volume control; playing at its own volume\n");
    }
    WatchStopSignals();
    if (p.interactive) {
        std::fprintf(stderr,
                     "q quit, space/p pause, n next, \xE2\x86\x90/\xE2\x86\x92 10 s, +/- volume, f/h/u rate, "
                     "s/m/l/r output\n");
        EnterKeyMode();
    }
    for (p.index = 0; p.index < o.files.size() && !StopRequested(); ++p.index) {
        p.path = o.files[p.index];
        uint32_t* zero = nullptr;
        uint32_t* duration = nullptr;
        LOADSYNCSOUND(p.path.c_str(), 0, 0, &zero, &duration, 0, 0);
        p.totalMs = duration != nullptr ? *duration : 0;
        if (access(p.path.c_str(), R_OK) != 0) {
            ExitStatus() = 1;  // the library has said so
            continue;
        }
        // The start time applies to the first file.
        uint32_t startMs = 0;
        if (p.index == 0 && !o.start.empty()) {
            ParsePlayTime(o.start, &startMs);
            if (startMs > 0 && startMs >= p.totalMs) {
                Fail(p, p.totalMs == 0 ? "the stream's duration is unknown, so it cannot start later"
                                       : "the start is past the end of the stream");
                continue;
            }
        }
        if (p.interactive) {
            ClearStatus();
            std::fprintf(stderr, "Playing %s\n", p.path.c_str());
        }
        if (!PlayFile(p, startMs)) break;
    }
    if (p.interactive) {
        ClearStatus();
        LeaveKeyMode();
    }
    RESETVOLUME();
    STOPPLAY();
    SimulatedAudioStopThread();
    SETMESSAGEHOOK(nullptr, nullptr);
    if (StopRequested()) ExitStatus() = 128 + StopSignal();
}

const CommandRegistration registration(30, [](CLI::App& app) {
    auto* cmd = app.add_subcommand("play", "Play MPEG audio Layer II files through the audio device");
    auto o = std::make_shared<PlayOptions>();
    cmd->description(
        "Play the MPEG audio Layer II streams FILE... one after another through the system's\n"
        "audio output. The rate, precision and output default to Full, Integer and Stereo;\n"
        "--settings takes them from the settings file QUARVEL.INI instead, and --rate,\n"
        "--precision and --output override either. On a terminal a status line shows the\n"
        "position against the duration, whether it plays or is paused, the output format and\n"
        "the settings, and these keys work while it plays:\n"
        "  q quit   space/p pause and resume   n next file\n"
        "  \xE2\x86\x90/\xE2\x86\x92 10 s back/forward   +/- volume\n"
        "  f/h/u Full/Half/Quarter rate   s/m/l/r Stereo/Mono/Left/Right output\n"
        "Without a terminal it plays every file to its end. --start applies to the first file.\n"
        "The audio driver is cubeb (the system's sound server or card) unless --audio or the\n"
        "environment variable QUARVEL_AUDIO says \"simulated\" or \"none\".");
    cmd->add_option("FILE", o->files, "MPEG audio Layer II files, played in this order")->required();
    cmd->add_flag("--settings", o->fromSettingsFile,
                  "Take rate, precision and output from the settings file QUARVEL.INI");
    cmd->add_option("--start", o->start, "Start at this time: 90, 90.5s, 1:30 or 1:02:03")
        ->check(CLI::Validator(
            [](std::string& text) {
                uint32_t ms;
                return ParsePlayTime(text, &ms) ? std::string() : "not a time like 90, 90.5s or 1:30: " + text;
            },
            "TIME"));
    cmd->add_option("--volume", o->volume, "Volume step 0 (silent) to 15 (full)")->check(CLI::Range(0, 15));
    AddSettingsOptions(*cmd, o->choice);
    cmd->add_option("--audio", o->audio, "Audio driver: cubeb, simulated or none")
        ->check(CLI::IsMember({"cubeb", "simulated", "none"}));
    cmd->footer(
        "Examples:\n"
        "  quarvel play samples/chord.mp2\n"
        "  quarvel play one.mp2 two.mp2 three.mp2\n"
        "  quarvel play --settings talk.mp2\n"
        "  quarvel play --start 1:30 --volume 10 song.mp2\n"
        "  quarvel play --rate full --output mono talk.mp2\n");
    cmd->callback([o] { RunPlay(*o); });
});

}  // namespace
}  // namespace quarvel::cli
