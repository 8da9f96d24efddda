// SPDX-License-Identifier: BSD-2-Clause
// The settings file's text as a user or another program may have left it:
// finding and setting keys must stay inside the text, and a key once set must
// read back as set while the rest of the text stays as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile_text.h"

namespace {

constexpr const char* kKeys[] = {"nr", "nt", "nc", "NR"};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* key = kKeys[data[0] % 4];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    auto before = quarvel::ProfileFindValue(text, "Decode", key);
    if (before) {
        Check(before->data() >= text.data() && before->data() + before->size() <= text.data() + text.size());
        quarvel::ProfileParseInt(*before, -1);
    }
    std::string updated = quarvel::ProfileSetValue(text, "Decode", key, "2");
    auto after = quarvel::ProfileFindValue(updated, "Decode", key);
    Check(after.has_value() && quarvel::ProfileParseInt(*after, -1) == 2);
    // A key that was there is changed in place: what precedes its value stays.
    if (before)
        Check(updated.compare(0, static_cast<size_t>(before->data() - text.data()), text.data(),
                              static_cast<size_t>(before->data() - text.data())) == 0);
    // Setting the same value again changes nothing.
    Check(quarvel::ProfileSetValue(updated, "Decode", key, "2") == updated);
    return 0;
}
