// SPDX-License-Identifier: BSD-2-Clause
// A decoder on arbitrary input, fed and read in pieces of arbitrary sizes:
// the first five bytes choose the rate, precision, output, sample format and
// the pieces; the rest is the input. The pieces must not change anything:
// the PCM, the result and the counters equal those of one feed of
// everything. (handle_conversion_fuzz holds that one feed against
// DECODEFILETOFILE, on inputs of the same shape.)
#include <cstddef>
#include <cstdint>

#include "decoder_run.h"

namespace {

using quarvel::fuzz::DecoderRun;

bool Same(const DecoderRun& a, const DecoderRun& b) {
    return a.status == b.status && a.pcm == b.pcm && a.counters.frames_decoded == b.counters.frames_decoded &&
           a.counters.frames_concealed == b.counters.frames_concealed &&
           a.counters.bytes_skipped == b.counters.bytes_skipped &&
           a.counters.subband_saturations == b.counters.subband_saturations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    quarvel_options o = quarvel::fuzz::OptionsFrom(data);
    // The reference precision too, the one Layer I is decoded at.
    o.precision = data[1] % 5;
    const uint8_t seed = data[4] == 0 ? 1 : data[4];
    // Kept across inputs: their buffers are reused.
    static DecoderRun whole, pieces;
    quarvel::fuzz::DecodeInPieces(data + 5, size - 5, o, 0, whole);
    quarvel::fuzz::DecodeInPieces(data + 5, size - 5, o, seed, pieces);
    if (!Same(whole, pieces)) quarvel::fuzz::Fault("handle_chunking_fuzz", "pieces change the result");
    return 0;
}
