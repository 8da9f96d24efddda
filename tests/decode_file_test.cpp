// SPDX-License-Identifier: BSD-2-Clause
// DECODEFILETOFILE: the WAV header and its sizes, the messages and their
// order, whole frames across block boundaries, free format, the output kinds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/library_context.h"
#include "decoding/frame_estimate.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "stream/frame_header.h"
#include "support/frame_builder.h"
#include "support/stream_files.h"
#include "support/temp_dir.h"
#include "wave/wave_header.h"

namespace quarvel {
namespace {

using test::Bytes;
using test::Le16;
using test::Le32;

constexpr uint32_t kBlock = 32678;

TEST(FrameEstimate, RoundsToTheNearestFrameAndTerminatesWithoutARate) {
    struct Case {
        uint32_t bitRate, sampleRate, fileBytes, frames;
    } cases[] = {
        {128000, 44100, 41700, 100},  // 99.77 frames of 417.96 bytes
        {128000, 48000, 38400, 100},  // exactly 100 frames of 384
        {128000, 48000, 38400 + 191, 100},
        {128000, 48000, 38400 + 192, 101},  // half a frame rounds up
        {384000, 48000, 0xFFFFFFFFu, 3728270},
        {8000, 16000, 72, 1},
        {0, 48000, 38400, 0},            // free format, or no frame at all
        {0xFFFFFFFFu, 44100, 41700, 0},  // bitrate_index 15
        {128000, 0, 41700, 0},           // sampling_frequency 3
    };
    for (const Case& c : cases)
        EXPECT_EQ(EstimateFrameCount(c.bitRate, c.sampleRate, c.fileBytes), c.frames)
            << c.bitRate << " bit/s, " << c.sampleRate << " Hz, " << c.fileBytes << " bytes";
}

// Whole frames of `stream`, again and again, cut at `length` bytes.
Bytes FramesCutTo(const Bytes& stream, size_t length) {
    Bytes out;
    size_t at = 0;
    FrameFields header;
    while (out.size() < length) {
        if (at >= stream.size()) at = 0;
        int16_t frameLength = ParseFrameHeader(stream.data() + at, 10000, header);
        size_t bytes = static_cast<size_t>(frameLength) + header.padding_bit;
        out.insert(out.end(), stream.begin() + at, stream.begin() + at + bytes);
        at += bytes;
    }
    out.resize(length);
    return out;
}

// Converts into a pipe (an output that cannot be rewritten) and returns all
// that came through it.
test::Conversion ConvertToPipe(const Bytes& input, int16_t nr, int16_t nt, int16_t nc) {
    test::Conversion c;
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread reader([&] {
        uint8_t buffer[4096];
        ssize_t got;
        while ((got = read(fds[0], buffer, sizeof buffer)) > 0) c.wav.insert(c.wav.end(), buffer, buffer + got);
    });
    int in = test::MemoryFile(input);
    {
        test::MessageCapture capture;
        c.result = DECODEFILETOFILE(in, fds[1], nc, nt, nr);
        c.messages = capture.texts();
    }
    close(fds[1]);
    reader.join();
    close(fds[0]);
    close(in);
    return c;
}

void ExpectFormat(const Bytes& wav, uint16_t channels, uint32_t rate) {
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 16), 16u);
    EXPECT_EQ(Le16(wav, 20), 1);
    EXPECT_EQ(Le16(wav, 22), channels);
    EXPECT_EQ(Le32(wav, 24), rate);
    EXPECT_EQ(Le32(wav, 28), rate * channels * 2);
    EXPECT_EQ(Le16(wav, 32), channels * 2);
    EXPECT_EQ(Le16(wav, 34), 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
}

struct HeaderCase {
    int16_t nr, nc;
    uint16_t channels;
    uint32_t rate, estimatedBytes, pcmBytesPerFrame;
};

// 41700 bytes of 128 kbit/s 44.1 kHz frames: estimated at 100 frames, but
// the file holds 99 whole frames and a cut one, which is not decoded.
TEST(DecodeFileHeader, PipeKeepsTheEstimateARegularFileGetsTheRealSizes) {
    Bytes input = FramesCutTo(test::ReadTestStream("mpeg1_44k_stereo_128_padded.mp2"), 41700);
    const HeaderCase cases[] = {{0, 0, 2, 44100, 460800, 4608}, {1, 1, 1, 22050, 115200, 1152}};
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "nr " << c.nr << " nc " << c.nc);
        test::Conversion piped = ConvertToPipe(input, c.nr, 3, c.nc);
        EXPECT_EQ(piped.result, 1);
        EXPECT_TRUE(piped.messages.empty());
        ExpectFormat(piped.wav, c.channels, c.rate);
        EXPECT_EQ(Le32(piped.wav, 4), c.estimatedBytes + 36);
        EXPECT_EQ(Le32(piped.wav, 40), c.estimatedBytes);
        EXPECT_EQ(piped.wav.size(), 44 + 99 * c.pcmBytesPerFrame);

        test::Conversion filed = test::ConvertBytes(input, c.nr, 3, c.nc);
        EXPECT_EQ(filed.result, 1);
        EXPECT_EQ(Le32(filed.wav, 4), 99 * c.pcmBytesPerFrame + 36);
        EXPECT_EQ(Le32(filed.wav, 40), 99 * c.pcmBytesPerFrame);
        EXPECT_TRUE(std::equal(filed.wav.begin() + 44, filed.wav.end(), piped.wav.begin() + 44,
                               piped.wav.begin() + static_cast<long>(filed.wav.size())));
        EXPECT_EQ(filed.wav.size(), piped.wav.size());
    }
}

// Past the header's reach (a ceiling brought down from 4 GiB for the test):
// both sizes saturate at the largest whole number of sample frames, every
// frame is still written, and the message says why the header is short.
TEST(DecodeFileHeader, OutputBeyondWhatTheHeaderHoldsIsWrittenWholeWithSaturatedSizes) {
    const Bytes input = FramesCutTo(test::ReadTestStream("mpeg1_44k_stereo_128_padded.mp2"), 41700);
    const uint32_t ceiling = 100000 + 36 + 3;  // 100000 bytes of data, not a whole stereo frame more
    const uint32_t largest = 100000;           // a multiple of the 4-byte sample frame
    const uint64_t real = 99 * 4608;
    const char* const message = "Output exceeds 4 GiB: the WAV header cannot hold its size.";
    SetWaveSizeCeilingForTests(ceiling);
    test::Conversion piped = ConvertToPipe(input, 0, 3, 0);
    test::Conversion filed = test::ConvertBytes(input, 0, 3, 0);
    SetWaveSizeCeilingForTests(0);
    for (const test::Conversion* c : {&piped, &filed}) {
        SCOPED_TRACE(c == &piped ? "pipe" : "file");
        EXPECT_EQ(c->result, 1);
        EXPECT_EQ(c->wav.size(), 44 + real);
        EXPECT_EQ(Le32(c->wav, 40), largest);
        EXPECT_EQ(Le32(c->wav, 4), largest + 36);
        ASSERT_EQ(c->messages.size(), 1u);
        EXPECT_EQ(c->messages[0], message);
    }
    // Below the ceiling nothing is said.
    EXPECT_TRUE(test::ConvertBytes(input, 0, 3, 0).messages.empty());
}

TEST(DecodeFileHeader, ExactFramesAt48kHzAndASingleChannelStream) {
    test::Layer2Frame frame;
    frame.header.samplingFrequency = 1;  // 48 kHz, 128 kbit/s: 384-byte frames
    test::SetEntry(frame, 2, 0, 3, 10, 1);
    Bytes input = test::BuildStream(frame, 100);
    ASSERT_EQ(input.size(), 38400u);
    test::Conversion piped = ConvertToPipe(input, 0, 0, 0);
    EXPECT_EQ(piped.result, 1);
    EXPECT_EQ(Le32(piped.wav, 40), 100u * 4608);
    EXPECT_EQ(piped.wav.size(), 44 + 100u * 4608);

    // One channel whatever the output setting.
    test::Conversion mono = test::ConvertBytes(test::ReadTestStream("mpeg1_48k_mono_48_crc.mp2"), 0, 0, 0);
    EXPECT_EQ(mono.result, 1);
    ExpectFormat(mono.wav, 1, 48000);
    EXPECT_EQ(Le32(mono.wav, 40), 84u * 2304);
}

TEST(DecodeFileHeader, WrittenFromTheOutputPositionWhichEndsAtTheEnd) {
    Bytes input = test::ReadTestStream("mpeg2_16k_mono_32.mp2");
    Bytes prefix = {'p', 'r', 'e', 'f', 'i', 'x', '.', '.', '.', '!'};
    int in = test::MemoryFile(input), out = test::MemoryFile(prefix, 10);
    EXPECT_EQ(DECODEFILETOFILE(in, out, 0, 3, 1), 1);
    off_t position = lseek(out, 0, SEEK_CUR);
    Bytes all = test::MemoryFileBytes(out);
    close(in);
    close(out);
    EXPECT_EQ(position, static_cast<off_t>(all.size()));
    ASSERT_EQ(all.size(), 10 + 44 + 28u * 1152);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), all.begin()));
    Bytes wav(all.begin() + 10, all.end());
    ExpectFormat(wav, 1, 8000);
    EXPECT_EQ(Le32(wav, 4), 28u * 1152 + 36);
    EXPECT_EQ(Le32(wav, 40), 28u * 1152);
}

TEST(DecodeFileMessages, NoFrameAtTheStartGivesAnEmptyWaveAfterItsHeader) {
    for (Bytes input : {Bytes(5000, 0), Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0}, Bytes{}}) {
        test::Conversion c = test::ConvertBytes(input, 0, 0, 0);
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.messages, std::vector<std::string>{"Decoder initialization error."});
        ASSERT_EQ(c.wav.size(), 44u);
        EXPECT_EQ(Le32(c.wav, 40), 0u);
        EXPECT_EQ(Le32(c.wav, 4), 36u);
    }
    // A Layer I header has a length but is refused as well.
    test::Layer2Frame layer1;
    layer1.header.layer = 3;
    auto bytes = test::HeaderBytes(layer1.header);
    Bytes header(bytes.begin(), bytes.end());
    header.resize(2000, 0);
    EXPECT_EQ(test::ConvertBytes(header, 0, 0, 0).messages, std::vector<std::string>{"Decoder initialization error."});
}

TEST(DecodeFileMessages, TrailingBytesThatAreNoFramesAreIgnored) {
    Bytes stream = test::ReadTestStream("mpeg1_32k_mono_32.mp2");
    test::Conversion plain = test::ConvertBytes(stream, 1, 3, 0);
    Bytes tagged = stream;
    const char tag[] = "TAGsome title";
    tagged.insert(tagged.end(), tag, tag + sizeof tag);
    tagged.resize(tagged.size() + 115, 0);
    Bytes cut = stream;
    cut.insert(cut.end(), stream.begin(), stream.begin() + 50);  // a frame cut short
    for (const Bytes& input : {tagged, cut}) {
        test::Conversion c = test::ConvertBytes(input, 1, 3, 0);
        EXPECT_EQ(c.result, 1);
        EXPECT_TRUE(c.messages.empty());
        EXPECT_EQ(c.wav, plain.wav);
    }
    EXPECT_EQ(plain.wav.size(), 44 + 56u * 1152);
}

TEST(DecodeFileMessages, WriteErrorInTheHeaderComesBeforeDecoderSetUp) {
    // A decoder set up for a good stream stays so: the failed header write
    // ends the conversion before set-up would have refused the zeros.
    Bytes good = test::ReadTestStream("mpeg1_32k_mono_32.mp2");
    test::ConvertBytes(good, 0, 0, 0);
    ASSERT_EQ(library.decoder.status, kDecoderReady);
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    for (const Bytes& input : {Bytes(4000, 0), good}) {
        int in = test::MemoryFile(input);
        test::MessageCapture capture;
        EXPECT_EQ(DECODEFILETOFILE(in, full, 0, 0, 0), 0);
        EXPECT_EQ(capture.texts(), std::vector<std::string>{"Write error."});
        EXPECT_EQ(library.decoder.status, kDecoderReady);
        close(in);
    }
    close(full);
}

TEST(DecodeFileMessages, WriteErrorWhileWritingPcm) {
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The reader takes the header and a little PCM, then goes away.
    std::thread reader([&] {
        uint8_t buffer[10000];
        size_t total = 0;
        ssize_t got;
        while (total < 20000 && (got = read(fds[0], buffer, sizeof buffer)) > 0) total += static_cast<size_t>(got);
        close(fds[0]);
    });
    int in = test::MemoryFile(test::ReadTestStream("mpeg1_48k_stereo_384.mp2"));
    test::MessageCapture capture;
    EXPECT_EQ(DECODEFILETOFILE(in, fds[1], 0, 0, 0), 0);
    reader.join();
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"Write error."});
    close(fds[1]);
    close(in);
}

TEST(DecodeFileMessages, BufferThatCannotBeAllocatedWritesNothing) {
    Bytes good = test::ReadTestStream("mpeg1_32k_mono_32.mp2");
    for (int failing : {0, 1}) {  // the input buffer, then the PCM buffer
        GlobalAllocFailAt(failing);
        test::Conversion c = test::ConvertBytes(good, 0, 0, 0);
        GlobalAllocFailAt(-1);
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.messages, std::vector<std::string>{"Decoder initialization error."});
        EXPECT_TRUE(c.wav.empty());
    }
}

TEST(DecodeFileMessages, ReadErrorKeepsThePcmWrittenBeforeIt) {
    // 384 kbit/s at 48 kHz: 28 whole 1152-byte frames in the first block.
    Bytes input = test::ReadTestStream("mpeg1_48k_stereo_384.mp2");
    FileReadFailAt(1);  // the second block's read
    test::Conversion c = test::ConvertBytes(input, 1, 3, 0);
    FileReadFailAt(-1);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.messages, std::vector<std::string>{"Read error."});
    test::HostDecode host = test::DecodeFrameByFrame(input, 1, 3, 0);
    ASSERT_EQ(c.wav.size(), 44 + 28u * 2304);
    EXPECT_EQ(Le32(c.wav, 40), 28u * 2304);
    EXPECT_TRUE(std::equal(c.wav.begin() + 44, c.wav.end(), host.pcm.begin()));
}

TEST(DecodeFileMessages, AFirstReadThatFailsIsRefusedAtSetUp) {
    int in = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // reads fail
    ASSERT_GE(in, 0);
    int out = test::MemoryFile({});
    test::MessageCapture capture;
    EXPECT_EQ(DECODEFILETOFILE(in, out, 0, 0, 0), 0);
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"Decoder initialization error."});
    close(in);
    close(out);
}

// A handle that is not open names the side at fault; nothing is written.
TEST(DecodeFileMessages, AHandleThatIsNotOpenIsNamed) {
    const int in = test::MemoryFile(test::ReadTestStream("mpeg1_48k_stereo_384.mp2"));
    const int out = test::MemoryFile({});
    const int closed = test::MemoryFile({});
    close(closed);
    struct Case {
        int in, out;
        const char* message;
    };
    for (const Case& c : {Case{-1, out, "Read error. The input handle is not an open file."},
                          Case{closed, out, "Read error. The input handle is not an open file."},
                          Case{in, -1, "Write error. The output handle is not an open file."}}) {
        test::MessageCapture capture;
        EXPECT_EQ(DECODEFILETOFILE(c.in, c.out, 0, 0, 0), 0);
        EXPECT_EQ(capture.texts(), std::vector<std::string>{c.message});
    }
    EXPECT_TRUE(test::MemoryFileBytes(out).empty());
    close(in);
    close(out);
}

// A pipe or a device cannot be read where the conversion needs to read:
// refused before anything is read or written, naming why.
TEST(DecodeFileMessages, InputThatCannotSeekIsNamed) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    for (int in : {fds[0], zero}) {
        int out = test::MemoryFile({});
        test::MessageCapture capture;
        EXPECT_EQ(DECODEFILETOFILE(in, out, 0, 0, 0), 0);
        EXPECT_EQ(capture.texts(),
                  std::vector<std::string>{"Input cannot seek: DECODEFILETOFILE reads files, not pipes or devices."});
        EXPECT_TRUE(test::MemoryFileBytes(out).empty());
        close(out);
    }
    close(fds[0]);
    close(fds[1]);
    close(zero);
}

// An output handle on the input file itself (the same descriptor, a second
// open, a hard link) would overwrite the stream while it is read: refused
// before anything is written, the input left whole.
TEST(DecodeFileMessages, AnOutputThatIsTheInputFileIsRefused) {
    test::TempDir dir;
    const Bytes stream = test::ReadTestStream("mpeg1_44k_stereo_192_ffmpeg.mp2");
    const std::string path = dir.File("in.mp2"), link = dir.File("link.mp2");
    test::WriteFileBytes(path, stream);
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    struct Case {
        const char* name;
        const char* outPath;  // nullptr: the input's own descriptor, open for reading and writing
    } cases[] = {{"one descriptor", nullptr}, {"a second open", path.c_str()}, {"a hard link", link.c_str()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int in = open(path.c_str(), (c.outPath == nullptr ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        const int out = c.outPath == nullptr ? in : open(c.outPath, O_WRONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        test::MessageCapture capture;
        EXPECT_EQ(DECODEFILETOFILE(in, out, 0, 0, 0), 0);
        EXPECT_EQ(capture.texts(), std::vector<std::string>{"Output is the input file: DECODEFILETOFILE writes another "
                                                            "file, not over its input."});
        EXPECT_TRUE(test::ReadFileBytes(path) == stream) << "the input was written";
        if (out != in) close(out);
        close(in);
    }
}

struct Settings {
    int16_t nr, nt, nc;
};
const Settings kBoundarySettings[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {1, 0, 3},
                                      {1, 3, 0}, {2, 3, 1}, {2, 1, 0}, {0, 3, 0}};

void ExpectSameAsFrameByFrame(const Bytes& input, uint32_t wholeFrames) {
    for (const Settings& s : kBoundarySettings) {
        SCOPED_TRACE(testing::Message() << "nr " << s.nr << " nt " << s.nt << " nc " << s.nc);
        test::HostDecode host = test::DecodeFrameByFrame(input, s.nr, s.nt, s.nc);
        ASSERT_EQ(host.frames, wholeFrames);
        test::Conversion c = test::ConvertBytes(input, s.nr, s.nt, s.nc);
        EXPECT_EQ(c.result, 1);
        ASSERT_EQ(c.wav.size(), 44 + host.pcm.size());
        EXPECT_EQ(Le32(c.wav, 40), host.pcm.size());
        EXPECT_TRUE(std::equal(host.pcm.begin(), host.pcm.end(), c.wav.begin() + 44)) << "PCM differs";
    }
}

// Streams of 72- and 73-byte frames (16 kHz, 8 kbit/s, some padded) laid
// out so that a frame ends exactly at the end of the first block, or the
// next frame's header straddles that end, or its header is in and its body
// is not.
TEST(DecodeFileBlocks, FramesAroundTheBlockEndAreEachDecodedOnce) {
    test::Layer2Frame frame;
    frame.header.id = 0;
    frame.header.samplingFrequency = 2;
    frame.header.bitrateIndex = 1;
    frame.header.mode = 3;
    // Allocations packed so that the samples run to the frame's last bytes:
    // a frame decoded from a cut copy would differ.
    int table = test::FrameTable(frame);
    for (int subband = 0; subband < test::Sblimit(table); ++subband) {
        for (int code = (1 << test::AllocationBits(table, subband)) - 1; code > 0; --code) {
            test::Layer2Frame tried = frame;
            test::SetEntry(tried, subband, 0, code, 20 + subband, static_cast<uint16_t>(subband + 1));
            if (test::FrameBits(tried) <= 72 * 8) {
                frame = tried;
                break;
            }
        }
    }
    ASSERT_GT(test::FrameBits(frame), 72 * 8 - 32);
    for (uint32_t frameEnd : {kBlock, kBlock - 1, kBlock - 3, kBlock - 4, kBlock - 40, kBlock - 71}) {
        SCOPED_TRACE(testing::Message() << "a frame ends at " << frameEnd);
        uint32_t before = frameEnd / 72, padded = frameEnd % 72;
        Bytes input;
        for (uint32_t i = 0; i < before + 60; ++i) {
            frame.header.padding = i < padded ? 1 : 0;
            Bytes one = test::BuildFrame(frame);
            input.insert(input.end(), one.begin(), one.end());
        }
        FrameFields next;
        ASSERT_EQ(ParseFrameHeader(input.data() + frameEnd, 100, next), 72);
        ExpectSameAsFrameByFrame(input, before + 60);
    }
}

TEST(DecodeFileBlocks, CommittedStreamsLongerThanABlock) {
    const struct {
        const char* name;
        uint32_t frames;
    } streams[] = {{"mpeg1_44k_stereo_128_padded.mp2", 96},
                   {"mpeg1_48k_stereo_384.mp2", 42},
                   {"mpeg1_48k_joint_160_crc.mp2", 73},
                   {"mpeg1_44k_stereo_192_ffmpeg.mp2", 58},
                   {"mpeg1_48k_free_200.mp2", 63}};
    for (const auto& s : streams) {
        SCOPED_TRACE(s.name);
        Bytes input = test::ReadTestStream(s.name);
        ASSERT_GT(input.size(), kBlock);
        ExpectSameAsFrameByFrame(input, s.frames);
    }
}

}  // namespace
}  // namespace quarvel
