// SPDX-License-Identifier: BSD-2-Clause
// The three playback sources: a file, the host's bitstream block (">") and a
// memory block named by its handle ("!"), which plays as a file does.
#include <cstring>

#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/report_message.h"
#include "playback/playback_routines.h"

namespace quarvel {

bool ParseBlockHandle(const char* text, uint32_t* handle) {
    if (text == nullptr || *text == '\0') return false;
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > 0xFFFFFFFFu) return false;
    }
    *handle = static_cast<uint32_t>(value);
    return true;
}

bool LockBlockData(const char* digits, BlockData* block) {
    uint32_t handle = 0;
    if (!ParseBlockHandle(digits, &handle)) return false;
    auto* base = static_cast<const uint8_t*>(GlobalLock(handle));
    if (base == nullptr) return false;
    uint32_t size = GlobalSize(handle);
    uint32_t length = 0;
    if (size >= 4) std::memcpy(&length, base, 4);
    uint32_t room = size >= 4 ? size - 4 : 0;
    block->handle = handle;
    block->data = base + 4;
    block->length = length < room ? length : room;
    return true;
}

namespace {

bool LockMemorySource(PlaybackState& playback, const char* digits) {
    BlockData block;
    if (!LockBlockData(digits, &block)) return false;
    playback.memoryHandle = block.handle;
    playback.memoryData = block.data;
    playback.memoryLength = block.length;
    playback.memoryReadPos = 0;
    return true;
}

}  // namespace

int OpenSource(PlaybackState& playback, const char* source, int style) {
    switch (playback.sourceKind) {
        case kSourceHostBlock:
            playback.memoryLength = 65536;
            return 0;
        case kSourceMemoryBlock:
            if (!LockMemorySource(playback, source + 1)) {
                ReportMessage("Unable to open file %s!", source);
                return kInvalidFile;
            }
            return 0;
        default:
            OpenFileOrReport(source, &playback.sourceFile, style);
            return playback.sourceFile;
    }
}

uint32_t SourceLength(const PlaybackState& playback) {
    if (playback.sourceKind != kSourceFile) return playback.memoryLength;
    int64_t length = FileLength(playback.sourceFile);
    if (length < 0) return 0;
    return length > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(length);
}

void ReadSource(PlaybackState& playback, uint8_t* place, uint32_t count) {
    uint32_t got = 0;
    // The live ring is written as input arrives, not as pages are left.
    if (playback.sourceKind == kSourceHostBlock || playback.sourceKind == kSourceLive) return;
    if (playback.sourceKind == kSourceFile) {
        int32_t read = FileRead(playback.sourceFile, place, count);
        got = read > 0 ? static_cast<uint32_t>(read) : 0;
    } else if (playback.memoryData != nullptr) {
        uint32_t left = playback.memoryLength - playback.memoryReadPos;
        got = count < left ? count : left;
        std::memcpy(place, playback.memoryData + playback.memoryReadPos, got);
        playback.memoryReadPos += got;
    }
    // Past the end the ring must not replay older data: it reads as silence.
    std::memset(place + got, 0, count - got);
}

void SeekSource(PlaybackState& playback, uint32_t offset) {
    if (playback.sourceKind == kSourceFile)
        FileSeek(playback.sourceFile, offset, 0);
    else if (playback.sourceKind == kSourceMemoryBlock)
        playback.memoryReadPos = offset < playback.memoryLength ? offset : playback.memoryLength;
}

void CloseSource(PlaybackState& playback) {
    if (playback.sourceKind == kSourceLive) {
        playback.liveFd = -1;  // the host's descriptor, which it closes
    } else if (playback.sourceKind == kSourceFile) {
        CloseFileIfOpen(&playback.sourceFile);
    } else if (playback.sourceKind == kSourceMemoryBlock && playback.memoryHandle != 0) {
        GlobalUnlock(playback.memoryHandle);
        playback.memoryHandle = 0;
        playback.memoryData = nullptr;
    }
}

}  // namespace quarvel
