// SPDX-License-Identifier: BSD-2-Clause
// A decoder fed a whole arbitrary input at once against DECODEFILETOFILE on
// the same bytes as a file: in 16-bit PCM the decoder's PCM equals the
// conversion's whenever the conversion succeeds (but for an APEv2 tag at the
// end, see below). The inputs are shaped as handle_chunking_fuzz's: the
// first five bytes choose the rate, precision, output (the sample format and
// the pieces are not used here); the rest is the input.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder_run.h"
#include "fuzz_settings.h"
#include "quarvel/quarvel.h"

namespace {

// An APEv2 footer last, or before a last ID3v1 tag.
bool EndsWithApeTag(const uint8_t* data, size_t size) {
    for (const size_t back : {size_t{32}, size_t{32 + 128}})
        if (size >= back && std::memcmp(data + size - back, "APETAGEX", 8) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quarvel::fuzz::Fault;
    if (size < 5) return 0;
    quarvel_options o = quarvel::fuzz::OptionsFrom(data);
    o.format = QUARVEL_FORMAT_S16;
    // The library-wide conversion keeps its output as it was: no de-emphasis.
    o.deemphasis = QUARVEL_DEEMPHASIS_OFF;
    const uint8_t* stream = data + 5;
    const size_t bytes = size - 5;
    // The conversion knows the file's end before it decodes: an APEv2 tag
    // there, however long, is never taken for frames. A decoder learns of it
    // only at the end, after it may have decoded frames found inside it, or
    // refused the stream on the word of one (it then never learns of the tag).
    if (EndsWithApeTag(stream, bytes)) return 0;
    static quarvel::fuzz::DecoderRun whole;
    quarvel::fuzz::DecodeInPieces(stream, bytes, o, 0, whole);
    if (whole.tags & QUARVEL_TAG_APEV2) return 0;
    static int in = memfd_create("quarvel-fuzz-in", MFD_CLOEXEC);
    static int out = memfd_create("quarvel-fuzz-out", MFD_CLOEXEC);
    if (in < 0 || out < 0 || ftruncate(in, 0) != 0 || ftruncate(out, 0) != 0) return 0;
    if (pwrite(in, stream, bytes, 0) != static_cast<ssize_t>(bytes)) return 0;
    lseek(out, 0, SEEK_SET);
    SETMESSAGEHOOK(quarvel::fuzz::QuietMessage, nullptr);
    if (DECODEFILETOFILE(in, out, static_cast<int16_t>(o.output), static_cast<int16_t>(o.precision),
                         static_cast<int16_t>(o.rate)) != 1)
        return 0;
    const off_t length = lseek(out, 0, SEEK_END);
    static std::vector<uint8_t> wav;
    wav.resize(static_cast<size_t>(length));
    if (pread(out, wav.data(), wav.size(), 0) != length || length < 44) Fault("handle_conversion_fuzz", "no WAV file");
    if (whole.status != QUARVEL_END) Fault("handle_conversion_fuzz", "the conversion succeeds where the decoder fails");
    if (!std::equal(wav.begin() + 44, wav.end(), whole.pcm.begin(), whole.pcm.end()))
        Fault("handle_conversion_fuzz", "PCM unlike the conversion's");
    return 0;
}
