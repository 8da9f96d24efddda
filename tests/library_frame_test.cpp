// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "api/library_context.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/module_path.h"
#include "platform/report_message.h"
#include "quarvel/quarvel.h"
#include "stream/bitstream_block.h"
#include "support/temp_dir.h"

namespace quarvel {
namespace {

struct Captured {
    std::vector<std::string> captions, texts;
};

void Capture(const char* caption, const char* text, void* context) {
    auto* c = static_cast<Captured*>(context);
    c->captions.push_back(caption);
    c->texts.push_back(text);
}

class LibraryFrame : public testing::Test {
  protected:
    void SetUp() override { SETMESSAGEHOOK(Capture, &captured); }
    void TearDown() override { SETMESSAGEHOOK(nullptr, nullptr); }
    Captured captured;
};

TEST_F(LibraryFrame, ReportMessageFormatsCutsAndReturnsZero) {
    EXPECT_EQ(ReportMessage("Unable to open file %s!", "x.mp2"), 0);
    std::string longName(300, 'a');
    EXPECT_EQ(ReportMessage("Unable to open file %s!", longName.c_str()), 0);
    ASSERT_EQ(captured.texts.size(), 2u);
    EXPECT_EQ(captured.captions[0], "MPEG Audio Encode Error");
    EXPECT_EQ(captured.texts[0], "Unable to open file x.mp2!");
    EXPECT_EQ(captured.texts[1].size(), 127u);
    EXPECT_EQ(captured.texts[1].substr(0, 20), "Unable to open file ");
}

TEST_F(LibraryFrame, WithoutAHookTheMessageIsOneLineOnStandardError) {
    SETMESSAGEHOOK(nullptr, nullptr);
    testing::internal::CaptureStderr();
    ReportMessage("Read error.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MPEG Audio Encode Error: Read error.\n");
}

TEST_F(LibraryFrame, OpeningAMissingFileReportsThePath) {
    test::TempDir dir;
    std::string path = dir.File("missing.mp2");
    int handle = 12345;
    EXPECT_EQ(OpenFileOrReport(path.c_str(), &handle, 0), 0);
    EXPECT_EQ(handle, -1);
    ASSERT_EQ(captured.texts.size(), 1u);
    EXPECT_EQ(captured.texts[0], "Unable to open file " + path + "!");
    // A directory is no file either.
    EXPECT_EQ(OpenFileOrReport(dir.path().c_str(), &handle, 0), 0);
    EXPECT_EQ(handle, -1);
}

TEST_F(LibraryFrame, OpenAndCloseAFile) {
    test::TempDir dir;
    std::string path = dir.File("a.bin");
    test::WriteFileText(path, "abcdef");
    int handle = -1;
    ASSERT_EQ(OpenFileOrReport(path.c_str(), &handle, 0), 1);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(FileLength(handle), 6);
    char buffer[16];
    EXPECT_EQ(FileSeek(handle, 2, 0), 2);
    EXPECT_EQ(FileRead(handle, buffer, sizeof buffer), 4);
    EXPECT_EQ(FileWrite(handle, "x", 1), -1);  // opened read only
    CloseFileIfOpen(&handle);
    EXPECT_EQ(handle, -1);
    CloseFileIfOpen(&handle);  // closing -1 does nothing
    EXPECT_EQ(handle, -1);
    EXPECT_TRUE(captured.texts.empty());
}

TEST(GlobalMemory, HandlesTheLayerNeverIssuedAreRefused) {
    uint32_t h = GlobalAlloc(100);
    ASSERT_NE(h, 0u);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << "zero-filled";
    EXPECT_EQ(GlobalHandle(p), h);
    EXPECT_EQ(GlobalSize(h), 100u);
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_TRUE(GlobalFree(h));
    // Freed and invented handles name nothing.
    for (uint32_t bad : {h, 0u, 1u, 0xFFFFFFFFu, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))}) {
        EXPECT_EQ(GlobalLock(bad), nullptr) << bad;
        EXPECT_FALSE(GlobalUnlock(bad)) << bad;
        EXPECT_FALSE(GlobalFree(bad)) << bad;
    }
    EXPECT_EQ(MEMBLOCKLOCK(12345678), nullptr);
    EXPECT_EQ(MEMBLOCKFREE(12345678), 0);
}

TEST(BitstreamBlock, InitGivesZeroedBlockAndFreeingTwiceIsHarmless) {
    uint8_t** block = INITBSBUFFER();
    ASSERT_NE(block, nullptr);
    ASSERT_NE(*block, nullptr);
    for (uint32_t i = 0; i < kBitstreamBlockBytes; ++i) ASSERT_EQ((*block)[i], 0);
    (*block)[65535] = 7;  // the whole block is writable
    EXPECT_EQ(library.decoder.block.readOffset, 0);
    // A second INITBSBUFFER replaces the block (the old one is released).
    uint8_t** again = INITBSBUFFER();
    EXPECT_EQ(again, block);
    EXPECT_EQ((*block)[65535], 0);
    FREEBSBUFFER();
    EXPECT_EQ(*block, nullptr);
    FREEBSBUFFER();
    EXPECT_EQ(*block, nullptr);
}

TEST(LibraryFrameExports, WepReturnsOneAndModuleNameIsAFile) {
    EXPECT_EQ(WEP(0), 1);
    std::string self = ModuleFileName();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self[0], '/');
    EXPECT_EQ(access(self.c_str(), R_OK), 0);
}

}  // namespace
}  // namespace quarvel
