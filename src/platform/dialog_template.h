// SPDX-License-Identifier: BSD-2-Clause
// Dialog templates: a dialog's caption, frame and controls as data, in dialog
// units (a quarter of the font's average character width horizontally, an
// eighth of its height vertically).
#pragma once

#include <cstdint>

namespace quarvel {

enum class DialogControlKind : uint8_t {
    kAutoRadioButton,  // checks itself and clears the rest of its group
    kPushButton,
    kStaticText,  // left-aligned, never takes the focus
};

// Control flags.
inline constexpr uint16_t kControlGroup = 1;    // first control of a group
inline constexpr uint16_t kControlTabStop = 2;  // Tab stops here

struct DialogControl {
    int16_t id;  // -1 for controls that send nothing
    DialogControlKind kind;
    const char* text;  // '&' marks the accelerator letter
    int16_t x, y, cx, cy;
    uint16_t flags;
};

// Dialog styles.
inline constexpr uint32_t kDialogPopup = 1;
inline constexpr uint32_t kDialogCaption = 2;
inline constexpr uint32_t kDialogSystemMenu = 4;  // offers Close
inline constexpr uint32_t kDialogModalFrame = 8;

struct DialogTemplate {
    const char* caption;
    uint32_t style;
    int16_t x, y, cx, cy;  // relative to the owner (the screen when there is none)
    const char* font;      // "System": the system font
    const DialogControl* controls;
    int controlCount;
};

}  // namespace quarvel
