// SPDX-License-Identifier: BSD-2-Clause
// What the library-wide exports share: one instance, owned here at the edge
// and handed down to the roads, which take the parts they use by reference.
// The library guard admits one thread at a time to it.
#pragma once

#include "config/decode_settings.h"
#include "decoding/library_decoder.h"
#include "playback/playback_state.h"

namespace quarvel {

struct LibraryContext {
    LibraryDecoder decoder;  // the one decoder of the conversion, the host's frames and playback
    PlaybackState playback;  // the loaded sound, its ring, the stall flags and the volume device
    SettingsState settings;  // the decode settings loads take, and where the settings file lies
};

// The exports' instance. Tests may make others and hand them to the roads.
extern LibraryContext library;

}  // namespace quarvel
