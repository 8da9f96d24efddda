// SPDX-License-Identifier: BSD-2-Clause
// A decoder per stream: input taken in pieces of any size, the stream's
// front passed over as it comes, frames decoded by the loop every road
// shares, PCM handed out in the format asked for.
#include "decoding/decoder_handle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "decoding/pcm_format.h"
#include "decoding/stream_decoding.h"
#include "stream/frame_header.h"
#include "synthesis/deemphasis_filter.h"
#include "synthesis/pcm_store.h"
#include "synthesis/synthesis.h"

namespace quarvel {
namespace {

bool ValidOptions(const quarvel_options& o) {
    DecodeChoices choices;
    if (o.crc != QUARVEL_CRC_VERIFY && o.crc != QUARVEL_CRC_IGNORE) return false;
    if (o.dab != 0 && o.dab != 1) return false;
    if (o.deemphasis != QUARVEL_DEEMPHASIS_AUTO && o.deemphasis != QUARVEL_DEEMPHASIS_OFF) return false;
    if (o.ts_pid < 0 || o.ts_pid > 8190 || (o.ts_pid > 0 && o.ts_pid < 16)) return false;
    if (o.ts_program < 0 || o.ts_program > 65535) return false;
    if (o.ts_language[3] != 0 || !TsLanguageValid(o.ts_language)) return false;
    return ChoicesFrom(o.rate, o.precision, o.output, o.format, choices);
}

void Remember(quarvel_decoder& d, const uint8_t* p, size_t n) {
    d.fed += n;
    const uint32_t keep = sizeof d.tail;
    if (n >= keep) {
        std::memcpy(d.tail, p + n - keep, keep);
        d.tailHeld = keep;
        return;
    }
    const auto k = static_cast<uint32_t>(n);
    const uint32_t old = std::min(d.tailHeld, keep - k);
    std::memmove(d.tail, d.tail + d.tailHeld - old, old);
    if (k != 0) std::memcpy(d.tail + old, p, k);  // an empty feed may pass no bytes at all
    d.tailHeld = old + k;
}

void Compact(quarvel_decoder& d) {
    if (d.readAt == 0) return;
    std::memmove(d.input, d.input + d.readAt, d.held - d.readAt);
    d.inBase += d.readAt;
    d.held -= d.readAt;
    d.readAt = 0;
}

int Fail(quarvel_decoder& d, int error, StreamKind kind) {
    d.phase = kPhaseFailed;
    d.failure = error;
    d.kind = kind;
    return error;
}

void RunFront(quarvel_decoder& d) {
    while (d.phase == kPhaseFront) {
        const FrontStep step = FrontNext(d.front, d.input + d.readAt, d.held - d.readAt, d.finished);
        if (step.verdict == kFrontWait) return;
        if (step.verdict == kFrontStream) {
            Compact(d);
            d.streamEnd = d.front.found.end;
            if (d.front.found.id3v2Bytes != 0) d.tags |= QUARVEL_TAG_ID3V2;
            d.phase = kPhaseHead;
            return;
        }
        const uint32_t have = d.held - d.readAt;
        if (step.bytes > have) {
            d.passLeft = step.bytes - have;
            d.readAt = d.held;
        } else {
            d.readAt += static_cast<uint32_t>(step.bytes);
        }
    }
}

uint32_t OutputChannels(const quarvel_decoder& d);

// What the stream is and where its first frame lies, decided on the bytes
// every road decides on (kFirstFrameWindow) or as soon as fewer tell: then
// the decoder is set up as a conversion sets its decoder up.
void Identify(quarvel_decoder& d) {
    const StreamWindow all = HandleWindow(d);
    const uint32_t n = std::min(all.available, kFirstFrameWindow);
    const bool decides = all.final || n >= kFirstFrameWindow;
    StreamKind kind = d.front.found.kind;
    if (d.front.found.wrapper == kWrapperNone && !StreamKindOf(d.input, n, decides, &kind)) return;
    if (kind != kKindLayer2 && kind != kKindLayer1) {
        Fail(d, StatusForKind(kind), kind);
        return;
    }
    uint32_t first = 0;
    if (!FindFirstFrame(StreamWindow{d.input, 0, n, false, all.final}, 0, &first, kFirstFrameReach)) {
        if (decides) Fail(d, QUARVEL_ERROR_NO_STREAM, kKindUnrecognised);
        return;
    }
    const uint8_t* frame = d.input + first;
    FillHeaderFields(d.header, frame);
    d.header.syncword = 4095;
    FrameFields parsed{};
    // The stream's own bytes only: a free-format length is measured up to
    // the next header, and what follows a wrapper's data is no frame.
    d.frameLength = ParseFrameHeader(frame, static_cast<uint16_t>(n - first), parsed);
    BuildSynthesisTables();
    if (d.frameLength <= 0) {
        Fail(d, QUARVEL_ERROR_NO_STREAM, kKindUnrecognised);
        return;
    }
    const quarvel_options& o = d.options;
    if (!EngineConfigure(d.engine, parsed, d.frameLength, static_cast<uint8_t>(o.rate),
                         static_cast<uint8_t>(o.precision), static_cast<uint8_t>(o.output),
                         static_cast<uint8_t>(o.format), d.instructions)) {
        // Layer I at one of the settings' precisions, or a Layer II bit
        // rate and mode that Layer II forbids.
        Fail(d, QUARVEL_ERROR_UNSUPPORTED, LayerOfCode(parsed.layer) == kLayer1 ? kKindLayer1 : kKindLayer2);
        return;
    }
    const uint16_t freeFormat = d.header.bitrate_index == 0 ? static_cast<uint16_t>(d.frameLength) : 0;
    d.sync = SyncStart(IdentityOf(frame, freeFormat));
    d.sync.crcMode = o.crc == QUARVEL_CRC_IGNORE ? kCrcIgnore : kCrcVerify;
    // The first frame's flag holds for the stream, as its other fields do.
    const int emphasis = o.deemphasis == QUARVEL_DEEMPHASIS_AUTO ? d.header.emphasis : 0;
    DeemphasisConfigure(d.deemphasis, emphasis, OutputSampleRate(d.header.ID, d.header.sampling_frequency, 0) >> o.rate,
                        static_cast<PcmFormat>(o.format), OutputChannels(d));
    d.kind = kKindLayer2;
    d.phase = kPhaseDecoding;
}

}  // namespace

namespace {

// An ID3v1 tag may end the stream at any "TAG" among the last 128 bytes
// held (or a "T" or "TA" that the next bytes may complete): until the end
// shows whether it does, nothing from there on is judged, lest a header in
// the tag's text vouch for a frame before it. Where else a frame's bytes
// hold such a text, the wait lasts until 128 bytes more have come.
uint32_t BeforePossibleId3v1(const uint8_t* p, uint32_t n) {
    uint32_t t = n > kId3v1TagBytes ? n - kId3v1TagBytes : 0;
    while (t < n) {
        const void* found = std::memchr(p + t, 'T', n - t);
        if (found == nullptr) break;
        t = static_cast<uint32_t>(static_cast<const uint8_t*>(found) - p);
        if (t + 1 == n || (p[t + 1] == 'A' && (t + 2 == n || p[t + 2] == 'G'))) return t;
        ++t;
    }
    return n;
}

}  // namespace

// Stream bytes held from the read position on: up to the stream's end.
StreamWindow HandleWindow(const quarvel_decoder& d) {
    uint32_t limit = d.held;
    bool final = d.finished;
    if (d.streamEnd != kUnknownOffset) {
        const uint64_t end = d.streamEnd > d.inBase ? d.streamEnd - d.inBase : 0;
        if (end <= d.held) {
            limit = static_cast<uint32_t>(end);
            final = true;
        }
    } else if (!d.finished) {
        limit = BeforePossibleId3v1(d.input, limit);
    }
    limit = std::max(limit, d.readAt);
    return StreamWindow{d.input, d.readAt, limit - d.readAt, false, final};
}

void AdvanceHandle(quarvel_decoder& d) {
    if (d.phase == kPhaseFront) RunFront(d);
    if (d.phase == kPhaseHead) Identify(d);
}

namespace {

// The tags at the end, now that the end is known: the stream stops before
// them, and what the sync already passed over of them was no damage.
void JudgeEnd(quarvel_decoder& d) {
    d.streamEnd = std::min(d.streamEnd, d.fed);
    if (d.front.found.wrapper != kWrapperNone || !FrontDone(d.front)) return;
    const uint64_t start = d.front.found.start;
    const uint64_t streamBytes = d.streamEnd > start ? d.streamEnd - start : 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(d.tailHeld, streamBytes));
    const TrailingTags t = FindTrailingTags(d.tail + d.tailHeld - n, n, streamBytes);
    if (t.bytes == 0) return;
    if (t.id3v1) d.tags |= QUARVEL_TAG_ID3V1;
    if (t.apeBytes != 0) d.tags |= QUARVEL_TAG_APEV2;
    d.streamEnd -= t.bytes;
    const uint64_t passed = d.inBase + d.readAt;
    if (d.phase < kPhaseDecoding || passed <= d.streamEnd) return;
    // Passed over as a gap not yet counted, or counted already at a landing.
    uint64_t over = passed - d.streamEnd;
    const auto fromGap = static_cast<uint32_t>(std::min<uint64_t>(d.sync.gapBytes, over));
    d.sync.gapBytes -= fromGap;
    // A frame of another stream that the tag holds makes no damage of the gap.
    if (d.sync.gapFrameEnd > d.sync.gapBytes) d.sync.gapFrameEnd = 0;
    over -= fromGap;
    d.sync.bytesSkipped -= std::min(d.sync.bytesSkipped, over);
}

uint32_t OutputChannels(const quarvel_decoder& d) {
    return static_cast<uint32_t>(DecodedChannelCount(d.header.mode, static_cast<int16_t>(d.options.output)));
}

// The record of the slot a run of one slot decoded, told by what the run
// passed and counted: `at` is where it began.
void NoteSlot(quarvel_decoder& d, uint64_t at, const StreamSync& before, const DecodeRun& run) {
    d.skippedSinceSlot += d.sync.bytesSkipped - before.bytesSkipped;
    if (run.pcmBytes == 0) return;
    quarvel_frame_record& f = d.slot;
    f = quarvel_frame_record{};
    f.struct_size = sizeof f;
    f.status = QUARVEL_FRAME_CONCEALED;
    f.skipped = d.skippedSinceSlot;
    f.offset = at + run.inputBytes;
    // A frame concealed for its CRC was found all the same: it keeps its bytes.
    if (d.sync.frameBytes != before.frameBytes) {
        if (d.sync.framesDecoded != before.framesDecoded) f.status = QUARVEL_FRAME_DECODED;
        f.length = static_cast<uint32_t>(d.sync.frameBytes - before.frameBytes);
        f.offset -= f.length;
        f.data = d.input + (f.offset - d.inBase);
        std::memcpy(f.header, f.data, 4);
        f.crc = d.sync.lastCrc;
        if (d.sync.lastAncillaryBit != 0) {
            f.ancillary_bit = d.sync.lastAncillaryBit;
            f.ancillary_bits = 8 * f.length - f.ancillary_bit;
        }
        if (f.status == QUARVEL_FRAME_DECODED) f.scf_crc = d.engine.scfCrc.last;
    }
    // A concealed frame's bits are not trusted: it breaks the header's run.
    MultichannelHeader h;
    const bool found = f.status == QUARVEL_FRAME_DECODED && f.ancillary_bits != 0 &&
                       ReadMultichannelHeader(f.data, 8 * f.length, f.ancillary_bit, h);
    const MultichannelMarks m = TrackMultichannel(d.multichannel, found ? &h : nullptr);
    f.multichannel = m.multichannel;
    f.multilingual = m.multilingual;
    d.skippedSinceSlot = 0;
    d.slotDecoded = true;
}

// Tells the sync where the next lost payload lies from the read position
// `at`, forgetting what lies behind; false when none is ahead.
bool MarkSpoiled(quarvel_decoder& d, uint64_t at) {
    uint32_t gone = 0;
    while (gone < d.spoiledCount && d.spoiled[gone][1] <= at) ++gone;
    if (gone != 0) {
        std::memmove(d.spoiled, d.spoiled + gone, sizeof d.spoiled[0] * (d.spoiledCount - gone));
        d.spoiledCount = static_cast<uint8_t>(d.spoiledCount - gone);
    }
    d.sync.spoiledFrom = d.sync.spoiledTo = 0;
    if (d.spoiledCount == 0) return false;
    const uint64_t from = d.spoiled[0][0] > at ? d.spoiled[0][0] - at : 0;
    const uint64_t to = d.spoiled[0][1] - at;
    if (from < UINT32_MAX) {
        d.sync.spoiledFrom = static_cast<uint32_t>(from);
        d.sync.spoiledTo = static_cast<uint32_t>(std::min<uint64_t>(to, UINT32_MAX));
    }
    return true;
}

DecodeRun Decode(quarvel_decoder& d, uint8_t* out, uint32_t room) {
    const uint64_t at = d.inBase + d.readAt;
    // For records each run decodes one slot, so that its input is known;
    // so too while lost payload lies ahead, each run told where.
    const bool records = d.options.on_frame != nullptr;
    const bool spoiled = MarkSpoiled(d, at);
    const StreamSync before = d.sync;
    const DecodeRun run = DecodeStream(d.sync, d.engine, HandleWindow(d), out, room, records || spoiled);
    d.readAt += run.inputBytes;
    if (run.stop == kStopEnd) d.phase = kPhaseEnded;
    if (records) NoteSlot(d, at, before, run);
    return run;
}

void HandOutSlot(quarvel_decoder& d, bool dropped) {
    d.slotDecoded = false;
    if (dropped) return;
    d.slot.slot = d.nextSlot++;
    d.options.on_frame(d.options.frame_context, &d.slot);
}

}  // namespace

int StatusForKind(StreamKind kind) {
    switch (kind) {
        case kKindLayer1:
        case kKindLayer3:
            return QUARVEL_ERROR_UNSUPPORTED;
        case kKindTransport:
        case kKindProgram:
        case kKindOtherWave:
            return QUARVEL_ERROR_CONTAINER;
        case kKindLayer2:  // asked only of a stream that failed
        case kKindUnrecognised:
            return QUARVEL_ERROR_NO_STREAM;
    }
    return QUARVEL_ERROR_NO_STREAM;
}

void ForgetSlot(quarvel_decoder& d) {
    d.slotDecoded = false;
    d.skippedSinceSlot = 0;
    // The frames read next do not follow those of the run so far.
    d.multichannel = MultichannelTracker{};
}

void RestartHandle(quarvel_decoder& d, uint32_t dropFrames, uint64_t position) {
    const bool known = d.phase >= kPhaseDecoding && d.phase != kPhaseFailed;
    d.finished = false;
    d.dropFrames = dropFrames;
    d.passLeft = 0;
    d.readAt = d.held = 0;
    d.tailHeld = 0;
    d.pcmAt = d.pcmHeld = 0;
    d.inBase = d.fed = position == kUnknownOffset ? 0 : position;
    d.finishOwed = false;
    d.spoiledCount = 0;
    // A transport stream's tables and choice hold for all of it; the packet
    // being read does not.
    if (d.container == kContainerTransport) TsRestart(d.ts);
    if (!known) {
        d.phase = kPhaseFront;
        d.failure = QUARVEL_OK;
        d.kind = kKindUnrecognised;
        d.tags = 0;
        d.front = FrontStart();
        d.streamEnd = kUnknownOffset;
        return;
    }
    d.phase = kPhaseDecoding;
    if (position == kUnknownOffset) {
        d.streamEnd = kUnknownOffset;
        d.front.found.start = 0;
    }
    // The counters and the mean frame length go on; the search starts afresh
    // and a gap before the first frame is not a lost frame.
    StreamSync s = SyncStart(d.sync.identity);
    s.frameBytes = d.sync.frameBytes;
    s.framesDecoded = d.sync.framesDecoded;
    s.framesConcealed = d.sync.framesConcealed;
    s.bytesSkipped = d.sync.bytesSkipped;
    // What the stream's CRCs were found to be holds for all of it.
    s.crcMode = d.sync.crcMode;
    s.crcTrust = d.sync.crcTrust;
    s.crcErrors = d.sync.crcErrors;
    s.crcUnchecked = d.sync.crcUnchecked;
    d.sync = s;
    SynthesisReset(d.engine.synth);
    DeemphasisReset(d.deemphasis);
    EngineClearSamples(d.engine);
}

quarvel_options DefaultOptions() {
    quarvel_options o{};
    o.struct_size = sizeof o;
    o.rate = QUARVEL_RATE_FULL;
    o.precision = QUARVEL_PRECISION_INTEGER;
    o.output = QUARVEL_OUTPUT_STEREO;
    o.format = QUARVEL_FORMAT_S16;
    return o;
}

namespace {

// The options a new decoder takes; false when one is out of range.
bool TakeOptions(const quarvel_options* options, quarvel_options& o) {
    o = DefaultOptions();
    if (options != nullptr) {
        std::memcpy(&o, options, sizeof o);
        o.struct_size = sizeof o;
    }
    return ValidOptions(o);
}

void SetUpHandle(quarvel_decoder& d, const quarvel_options& o) {
    // Zeroed as a whole: the engine stays unconfigured until the first frame.
    std::memset(static_cast<void*>(&d), 0, sizeof d);
    d.options = o;
    d.engine.scfCrc.enabled = o.dab != 0;
    d.instructions = ChosenInstructionSet();
    d.phase = kPhaseHead;  // anything below decoding: restarted from the front
    RestartHandle(d, 0, 0);
}

}  // namespace

int CreateHandle(const quarvel_options* options, quarvel_decoder** decoder) {
    quarvel_options o;
    if (!TakeOptions(options, o)) return QUARVEL_ERROR_ARGUMENT;
    auto* d = new (std::nothrow) quarvel_decoder;
    if (d == nullptr) return QUARVEL_ERROR_MEMORY;
    SetUpHandle(*d, o);
    *decoder = d;
    return QUARVEL_OK;
}

size_t HandleMemoryBytes(const quarvel_options& options) {
    quarvel_options o;
    return TakeOptions(&options, o) ? kHandleMemoryBytes : 0;
}

int InitHandle(void* memory, size_t bytes, const quarvel_options* options, quarvel_decoder** decoder) {
    quarvel_options o;
    if (!TakeOptions(options, o) || bytes < kHandleMemoryBytes) return QUARVEL_ERROR_ARGUMENT;
    // kHandleMemoryBytes leaves room to align the decoder wherever the memory starts.
    size_t room = bytes;
    auto* d = new (std::align(alignof(quarvel_decoder), sizeof(quarvel_decoder), memory, room)) quarvel_decoder;
    SetUpHandle(*d, o);
    d->callerMemory = true;
    *decoder = d;
    return QUARVEL_OK;
}

namespace {

// Takes stream bytes into the input held (or passes over them where no
// stream lies); the bytes taken, fewer than n once the input is full.
size_t FeedStream(quarvel_decoder* d, const uint8_t* p, size_t n) {
    size_t left = n;
    while (left > 0) {
        size_t k = left;
        if (d->passLeft > 0 || (d->streamEnd != kUnknownOffset && d->fed >= d->streamEnd)) {
            // Passed over without being held: a tag's body, or what follows a wrapper's stream.
            if (d->passLeft > 0) {
                // The held bytes all lie before the passed ones: input[0] moves past both.
                k = static_cast<size_t>(std::min<uint64_t>(k, d->passLeft));
                d->passLeft -= k;
                Compact(*d);
                d->inBase += k;
            }
            Remember(*d, p, k);
        } else {
            Compact(*d);
            k = std::min<size_t>(k, kHandleInputBytes - d->held);
            if (d->streamEnd != kUnknownOffset) k = static_cast<size_t>(std::min<uint64_t>(k, d->streamEnd - d->fed));
            if (k == 0) break;
            std::memcpy(d->input + d->held, p, k);
            d->held += static_cast<uint32_t>(k);
            Remember(*d, p, k);
            RunFront(*d);
        }
        p += k;
        left -= k;
    }
    return n - left;
}

// Hands on what the transport stream reader holds: zeros for lost payload,
// then the payload of the last packet. False while some is left (the input
// is full).
bool HandOnTransport(quarvel_decoder* d) {
    static const uint8_t kZeros[512] = {};
    TsReader& r = d->ts;
    if (r.fillerSure > 0) {
        // Where these zeros go: after what has been fed, next to the last mark or on it.
        const uint64_t to = d->fed + r.fillerSure;
        r.fillerSure = 0;
        if (d->spoiledCount > 0 && d->spoiled[d->spoiledCount - 1][1] >= d->fed) {
            d->spoiled[d->spoiledCount - 1][1] = std::max(d->spoiled[d->spoiledCount - 1][1], to);
        } else if (d->spoiledCount == 8) {
            d->spoiled[7][1] = to;
        } else {
            d->spoiled[d->spoiledCount][0] = d->fed;
            d->spoiled[d->spoiledCount][1] = to;
            ++d->spoiledCount;
        }
    }
    while (r.filler > 0) {
        const size_t k = FeedStream(d, kZeros, static_cast<size_t>(std::min<uint64_t>(r.filler, sizeof kZeros)));
        r.filler -= k;
        if (k == 0) return false;
    }
    while (r.payloadBytes > 0) {
        const size_t k = FeedStream(d, r.payload, r.payloadBytes);
        r.payload += k;
        r.payloadBytes -= static_cast<uint32_t>(k);
        if (k == 0) return false;
    }
    return true;
}

bool TransportHeld(const quarvel_decoder* d) {
    return d->container == kContainerTransport && (d->ts.filler > 0 || d->ts.payloadBytes > 0);
}

// The reader's choice once made: a transport stream none of whose audio
// streams matches fails.
void CheckChoice(quarvel_decoder* d) {
    if (d->ts.selection == kTsNoMatch && d->phase != kPhaseFailed) Fail(*d, QUARVEL_ERROR_CONTAINER, kKindTransport);
}

size_t FeedTransport(quarvel_decoder* d, const uint8_t* p, size_t n) {
    size_t done = 0;
    while (HandOnTransport(d) && d->phase != kPhaseFailed && done < n) {
        done += TsTake(d->ts, p + done, static_cast<uint32_t>(std::min<size_t>(n - done, UINT32_MAX)));
        CheckChoice(d);
    }
    return done;
}

size_t FeedContainer(quarvel_decoder* d, const uint8_t* p, size_t n) {
    return d->container == kContainerTransport ? FeedTransport(d, p, n) : FeedStream(d, p, n);
}

// Whether the first bytes held (`final`: all there are) tell what the input
// is; then they are fed as that.
bool DecideContainer(quarvel_decoder* d, bool final) {
    uint8_t syncAt = 0;
    const uint32_t size = TsPacketSizeOf(d->probe, d->probeHeld, final, &syncAt);
    if (size == 0) return false;
    if (size == 1 || d->plainOnly) {
        d->container = kContainerPlain;
        if (size != 1) {
            Fail(*d, QUARVEL_ERROR_CONTAINER, kKindTransport);
            return true;
        }
    } else {
        d->container = kContainerTransport;
        TsChoice c{static_cast<uint16_t>(d->options.ts_pid), static_cast<uint16_t>(d->options.ts_program), {}};
        std::memcpy(c.language, d->options.ts_language, sizeof c.language);
        TsStart(d->ts, size, syncAt, c);
    }
    // The input held is empty yet: the probe fits whole, and so does all
    // that the few packets in it hand on.
    FeedContainer(d, d->probe, d->probeHeld);
    d->probeHeld = 0;
    return true;
}

}  // namespace

int HandleFeed(quarvel_decoder* d, const void* data, size_t bytes, size_t* taken) {
    if (d->finished || d->finishOwed) return QUARVEL_ERROR_FINISHED;
    if (d->phase == kPhaseFailed) return d->failure;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    if (d->container == kContainerUndecided) {
        done = std::min<size_t>(bytes, kTsProbeBytes - d->probeHeld);
        if (done != 0) std::memcpy(d->probe + d->probeHeld, p, done);
        d->probeHeld += static_cast<uint32_t>(done);
        if (!DecideContainer(d, false)) {
            *taken = done;
            return QUARVEL_OK;
        }
    }
    if (d->phase != kPhaseFailed) done += FeedContainer(d, p + done, bytes - done);
    *taken = done;
    if (d->phase == kPhaseFailed) return d->failure;
    return done == bytes ? QUARVEL_OK : QUARVEL_INPUT_FULL;
}

namespace {

void FinishStream(quarvel_decoder* d) {
    d->finishOwed = false;
    d->finished = true;
    RunFront(*d);
    JudgeEnd(*d);
    AdvanceHandle(*d);
}

}  // namespace

int HandleFinish(quarvel_decoder* d) {
    if (d->phase == kPhaseFailed) return d->failure;
    if (!d->finished && !d->finishOwed) {
        if (d->container == kContainerUndecided) DecideContainer(d, true);
        if (d->container == kContainerTransport) {
            TsFinish(d->ts);
            CheckChoice(d);
            if (d->phase == kPhaseFailed) return d->failure;
        }
        // What the reader still holds is handed on as PCM is read; the
        // stream ends after it.
        if (HandOnTransport(d)) {
            FinishStream(d);
        } else {
            d->finishOwed = true;
        }
    }
    return d->phase == kPhaseFailed ? d->failure : QUARVEL_OK;
}

int HandleRead(quarvel_decoder* d, void* pcm, size_t capacity, size_t* written) {
    if (TransportHeld(d) && HandOnTransport(d) && d->finishOwed) FinishStream(d);
    AdvanceHandle(*d);
    if (d->phase == kPhaseFailed) return d->failure;
    if (d->phase < kPhaseDecoding) return QUARVEL_NEED_INPUT;
    auto* out = static_cast<uint8_t*>(pcm);
    const uint32_t sampleBytes = PcmSampleBytes(static_cast<PcmFormat>(d->options.format));
    const uint32_t unit = OutputChannels(*d) * sampleBytes;
    const size_t room = std::min<size_t>(capacity, UINT32_MAX) / unit * unit;
    if (room == 0) return QUARVEL_ERROR_ARGUMENT;
    // The engine writes the asked format itself (the settings' precisions
    // widen their 16-bit samples), so a frame goes out as it is.
    const uint32_t frameBytes = EngineFrameOutputBytes(d->engine);
    size_t done = 0;
    bool starved = false;
    while (done < room && !starved) {
        if (d->pcmAt < d->pcmHeld) {
            const auto bytes = static_cast<uint32_t>(std::min<size_t>(d->pcmHeld - d->pcmAt, room - done));
            std::memcpy(out + done, d->pcm + d->pcmAt, bytes);
            d->pcmAt += bytes;
            done += bytes;
            continue;
        }
        if (d->phase == kPhaseEnded) break;
        DecodeRun run;
        bool dropped = false;
        if (d->dropFrames == 0 && room - done >= frameBytes) {
            run = Decode(*d, out + done, static_cast<uint32_t>(room - done));
            DeemphasisApply(d->deemphasis, out + done, run.pcmBytes);
            done += run.pcmBytes;
        } else {
            run = Decode(*d, d->pcm, frameBytes);
            // Frames dropped after a seek still run the filter, as they run the synthesis.
            DeemphasisApply(d->deemphasis, d->pcm, run.pcmBytes);
            d->pcmAt = 0;
            d->pcmHeld = run.pcmBytes;
            if (run.pcmBytes != 0 && d->dropFrames > 0) {
                --d->dropFrames;
                d->pcmHeld = 0;
                dropped = true;
            }
        }
        if (d->slotDecoded) HandOutSlot(*d, dropped);
        starved = run.pcmBytes == 0 && run.stop == kStopNeedData;
        if (starved && TransportHeld(d)) {
            // Room was made: what the transport stream reader held goes on.
            const uint64_t fed = d->fed;
            HandOnTransport(d);
            starved = d->fed == fed;
        }
        if (d->finishOwed && !TransportHeld(d)) {
            FinishStream(d);
            starved = false;
        }
    }
    *written = done;
    if (done != 0) return QUARVEL_OK;
    return d->phase == kPhaseEnded && d->finished ? QUARVEL_END : QUARVEL_NEED_INPUT;
}

int HandleStreamInfo(const quarvel_decoder* d, quarvel_stream_info* info) {
    if (d->phase < kPhaseDecoding || d->phase == kPhaseFailed) return QUARVEL_NEED_INPUT;
    const FrameFields& h = d->header;
    const uint32_t rate = OutputSampleRate(h.ID, h.sampling_frequency, 0);
    uint32_t bitRate = BitRateBitsPerSecond(h);
    if (h.bitrate_index == 0) bitRate = FreeFormatBitRate(static_cast<uint32_t>(d->frameLength), h);
    quarvel_stream_info i{};
    i.struct_size = sizeof i;
    i.version = h.ID == 1 ? 1 : 2;
    i.layer = LayerOfCode(h.layer);
    i.sample_rate = rate;
    i.mode = h.mode;
    i.mode_extension = h.mode_extension;
    i.bit_rate = bitRate;
    i.free_format = h.bitrate_index == 0;
    i.crc = h.protection_bit == 0;
    i.emphasis = h.emphasis;
    i.frame_length = static_cast<uint32_t>(d->frameLength);
    i.output_rate = rate >> d->options.rate;
    i.output_channels = static_cast<int32_t>(OutputChannels(*d));
    i.format = d->options.format;
    i.frame_bytes = EngineFrameOutputBytes(d->engine);
    i.wrapper = d->front.found.wrapper == kWrapperBwf    ? QUARVEL_WRAPPER_BWF
                : d->front.found.wrapper == kWrapperRiff ? QUARVEL_WRAPPER_RIFF
                                                         : QUARVEL_WRAPPER_NONE;
    if (d->container == kContainerTransport) i.wrapper = QUARVEL_WRAPPER_TS;
    i.tags = d->tags;
    std::memcpy(info, &i, sizeof i);
    return QUARVEL_OK;
}

int HandleCounters(const quarvel_decoder* d, quarvel_counters* counters) {
    const bool known = d->phase >= kPhaseDecoding && d->phase != kPhaseFailed;
    quarvel_counters c{};
    c.struct_size = sizeof c;
    if (known) {
        c.frames_decoded = d->sync.framesDecoded;
        c.frames_concealed = d->sync.framesConcealed;
        c.bytes_skipped = d->sync.bytesSkipped;
        c.subband_saturations = d->engine.saturatedSamples;
        c.samples_clipped = d->engine.clippedSamples;
        c.crc_errors = d->sync.crcErrors;
        c.crc_unchecked = d->sync.crcUnchecked;
        c.scf_crc_errors = d->engine.scfCrcFailures;
    }
    if (d->container == kContainerTransport) {
        c.ts_packets_lost = d->ts.counts.packetsLost;
        c.ts_bytes_dropped = d->ts.counts.bytesDropped;
        c.ts_malformed = d->ts.counts.malformed;
    }
    std::memcpy(counters, &c, sizeof c);
    return QUARVEL_OK;
}

const char* HandleErrorText(const quarvel_decoder* d) {
    if (d->phase != kPhaseFailed) return "";
    if (d->kind == kKindLayer2) return "the first frame's bit rate and mode are not allowed in Layer II";
    if (d->kind == kKindTransport && d->container == kContainerTransport) {
        return d->ts.streamCount == 0
                   ? "MPEG transport stream without MPEG audio"
                   : "MPEG transport stream: no audio stream matches the PID, program or language asked for";
    }
    return StreamKindProblem(d->kind);
}

}  // namespace quarvel
