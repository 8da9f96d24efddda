// SPDX-License-Identifier: BSD-2-Clause
// The DAB PAD reader over frames cut from the input: each piece's first
// byte chooses its header (bits 7-6: 48 or 24 kHz and the bit rate, or a
// gap), whether an ancillary start is given (bit 5) and its length in
// 8-byte steps (bits 4-0); the rest becomes
// the frame's end, where the PAD lies. Every label handed out must be
// NUL-terminated UTF-8 of the length it states. The seeds are frames of the
// DAB fixtures (tests/support/dab_fixture) in this form. The frames are
// then decoded as one stream with the ScF-CRC check on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quarvel/dab.h"
#include "quarvel/decoder.h"

namespace {

bool ValidUtf8(const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if ((lead & 0xC0) == 0x80 || lead >= 0xF8) return false;
        const uint32_t more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        for (uint32_t k = 1; k <= more; ++k)
            if (i + k >= length || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return text[length] == '\0';
}

void Drain(quarvel_dab* dab) {
    quarvel_dab_label label{};
    label.struct_size = sizeof label;
    while (quarvel_dab_next_label(dab, &label) == QUARVEL_OK) {
        if (label.length > 512 || !ValidUtf8(label.text, label.length)) std::abort();
        label.struct_size = sizeof label;
    }
}

// The decoder with the ScF-CRC check over the frames as one stream.
void DecodeWithCheck(const std::vector<uint8_t>& stream) {
    quarvel_options o;
    quarvel_options_init(&o);
    o.dab = 1;
    quarvel_decoder* d = nullptr;
    if (quarvel_decoder_create(&o, &d) != QUARVEL_OK) return;
    static uint8_t pcm[16384];
    size_t taken = 0, got = 0;
    if (quarvel_decoder_feed(d, stream.data(), stream.size(), &taken) >= 0) {
        quarvel_decoder_finish(d);
        while (quarvel_decoder_read(d, pcm, sizeof pcm, &got) == QUARVEL_OK) {
        }
    }
    quarvel_counters counters{};
    counters.struct_size = sizeof counters;
    quarvel_decoder_counters(d, &counters);
    if (counters.scf_crc_errors > counters.frames_decoded) std::abort();
    quarvel_decoder_destroy(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quarvel_dab* dab = nullptr;
    if (quarvel_dab_create(&dab) != QUARVEL_OK) return 0;
    uint64_t slot = 0;
    size_t at = 0;
    std::vector<uint8_t> frame, stream;
    while (at < size) {
        const uint8_t choice = data[at++];
        const size_t length = 8 + (choice & 0x1F) * 8u;  // 8 to 256 bytes
        if ((choice & 0xC0) == 0xC0) {
            if (quarvel_dab_feed(dab, nullptr, 0, 0, slot++) < 0) std::abort();
            continue;
        }
        frame.assign(length, 0);
        // 48 kHz single channel at 64 kbit/s (four ScF-CRC bytes), 48 kHz at
        // 48 kbit/s (two) or 24 kHz (two); CRC protected.
        static const uint8_t kHeaders[3][4] = {
            {0xFF, 0xFC, 0x44, 0xC4}, {0xFF, 0xFC, 0x34, 0xC4}, {0xFF, 0xF4, 0x44, 0xC4}};
        std::memcpy(frame.data(), kHeaders[(choice >> 6) % 3], 4);
        const size_t take = std::min(size - at, length - 4);
        std::memcpy(frame.data() + length - take, data + at, take);
        at += take;
        const uint32_t ancillary = (choice & 0x20) ? static_cast<uint32_t>(8 * (length / 2)) : 0;
        if (quarvel_dab_feed(dab, frame.data(), frame.size(), ancillary, slot++) < 0) std::abort();
        if (stream.size() < 32768) stream.insert(stream.end(), frame.begin(), frame.end());
        Drain(dab);
    }
    quarvel_dab_counters counters{};
    counters.struct_size = sizeof counters;
    if (quarvel_dab_counters_get(dab, &counters) != QUARVEL_OK) std::abort();
    if (counters.xpad_malformed > counters.xpad_frames || counters.xpad_frames > counters.frames) std::abort();
    quarvel_dab_destroy(dab);
    DecodeWithCheck(stream);
    return 0;
}
