// SPDX-License-Identifier: BSD-2-Clause
#include "config/dialog_resources.h"

#include <strings.h>

namespace quarvel {
namespace {

using enum DialogControlKind;

constexpr uint16_t kFirstOfGroup = kControlGroup | kControlTabStop;

// "Decode Options": the rate, precision and output groups, OK and Cancel.
constexpr DialogControl kDecodeOptionsControls[] = {
    {600, kAutoRadioButton, "Full", 16, 27, 36, 12, kFirstOfGroup},
    {601, kAutoRadioButton, "Half", 16, 40, 36, 12, 0},
    {602, kAutoRadioButton, "Quarter", 16, 54, 36, 12, 0},
    {603, kAutoRadioButton, "Integer", 72, 27, 36, 12, kFirstOfGroup},
    {604, kAutoRadioButton, "Floating", 72, 40, 36, 12, 0},
    {605, kAutoRadioButton, "Mixed", 72, 54, 36, 12, 0},
    {606, kAutoRadioButton, "Quick", 72, 69, 39, 12, 0},
    {607, kAutoRadioButton, "Stereo", 122, 26, 36, 12, kFirstOfGroup},
    {608, kAutoRadioButton, "Mono", 122, 40, 36, 12, 0},
    {609, kAutoRadioButton, "Left", 122, 54, 36, 12, 0},
    {610, kAutoRadioButton, "Right", 122, 70, 36, 12, 0},
    {1, kPushButton, "&OK", 171, 14, 28, 14, kControlTabStop},
    {2, kPushButton, "&Cancel", 172, 35, 28, 14, kControlTabStop},
    {-1, kStaticText, "Sample Rate:", 16, 12, 44, 8, kControlGroup},
    {-1, kStaticText, "Precision:", 71, 12, 37, 8, kControlGroup},
    {-1, kStaticText, "Output:", 122, 12, 38, 8, kControlGroup},
};

constexpr DialogTemplate kDecodeOptions = {
    "Decode Options",
    kDialogPopup | kDialogCaption | kDialogSystemMenu | kDialogModalFrame,
    38,
    45,
    209,
    92,
    "System",
    kDecodeOptionsControls,
    static_cast<int>(sizeof kDecodeOptionsControls / sizeof kDecodeOptionsControls[0]),
};

struct DialogResource {
    const char* name;
    const DialogTemplate* dialogTemplate;
};

constexpr DialogResource kDialogResources[] = {{"HICONFIGSOUND", &kDecodeOptions}};

}  // namespace

const DialogTemplate* FindDialogResource(const char* name) {
    if (name == nullptr) return nullptr;
    for (const DialogResource& resource : kDialogResources)
        if (strcasecmp(resource.name, name) == 0) return resource.dialogTemplate;
    return nullptr;
}

}  // namespace quarvel
