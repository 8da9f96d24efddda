/* SPDX-License-Identifier: BSD-2-Clause */
/* The DAB PAD header compiles alone; this file is compiled as C11 and as C++20. */
#include "quarvel/dab.h"

int quarvel_dab_header_alone(void) { return (int)sizeof(quarvel_dab_label) + (int)sizeof(quarvel_dab_counters); }
