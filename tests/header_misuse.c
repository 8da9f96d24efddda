/* SPDX-License-Identifier: BSD-2-Clause */
/* Mistakes a host's compiler must report through the header's marks (each
 * compiled alone, with one of the macros below); the tests look for the
 * warning's name in the compiler's output. */
#include "quarvel/decoder.h"

#if defined(IGNORED_RESULT)
/* A decoder that may not have been made. */
void quarvel_misuse(quarvel_decoder** decoder) { quarvel_decoder_create(NULL, decoder); }
#elif defined(NULL_ARGUMENT)
/* NULL where a decoder must be. */
int quarvel_misuse(void) { return quarvel_decoder_finish(NULL); }
#endif
