// SPDX-License-Identifier: BSD-2-Clause
// Loading a sound for playback, and the duration query.
#include <algorithm>
#include <cstring>

#include "config/decode_settings.h"
#include "decoding/library_decoder.h"
#include "decoding/pcm_format.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/report_message.h"
#include "playback/first_frame_scan.h"
#include "playback/playback_routines.h"
#include "playback/sound_calls.h"
#include "playback/wide_arithmetic.h"
#include "stream/bitstream_block.h"
#include "stream/container.h"
#include "stream/frame_header.h"
#include "stream/header_info.h"
#include "stream/stream_estimate.h"
#include "stream/stream_sync.h"

namespace quarvel {
namespace {

constexpr uint32_t kHalfBlock = 32768;

uint8_t SourceKindOf(const char* source) {
    if (source[0] == '>') return kSourceHostBlock;
    if (source[0] == '!') return kSourceMemoryBlock;
    if (source[0] == '|') return kSourceLive;
    return kSourceFile;
}

// First stream bytes (past leading tags) and the stream's length (without
// tags, or a RIFF/WAVE wrapper's data chunk) of a "!" block (also ">N" in a query).
bool ReadBlockStart(const char* digits, uint8_t* out, uint32_t capacity, uint32_t* got, uint32_t* length) {
    BlockData block;
    if (!LockBlockData(digits, &block)) return false;
    const StreamExtent e = FindStreamExtentIn(block.data, block.length);
    *length = static_cast<uint32_t>(e.end - e.start);
    *got = *length < capacity ? *length : capacity;
    std::memcpy(out, block.data + e.start, *got);
    GlobalUnlock(block.handle);
    return true;
}

// The same for a file; false after "Unable to open file %s!".
bool ReadFileStart(const char* path, uint8_t* out, uint32_t capacity, uint32_t* got, uint32_t* length) {
    int file = kInvalidFile;
    if (!OpenFileOrReport(path, &file, 0)) return false;
    int64_t size = FileLength(file);
    const StreamExtent e = FindStreamExtent(FileReadAtContext, &file, size <= 0 ? 0 : static_cast<uint64_t>(size));
    const uint64_t bytes = e.end - e.start;
    *length = bytes > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(bytes);
    int32_t read = FileReadAt(file, e.start, out, capacity < *length ? capacity : *length);
    *got = read > 0 ? static_cast<uint32_t>(read) : 0;
    CloseFileIfOpen(&file);
    return true;
}

// Where a source's stream lies; the host block is taken as it is held.
StreamExtent SourceExtent(PlaybackState& playback, const BitstreamBlock& block, uint32_t length) {
    if (playback.sourceKind == kSourceFile) return FindStreamExtent(FileReadAtContext, &playback.sourceFile, length);
    if (playback.sourceKind == kSourceMemoryBlock) return FindStreamExtentIn(playback.memoryData, length);
    return FindStreamExtentIn(block.data, length);
}

// The measure of a file or "!" block; false after "Unable to open file %s!"
// or for a block that is not there.
bool MeasureSource(const char* source, StreamMeasure* measure) {
    if (SourceKindOf(source) != kSourceFile) {
        BlockData block;
        if (!LockBlockData(source + 1, &block)) return false;
        MemorySource m{block.data, block.length};
        *measure = MeasureStream(ReadMemorySource, &m, block.length);
        GlobalUnlock(block.handle);
        return true;
    }
    int file = kInvalidFile;
    if (!OpenFileOrReport(source, &file, 0)) return false;
    const int64_t size = FileLength(file);
    *measure = MeasureStream(FileReadAtContext, &file, size <= 0 ? 0 : static_cast<uint64_t>(size));
    CloseFileIfOpen(&file);
    return true;
}

int32_t QueryDuration(PlaybackState& playback, LibraryDecoder& decoder, SettingsState& settings, const char* source,
                      uint32_t** startTimeRef, uint32_t** infoRef) {
    ApplySettingsStep(settings);
    StreamMeasure measure{0, 0};
    const bool read = MeasureSource(source, &measure);
    if (infoRef != nullptr) *infoRef = &playback.queryDuration;
    if (startTimeRef != nullptr) *startTimeRef = &playback.queryZero;
    // A source that cannot be read has no duration.
    playback.queryDuration = read ? DurationMs(measure.bytes, measure.bitRate) : 0;
    return decoder.busy ? 1 : 0;
}

// The failures after the pointers were handed out.
int32_t Fail(PlaybackState& playback, BitstreamBlock& block, int32_t result) {
    playback.info.durationMs = 0;
    CloseSource(playback);
    ReleasePlayback(playback, block);
    return result;
}

void ReadBlockHalves(PlaybackState& playback, BitstreamBlock& block) {
    ReadSource(playback, block.data, kHalfBlock);
    ReadSource(playback, block.data + kHalfBlock, kHalfBlock);
}

// Before anything is allocated: a file or "!" source's first header gives the
// output rate and bit rate the load starts from (its first frame refines them).
int32_t ProbeSource(PlaybackState& playback, LibraryDecoder& decoder, SettingsState& settings, const char* source) {
    uint8_t probe[4];  // a first header
    uint32_t got = 0, length = 0;
    bool read = playback.sourceKind == kSourceFile ? ReadFileStart(source, probe, 4, &got, &length)
                                                   : ReadBlockStart(source + 1, probe, 4, &got, &length);
    if (!read) {
        if (playback.sourceKind == kSourceMemoryBlock) ReportMessage("Unable to open file %s!", source);
        return 4;
    }
    std::memset(probe + got, 0, 4 - got);
    FrameFields& headerInfo = decoder.headerInfo;
    ReadHeaderInfo(headerInfo, probe);
    if (StreamChannelCount(headerInfo.mode) == 1) settings.current.nc = 1;
    playback.outputRate = OutputSampleRate(headerInfo.ID, headerInfo.sampling_frequency, settings.current.nr);
    playback.bitRate = BitRateBitsPerSecond(headerInfo);
    playback.pcmBytesPerFrame = PcmBytesPerFrame(settings.current);
    return 0;
}

// The buffers, the pointers handed to the host and the open source; on
// success *extent is where the stream lies in it. 0, or the load's result.
int32_t AllocateAndOpen(PlaybackState& playback, BitstreamBlock& block, const char* source, uint32_t** startTimeRef,
                        uint32_t** infoRef, StreamExtent* extent) {
    // The host block must exist: without INITBSBUFFER (or after a failed
    // one) there is no source to open, which is no lack of memory.
    const bool host = playback.sourceKind == kSourceHostBlock;
    if (host ? block.data == nullptr : !AllocateBitstreamBlock(block)) {
        ReleasePlayback(playback, block);
        return host ? 4 : 2;
    }
    playback.info.durationMs = 0;
    playback.info.startTime = 0;
    playback.info.reserved1 = 0;
    playback.info.reserved2 = 0;
    if (!AllocateWaveRing(playback)) {
        ReleasePlayback(playback, block);
        return 2;
    }
    if (infoRef != nullptr) *infoRef = &playback.info.durationMs;
    if (startTimeRef != nullptr) *startTimeRef = &playback.info.startTime;

    if (OpenSource(playback, source, 0) < 0) {
        ReleasePlayback(playback, block);
        return 4;
    }
    uint32_t length = SourceLength(playback);
    if (length == 0) {
        CloseSource(playback);
        ReleasePlayback(playback, block);
        return 3;
    }
    // The stream between its tags (or in its wrapper's data chunk).
    *extent = SourceExtent(playback, block, length);
    if (extent->kind != kKindLayer2 && extent->kind != kKindUnrecognised) return Fail(playback, block, 7);
    return 0;
}

// The host block is played where it is held; a start position is a fraction
// of the block itself.
FrameScan HostBlockScan(const PlaybackState& playback, const BitstreamBlock& block, uint32_t startPos,
                        uint32_t streamEnd) {
    FrameScan scan = {};
    scan.block = &block;
    scan.start = static_cast<uint16_t>(startPos != 0 ? playback.startOffset : block.readOffset);
    scan.available = streamEnd - scan.start;
    scan.final = true;
    scan.reach = startPos != 0 ? UINT32_MAX : kFirstFrameReach;
    return scan;
}

// A file or "!" block is read into the block from the start position.
FrameScan SourceScan(PlaybackState& playback, BitstreamBlock& block, uint32_t startPos, uint32_t streamEnd) {
    SeekSource(playback, playback.startOffset);
    ReadBlockHalves(playback, block);
    FrameScan scan = {};
    scan.block = &block;
    scan.start = 0;
    scan.available = std::min(streamEnd - playback.startOffset, kBitstreamBlockBytes);
    scan.final = streamEnd - playback.startOffset <= kBitstreamBlockBytes;
    scan.reach = startPos != 0 ? UINT32_MAX : kFirstFrameReach;
    return scan;
}

// Playback starts at the first frame; a source's block is read again from
// it, so that the ring's pages follow the read pointer.
void StartAtFrame(PlaybackState& playback, BitstreamBlock& block, const FrameFound& frame) {
    if (playback.sourceKind == kSourceHostBlock) {
        playback.startOffset = frame.offset;
        block.readOffset = frame.offset;
        return;
    }
    if (playback.sourceKind == kSourceLive) {
        // The ring holds the input from the read pointer on; the frame lies that far after it.
        playback.startOffset = playback.streamPosition + ((frame.offset - block.readOffset) & 0xFFFFu);
        block.readOffset = frame.offset;
        return;
    }
    playback.startOffset += frame.offset;
    if (frame.offset != 0) {
        SeekSource(playback, playback.startOffset);
        ReadBlockHalves(playback, block);
    }
    block.readOffset = 0;
}

// From the first frame found: the output format, the decoder, the five
// buffers filled, the device opened and the host's record. 0, or the result.
int32_t PlayFromFrame(PlaybackState& playback, LibraryDecoder& decoder, SettingsState& settings,
                      const FrameFound& frame, uint32_t streamEnd) {
    playback.maxFrameBytes = static_cast<uint16_t>(frame.length + 1);
    decoder.headerInfo = frame.header;
    decoder.headerInfo.syncword = 4095;
    if (StreamChannelCount(decoder.headerInfo.mode) == 1) settings.current.nc = 1;
    playback.pcmBytesPerFrame = PcmBytesPerFrame(settings.current);
    playback.outputRate = OutputSampleRate(frame.header.ID, frame.header.sampling_frequency, settings.current.nr);
    playback.bitRate = BitRateBitsPerSecond(frame.header);
    if (frame.header.bitrate_index == 0) playback.bitRate = FreeFormatBitRate(frame.length, frame.header);

    BitstreamBlock& block = decoder.block;
    StartAtFrame(playback, block, frame);
    if (playback.startOffset >= streamEnd) return Fail(playback, block, 8);
    playback.remainingBytes = streamEnd - playback.startOffset;
    playback.streamPosition = playback.startOffset;
    playback.streamEnd = streamEnd;
    if (frame.header.bitrate_index == 15) return Fail(playback, block, 6);

    // Set-up reads linear memory: a copy of the ring from the read pointer.
    static uint8_t firstFrames[kWaveBufferBytes];
    for (uint32_t i = 0; i < sizeof firstFrames; ++i) firstFrames[i] = block.data[(block.readOffset + i) & 0xFFFF];
    if (DecoderOpen(decoder, firstFrames, sizeof firstFrames, settings.current.nr, settings.current.nt,
                    settings.current.nc, PlaybackPrecision(playback)) != kDecoderReady) {
        playback.decoderReady = 0;
        return Fail(playback, block, 7);
    }
    playback.decoderReady = 1;
    playback.format = MakePcmFormat(OutputChannelCount(settings.current.nc), playback.outputRate);

    playback.framesDecoded = 0;
    playback.bytesConsumed = 0;
    FillWaveRing(playback, decoder);
    if (playback.bytesConsumed == 0 || playback.framesDecoded == 0) return Fail(playback, block, 9);
    playback.info.totalBytes = static_cast<uint32_t>(uint64_t{playback.pcmBytesPerFrame} * playback.remainingBytes *
                                                     playback.framesDecoded / playback.bytesConsumed);

    if (OpenPlaybackDevice(playback) != MMSYSERR_NOERROR) return Fail(playback, block, 5);
    if (!PrepareWaveRing(playback, WHDR_DONE)) return Fail(playback, block, 5);
    playback.timeRecord.wType = TIME_BYTES;

    uint32_t duration = DurationMs(playback.remainingBytes, playback.bitRate);
    playback.info.startTime = SoundPosition(playback);
    playback.info.durationMs = duration;
    playback.info.scaledProduct = static_cast<uint16_t>(((duration >> 8) * (playback.info.totalBytes >> 8) >> 16) + 2);
    return 0;
}

// A live source is read until its first frame is found (waiting for the
// bytes as they come) and plays from there; it has no length, so the
// duration is 0 and a start position is refused.
int32_t LoadLive(PlaybackState& playback, LibraryDecoder& decoder, SettingsState& settings, const char* source,
                 uint32_t startPos, uint32_t** startTimeRef, uint32_t** infoRef) {
    uint32_t fd = 0;
    if (startPos != 0 || !ParseBlockHandle(source + 1, &fd) || fd > 0x7FFFFFFF) {
        ReportMessage("Unable to open file %s!", source);
        return 4;
    }
    BitstreamBlock& block = decoder.block;
    if (!AllocateBitstreamBlock(block) || !AllocateWaveRing(playback)) {
        ReleasePlayback(playback, block);
        return 2;
    }
    playback.info = {};
    if (infoRef != nullptr) *infoRef = &playback.info.durationMs;
    if (startTimeRef != nullptr) *startTimeRef = &playback.info.startTime;
    playback.liveFd = static_cast<int>(fd);
    playback.liveWritten = 0;
    playback.liveEnded = 0;
    playback.liveDrained = 0;
    playback.streamPosition = 0;
    FrameFound frame;
    uint64_t tagLeft = 0;  // of ID3v2 tags at the start, passed over as they arrive (a picture outgrows the block)
    bool tagLook = true;
    while (true) {
        // A signal the host catches ends the wait; it may load again.
        if (PumpLiveInput(playback, block, true) == kLiveInterrupted) return Fail(playback, block, 4);
        uint32_t held = playback.liveWritten - playback.streamPosition;
        while (true) {
            const auto skip = static_cast<uint32_t>(std::min<uint64_t>(tagLeft, held));
            block.readOffset = static_cast<uint16_t>(block.readOffset + skip);
            playback.streamPosition += skip;
            tagLeft -= skip;
            held -= skip;
            if (tagLeft != 0 || !tagLook || held < 10) break;
            uint8_t header[10];
            for (uint32_t i = 0; i < sizeof header; ++i) header[i] = block.data[(block.readOffset + i) & 0xFFFF];
            tagLeft = Id3v2TagBytes(header);
            tagLook = tagLeft != 0;
        }
        if (playback.liveEnded == 0 && (tagLeft != 0 || (tagLook && held < 10))) continue;
        const FrameScan scan{&block, block.readOffset, held, playback.liveEnded != 0, kFirstFrameReach};
        if (ScanFirstFrame(scan, &frame)) break;
        // Once the look for a first frame is over, more input changes nothing.
        if (playback.liveEnded != 0 || held >= kFirstFrameReach + kWaveBufferBytes)
            return Fail(playback, block, playback.liveWritten == 0 ? 3 : 8);
    }
    const int32_t result = PlayFromFrame(playback, decoder, settings, frame, 0xFFFFFFFF);
    if (result == 0) playback.info.durationMs = 0;
    return result;
}

int32_t Load(PlaybackState& playback, LibraryDecoder& decoder, SettingsState& settings, const char* source,
             uint32_t startPos, uint32_t startScale, uint32_t** startTimeRef, uint32_t** infoRef, uint16_t options) {
    ApplySettingsStep(settings);
    if (infoRef != nullptr) *infoRef = nullptr;
    if (startTimeRef != nullptr) *startTimeRef = nullptr;
    if (decoder.busy) return 0;
    decoder.busy = 1;
    playback.decoderReady = 0;
    playback.sourceKind = SourceKindOf(source);
    const bool host = playback.sourceKind == kSourceHostBlock;
    if (playback.sourceKind == kSourceLive) {
        playback.recalibrate = 0;
        return LoadLive(playback, decoder, settings, source, startPos, startTimeRef, infoRef);
    }

    if (!host) {
        if (int32_t result = ProbeSource(playback, decoder, settings, source); result != 0) return result;
    }
    playback.recalibrate = (options & 4) ? 1 : 0;
    BitstreamBlock& block = decoder.block;
    StreamExtent extent;
    if (int32_t result = AllocateAndOpen(playback, block, source, startTimeRef, infoRef, &extent); result != 0)
        return result;

    // The start position is a fraction of the stream.
    const auto streamStart = static_cast<uint32_t>(extent.start);
    const auto streamEnd = static_cast<uint32_t>(extent.end);
    playback.startOffset = streamStart + (startPos != 0 ? MulDiv32(startPos, streamEnd - streamStart, startScale) : 0);
    // A start at or past the end has no frame to play from.
    if (playback.startOffset >= streamEnd) return Fail(playback, block, 8);

    FrameFound frame;
    if (!ScanFirstFrame(host ? HostBlockScan(playback, block, startPos, streamEnd)
                             : SourceScan(playback, block, startPos, streamEnd),
                        &frame))
        return Fail(playback, block, 8);
    return PlayFromFrame(playback, decoder, settings, frame, streamEnd);
}

}  // namespace

int32_t LoadSound(PlaybackState& playback, LibraryDecoder& decoder, SettingsState& settings, const char* source,
                  uint32_t startPos, uint32_t startScale, uint32_t** startTimeRef, uint32_t** infoRef,
                  uint16_t options) {
    if (startScale == 0) return QueryDuration(playback, decoder, settings, source, startTimeRef, infoRef);
    return Load(playback, decoder, settings, source, startPos, startScale, startTimeRef, infoRef, options);
}

}  // namespace quarvel
