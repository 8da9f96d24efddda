/* SPDX-License-Identifier: BSD-2-Clause */
/* The decoder header compiles alone; this file is compiled as C11 and as C++20. */
#include "quarvel/decoder.h"

int quarvel_decoder_header_alone(void) { return (int)sizeof(quarvel_options) + (int)sizeof(quarvel_stream_info); }

/* The initialiser's macro, and the function it hides, as hosts call them. */
void quarvel_decoder_header_init(quarvel_options* options) {
    quarvel_options_init(options);
    (quarvel_options_init)(options);
}

/* The version check works where hosts use it: in the preprocessor. */
#if !QUARVEL_VERSION_AT_LEAST(0, 0, 0) || QUARVEL_VERSION_AT_LEAST(QUARVEL_VERSION_MAJOR + 1, 0, 0)
#error "QUARVEL_VERSION_AT_LEAST does not order versions"
#endif
