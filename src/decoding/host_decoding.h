// SPDX-License-Identifier: BSD-2-Clause
// The host's own frame decoding on a library-wide decoder: the work of
// PREPSYNCSOUND and DECODEANAUDIOFRAME, whose exports admit the caller and
// check the arguments first.
#pragma once

#include <cstdint>

#include "decoding/library_decoder.h"
#include "quarvel/quarvel.h"

namespace quarvel {

// Sets the decoder up on the `byteCount` bytes at `stream` (nullptr only
// with 0 bytes); the PCM bytes a frame yields, 0 while the library is busy.
uint16_t PrepareHostDecoding(LibraryDecoder& decoder, const uint8_t* stream, uint32_t byteCount, PCMWAVEFORMAT* format,
                             int16_t nc, int16_t nt, int16_t nr);

// Decodes the frame at `frame` into `pcm` (both given): the frame's input
// bytes, 0 when the decoder is not set up or the position is damaged.
uint16_t DecodeHostFrame(LibraryDecoder& decoder, const uint8_t* frame, uint8_t* pcm);

}  // namespace quarvel
