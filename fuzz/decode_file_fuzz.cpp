// SPDX-License-Identifier: BSD-2-Clause
// DECODEFILETOFILE on arbitrary input files. The first three bytes choose
// nr, nt and nc (a little beyond their ranges too); the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_settings.h"
#include "quarvel/quarvel.h"

using quarvel::fuzz::QuietMessage;
using quarvel::fuzz::Setting;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int in = memfd_create("quarvel-fuzz-in", MFD_CLOEXEC);
    static int out = memfd_create("quarvel-fuzz-out", MFD_CLOEXEC);
    if (size < 3 || in < 0 || out < 0) return 0;
    SETMESSAGEHOOK(QuietMessage, nullptr);
    if (ftruncate(in, 0) != 0 || ftruncate(out, 0) != 0) return 0;
    if (pwrite(in, data + 3, size - 3, 0) != static_cast<ssize_t>(size - 3)) return 0;
    lseek(out, 0, SEEK_SET);
    DECODEFILETOFILE(in, out, Setting(data[2], 4), Setting(data[1], 4), Setting(data[0], 3));
    return 0;
}
