// SPDX-License-Identifier: BSD-2-Clause
// The "Decode Options" dialog procedure, fed with the messages the dialog
// box sends, and CONFIGSOUND around it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "api/library_context.h"
#include "config/decode_settings.h"
#include "config/dialog_resources.h"
#include "config/options_dialog.h"
#include "platform/dialog_box.h"
#include "quarvel/quarvel.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace quarvel {
namespace {

using test::ReadFileText;
using test::WriteFileText;

class OptionsDialog : public test::FreshSettingsTest {
  protected:
    void Open() { ASSERT_TRUE(DialogCreate(dialog, FindDialogResource("HICONFIGSOUND"), DecodeOptionsProc, &edit)); }
    bool Command(int id) { return DecodeOptionsProc(&dialog, WM_COMMAND, static_cast<uintptr_t>(id), 0); }

    // The checked button of each group, 0 when none is.
    int Checked(int first, int last) {
        int found = 0;
        for (int id = first; id <= last; ++id)
            if (IsDlgButtonChecked(&dialog, id)) {
                EXPECT_EQ(found, 0) << "two buttons checked in " << first << ".." << last;
                found = id;
            }
        return found;
    }
    void ExpectChecked(int rate, int precision, int output) {
        EXPECT_EQ(Checked(600, 602), rate);
        EXPECT_EQ(Checked(603, 606), precision);
        EXPECT_EQ(Checked(607, 610), output);
    }

    DialogWindow dialog;
    DecodeOptionsEdit edit{&library.settings, {}};
};

TEST_F(OptionsDialog, OpensOnTheFileAndRepairsItEvenWhenCancelled) {
    Open();
    ExpectChecked(602, 606, 607);  // "Quarter", "Quick", "Stereo"
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=2\nnt=3\nnc=0\n");
    EXPECT_TRUE(Command(IDCANCEL));
    EXPECT_TRUE(dialog.ended);
    EXPECT_EQ(dialog.result, 0);
    EXPECT_EQ(library.settings.given, 0);
}

TEST_F(OptionsDialog, OpensOnTheGivenSettingsWhateverTheFileHolds) {
    WriteFileText(settingsFile, "[Decode]\nnr=0\nnt=3\nnc=0\n");
    SETDECODE({1, 0, 3});
    Open();
    ExpectChecked(601, 603, 610);  // "Half", "Integer", "Right"
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=0\nnt=3\nnc=0\n");
}

TEST_F(OptionsDialog, OkWithoutChangesStillWritesAllThreeKeys) {
    WriteFileText(settingsFile, "[Decode]\nnr=2\n");
    library.settings.current = {0, 1, 2};
    Open();  // the file, repaired: working copy (2, 3, 0)
    EXPECT_TRUE(Command(IDOK));
    EXPECT_TRUE(dialog.ended);
    EXPECT_EQ(dialog.result, 1);
    EXPECT_EQ(library.settings.current.nr, 2);
    EXPECT_EQ(library.settings.current.nt, 3);
    EXPECT_EQ(library.settings.current.nc, 0);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=2\nnt=3\nnc=0\n");

    // With the settings given, OK writes them over whatever the file holds.
    WriteFileText(settingsFile, "[Decode]\nnc=1\n[X]\n");
    SETDECODE({1, 2, 3});
    Open();
    EXPECT_TRUE(Command(IDOK));
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnc=3\nnr=1\nnt=2\n[X]\n");
}

TEST_F(OptionsDialog, ChoicesReachTheFileOnlyThroughOk) {
    Open();
    std::string opened = ReadFileText(settingsFile);
    // Each group's buttons set their field; the last choice counts.
    for (int id : {600, 601, 605, 604, 609, 608}) EXPECT_TRUE(Command(id));
    EXPECT_FALSE(dialog.ended);
    EXPECT_TRUE(DecodeOptionsProc(&dialog, WM_CLOSE, 0, 0));
    EXPECT_TRUE(dialog.ended);
    EXPECT_EQ(dialog.result, 0);
    EXPECT_EQ(ReadFileText(settingsFile), opened);
    EXPECT_EQ(library.settings.current.nr, 0);
    EXPECT_EQ(library.settings.current.nt, 0);
    EXPECT_EQ(library.settings.current.nc, 0);

    Open();
    for (int id : {600, 605, 610, 1}) EXPECT_TRUE(Command(id));
    EXPECT_EQ(dialog.result, 1);
    EXPECT_EQ(library.settings.current.nr, 0);
    EXPECT_EQ(library.settings.current.nt, 2);
    EXPECT_EQ(library.settings.current.nc, 3);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=0\nnt=2\nnc=3\n");
}

TEST_F(OptionsDialog, OtherCommandsAndMessagesAreNotHandled) {
    Open();
    for (int id : {0, 3, 599, 611, -1, 65535}) EXPECT_FALSE(Command(id)) << id;
    for (unsigned message : {0x0001u, 0x000Fu, 0x0100u, 0x0112u})
        EXPECT_FALSE(DecodeOptionsProc(&dialog, message, 601, 0)) << message;
    EXPECT_FALSE(dialog.ended);
    ExpectChecked(602, 606, 607);  // the procedure never checks buttons after opening
}

TEST_F(OptionsDialog, ScriptedRunIsConfigSoundWithClicks) {
    const int choose[] = {601, 604, 610, IDOK};
    ConfigSoundScripted(library.settings, choose, 4);
    EXPECT_EQ(library.settings.given, 1);
    EXPECT_EQ(library.settings.current.nr, 1);
    EXPECT_EQ(library.settings.current.nt, 1);
    EXPECT_EQ(library.settings.current.nc, 3);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=1\nnt=1\nnc=3\n");

    // Cancel: no SETDECODE, nothing stored.
    library.settings.given = 0;
    const int cancel[] = {600, IDCANCEL, IDOK};
    ConfigSoundScripted(library.settings, cancel, 3);
    EXPECT_EQ(library.settings.given, 0);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=1\nnt=1\nnc=3\n");
    // A script that never ends the dialog closes it.
    ConfigSoundScripted(library.settings, cancel, 1);
    EXPECT_EQ(library.settings.given, 0);
}

TEST_F(OptionsDialog, WithoutATerminalConfigSoundHandsOverTheUnchangedSettings) {
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) GTEST_SKIP() << "a terminal would show the dialog";
    WriteFileText(settingsFile, "[Decode]\nnr=1\n");
    CONFIGSOUND(0);  // DialogBox gives -1, which is not 0
    EXPECT_EQ(library.settings.given, 1);
    EXPECT_EQ(library.settings.current.nr, 0);
    EXPECT_EQ(library.settings.current.nt, 0);
    EXPECT_EQ(library.settings.current.nc, 0);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=1\n");  // the dialog never opened
}

TEST(DialogResource, FoundByNameInAnyCase) {
    const DialogTemplate* t = FindDialogResource("hiconfigsound");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, FindDialogResource("HICONFIGSOUND"));
    EXPECT_STREQ(t->caption, "Decode Options");
    EXPECT_EQ(t->controlCount, 16);
    EXPECT_EQ(FindDialogResource("OTHER"), nullptr);
    EXPECT_EQ(FindDialogResource(nullptr), nullptr);
    EXPECT_EQ(DialogBox(nullptr, 0, DecodeOptionsProc), -1);
    EXPECT_EQ(DialogBoxScripted(t, nullptr, nullptr, 0), -1);
}

}  // namespace
}  // namespace quarvel
