// SPDX-License-Identifier: BSD-2-Clause
// Builds MPEG audio Layer II frame headers and whole frames bit by bit, for
// tests. The builder knows the published allocation tables on its own (it
// shares nothing with the engine), so a frame it writes is an independent
// statement of what the bits should be.
//
// Typical use:
//   test::Layer2Frame f;                          // 44.1 kHz, 128 kbit/s stereo
//   test::SetEntry(f, /*subband*/ 0, /*channel*/ 0, /*allocation*/ 2, /*scf*/ 3, /*code*/ 0);
//   std::vector<uint8_t> bytes = test::BuildFrame(f);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarvel/quarvel.h"
#include "stream/frame_header.h"
#include "synthesis/synthesis.h"

namespace quarvel::test {

// Appends bits most significant first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bitCount = 0;

    void Put(uint32_t value, int bits);  // the low `bits` bits of value, bits 0..32
    void PadToByte();                    // zero bits up to the next byte boundary
};

// The header fields, with the values a FrameFields holds (layer 2 = Layer II).
struct HeaderValues {
    int id = 1;
    int layer = 2;
    int protection = 1;  // 0: a CRC word follows the header
    int bitrateIndex = 8;
    int samplingFrequency = 0;
    int padding = 0;
    int privateBit = 0;
    int mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int modeExtension = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
};

std::array<uint8_t, 4> HeaderBytes(const HeaderValues& header);

// The record ParseFrameHeader would fill (syncword 1).
FrameFields ToFrameFields(const HeaderValues& header);

// Layer II frame length in bytes without the padding slot (144 x bit rate /
// sampling frequency); 0 for free format, index 15, a reserved rate or another layer.
int FrameLength(const HeaderValues& header);

// Bit rate in kbit/s (Layer II tables), sampling frequency in Hz (0 when reserved).
int BitRateKbps(const HeaderValues& header);
int SampleRateHz(const HeaderValues& header);

// The standard's allocation table for a header: 0-3 for ISO/IEC 11172-3
// Tables 3-B.2a-d, 4 for the lower sampling frequencies; -1 when Layer II
// does not allow the combination.
int AllocationTableFor(const HeaderValues& header);

// Facts of allocation table `table` (0-4).
int Sblimit(int table);
int AllocationBits(int table, int subband);    // width of the allocation field, 0 above sblimit
int Levels(int table, int subband, int code);  // quantisation levels, 0 for no allocation
int CodeBits(int levels);                      // bits of one code, or of the grouped codeword (3, 5, 9 levels)
bool IsGrouped(int levels);                    // 3, 5 and 9 levels are sent as one codeword per granule
int AllocationCodeFor(int table, int subband, int levels);  // the code giving `levels`, -1 if none

// One whole Layer II frame. Arrays are indexed by subband and channel; for
// subbands at or above the joint-stereo bound the allocation and the sample
// codes of channel 0 are written once for both channels (selection
// information and scale factors stay per channel).
struct Layer2Frame {
    HeaderValues header;
    int table = -1;         // allocation table; -1: AllocationTableFor(header), 0 if that is -1
    int channels = 0;       // 0: from the mode (1 for single channel, else 2)
    int boundSubband = -1;  // -1: from mode and mode_extension (sblimit unless joint stereo)
    bool realCrc = true;    // with protection 0: the standard's CRC-16; false: crcWord
    uint16_t crcWord = 0;
    // Grouped classes: false, sample[..][k] are the three level codes (0..L-1)
    // of the granule; true, sample[..][0] is the codeword sent as it stands.
    bool rawGroupedCodewords = false;
    size_t frameBytes = 0;  // 0: FrameLength(header) + padding

    uint8_t allocation[32][2] = {};
    uint8_t scfsi[32][2] = {};
    uint8_t scalefactor[32][2][3] = {};  // index per third; scfsi decides which are sent
    uint16_t sample[12][32][2][3] = {};  // codes by granule, subband, channel, sample
};

// Allocation `code`, selection information 2 with scale-factor index `scf`
// and the same sample code in all three samples of all 12 granules.
void SetEntry(Layer2Frame& frame, int subband, int channel, int code, int scf, uint16_t sampleCode);

int FrameChannels(const Layer2Frame& frame);
int FrameTable(const Layer2Frame& frame);
int FrameBound(const Layer2Frame& frame);  // in subbands

// Bits the frame's header, CRC, side information and samples occupy.
size_t FrameBits(const Layer2Frame& frame);

// The frame's bytes: frameBytes (or the header's length plus padding), zero
// filled behind the samples; longer when the bits do not fit, so that every
// bit is there.
std::vector<uint8_t> BuildFrame(const Layer2Frame& frame);

// `count` copies of the frame, one after the other.
std::vector<uint8_t> BuildStream(const Layer2Frame& frame, int count);

// The subband samples the frame stands for, worked out from its description
// by the engine's fixed-point rule: v (the centred code, or the degrouped
// digit) times M = floor(SF x F / 2^14), floored by 2^s and saturated to 16
// bits, with SF = 2^(15 - index/3) rounded (at least 1; index 0 gives 32768),
// F = 2^(16 + s) / levels rounded, s = 0 for 3 and 5 levels, 1 for 7 and 9,
// b - 2 for 2^b - 1. Subbands from min(sblimit, (32 >> rate) - 1) up stay
// zero. `streamChannels` (0: the frame's) lays the buffer out for one or two
// channels.
SubbandSampleBuffer ExpectedSubbands(const Layer2Frame& frame, int rate, int streamChannels = 0);

// One whole Layer I frame (header.layer 3): per subband and channel a 4-bit
// allocation (0 none, 1-14 samples of allocation + 1 bits, 15 forbidden),
// a scale-factor index and 12 sample codes. At or above the joint-stereo
// bound (4, 8, 12, 16 by mode_extension in joint stereo) channel 0's
// allocation and samples are written once for both; the scale factors stay
// per channel. The builder's own tables: Layer I bit rates and 4-byte slots.
struct Layer1Frame {
    Layer1Frame() { header.layer = 3; }
    HeaderValues header;
    bool realCrc = true;  // with protection 0: the standard's CRC-16 (header's last 16 bits and the allocation)
    uint16_t crcWord = 0;
    size_t frameBytes = 0;  // 0: the header's length, padding slot included
    uint8_t allocation[32][2] = {};
    uint8_t scalefactor[32][2] = {};
    uint16_t sample[12][32][2] = {};  // by block, subband, channel
};

// Layer I frame length without padding: 4 x floor(12 x bit rate / sampling frequency).
int Layer1FrameLength(const HeaderValues& header);
int Layer1Bound(const Layer1Frame& frame);  // in subbands
std::vector<uint8_t> BuildLayer1Frame(const Layer1Frame& frame);

// The subband samples a Layer I frame stands for, in double precision and
// 16-bit units (32768 for 1.0), by the standard's rule: the code with its top
// bit inverted read as a two's complement fraction s, then
// 2^b / (2^b - 1) x (s + 2^(1 - b)) x 2^(1 - index / 3). By block, then
// 2 x subband + channel (one channel: the subband).
std::vector<std::array<double, 64>> ExpectedLayer1Subbands(const Layer1Frame& frame);

}  // namespace quarvel::test
