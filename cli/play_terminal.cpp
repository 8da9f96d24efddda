// SPDX-License-Identifier: BSD-2-Clause
#include "play_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace quarvel::cli {
namespace {

struct termios saved;
bool keyMode = false;
std::atomic<int> stopSignal{0};

void Restore() {
    if (keyMode) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    keyMode = false;
}

// Only async-signal-safe work here: the main loop sees the flag and ends.
void OnStop(int signal) {
    if (keyMode) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    stopSignal.store(signal);
}

bool ByteWithin(int ms, unsigned char* byte) {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, ms) <= 0) return false;
    return read(STDIN_FILENO, byte, 1) == 1;
}

}  // namespace

bool InteractiveTerminal() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

void EnterKeyMode() {
    if (keyMode || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    keyMode = true;
    static bool registered = false;
    if (!registered) std::atexit(Restore);
    registered = true;
}

void LeaveKeyMode() { Restore(); }

void WatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopSignal.load() != 0; }
int StopSignal() { return stopSignal.load(); }

PlayKey ReadKey(char* ch) {
    unsigned char byte;
    if (!keyMode || !ByteWithin(0, &byte)) return kKeyNone;
    if (byte == 0x1B) {
        // Arrows arrive as ESC [ C or ESC O C (right), D (left).
        unsigned char next, last;
        if (ByteWithin(20, &next) && (next == '[' || next == 'O') && ByteWithin(20, &last)) {
            if (last == 'C') return kKeyRight;
            if (last == 'D') return kKeyLeft;
        }
        return kKeyNone;
    }
    *ch = static_cast<char>(byte);
    return kKeyOther;
}

void ShowStatus(const std::string& line) {
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
}

void ClearStatus() {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

}  // namespace quarvel::cli
