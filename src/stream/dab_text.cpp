// SPDX-License-Identifier: BSD-2-Clause
#include "stream/dab_text.h"

namespace quarvel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Appends one code point if it fits with the NUL after it.
void Put(char32_t c, char* out, size_t capacity, size_t& n) {
    char bytes[4];
    size_t count;
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        count = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | c >> 6);
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        count = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | c >> 12);
        bytes[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | c >> 18);
        bytes[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        count = 4;
    }
    if (n + count + 1 > capacity) return;
    for (size_t i = 0; i < count; ++i) out[n++] = bytes[i];
}

// One UTF-8 sequence at bytes[i]: its code point, or U+FFFD for a sequence
// that is malformed, overlong, a surrogate or past U+10FFFF (one byte passed).
char32_t NextUtf8(const uint8_t* bytes, size_t length, size_t& i) {
    const uint8_t lead = bytes[i++];
    if (lead < 0x80) return lead;
    int more;
    char32_t c, least;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return kReplacement;
    }
    size_t j = i;
    for (int k = 0; k < more; ++k, ++j) {
        if (j >= length || (bytes[j] & 0xC0) != 0x80) return kReplacement;
        c = c << 6 | (bytes[j] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return kReplacement;
    i = j;
    return c;
}

}  // namespace

size_t LabelTextToUtf8(int charset, const uint8_t* bytes, size_t length, char* out, size_t capacity) {
    size_t n = 0;
    if (capacity == 0) return 0;
    switch (charset) {
        case 15:
            for (size_t i = 0; i < length;) Put(NextUtf8(bytes, length, i), out, capacity, n);
            break;
        case 6:
            for (size_t i = 0; i < length; i += 2) {
                const char32_t c = i + 1 < length ? char32_t{bytes[i]} << 8 | bytes[i + 1] : kReplacement;
                Put(c >= 0xD800 && c < 0xE000 ? kReplacement : c, out, capacity, n);
            }
            break;
        default:
            for (size_t i = 0; i < length; ++i) Put(kEbuLatin[bytes[i]], out, capacity, n);
            break;
    }
    out[n] = '\0';
    return n;
}

}  // namespace quarvel
