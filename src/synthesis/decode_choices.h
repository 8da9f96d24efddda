// SPDX-License-Identifier: BSD-2-Clause
// The four choices a decode is made with, as the library holds them: rate,
// precision, output and PCM format. Their numbers are the public ones
// (quarvel_options, the settings' nr, nt and nc, QUARVEL_FORMAT_*); a number
// from outside becomes a choice only through ChoicesFrom, which refuses one
// out of range. Code that acts on a choice switches over it without a
// default, so that a new enumerator makes the build name every such place.
#pragma once

#include <cstdint>

namespace quarvel {

enum class Rate : uint8_t { Full, Half, Quarter };
enum class Precision : uint8_t { Integer, Floating, Mixed, Quick, Reference };
enum class Output : uint8_t { Stereo, Mono, Left, Right };
// Unscoped, so that its numbers pass where the public ones are taken.
enum PcmFormat : uint8_t {
    kPcmS16,
    kPcmS24,  // three bytes per sample
    kPcmS32,
    kPcmF32,  // full scale is 1.0; values beyond it are kept
};

struct DecodeChoices {
    Rate rate = Rate::Full;
    Precision precision = Precision::Integer;
    Output output = Output::Stereo;
    PcmFormat format = kPcmS16;
};

namespace choice_detail {

// True for the enumerators themselves: a switch over every one, so that an
// enumerator added without its case here fails the build.
constexpr bool Named(Rate r) {
    switch (r) {
        case Rate::Full:
        case Rate::Half:
        case Rate::Quarter:
            return true;
    }
    return false;
}
constexpr bool Named(Precision p) {
    switch (p) {
        case Precision::Integer:
        case Precision::Floating:
        case Precision::Mixed:
        case Precision::Quick:
        case Precision::Reference:
            return true;
    }
    return false;
}
constexpr bool Named(Output o) {
    switch (o) {
        case Output::Stereo:
        case Output::Mono:
        case Output::Left:
        case Output::Right:
            return true;
    }
    return false;
}
constexpr bool Named(PcmFormat f) {
    switch (f) {
        case kPcmS16:
        case kPcmS24:
        case kPcmS32:
        case kPcmF32:
            return true;
    }
    return false;
}

}  // namespace choice_detail

// The formats are numbered from 0 without gaps, so tests can walk them.
inline constexpr int kPcmFormatCount = 4;
static_assert(choice_detail::Named(static_cast<PcmFormat>(kPcmFormatCount - 1)) &&
              !choice_detail::Named(static_cast<PcmFormat>(kPcmFormatCount)));

// The choice of one public number; false, leaving `choice` as it was, when
// the number names none.
template <typename Choice>
constexpr bool ChoiceFrom(int number, Choice& choice) {
    if (number < 0 || number > 255 || !choice_detail::Named(static_cast<Choice>(number))) return false;
    choice = static_cast<Choice>(number);
    return true;
}

// The choices of the public numbers; false, leaving `choices` as it was, when
// any number names no choice.
constexpr bool ChoicesFrom(int rate, int precision, int output, int format, DecodeChoices& choices) {
    DecodeChoices c;
    if (!ChoiceFrom(rate, c.rate) || !ChoiceFrom(precision, c.precision) || !ChoiceFrom(output, c.output) ||
        !ChoiceFrom(format, c.format))
        return false;
    choices = c;
    return true;
}

// The public number of a choice (for the records hosts read).
template <typename Choice>
constexpr int NumberOf(Choice choice) {
    return static_cast<int>(choice);
}

// Bytes of one sample of one channel.
constexpr uint32_t PcmSampleBytes(PcmFormat format) {
    switch (format) {
        case kPcmS16:
            return 2;
        case kPcmS24:
            return 3;
        case kPcmS32:
        case kPcmF32:
            return 4;
    }
    return 2;
}

// Channels an output gives from a two-channel stream (a single-channel
// stream always gives one).
constexpr int ChannelsOf(Output output) {
    switch (output) {
        case Output::Stereo:
            return 2;
        case Output::Mono:
        case Output::Left:
        case Output::Right:
            return 1;
    }
    return 1;
}

// The precisions of the settings write 16-bit samples; Reference writes the
// format itself.
constexpr bool WritesSixteenBits(Precision precision) {
    switch (precision) {
        case Precision::Integer:
        case Precision::Floating:
        case Precision::Mixed:
        case Precision::Quick:
            return true;
        case Precision::Reference:
            return false;
    }
    return true;
}

}  // namespace quarvel
