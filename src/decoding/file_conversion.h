// SPDX-License-Identifier: BSD-2-Clause
// A whole Layer II file into a RIFF/WAVE file: the road of DECODEFILETOFILE
// (16-bit PCM behind the 44-byte header, the settings' four precisions).
#pragma once

#include <cstdint>

#include "decoding/library_decoder.h"

namespace quarvel {

// The size of the conversion's input buffer and of every block it reads:
// 32678 bytes, the conversion's block since its first version (where frames
// straddle blocks follows from it), not the power of two it resembles. The
// decoders and the scan look at as much to find a stream's first frame as
// the conversion sets up from.
inline constexpr uint32_t kConversionBlockBytes = 32678;

struct FileConversion {
    int in;
    int out;
    int16_t nr;
    int16_t precision;  // the settings' nt
    int16_t nc;
};

// 1 on success; 0 after ReportMessage gave the reason (as DECODEFILETOFILE).
// Sets `decoder` up anew for the file and decodes on it.
int16_t ConvertFileToWave(LibraryDecoder& decoder, const FileConversion& request);

}  // namespace quarvel
