// SPDX-License-Identifier: BSD-2-Clause
#include <cstdint>

#include "quarvel/decoder.h"
#include "quarvel/version.h"

extern "C" QUARVEL_API const char* quarvel_status_text(int status) {
    switch (status) {
        case QUARVEL_OK:
            return "success";
        case QUARVEL_NEED_INPUT:
            return "need more input";
        case QUARVEL_END:
            return "end of stream";
        case QUARVEL_INPUT_FULL:
            return "input buffer full: read PCM first";
        case QUARVEL_ERROR_ARGUMENT:
            return "invalid argument";
        case QUARVEL_ERROR_MEMORY:
            return "out of memory";
        case QUARVEL_ERROR_UNSUPPORTED:
            return "not MPEG audio Layer II (Layer I or III), or a first frame Layer II does not allow";
        case QUARVEL_ERROR_CONTAINER:
            return "an MPEG transport or program stream, or a RIFF/WAVE file without MPEG audio";
        case QUARVEL_ERROR_NO_STREAM:
            return "no MPEG audio Layer II frame found";
        case QUARVEL_ERROR_FINISHED:
            return "input after the end was announced";
        case QUARVEL_ERROR_IO:
            return "file could not be opened or read";
        default:
            return "unknown status";
    }
}

extern "C" QUARVEL_API const char* quarvel_version_string(void) { return QUARVEL_VERSION_STRING; }

extern "C" QUARVEL_API uint32_t quarvel_version(void) { return uint32_t{QUARVEL_VERSION_NUMBER}; }
