// SPDX-License-Identifier: BSD-2-Clause
#include "stream/stream_survey.h"

#include "stream/frame_header.h"

namespace quarvel {

bool SurveyStream(const uint8_t* bytes, uint32_t size, StreamSurvey* survey) {
    StreamWindow w{bytes, 0, size, false, true};
    uint32_t first = 0;
    if (!FindFirstFrame(w, 0, &first)) return false;
    FrameHeader h{};
    const int16_t length =
        ParseFrameHeader(bytes + first, static_cast<uint16_t>(size - first > 10000 ? 10000 : size - first), h);
    const uint16_t freeFormat = h.bitrate_index == 0 && length > 0 ? static_cast<uint16_t>(length) : 0;
    *survey = StreamSurvey{first, SyncStart(IdentityOf(bytes + first, freeFormat)), false, false};
    StreamSync& s = survey->sync;
    const uint8_t rate = bytes[first + 2] & 0xF0, mode = bytes[first + 3] & 0xC0;
    for (;;) {
        const SyncAction a = SyncNext(s, w);
        if (a.kind == kSyncEnd || a.kind == kSyncNeedData) break;
        if (a.kind == kSyncFrame) {
            survey->bitRateChanges |= (WindowByte(w, 2) & 0xF0) != rate;
            survey->modeChanges |= (WindowByte(w, 3) & 0xC0) != mode;
            SyncAccept(s, w, a.bytes);
        }
        if (a.kind == kSyncFrame || a.kind == kSyncSkip) w = WindowAdvanced(w, a.bytes);
    }
    return true;
}

}  // namespace quarvel
