// SPDX-License-Identifier: BSD-2-Clause
// reference_decode [--exact] [--rate N] IN.mp2 OUT.wav
//
// The "ideal" full-rate decode of a Layer II file for accuracy comparisons:
// the library's own unpacking and dequantisation into subband samples,
// then the double-precision reference synthesis of the test suite, rounded
// to 16 bits once at the end. With --exact the subband samples are the
// reference precision's (exact scale factors, unrounded, unbounded) rather
// than the settings' 16-bit ones. With --rate 1 or 2 only the subbands that
// rate decodes are kept (as the engine does), and every second or fourth
// sample of their full-rate synthesis is written: the double-precision
// counterpart of a reduced-rate decode. Writes a WAV file with the stream's channels
// at the stream's rate. Exit status 1 when the stream cannot be set up.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoding/library_decoder.h"
#include "decoding/stream_decoding.h"
#include "engine/engine_state.h"
#include "stream/frame_header.h"
#include "support/reference_synthesis.h"

using namespace quarvel;

namespace {

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

int16_t RoundToPcm(double x) {
    double r = x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
    return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

}  // namespace

int main(int argc, char** argv) {
    bool exact = false;
    int reduction = 0;
    for (; argc > 3; --argc, ++argv) {
        if (std::string(argv[1]) == "--exact") {
            exact = true;
        } else if (std::string(argv[1]) == "--rate" && argc > 4) {
            reduction = std::atoi(argv[2]) & 3;
            --argc, ++argv;
        } else {
            break;
        }
    }
    if (argc != 3 || reduction > 2) {
        std::fprintf(stderr, "usage: reference_decode [--exact] [--rate N] IN.mp2 OUT.wav\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    uint32_t size = static_cast<uint32_t>(stream.size());
    uint16_t available = static_cast<uint16_t>(std::min<uint32_t>(size, 0xFFFF));
    // A decoder of its own: the tool reads the engine's samples after each frame.
    static LibraryDecoder decoder;
    if (size < 4 || DecoderOpenWith(decoder, stream.data(), available, static_cast<uint8_t>(reduction),
                                    exact ? kReferencePrecision : 0, 0, kPcmS16) != kDecoderReady) {
        std::fprintf(stderr, "reference_decode: %s: decoder set-up failed\n", argv[1]);
        return 1;
    }
    int channels = StreamChannelCount(decoder.header.mode);
    uint32_t rate =
        OutputSampleRate(decoder.header.ID, decoder.header.sampling_frequency, static_cast<int16_t>(reduction));

    test::ReferenceSynthesis reference;
    test::ReferenceReset(reference);
    std::vector<double> pcm[2];
    EngineState& engine = decoder.engine;
    // The shared loop, one frame at a time; its samples are what is looked at.
    std::vector<uint8_t> scratch(EngineFrameOutputBytes(engine));
    StreamWindow window{stream.data(), 0, size, false, true};
    for (;;) {
        const DecodeRun run =
            DecodeStream(decoder.sync, engine, window, scratch.data(), static_cast<uint32_t>(scratch.size()), true);
        window = WindowAdvanced(window, run.inputBytes);
        if (run.pcmBytes == 0) break;
        if (engine.frameChannels == 2 && channels == 1) {
            // A two-channel frame in a one-channel stream: the mean of the two.
            for (auto& block : engine.samples.block)
                for (int sb = 0; sb < 32; ++sb)
                    block[sb] = static_cast<int16_t>((block[2 * sb] + block[2 * sb + 1]) >> 1);
            for (auto& block : engine.referenceSamples.block)
                for (int sb = 0; sb < 32; ++sb) block[sb] = (block[2 * sb] + block[2 * sb + 1]) / 2;
        }
        if (exact)
            test::ReferenceSynthesizeFrame(reference, engine.referenceSamples, channels, pcm);
        else
            test::ReferenceSynthesizeFrame(reference, engine.samples, channels, pcm);
    }

    for (auto& samples : pcm) {
        const size_t step = size_t{1} << reduction;
        for (size_t i = 0; i * step < samples.size(); ++i) samples[i] = samples[i * step];
        samples.resize((samples.size() + step - 1) / step);
    }

    std::vector<uint8_t> wav;
    uint32_t dataBytes = static_cast<uint32_t>(pcm[0].size() * channels * 2);
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    PutLe(wav, dataBytes + 36, 4);
    for (const char* tag : {"WAVE", "fmt "}) wav.insert(wav.end(), tag, tag + 4);
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2);
    PutLe(wav, static_cast<uint32_t>(channels), 2);
    PutLe(wav, rate, 4);
    PutLe(wav, rate * channels * 2, 4);
    PutLe(wav, static_cast<uint32_t>(channels * 2), 2);
    PutLe(wav, 16, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    PutLe(wav, dataBytes, 4);
    for (size_t i = 0; i < pcm[0].size(); ++i)
        for (int c = 0; c < channels; ++c) PutLe(wav, static_cast<uint16_t>(RoundToPcm(pcm[c][i])), 2);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    return out.good() ? 0 : 1;
}
