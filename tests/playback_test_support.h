// SPDX-License-Identifier: BSD-2-Clause
// Shared by the playback tests: a fixture that puts the library and the
// simulated device back to their state at load, and small stream makers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/library_context.h"
#include "config/decode_settings.h"
#include "platform/simulated_audio.h"
#include "playback/playback_state.h"
#include "quarvel/quarvel.h"
#include "support/temp_dir.h"

namespace quarvel::test {

// A stream of frames whose bodies are zero (every allocation 0): each frame
// is valid and decodes to silence. b1..b3 are header bytes 1..3.
inline std::vector<uint8_t> SilentFrames(int frames, int frameLength = 417, uint8_t b1 = 0xFD, uint8_t b2 = 0x80,
                                         uint8_t b3 = 0x00) {
    std::vector<uint8_t> s;
    for (int i = 0; i < frames; ++i) {
        size_t at = s.size();
        s.resize(at + static_cast<size_t>(frameLength), 0);
        s[at] = 0xFF;
        s[at + 1] = b1;
        s[at + 2] = b2;
        s[at + 3] = b3;
    }
    return s;
}

inline std::string DataFile(const char* name) { return std::string(QUARVEL_SOURCE_DIR) + "/tests/data/" + name; }

inline std::vector<uint8_t> DataBytes(const char* name) {
    std::vector<unsigned char> bytes = ReadFileBytes(DataFile(name));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Frame offsets of a constant-bit-rate Layer II stream, from its headers.
inline std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& s, size_t frameLength) {
    std::vector<size_t> offsets;
    for (size_t at = 0; at + 4 <= s.size() && s[at] == 0xFF; at += frameLength + ((s[at + 2] >> 1) & 1))
        offsets.push_back(at);
    return offsets;
}

// The PCM the host-decoding road gives for frames [first, first + count) of
// a stream at the given settings (fresh synthesis history, as after a set-up).
inline std::vector<uint8_t> ReferencePcm(const std::vector<uint8_t>& s, size_t start, int count, int16_t nr, int16_t nt,
                                         int16_t nc) {
    STOPPLAY();
    PCMWAVEFORMAT format = {};
    uint16_t perFrame = PREPSYNCSOUND(s.data() + start, static_cast<uint32_t>(s.size() - start), &format, nc, nt, nr);
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> frame(perFrame);
    size_t at = start;
    for (int i = 0; i < count && at < s.size(); ++i) {
        uint16_t used = DECODEANAUDIOFRAME(s.data() + at, frame.data());
        if (used == 0) break;
        pcm.insert(pcm.end(), frame.begin(), frame.end());
        at += used;
    }
    STOPPLAY();
    return pcm;
}

struct Messages {
    std::vector<std::string> texts;
    static void Hook(const char*, const char* text, void* context) {
        static_cast<Messages*>(context)->texts.push_back(text);
    }
};

class PlaybackTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("QUARVEL_AUDIO", "simulated", 1);
        ResetPlaybackState(library.playback, library.decoder);
        SimulatedAudioReset();
        SimulatedAudioSetClock(5000);
        SETSETTINGSPATH(dir.File("QUARVEL.INI").c_str());
        SETMESSAGEHOOK(Messages::Hook, &messages);
        Settings(2, 3, 0);
    }
    void TearDown() override {
        SimulatedAudioStopThread();
        ResetPlaybackState(library.playback, library.decoder);
        SETMESSAGEHOOK(nullptr, nullptr);
        SETSETTINGSPATH(nullptr);
    }

    static void Settings(int16_t nr, int16_t nt, int16_t nc) { SETDECODE(DecodeSettings{nr, nt, nc}); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir.File(name);
        WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        return path;
    }

    int32_t Load(const std::string& source, uint32_t startPos = 0, uint32_t startScale = 1, uint16_t options = 0) {
        return LOADSYNCSOUND(source.c_str(), startPos, startScale, &startTime, &info, options, 0);
    }

    uint32_t BufferLength(int i) const { return library.playback.waveRing[i].header->dwBufferLength; }

    TempDir dir;
    Messages messages;
    uint32_t* startTime = nullptr;
    uint32_t* info = nullptr;
};

}  // namespace quarvel::test
