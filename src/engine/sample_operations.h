// SPDX-License-Identifier: BSD-2-Clause
// The granule loop: the frame's sample operation list run over 12 granules.
#pragma once

#include "engine/bit_reader.h"
#include "engine/engine_state.h"

namespace quarvel {

// Runs with the reader at the first sample bit of granule 0 and leaves it
// past the frame's last sample bit.
void RunGranules(EngineState& engine, BitReader& reader);

// The same operation lists into engine.referenceSamples, each value its
// centred code times the entry's reference multiplier.
void RunReferenceGranules(EngineState& engine, BitReader& reader);

// The same operation lists writing each centred code as it stands into
// engine.samples: the reading without the requantisation, for the engine
// benchmark.
void RunCodeGranules(EngineState& engine, BitReader& reader);

}  // namespace quarvel
