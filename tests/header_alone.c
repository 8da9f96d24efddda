/* SPDX-License-Identifier: BSD-2-Clause */
/* The public header compiles alone; this file is compiled as C11 and as C++20. */
#include "quarvel/quarvel.h"

int quarvel_header_alone(void) { return (int)sizeof(FrameHeader) + (int)sizeof(PlaybackInfo); }
