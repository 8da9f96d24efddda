// SPDX-License-Identifier: BSD-2-Clause
// The text of a profile (INI) file: finding a key and setting one, keeping
// every other byte of the text as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarvel {

// The value text of `key` in the first [section] of `text` (after the '=',
// up to the line's end), or nothing when the section or key is missing.
// Section and key names compare without regard to ASCII case and to white
// space around them; the first matching key counts.
std::optional<std::string_view> ProfileFindValue(std::string_view text, std::string_view section, std::string_view key);

// `text` with key=value set in the first [section]: an existing key keeps
// its line up to the value; a new key goes after the section's last
// non-blank line; a missing section is appended. New lines take the text's
// line ending (CR LF when its first line has one, else LF).
std::string ProfileSetValue(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value);

// The integer at the start of `value` as the platform's reader takes it:
// optional white space and sign, then decimal digits (saturating at the int
// range); whatever follows the digits is ignored ("0x1" is 0, "1.5" is 1,
// "2abc" is 2); no digits give `defaultValue`.
int ProfileParseInt(std::string_view value, int defaultValue);

// True when `value` is exactly such a number (blanks around it allowed).
bool ProfileIsPlainInt(std::string_view value);

// True when `text` has a [section] line (names compare as ProfileFindValue
// compares them).
bool ProfileHasSection(std::string_view text, std::string_view section);

// True when `text` holds nothing but blanks and line breaks.
bool ProfileIsBlank(std::string_view text);

// False for text no profile file holds: a NUL byte or a control character
// other than tab, line feed, form feed and carriage return.
bool ProfileLooksLikeText(std::string_view text);

}  // namespace quarvel
