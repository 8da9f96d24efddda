// The RIFF/WAVE header of the files and pipes the command writes.
#pragma once

#include <cstdint>

namespace quarvel::cli {

inline constexpr uint32_t kWaveHeaderBytes = 44;
// The sizes a header holds while they are not known: most readers then read
// to the end of the data.
inline constexpr uint32_t kUnknownWaveSize = 0xFFFFFFFFu;

// The 44-byte header of 16-bit PCM; `dataBytes` kUnknownWaveSize puts that
// placeholder in both sizes.
void MakeWaveHeader(uint8_t* header, uint32_t channels, uint32_t rate, uint32_t dataBytes);

// Rewrites both sizes of the header at `headerStart` of the file for
// `dataBytes` of PCM (held at the largest 32-bit sizes). False when that fails.
bool FixWaveSizes(int fd, int64_t headerStart, uint64_t dataBytes);

// Writes all of it, retrying after interruptions; false on failure.
bool WriteAll(int fd, const void* bytes, uint64_t count);

}  // namespace quarvel::cli
