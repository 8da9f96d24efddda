// SPDX-License-Identifier: BSD-2-Clause
// The terminal while `quarvel play` runs: keys without echo, one status
// line, and the terminal put back however the player ends.
#pragma once

#include <string>

namespace quarvel::cli {

enum PlayKey { kKeyNone, kKeyLeft, kKeyRight, kKeyOther };

// True when standard input and standard error are both a terminal.
bool InteractiveTerminal();

// Switches standard input to single keys without echo; restored by
// LeaveKeyMode, at exit and on SIGINT/SIGTERM (which also set the stop flag).
void EnterKeyMode();
void LeaveKeyMode();

// True once SIGINT or SIGTERM arrived (installed by WatchStopSignals).
void WatchStopSignals();
bool StopRequested();
int StopSignal();

// The next key, if one is waiting: a printable character (in *ch), an arrow, or none.
PlayKey ReadKey(char* ch);

// Redraws the one status line on standard error; ClearStatus removes it.
void ShowStatus(const std::string& line);
void ClearStatus();

}  // namespace quarvel::cli
