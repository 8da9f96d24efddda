// SPDX-License-Identifier: BSD-2-Clause
#include "wave/wave_header.h"

#include "platform/files.h"

namespace quarvel {
namespace {

constexpr uint32_t kFormatRecordBytes = 16;
constexpr uint32_t kRiffSizeBeyondData = kWaveHeaderBytes - 8;

uint32_t riffSizeCeiling = 0xFFFFFFFFu;

void PutLe32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool WriteLe32(int file, uint32_t value) {
    uint8_t bytes[4];
    PutLe32(bytes, value);
    return FileWrite(file, bytes, 4) == 4;
}

bool WriteTag(int file, const char* tag) { return FileWrite(file, tag, 4) == 4; }

bool WriteFormat(int file, const PCMWAVEFORMAT& format) {
    uint8_t bytes[kFormatRecordBytes];
    bytes[0] = static_cast<uint8_t>(format.wFormatTag);
    bytes[1] = static_cast<uint8_t>(format.wFormatTag >> 8);
    bytes[2] = static_cast<uint8_t>(format.nChannels);
    bytes[3] = static_cast<uint8_t>(format.nChannels >> 8);
    PutLe32(bytes + 4, format.nSamplesPerSec);
    PutLe32(bytes + 8, format.nAvgBytesPerSec);
    bytes[12] = static_cast<uint8_t>(format.nBlockAlign);
    bytes[13] = static_cast<uint8_t>(format.nBlockAlign >> 8);
    bytes[14] = static_cast<uint8_t>(format.wBitsPerSample);
    bytes[15] = static_cast<uint8_t>(format.wBitsPerSample >> 8);
    return FileWrite(file, bytes, kFormatRecordBytes) == kFormatRecordBytes;
}

bool WriteLe32At(int file, int64_t position, uint32_t value) {
    return FileSeek(file, position, 0) == position && WriteLe32(file, value);
}

}  // namespace

uint32_t LargestWaveDataBytes(uint16_t blockAlign) {
    const uint32_t largest = riffSizeCeiling - kRiffSizeBeyondData;
    return blockAlign == 0 ? largest : largest - largest % blockAlign;
}

uint32_t StatedWaveDataBytes(uint64_t dataBytes, uint16_t blockAlign) {
    const uint32_t largest = LargestWaveDataBytes(blockAlign);
    return dataBytes < largest ? static_cast<uint32_t>(dataBytes) : largest;
}

void SetWaveSizeCeilingForTests(uint32_t ceiling) { riffSizeCeiling = ceiling == 0 ? 0xFFFFFFFFu : ceiling; }

bool WriteWaveHeader(int file, const PCMWAVEFORMAT& format, uint64_t dataBytes) {
    const uint32_t data = StatedWaveDataBytes(dataBytes, format.nBlockAlign);
    return WriteTag(file, "RIFF") && WriteLe32(file, data + kRiffSizeBeyondData) && WriteTag(file, "WAVE") &&
           WriteTag(file, "fmt ") && WriteLe32(file, kFormatRecordBytes) && WriteFormat(file, format) &&
           WriteTag(file, "data") && WriteLe32(file, data);
}

bool FixWaveSizes(int file, int64_t headerStart, const PCMWAVEFORMAT& format, uint64_t dataBytes) {
    const uint32_t data = StatedWaveDataBytes(dataBytes, format.nBlockAlign);
    int64_t end = headerStart + kWaveHeaderBytes + static_cast<int64_t>(dataBytes);
    return WriteLe32At(file, headerStart + kRiffSizeOffset, data + kRiffSizeBeyondData) &&
           WriteLe32At(file, headerStart + kDataSizeOffset, data) && FileSeek(file, end, 0) == end;
}

}  // namespace quarvel
