// SPDX-License-Identifier: BSD-2-Clause
// Dynamic Label texts in the character sets a broadcast names, to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel {

// Unicode of each byte of the complete EBU Latin based repertoire. Codes
// 0x0A (preferred line break) and 0x0B (end of headline) stay controls,
// 0x1F (preferred word break) is the soft hyphen; 0x00 and 0xFF name no
// character and read as U+FFFD.
extern const char32_t kEbuLatin[256];

// Longest UTF-8 text a label of 128 bytes can give: three bytes for each
// character (U+FFFD included) and the terminating NUL.
inline constexpr size_t kLabelTextCapacity = 3 * 128 + 1;

// Converts `length` bytes in the character set `charset` (0 EBU Latin, 6
// UCS-2 high byte first, 15 UTF-8; any other read as EBU Latin) into
// NUL-terminated UTF-8 at `out`, which holds kLabelTextCapacity bytes
// whenever length is at most 128. Sequences that are no character (a cut
// UCS-2 pair, malformed UTF-8, surrogates) become U+FFFD. Returns the bytes
// written without the NUL.
size_t LabelTextToUtf8(int charset, const uint8_t* bytes, size_t length, char* out, size_t capacity);

}  // namespace quarvel
