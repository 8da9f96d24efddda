// SPDX-License-Identifier: BSD-2-Clause
// The RIFF/WAVE header of the command's conversions to a file: its shape is
// chosen from the library's estimate before decoding, and the header the
// file ends with follows from that choice and the size written. Chunks
// carried over from the input (riff_metadata.h) go between fmt and data,
// the same in every header of a file, so that where the PCM starts follows
// from the shape alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarvel/decoder.h"

namespace quarvel::cli {

// The first header for the input open on `in`: with room to become RF64
// when the estimate comes near the RIFF limit. True when it has room.
bool FirstWaveHeader(int in, const quarvel_stream_info& info, const std::vector<uint8_t>& chunks,
                     std::vector<uint8_t>& header);

// The header for `dataBytes` of PCM behind a first header with or without
// room. Without it, a size that outgrew the RIFF sizes gets the room after
// all: the result is then longer than the first header, and the PCM must
// move on by the difference.
std::vector<uint8_t> FinalWaveHeader(const quarvel_stream_info& info, uint64_t dataBytes, bool room,
                                     const std::vector<uint8_t>& chunks);

// The header of an output that cannot be rewritten (a pipe): sizes "to the end".
std::vector<uint8_t> StreamingWaveHeader(const quarvel_stream_info& info, const std::vector<uint8_t>& chunks);

// Writes at offset 0 of the regular file `fd` the header that a single
// conversion of `in` ends with for `dataBytes` of PCM (for PCM that lands
// behind it before it is known). *headerBytes receives where the PCM
// starts. False when a write fails.
bool WriteWaveHeaderFor(int fd, int in, const quarvel_stream_info& info, uint64_t dataBytes,
                        const std::vector<uint8_t>& chunks, uint64_t* headerBytes);

}  // namespace quarvel::cli
