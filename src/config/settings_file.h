// The settings file: section "Decode", keys "nr", "nt", "nc".
#pragma once

#include "quarvel/quarvel.h"

namespace quarvel {

inline constexpr const char* kSettingsSection = "Decode";

// Reads the three keys of the file at `path` into *settings, each missing or
// out-of-range key replaced by its default (nr 2, nt 3, nc 0) and, when
// `writeRepairs`, the default written back to that key. Returns a mask of the
// repaired fields (1 nr, 2 nt, 4 nc).
int ReadSettingsFile(const char* path, DecodeSettings& settings, bool writeRepairs);

// Writes nr, nt, nc in this order, each as decimal text, to the file.
void WriteSettingsFile(const char* path, const DecodeSettings& settings);

}  // namespace quarvel
