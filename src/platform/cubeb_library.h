// SPDX-License-Identifier: BSD-2-Clause
// cubeb, loaded when a device is first needed. Linking it outright would
// load every sound-server client it depends on into each process, also into
// one that only converts files.
#pragma once

#include <cubeb/cubeb.h>

namespace quarvel {

struct CubebLibrary {
    decltype(&cubeb_init) init;
    decltype(&cubeb_enumerate_devices) enumerate_devices;
    decltype(&cubeb_get_min_latency) get_min_latency;
    decltype(&cubeb_stream_init) stream_init;
    decltype(&cubeb_stream_destroy) stream_destroy;
    decltype(&cubeb_stream_start) stream_start;
    decltype(&cubeb_stream_stop) stream_stop;
    decltype(&cubeb_stream_get_position) stream_get_position;
    decltype(&cubeb_stream_set_volume) stream_set_volume;
};

// The loaded library, or null when it is not installed or lacks a function.
const CubebLibrary* LoadCubebLibrary();

}  // namespace quarvel
