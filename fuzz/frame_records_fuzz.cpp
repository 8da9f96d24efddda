// SPDX-License-Identifier: BSD-2-Clause
// The scanner's per-frame records on arbitrary input fed in pieces (the
// first byte chooses their largest size; the rest is the input): each
// record's bytes are the input's at its offset, its ancillary span lies
// within them, and the slots are the scan's of the whole input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder_run.h"
#include "quarvel/decoder.h"

namespace {

constexpr const char* kTarget = "frame_records_fuzz";

struct Check {
    const uint8_t* input;
    size_t size;
    std::vector<uint64_t> offsets;
};

void OnFrame(void* context, const quarvel_frame_record* f) {
    auto& c = *static_cast<Check*>(context);
    if (f->slot != c.offsets.size()) quarvel::fuzz::Fault(kTarget, "a slot out of order");
    c.offsets.push_back(f->offset);
    if (f->length == 0) {
        if (f->data != nullptr || f->ancillary_bits != 0) quarvel::fuzz::Fault(kTarget, "a lost slot with data");
        return;
    }
    if (f->offset + f->length > c.size || std::memcmp(f->data, c.input + f->offset, f->length) != 0)
        quarvel::fuzz::Fault(kTarget, "a record's bytes are not the input's at its offset");
    if (uint64_t{f->ancillary_bit} + f->ancillary_bits > uint64_t{f->length} * 8)
        quarvel::fuzz::Fault(kTarget, "an ancillary span past the frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t largest = 1 + size_t{data[0]} * 61;
    Check c{data + 1, size - 1, {}};
    quarvel_scanner* s = nullptr;
    if (quarvel_scanner_create(&s) != QUARVEL_OK) quarvel::fuzz::Fault(kTarget, "no scanner");
    quarvel_scanner_set_frame_callback(s, OnFrame, &c);
    int r = QUARVEL_OK;
    for (size_t at = 0, step = 0; at < c.size && r == QUARVEL_OK; at += step) {
        step = std::min(c.size - at, 1 + (at * 7919 + c.size) % largest);
        r = quarvel_scanner_feed(s, c.input + at, step);
    }
    quarvel_scan pieces{}, whole{};
    pieces.struct_size = whole.struct_size = sizeof(quarvel_scan);
    if (r == QUARVEL_OK) r = quarvel_scanner_finish(s, &pieces, nullptr);
    quarvel_scanner_destroy(s);
    std::vector<uint64_t> offsets(c.offsets.size() + 1);
    const int scanned = quarvel_scan_memory(c.input, c.size, &whole, offsets.data(), offsets.size());
    if (scanned != r) quarvel::fuzz::Fault(kTarget, "the scanner's result is not the scan's");
    if (r != QUARVEL_OK) return 0;
    offsets.resize(c.offsets.size());
    if (whole.frames != c.offsets.size() || offsets != c.offsets)
        quarvel::fuzz::Fault(kTarget, "the records' slots are not the scan's");
    return 0;
}
