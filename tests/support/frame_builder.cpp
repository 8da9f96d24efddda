// SPDX-License-Identifier: BSD-2-Clause
#include "support/frame_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "stream/frame_header.h"

namespace quarvel::test {

namespace {

// ISO/IEC 11172-3 Tables 3-B.2a-d and ISO/IEC 13818-3 Table B.1, written as
// runs of subbands sharing an allocation field width and a row of levels.
struct SubbandRun {
    int subbands;
    int bits;
    std::array<int, 16> levels;
};

constexpr std::array<int, 16> kRowA1 = {0,   3,    7,    15,   31,   63,    127,   255,
                                        511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
constexpr std::array<int, 16> kRowA2 = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
constexpr std::array<int, 16> kRowA3 = {0, 3, 5, 7, 9, 15, 31, 65535};
constexpr std::array<int, 16> kRowA4 = {0, 3, 5, 65535};
constexpr std::array<int, 16> kRowC1 = {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
constexpr std::array<int, 16> kRowC3 = {0, 3, 5, 9, 15, 31, 63, 127};
constexpr std::array<int, 16> kRowL1 = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
constexpr std::array<int, 16> kRowL4 = {0, 3, 5, 9};

constexpr SubbandRun kTables[5][4] = {
    {{3, 4, kRowA1}, {8, 4, kRowA2}, {12, 3, kRowA3}, {4, 2, kRowA4}},
    {{3, 4, kRowA1}, {8, 4, kRowA2}, {12, 3, kRowA3}, {7, 2, kRowA4}},
    {{2, 4, kRowC1}, {6, 3, kRowC3}, {0, 0, {}}, {0, 0, {}}},
    {{2, 4, kRowC1}, {10, 3, kRowC3}, {0, 0, {}}, {0, 0, {}}},
    {{4, 4, kRowL1}, {7, 3, kRowC3}, {19, 2, kRowL4}, {0, 0, {}}},
};

constexpr int kKbps[2][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
};
constexpr int kRateHz[2][4] = {{22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

const SubbandRun* RunOf(int table, int subband) {
    if (table < 0 || table > 4 || subband < 0) return nullptr;
    int first = 0;
    for (const SubbandRun& run : kTables[table]) {
        if (subband < first + run.subbands) return &run;
        first += run.subbands;
    }
    return nullptr;
}

// CRC-16 of the standard: polynomial 0x8005, all ones at the start.
struct Crc16 {
    uint16_t value = 0xFFFF;
    void Put(uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bool in = ((bits >> i) & 1) != 0;
            bool top = (value & 0x8000) != 0;
            value = static_cast<uint16_t>(value << 1);
            if (in != top) value ^= 0x8005;
        }
    }
};

// Writes side information and samples; `crc` sees the bits the CRC covers.
void WriteBody(const Layer2Frame& f, BitWriter& w, Crc16* crc) {
    const int table = FrameTable(f);
    const int channels = FrameChannels(f);
    const int bound = FrameBound(f);
    const int sblimit = Sblimit(table);
    auto codeOf = [&](int sb, int ch) { return f.allocation[sb][sb >= bound ? 0 : ch]; };
    auto put = [&](uint32_t v, int bits, bool covered) {
        w.Put(v, bits);
        if (covered && crc) crc->Put(v, bits);
    };

    for (int sb = 0; sb < sblimit; ++sb) {
        int bits = AllocationBits(table, sb);
        for (int ch = 0; ch < (sb >= bound ? 1 : channels); ++ch) put(f.allocation[sb][ch], bits, true);
    }
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (codeOf(sb, ch) != 0) put(f.scfsi[sb][ch], 2, true);
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (codeOf(sb, ch) == 0) continue;
            const uint8_t* s = f.scalefactor[sb][ch];
            switch (f.scfsi[sb][ch] & 3) {
                case 0:
                    put(s[0], 6, false), put(s[1], 6, false), put(s[2], 6, false);
                    break;
                case 1:
                    put(s[0], 6, false), put(s[2], 6, false);
                    break;
                case 2:
                    put(s[0], 6, false);
                    break;
                case 3:
                    put(s[0], 6, false), put(s[1], 6, false);
                    break;
            }
        }
    }
    for (int g = 0; g < 12; ++g) {
        for (int sb = 0; sb < sblimit; ++sb) {
            for (int ch = 0; ch < (sb >= bound ? 1 : channels); ++ch) {
                int levels = Levels(table, sb, f.allocation[sb][ch]);
                if (levels == 0) continue;
                const uint16_t* code = f.sample[g][sb][ch];
                int bits = CodeBits(levels);
                if (IsGrouped(levels)) {
                    uint32_t word = f.rawGroupedCodewords
                                        ? code[0]
                                        : code[0] + levels * (code[1] + static_cast<uint32_t>(levels) * code[2]);
                    w.Put(word, bits);
                } else {
                    for (int k = 0; k < 3; ++k) w.Put(code[k], bits);
                }
            }
        }
    }
}

}  // namespace

void BitWriter::Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (bitCount % 8 == 0) bytes.push_back(0);
        if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bitCount % 8));
        ++bitCount;
    }
}

void BitWriter::PadToByte() {
    while (bitCount % 8 != 0) Put(0, 1);
}

std::array<uint8_t, 4> HeaderBytes(const HeaderValues& h) {
    return {0xFF, static_cast<uint8_t>(0xF0 | (h.id & 1) << 3 | (h.layer & 3) << 1 | (h.protection & 1)),
            static_cast<uint8_t>((h.bitrateIndex & 15) << 4 | (h.samplingFrequency & 3) << 2 | (h.padding & 1) << 1 |
                                 (h.privateBit & 1)),
            static_cast<uint8_t>((h.mode & 3) << 6 | (h.modeExtension & 3) << 4 | (h.copyright & 1) << 3 |
                                 (h.original & 1) << 2 | (h.emphasis & 3))};
}

FrameFields ToFrameFields(const HeaderValues& h) {
    FrameFields r{};
    r.syncword = 1;
    FillHeaderFields(r, HeaderBytes(h).data());
    return r;
}

int BitRateKbps(const HeaderValues& h) { return kKbps[h.id & 1][h.bitrateIndex & 15]; }
int SampleRateHz(const HeaderValues& h) { return kRateHz[h.id & 1][h.samplingFrequency & 3]; }

int FrameLength(const HeaderValues& h) {
    if (h.layer != 2 || SampleRateHz(h) == 0) return 0;
    return 144000 * BitRateKbps(h) / SampleRateHz(h);
}

int AllocationTableFor(const HeaderValues& h) {
    if (h.id == 0) return 4;
    if (h.bitrateIndex == 15 || SampleRateHz(h) == 0) return -1;
    const bool at48 = h.samplingFrequency == 1, at32 = h.samplingFrequency == 2;
    if (h.bitrateIndex == 0) return at48 ? 0 : 1;
    int perChannel = BitRateKbps(h) / (h.mode == 3 ? 1 : 2);
    int total = BitRateKbps(h);
    if (h.mode == 3 ? total >= 224 : (total == 32 || total == 48 || total == 56 || total == 80)) return -1;
    if (perChannel <= 48) return at32 ? 3 : 2;
    if (perChannel <= 80) return 0;
    return at48 ? 0 : 1;
}

int Sblimit(int table) {
    int n = 0;
    if (table >= 0 && table <= 4)
        for (const SubbandRun& run : kTables[table]) n += run.subbands;
    return n;
}

int AllocationBits(int table, int subband) {
    const SubbandRun* run = RunOf(table, subband);
    return run ? run->bits : 0;
}

int Levels(int table, int subband, int code) {
    const SubbandRun* run = RunOf(table, subband);
    return (run && code >= 0 && code < 16) ? run->levels[code] : 0;
}

bool IsGrouped(int levels) { return levels == 3 || levels == 5 || levels == 9; }

int CodeBits(int levels) {
    if (levels == 3) return 5;
    if (levels == 5) return 7;
    if (levels == 9) return 10;
    int bits = 0;
    while ((1 << bits) <= levels) ++bits;
    return levels == 0 ? 0 : bits;
}

int AllocationCodeFor(int table, int subband, int levels) {
    for (int code = 0; code < 16; ++code)
        if (Levels(table, subband, code) == levels && (code == 0 || levels != 0)) return code;
    return -1;
}

void SetEntry(Layer2Frame& f, int subband, int channel, int code, int scf, uint16_t sampleCode) {
    f.allocation[subband][channel] = static_cast<uint8_t>(code);
    f.scfsi[subband][channel] = 2;
    for (int t = 0; t < 3; ++t) f.scalefactor[subband][channel][t] = static_cast<uint8_t>(scf);
    for (int g = 0; g < 12; ++g)
        for (int k = 0; k < 3; ++k) f.sample[g][subband][channel][k] = sampleCode;
}

int FrameChannels(const Layer2Frame& f) {
    if (f.channels > 0) return f.channels;
    return f.header.mode == 3 ? 1 : 2;
}

int FrameTable(const Layer2Frame& f) {
    if (f.table >= 0) return f.table;
    int t = AllocationTableFor(f.header);
    return t < 0 ? 0 : t;
}

int FrameBound(const Layer2Frame& f) {
    int sblimit = Sblimit(FrameTable(f));
    int bound = f.boundSubband;
    if (bound < 0) bound = (f.header.mode == 1) ? 4 * (f.header.modeExtension + 1) : sblimit;
    return std::min(bound, sblimit);
}

size_t FrameBits(const Layer2Frame& f) {
    BitWriter w;
    WriteBody(f, w, nullptr);
    return 32 + (f.header.protection == 0 ? 16 : 0) + w.bitCount;
}

std::vector<uint8_t> BuildFrame(const Layer2Frame& f) {
    std::array<uint8_t, 4> header = HeaderBytes(f.header);
    BitWriter body;
    Crc16 crc;
    crc.Put(header[2], 8);
    crc.Put(header[3], 8);
    WriteBody(f, body, &crc);
    body.PadToByte();

    std::vector<uint8_t> bytes(header.begin(), header.end());
    if (f.header.protection == 0) {
        uint16_t word = f.realCrc ? crc.value : f.crcWord;
        bytes.push_back(static_cast<uint8_t>(word >> 8));
        bytes.push_back(static_cast<uint8_t>(word));
    }
    bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
    size_t length = f.frameBytes ? f.frameBytes : static_cast<size_t>(FrameLength(f.header) + (f.header.padding & 1));
    if (bytes.size() < length) bytes.resize(length, 0);
    return bytes;
}

std::vector<uint8_t> BuildStream(const Layer2Frame& f, int count) {
    std::vector<uint8_t> one = BuildFrame(f), all;
    for (int i = 0; i < count; ++i) all.insert(all.end(), one.begin(), one.end());
    return all;
}

namespace {

int ShiftFor(int levels) {
    if (levels == 3 || levels == 5) return 0;
    if (levels == 7 || levels == 9) return 1;
    return CodeBits(levels) - 2;
}

int64_t RoundedFactor(int levels) {
    double f = std::ldexp(1.0, 16 + ShiftFor(levels)) / levels;
    return static_cast<int64_t>(std::floor(f + 0.5));
}

int64_t ScaleFactorValue(int index) {
    int64_t v = static_cast<int64_t>(std::floor(std::pow(2.0, 15.0 - index / 3.0) + 0.5));
    return v < 1 ? 1 : v;
}

// Sample k's value: the centred code, or digit k of the grouped codeword.
int64_t SampleValue(const Layer2Frame& f, int levels, const uint16_t* code, int k) {
    if (!IsGrouped(levels)) return code[k] - ((1 << (CodeBits(levels) - 1)) - 1);
    int64_t word = f.rawGroupedCodewords ? code[0] : code[0] + levels * (code[1] + int64_t{levels} * code[2]);
    word %= int64_t{levels} * levels * levels;
    for (int i = 0; i < k; ++i) word /= levels;
    return word % levels - (levels - 1) / 2;
}

// The scale-factor index of each third under the selection information.
int IndexForThird(const Layer2Frame& f, int sb, int ch, int third) {
    const uint8_t* s = f.scalefactor[sb][ch];
    static constexpr int kPick[4][3] = {{0, 1, 2}, {0, 0, 2}, {0, 0, 0}, {0, 1, 1}};
    return s[kPick[f.scfsi[sb][ch] & 3][third]];
}

}  // namespace

SubbandSampleBuffer ExpectedSubbands(const Layer2Frame& f, int rate, int streamChannels) {
    SubbandSampleBuffer out;
    std::memset(&out, 0, sizeof out);
    const int table = FrameTable(f), channels = FrameChannels(f), bound = FrameBound(f);
    const int layout = streamChannels ? streamChannels : channels;
    const int limit = std::min(Sblimit(table), (32 >> rate) - 1);
    for (int sb = 0; sb < limit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            const int coded = sb >= bound ? 0 : ch;
            const int levels = Levels(table, sb, f.allocation[sb][coded]);
            if (levels == 0) continue;
            const int shift = ShiftFor(levels);
            for (int g = 0; g < 12; ++g) {
                int64_t m = ScaleFactorValue(IndexForThird(f, sb, ch, g / 4)) * RoundedFactor(levels) >> 14;
                for (int k = 0; k < 3; ++k) {
                    int64_t v = SampleValue(f, levels, f.sample[g][sb][coded], k);
                    int64_t q = v * m;
                    q = q >= 0 ? q >> shift : -((-q + (int64_t{1} << shift) - 1) >> shift);  // floor
                    out.block[3 * g + k][layout == 2 ? 2 * sb + ch : sb] =
                        static_cast<int16_t>(std::clamp<int64_t>(q, -32768, 32767));
                }
            }
        }
    }
    return out;
}

namespace {

constexpr int kLayer1Kbps[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
};

int Layer1Channels(const Layer1Frame& f) { return f.header.mode == 3 ? 1 : 2; }

}  // namespace

int Layer1FrameLength(const HeaderValues& h) {
    if (SampleRateHz(h) == 0) return 0;
    return 4 * (12000 * kLayer1Kbps[h.id & 1][h.bitrateIndex & 15] / SampleRateHz(h));
}

int Layer1Bound(const Layer1Frame& f) {
    if (Layer1Channels(f) == 1) return 0;
    return f.header.mode == 1 ? 4 * (f.header.modeExtension + 1) : 32;
}

std::vector<uint8_t> BuildLayer1Frame(const Layer1Frame& f) {
    const std::array<uint8_t, 4> header = HeaderBytes(f.header);
    const int channels = Layer1Channels(f), bound = Layer1Bound(f);
    auto fieldsOf = [&](int sb) { return sb < bound ? channels : 1; };
    BitWriter body;
    Crc16 crc;
    crc.Put(header[2], 8);
    crc.Put(header[3], 8);
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < fieldsOf(sb); ++ch) {
            body.Put(f.allocation[sb][ch], 4);
            crc.Put(f.allocation[sb][ch], 4);
        }
    }
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (f.allocation[sb][sb < bound ? ch : 0] != 0) body.Put(f.scalefactor[sb][ch], 6);
    for (int b = 0; b < 12; ++b)
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < fieldsOf(sb); ++ch)
                if (f.allocation[sb][ch] != 0) body.Put(f.sample[b][sb][ch], f.allocation[sb][ch] + 1);
    body.PadToByte();

    std::vector<uint8_t> bytes(header.begin(), header.end());
    if (f.header.protection == 0) {
        const uint16_t word = f.realCrc ? crc.value : f.crcWord;
        bytes.push_back(static_cast<uint8_t>(word >> 8));
        bytes.push_back(static_cast<uint8_t>(word));
    }
    bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
    const size_t length =
        f.frameBytes ? f.frameBytes : static_cast<size_t>(Layer1FrameLength(f.header) + 4 * (f.header.padding & 1));
    if (bytes.size() < length) bytes.resize(length, 0);
    return bytes;
}

std::vector<std::array<double, 64>> ExpectedLayer1Subbands(const Layer1Frame& f) {
    const int channels = Layer1Channels(f), bound = Layer1Bound(f);
    std::vector<std::array<double, 64>> out(12);
    for (int b = 0; b < 12; ++b) {
        out[b].fill(0.0);
        for (int sb = 0; sb < 32; ++sb) {
            for (int ch = 0; ch < channels; ++ch) {
                const int source = sb < bound ? ch : 0;  // the shared field and samples above the bound
                const int bits = f.allocation[sb][source] == 0 ? 0 : f.allocation[sb][source] + 1;
                if (bits == 0) continue;
                const uint32_t code = f.sample[b][sb][source];
                const uint32_t inverted = code ^ (1u << (bits - 1));
                const int64_t signedCode =
                    (inverted & (1u << (bits - 1))) ? int64_t{inverted} - (int64_t{1} << bits) : int64_t{inverted};
                const double fraction = std::ldexp(static_cast<double>(signedCode), 1 - bits);
                const double levels = std::ldexp(1.0, bits) - 1;
                const double requantised = std::ldexp(1.0, bits) / levels * (fraction + std::ldexp(1.0, 1 - bits));
                const double scale = std::pow(2.0, 1.0 - f.scalefactor[sb][ch] / 3.0);
                out[b][channels == 2 ? 2 * sb + ch : sb] = requantised * scale * 32768.0;
            }
        }
    }
    return out;
}

}  // namespace quarvel::test
