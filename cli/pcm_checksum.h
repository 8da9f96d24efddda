// SPDX-License-Identifier: BSD-2-Clause
// Checksums an archive keeps: the MD5 of a conversion's PCM (the bytes of
// the WAV data chunk, as flac keeps the MD5 of its samples in STREAMINFO,
// so the two can be compared), and a SHA-256 of an input when asked.
// Builds without libmd have neither: PcmChecksums() says so.
#pragma once

#include <cstdint>
#include <string>

namespace quarvel::cli {

bool PcmChecksums();

// The MD5 of bytes [from, end of file) of `fd`, in lower-case hex.
bool Md5OfFileFrom(int fd, uint64_t from, std::string& hex, std::string& error);

// The MD5 of a WAV file's PCM: its data chunk (RIFF, RF64), to the chunk's
// end or to the file's, whichever comes first.
bool WavePcmMd5(int fd, std::string& hex, std::string& error);

// The SHA-256 of the whole of `fd`, in lower-case hex.
bool Sha256OfFile(int fd, std::string& hex, std::string& error);

}  // namespace quarvel::cli
