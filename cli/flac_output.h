// SPDX-License-Identifier: BSD-2-Clause
// FLAC output through libFLAC: the decoder's 16- or 24-bit PCM encoded into
// a FLAC stream on a file, its STREAMINFO completed at the end with the MD5
// of the samples (the same bytes as a WAV file's data chunk holds, so the
// two checksums compare). Builds without libFLAC write no FLAC:
// FlacOutputBuiltIn() says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarvel::cli {

bool FlacOutputBuiltIn();

struct FlacStream;  // libFLAC's encoder and the file it writes

struct FlacOutput {
    std::unique_ptr<FlacStream, void (*)(FlacStream*)> stream{nullptr, nullptr};
    std::string md5;  // after FinishFlac: STREAMINFO's MD5 of the samples, hex
};

// Starts a FLAC stream on `fd` (a regular file it may seek in; on a pipe the
// STREAMINFO at its head stays as first written, without length or MD5).
// bitsPerSample 16 or 24; level 0 to 8 (flac's -0 .. -8); totalSamples per
// channel, 0 when unknown; `comments` ("NAME=value", UTF-8) go into a
// VORBIS_COMMENT block. False with the reason.
bool BeginFlac(FlacOutput& out, int fd, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample, int level,
               uint64_t totalSamples, std::string& error, const std::vector<std::string>& comments = {});

// Little-endian interleaved PCM of the stream's sample size, whole samples
// of every channel.
bool WriteFlac(FlacOutput& out, const uint8_t* pcm, size_t bytes, std::string& error);

bool FinishFlac(FlacOutput& out, std::string& error);

// Decodes the FLAC file on `fd` whole and gives the MD5 of its samples: the
// one its STREAMINFO states, once the decode has found its samples to have
// it. False with the reason (not FLAC, damaged, samples unlike their MD5).
bool FlacPcmMd5(int fd, std::string& hex, std::string& error);

}  // namespace quarvel::cli
