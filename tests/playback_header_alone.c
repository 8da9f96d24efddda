/* SPDX-License-Identifier: BSD-2-Clause */
/* The playback extension header compiles alone; this file is compiled as C11 and as C++20. */
#include "quarvel/playback.h"

int quarvel_playback_header_alone(void) { return (int)sizeof(quarvel_playback_state); }
