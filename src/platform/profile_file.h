// Profile (INI) files: integer keys read with a default, keys written as text.
#pragma once

namespace quarvel {

// The key's value in [section] of the file; leading decimal digits (with an
// optional sign) are taken, else `defaultValue`; missing file, section or
// key give `defaultValue`.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path);

// Writes key=value into [section], creating the file (and its folder) or the
// section when missing and keeping every other line. True on success.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path);

}  // namespace quarvel
