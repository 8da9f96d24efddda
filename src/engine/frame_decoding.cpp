// SPDX-License-Identifier: BSD-2-Clause
#include "engine/engine_state.h"

namespace quarvel {

uint32_t EngineDecodeFrame(EngineState& engine, const FrameInput& input, uint8_t* output) {
    engine.synth.outputPosition = output;
    // Unconfigured (or refused) engines decode nothing and write nothing.
    if (engine.variant == nullptr || output == nullptr) return 0;
    const uint32_t result = EngineUnpackFrame(engine, input);
    if (result == 0) return 0;
    if (engine.precision == Precision::Reference) {
        engine.frameReferenceVariant(engine.referenceSamples, engine.synth, engine.format, engine.clippedSamples);
    } else {
        engine.frameVariant(engine.samples, engine.synth);
        WidenS16Samples(engine.format, output, engine.frameOutputBytes / PcmSampleBytes(engine.format));
    }
    return result;
}

}  // namespace quarvel
