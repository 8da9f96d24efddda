// SPDX-License-Identifier: BSD-2-Clause
// Exact length by a walk over every frame without decoding, and the seek
// that the walk's frame offsets make frame-accurate.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "decoding/stream_scan.h"

#include "decoding/decoder_handle.h"
#include "engine/engine.h"
#include "engine/frame_layout.h"
#include "platform/files.h"
#include "stream/container.h"
#include "stream/frame_geometry.h"
#include "stream/frame_header.h"
#include "stream/multichannel_header.h"
#include "stream/stream_sync.h"
#include "synthesis/synthesis.h"

namespace quarvel {
namespace {

// Bytes of a file looked at at once; far more than the sync needs to decide.
constexpr uint32_t kScanBlockBytes = 65536;

struct Source {
    SourceReader read;
    void* context;
    uint64_t length;
    const uint8_t* memory;  // the whole source when it is in memory
    uint64_t storedEnd;     // from here to `length` only zeros, never stored (a sparse file's hole)
};

int32_t TagsOf(const StreamExtent& e) {
    return (e.id3v2Bytes != 0 ? QUARVEL_TAG_ID3V2 : 0) | (e.id3v1 ? QUARVEL_TAG_ID3V1 : 0) |
           (e.apeBytes != 0 ? QUARVEL_TAG_APEV2 : 0);
}

// The stream's bytes from `position` on: straight from memory, or a block read.
struct Walk {
    const Source& source;
    uint64_t end;
    std::vector<uint8_t> block;
    uint64_t blockStart = 0;

    StreamWindow At(uint64_t position) {
        const uint64_t left = end > position ? end - position : 0;
        if (source.memory != nullptr)
            return StreamWindow{source.memory + position, 0,
                                static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX)), false, left <= UINT32_MAX};
        block.resize(kScanBlockBytes);
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(left, kScanBlockBytes));
        const int32_t got = want == 0 ? 0 : source.read(source.context, position, block.data(), want);
        const uint32_t n = got > 0 ? static_cast<uint32_t>(got) : 0;
        blockStart = position;
        return StreamWindow{block.data(), 0, n, false, n < kScanBlockBytes || n == left};
    }
};

int Scan(const Source& source, quarvel_scan* scan, uint64_t* offsets, size_t capacity) {
    const StreamExtent e = FindStreamExtent(source.read, source.context, source.length);
    if (e.kind != kKindLayer2 && e.kind != kKindLayer1) return StatusForKind(e.kind);
    // The first frame as every road finds it, near the stream's start.
    std::vector<uint8_t> head(kFirstFrameWindow);
    const int32_t got = source.read(source.context, e.start, head.data(),
                                    static_cast<uint32_t>(std::min<uint64_t>(kFirstFrameWindow, e.end - e.start)));
    uint32_t first = 0;
    const uint32_t held = got > 0 ? static_cast<uint32_t>(got) : 0;
    const StreamWindow start{head.data(), 0, held, false, held < kFirstFrameWindow};
    if (!FindFirstFrame(start, 0, &first, kFirstFrameReach)) return QUARVEL_ERROR_NO_STREAM;
    FrameFields h{};
    const int16_t length = ParseFrameHeader(head.data() + first, static_cast<uint16_t>(held - first), h);
    if (length <= 0) return QUARVEL_ERROR_NO_STREAM;
    if (!EngineLayoutAllowed(head.data() + first)) return QUARVEL_ERROR_UNSUPPORTED;
    StreamSync sync =
        SyncStart(IdentityOf(head.data() + first, h.bitrate_index == 0 ? static_cast<uint16_t>(length) : 0));

    quarvel_scan r{};
    r.struct_size = sizeof r;
    r.sample_rate = OutputSampleRate(h.ID, h.sampling_frequency, 0);
    r.stream_start = e.start + first;
    r.wrapper = e.wrapper == kWrapperBwf ? QUARVEL_WRAPPER_BWF : e.wrapper == kWrapperRiff ? QUARVEL_WRAPPER_RIFF : 0;
    r.tags = TagsOf(e);
    // Zeros hold no frame, so a walk that stops where the trailing hole
    // starts ends as one through it, but without reading gigabytes of them.
    const uint64_t walkEnd = std::min(e.end, source.storedEnd);
    Walk walk{source, walkEnd, {}, 0};
    FrameTally t{};
    t.found = r;
    std::memcpy(t.header, head.data() + first, 4);
    t.started = true;
    t.offsets = offsets;
    t.capacity = offsets == nullptr ? 0 : capacity;
    uint64_t position = e.start;
    for (;;) {
        const WalkedFrames walked = WalkFrames(t, sync, walk.At(position), position);
        position += walked.bytes;
        if (walked.ended) {
            // An end that counts its trailing bytes as skipped counts the hole's too.
            if (walked.endSkipped) sync.bytesSkipped += e.end - walkEnd;
            break;
        }
    }
    r = t.found;
    r.samples = r.frames * SamplesPerFrame(VersionOfId(h.ID), LayerOfCode(h.layer));
    r.duration_us = r.sample_rate == 0 ? 0 : r.samples * 1000000 / r.sample_rate;
    r.frames_concealed = sync.framesConcealed;
    r.bytes_skipped = sync.bytesSkipped;
    std::memcpy(scan, &r, sizeof r);
    return QUARVEL_OK;
}

// A found frame's CRC verdict and ancillary span, from its layout; a frame
// whose side information runs past its end has neither.
void DescribeSlot(quarvel_frame_record& f) {
    FrameLayout layout;
    if (!DescribeDecodedFrame(f.data, f.length, layout)) return;
    switch (layout.crc) {
        case CrcCheck::None:
            f.crc = QUARVEL_FRAME_CRC_NONE;
            break;
        case CrcCheck::Ok:
            f.crc = QUARVEL_FRAME_CRC_OK;
            break;
        case CrcCheck::Failed:
            f.crc = QUARVEL_FRAME_CRC_FAILED;
            break;
    }
    f.ancillary_bit = layout.ancillaryBit;
    f.ancillary_bits = layout.frameBits - layout.ancillaryBit;
}

// A slot's multichannel marks, and the stream's once a slot has them. A
// frame whose CRC fails breaks the run, as its concealment does in a decode.
MultichannelMarks MarkMultichannel(FrameTally& t, const quarvel_frame_record* f) {
    MultichannelHeader h;
    const bool found = f != nullptr && f->ancillary_bits != 0 && f->crc != QUARVEL_FRAME_CRC_FAILED &&
                       ReadMultichannelHeader(f->data, 8 * f->length, f->ancillary_bit, h);
    const MultichannelMarks m = TrackMultichannel(t.multichannel, found ? &h : nullptr);
    if (m.multichannel != 0 && t.found.multichannel_frames++ == 0) {
        t.found.multichannel = m.multichannel;
        t.found.multilingual = m.multilingual;
    }
    return m;
}

// One frame slot: its offset kept, its record handed out; `frame` null for
// a lost slot. The bytes skipped that the slot's record carries are those
// counted since the slot before, as a decoder's records carry them.
void CountSlot(FrameTally& t, const StreamSync& sync, uint64_t at, const uint8_t* frame, uint32_t length) {
    quarvel_scan& r = t.found;
    if (frame != nullptr) {
        if (!t.started) {
            std::memcpy(t.header, frame, 4);
            r.stream_start = at;
            t.started = true;
        }
        if ((frame[2] & 0xF0) != (t.header[2] & 0xF0)) r.changes |= QUARVEL_CHANGES_BIT_RATE;
        if ((frame[3] & 0xC0) != (t.header[3] & 0xC0)) r.changes |= QUARVEL_CHANGES_MODE;
        r.stream_end = at + length;
    }
    if (r.frames < t.capacity) t.offsets[r.frames] = at;
    // The record is made for every slot: the stream's multichannel facts
    // come from the frames' ancillary fields, records or not.
    quarvel_frame_record f{};
    f.struct_size = sizeof f;
    f.status = frame != nullptr ? QUARVEL_FRAME_DECODED : QUARVEL_FRAME_CONCEALED;
    f.slot = r.frames;
    f.offset = at;
    f.skipped = sync.bytesSkipped - t.skippedAtSlot;
    if (frame != nullptr) {
        f.length = length;
        std::memcpy(f.header, frame, 4);
        f.data = frame;
        DescribeSlot(f);
    }
    const MultichannelMarks m = MarkMultichannel(t, frame != nullptr ? &f : nullptr);
    f.multichannel = m.multichannel;
    f.multilingual = m.multilingual;
    if (t.onFrame != nullptr) t.onFrame(t.context, &f);
    t.skippedAtSlot = sync.bytesSkipped;
    ++r.frames;
}

}  // namespace

WalkedFrames WalkFrames(FrameTally& t, StreamSync& sync, StreamWindow w, uint64_t position) {
    WalkedFrames walked{};
    for (;;) {
        const uint64_t skippedBefore = sync.bytesSkipped;
        const SyncAction a = SyncNext(sync, w);
        switch (a.kind) {
            case kSyncEnd:
                walked.ended = true;
                walked.endSkipped = sync.bytesSkipped != skippedBefore;
                return walked;
            case kSyncNeedData:
                return walked;
            case kSyncSilence:
                CountSlot(t, sync, position + walked.bytes, nullptr, 0);
                continue;
            case kSyncFrame: {
                const uint8_t* frame = w.base + w.offset;
                if (!EngineLayoutAllowed(frame)) {
                    SyncReject(sync);
                    continue;
                }
                SyncAccept(sync, w, a.bytes);
                CountSlot(t, sync, position + walked.bytes, frame, a.bytes);
                break;
            }
            case kSyncSkip:
                break;
        }
        w = WindowAdvanced(w, a.bytes);
        walked.bytes += a.bytes;
    }
}

int ScanMemory(const void* data, size_t bytes, quarvel_scan* scan, uint64_t* frame_offsets, size_t offsets_capacity) {
    MemorySource m{static_cast<const uint8_t*>(data), bytes};
    const Source s{ReadMemorySource, &m, bytes, m.bytes, bytes};
    return Scan(s, scan, frame_offsets, offsets_capacity);
}

int ScanFile(const char* path, quarvel_scan* scan, uint64_t* frame_offsets, size_t offsets_capacity) {
    struct stat st;
    if (::stat(path, &st) != 0) return QUARVEL_ERROR_IO;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return QUARVEL_ERROR_IO;
    }
    if (!S_ISREG(st.st_mode)) {
        // Read once, as it comes (a device states no length): a FIFO's open waits for its writer.
        int fd;
        do {
            fd = ::open(path, O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return QUARVEL_ERROR_IO;
        const int result = ScanReadOnce(fd, scan, frame_offsets, offsets_capacity);
        const int readErrno = errno;
        ::close(fd);
        errno = readErrno;
        return result;
    }
    int fd = FileOpen(path, 0);
    if (fd == kInvalidFile) return QUARVEL_ERROR_IO;
    const int64_t length = FileLength(fd);
    const uint64_t bytes = length > 0 ? static_cast<uint64_t>(length) : 0;
    Source s{FileReadAtContext, &fd, bytes, nullptr, static_cast<uint64_t>(FileStoredEnd(fd, length))};
    const int result = length < 0 ? QUARVEL_ERROR_IO : Scan(s, scan, frame_offsets, offsets_capacity);
    FileClose(fd);
    return result;
}

int SeekHandle(quarvel_decoder* d, const uint64_t* frame_offsets, uint64_t frame, uint64_t* feed_from) {
    if (d->phase < kPhaseDecoding || d->phase == kPhaseFailed) return QUARVEL_NEED_INPUT;
    // One frame before the target fills the synthesis history; its PCM is
    // dropped. The concealed slots of a gap have the offset of the frame
    // after it (they are no frames of the input): fed from there, the target
    // itself would be the frame dropped. So the decode starts at the frame
    // before the gap and drops the gap's slots too, which it conceals again
    // as a decode from the start does, history and all.
    uint64_t from = frame > 0 ? frame - 1 : 0;
    while (from > 0 && frame_offsets[from] == frame_offsets[frame]) --from;
    *feed_from = frame_offsets[from];
    RestartHandle(*d, static_cast<uint32_t>(frame - from), frame_offsets[from]);
    ForgetSlot(*d);
    d->nextSlot = frame;
    return QUARVEL_OK;
}

}  // namespace quarvel
