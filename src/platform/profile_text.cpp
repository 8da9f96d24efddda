// SPDX-License-Identifier: BSD-2-Clause
#include "platform/profile_text.h"

#include <climits>

namespace quarvel {
namespace {

// Finds and changes values in INI text held in memory, using byte offsets into that text instead
// of a parsed tree. FindKey makes the one scan that reading and writing share, so ProfileFindValue
// and ProfileSetValue agree on which section and key count; its KeyPlace says which bytes hold the
// value or where a new line belongs. Nothing is kept between calls, and the views handed back
// point into the caller's text, which must outlive them. Number parsing and the text check work on
// their arguments alone.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A carriage return goes only from the back: LineAt takes off a single one, so a line ending in
// two would otherwise carry one into a name.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// ASCII letters only and independent of the locale; bytes of multi-byte characters pass unchanged
// and must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// One line of the text: [begin, end) without its line ending, next = start
// of the following line (text size at the last one).
struct Line {
    size_t begin;
    size_t end;
    size_t next;
    bool terminated;  // ends with a line feed
};

Line LineAt(std::string_view text, size_t begin) {
    size_t newline = text.find('\n', begin);
    size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    size_t end = newline == std::string_view::npos ? text.size() : newline;
    // The end > begin test keeps an empty line from looking at the byte before its own start.
    if (end > begin && text[end - 1] == '\r') --end;
    return {begin, end, next, newline != std::string_view::npos};
}

// The name of a "[name]" line; anything after the ']' does not count.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The '[' is at 0, so close is at least 1 and "[]" gives an empty name, not an error.
    return Trim(line.substr(1, close - 1));
}

// Where a key stands: the value's place, or (key missing) where a new key
// line goes; `sectionFound` false means the section must be appended.
struct KeyPlace {
    bool sectionFound = false;
    bool keyFound = false;
    size_t valueBegin = 0;  // key found: first byte after '=' and the blanks after it
    size_t valueEnd = 0;
    size_t insertAt = 0;  // key missing: start of the line after the section's last non-blank line
    bool insertNeedsNewline = false;
};

KeyPlace FindKey(std::string_view text, std::string_view section, std::string_view key) {
    KeyPlace place;
    bool inSection = false;
    for (size_t pos = 0; pos < text.size();) {
        Line line = LineAt(text, pos);
        pos = line.next;
        std::string_view content = text.substr(line.begin, line.end - line.begin);
        if (auto name = SectionName(content)) {
            if (inSection) break;  // only the first such section counts
            inSection = EqualNoCase(*name, Trim(section));
            if (inSection) {
                place.sectionFound = true;
                // A section without keys takes its first key directly below its header.
                place.insertAt = line.next;
                place.insertNeedsNewline = !line.terminated;
            }
            continue;
        }
        // Blank lines do not move insertAt. In "[a]\nx=1\n\n[b]\n" it stays at 8, so a new key
        // lands before the blank line that separates the sections.
        if (!inSection || Trim(content).empty()) continue;
        place.insertAt = line.next;
        place.insertNeedsNewline = !line.terminated;
        size_t equals = content.find('=');
        // Only the first '=' splits the line, so a value may itself contain '='.
        if (equals == std::string_view::npos || !EqualNoCase(Trim(content.substr(0, equals)), Trim(key))) continue;
        // For "x =  5" the '=' is at 2 and the value spans 5 to 6; writing 7 gives "x =  7" with
        // its spacing kept. An empty value gives an empty span at the line's end.
        size_t value = line.begin + equals + 1;
        while (value < line.end && IsBlank(text[value])) ++value;
        place.keyFound = true;
        place.valueBegin = value;
        place.valueEnd = line.end;
        return place;
    }
    return place;
}

std::string_view LineEnding(std::string_view text) {
    size_t newline = text.find('\n');
    return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

std::optional<std::string_view> ProfileFindValue(std::string_view text, std::string_view section,
                                                 std::string_view key) {
    KeyPlace place = FindKey(text, section, key);
    if (!place.keyFound) return std::nullopt;
    return text.substr(place.valueBegin, place.valueEnd - place.valueBegin);
}

std::string ProfileSetValue(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value) {
    KeyPlace place = FindKey(text, section, key);
    std::string_view eol = LineEnding(text);
    std::string out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);
    if (place.keyFound) {
        // Setting the value already there gives back identical bytes, which
        // WritePrivateProfileKeys relies on to skip replacing the file.
        out.append(text.substr(0, place.valueBegin)).append(value).append(text.substr(place.valueEnd));
    } else if (place.sectionFound) {
        out.append(text.substr(0, place.insertAt));
        // Without this, adding y=2 to "[a]\nx=1" would glue both keys into one line.
        if (place.insertNeedsNewline) out.append(eol);
        out.append(key).append("=").append(value).append(eol).append(text.substr(place.insertAt));
    } else {
        out.append(text);
        if (!text.empty() && text.back() != '\n') out.append(eol);
        out.append("[").append(section).append("]").append(eol);
        out.append(key).append("=").append(value).append(eol);
    }
    return out;
}

int ProfileParseInt(std::string_view value, int defaultValue) {
    size_t i = 0;
    while (i < value.size() && IsBlank(value[i])) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    // A sign with no digit right after it, as in "-" or "+-5", counts as no number.
    if (i >= value.size() || value[i] < '0' || value[i] > '9') return defaultValue;
    long long magnitude = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (value[i] - '0');
        // Clamping at each digit keeps the next multiplication far from overflow. The cap is
        // 2147483648, one above INT_MAX, because its negative is still a valid int; the positive
        // case is cut to INT_MAX below.
        if (magnitude > static_cast<long long>(INT_MAX) + 1) magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    long long result = negative ? -magnitude : magnitude;
    if (result > INT_MAX) return INT_MAX;
    return static_cast<int>(result);
}

// Stricter than ProfileParseInt, which accepts "12a" as 12, but with no range check: a number too
// large for int still passes.
bool ProfileIsPlainInt(std::string_view value) {
    value = Trim(value);
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) value.remove_prefix(1);
    if (value.empty()) return false;
    for (char c : value)
        if (c < '0' || c > '9') return false;
    return true;
}

bool ProfileHasSection(std::string_view text, std::string_view section) {
    for (size_t pos = 0; pos < text.size();) {
        const Line line = LineAt(text, pos);
        pos = line.next;
        const auto name = SectionName(text.substr(line.begin, line.end - line.begin));
        if (name && EqualNoCase(*name, Trim(section))) return true;
    }
    return false;
}

bool ProfileIsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool ProfileLooksLikeText(std::string_view text) {
    for (char c : text) {
        // char may be signed; unconverted, bytes from 0x80 up would be negative and fail as
        // control characters, rejecting UTF-8 text.
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || u == 0x7F) return false;
    }
    return true;
}

}  // namespace quarvel
