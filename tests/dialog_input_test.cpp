// SPDX-License-Identifier: BSD-2-Clause
// The dialog box's keyboard and mouse on the "Decode Options" template: what
// reaches the procedure, where the focus goes, which buttons get checked.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "config/dialog_resources.h"
#include "platform/dialog_box.h"
#include "platform/dialog_input.h"
#include "platform/dialog_layout.h"

namespace quarvel {
namespace {

std::vector<std::pair<unsigned, int>> received;

// Checks the defaults on opening, ends on OK and Cancel, records the rest.
bool RecordingProc(DialogWindow* dialog, unsigned message, uintptr_t wParam, intptr_t) {
    received.emplace_back(message, static_cast<int>(static_cast<intptr_t>(wParam)));
    if (message == WM_INITDIALOG) {
        CheckRadioButton(dialog, 600, 602, 602);
        CheckRadioButton(dialog, 603, 606, 606);
        CheckRadioButton(dialog, 607, 610, 607);
    }
    if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) EndDialog(dialog, wParam == IDOK);
    return true;
}

class DialogInput : public ::testing::Test {
  protected:
    void SetUp() override {
        received.clear();
        ASSERT_TRUE(DialogCreate(dialog, FindDialogResource("HICONFIGSOUND"), RecordingProc));
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].first, WM_INITDIALOG);
        received.clear();
    }
    int FocusId() const { return dialog.focus < 0 ? 0 : dialog.dialogTemplate->controls[dialog.focus].id; }
    std::vector<int> Commands() const {
        std::vector<int> ids;
        for (auto [message, id] : received)
            if (message == WM_COMMAND) ids.push_back(id);
        return ids;
    }
    std::vector<int> CheckedIds() const {
        std::vector<int> ids;
        for (int id = 600; id <= 610; ++id)
            if (IsDlgButtonChecked(&dialog, id)) ids.push_back(id);
        return ids;
    }
    DialogWindow dialog;
};

TEST_F(DialogInput, TabVisitsEachGroupAtItsCheckedButtonThenTheButtons) {
    EXPECT_EQ(FocusId(), 602);
    std::vector<int> forward;
    for (int i = 0; i < 5; ++i) {
        DialogHandleKey(dialog, DialogKey::kTab);
        forward.push_back(FocusId());
    }
    EXPECT_EQ(forward, (std::vector<int>{606, 607, 1, 2, 602}));
    std::vector<int> backward;
    for (int i = 0; i < 5; ++i) {
        DialogHandleKey(dialog, DialogKey::kBackTab);
        backward.push_back(FocusId());
    }
    EXPECT_EQ(backward, (std::vector<int>{2, 1, 607, 606, 602}));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(DialogInput, ArrowsMoveAndCheckWithinTheGroupOnly) {
    DialogHandleKey(dialog, DialogKey::kNext);  // from "Quarter", wrapping to "Full"
    EXPECT_EQ(FocusId(), 600);
    DialogHandleKey(dialog, DialogKey::kNext);
    DialogHandleKey(dialog, DialogKey::kPrevious);
    DialogHandleKey(dialog, DialogKey::kPrevious);
    EXPECT_EQ(FocusId(), 602);
    EXPECT_EQ(Commands(), (std::vector<int>{600, 601, 600, 602}));
    EXPECT_EQ(CheckedIds(), (std::vector<int>{602, 606, 607}));

    DialogHandleKey(dialog, DialogKey::kTab);  // "Quick", the last of its group
    DialogHandleKey(dialog, DialogKey::kNext);
    EXPECT_EQ(FocusId(), 603);
    EXPECT_EQ(CheckedIds(), (std::vector<int>{602, 603, 607}));

    // Between push buttons the arrows only move the focus.
    received.clear();
    DialogHandleKey(dialog, DialogKey::kTab);
    DialogHandleKey(dialog, DialogKey::kTab);
    DialogHandleKey(dialog, DialogKey::kNext);
    EXPECT_EQ(FocusId(), 2);
    DialogHandleKey(dialog, DialogKey::kNext);
    EXPECT_EQ(FocusId(), 1);
    EXPECT_TRUE(Commands().empty());
}

struct KeyCase {
    int tabs;  // Tab presses before the key
    DialogKey key;
    std::vector<int> commands;
    bool ended;
};

TEST_F(DialogInput, SpaceEnterAndEscapeSendTheButtonsCommands) {
    const KeyCase cases[] = {
        {0, DialogKey::kSpace, {602}, false},       // checks the focused radio button again
        {0, DialogKey::kEnter, {IDOK}, true},       // OK, the default, from a radio button
        {3, DialogKey::kSpace, {IDOK}, true},       // focused OK
        {4, DialogKey::kSpace, {IDCANCEL}, true},   // focused Cancel
        {4, DialogKey::kEnter, {IDCANCEL}, true},   // Enter presses the focused button
        {1, DialogKey::kEscape, {IDCANCEL}, true},  //
    };
    for (const KeyCase& c : cases) {
        SetUp();
        for (int i = 0; i < c.tabs; ++i) DialogHandleKey(dialog, DialogKey::kTab);
        DialogHandleKey(dialog, c.key);
        EXPECT_EQ(Commands(), c.commands) << c.tabs;
        EXPECT_EQ(dialog.ended, c.ended) << c.tabs;
    }
    SetUp();
    DialogHandleKey(dialog, DialogKey::kClose);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, WM_CLOSE);
}

TEST_F(DialogInput, AcceleratorLettersPressTheirButtons) {
    EXPECT_FALSE(DialogHandleLetter(dialog, 'x'));
    EXPECT_FALSE(DialogHandleLetter(dialog, 'q'));  // radio texts have no accelerators
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(DialogHandleLetter(dialog, 'C'));
    EXPECT_EQ(Commands(), (std::vector<int>{IDCANCEL}));
    SetUp();
    EXPECT_TRUE(DialogHandleLetter(dialog, 'o'));
    EXPECT_EQ(Commands(), (std::vector<int>{IDOK}));
    EXPECT_EQ(dialog.result, 1);
}

TEST_F(DialogInput, ClicksHitTheControlsWhereTheyAreDrawn) {
    // 4 dialog units a column, 8 a row: "Mixed" (72, 54) is drawn as
    // "( ) Mixed" from column 18 of row 7; "Right" (122, 70) from column 31 of row 9.
    struct Click {
        int column, row, command;
    };
    const Click clicks[] = {
        {22, 7, 605}, {18, 7, 605}, {26, 7, 605}, {27, 7, 0},   // just past "Mixed"
        {31, 9, 610}, {4, 3, 600},  {43, 2, 1},   {50, 4, 2},   // the buttons span 8 columns
        {51, 4, 0},   {31, 2, 0},   {0, 0, 0},    {-5, 99, 0},  // a static text, nothing, outside
    };
    for (const Click& c : clicks) {
        SetUp();
        DialogHandleClick(dialog, c.column, c.row);
        EXPECT_EQ(Commands(), c.command ? std::vector<int>{c.command} : std::vector<int>{}) << c.column << "," << c.row;
    }
    SetUp();
    DialogHandleClick(dialog, 22, 7);
    EXPECT_EQ(FocusId(), 605);
    EXPECT_EQ(CheckedIds(), (std::vector<int>{602, 605, 607}));
}

TEST(DialogLayout, LabelsAndAccelerators) {
    int accelerator;
    EXPECT_EQ(ControlLabel("&Cancel", &accelerator), "Cancel");
    EXPECT_EQ(accelerator, 0);
    EXPECT_EQ(ControlLabel("Save && E&xit", &accelerator), "Save & Exit");
    EXPECT_EQ(accelerator, 8);
    EXPECT_EQ(ControlLabel("Quick", &accelerator), "Quick");
    EXPECT_EQ(accelerator, -1);
    EXPECT_EQ(ControlLabel(nullptr, &accelerator), "");
    EXPECT_EQ(TextColumns("(\u2022)"), 3);
}

TEST(CheckRadioButton, ChecksOneAndClearsTheRestOfTheRangeOnly) {
    received.clear();
    DialogWindow dialog;
    ASSERT_TRUE(DialogCreate(dialog, FindDialogResource("HICONFIGSOUND"), RecordingProc));
    EXPECT_TRUE(CheckRadioButton(&dialog, 603, 606, 604));
    EXPECT_TRUE(IsDlgButtonChecked(&dialog, 604));
    EXPECT_FALSE(IsDlgButtonChecked(&dialog, 606));
    EXPECT_TRUE(IsDlgButtonChecked(&dialog, 602));          // outside the range
    EXPECT_TRUE(CheckRadioButton(&dialog, 600, 602, 605));  // a button outside the range: all cleared
    EXPECT_FALSE(IsDlgButtonChecked(&dialog, 600) || IsDlgButtonChecked(&dialog, 601) ||
                 IsDlgButtonChecked(&dialog, 602) || IsDlgButtonChecked(&dialog, 605));
    EXPECT_EQ(IsDlgButtonChecked(&dialog, 9999), 0);
    EXPECT_FALSE(CheckRadioButton(nullptr, 600, 602, 600));
    EXPECT_FALSE(EndDialog(nullptr, 1));
}

}  // namespace
}  // namespace quarvel
