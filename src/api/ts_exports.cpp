// SPDX-License-Identifier: BSD-2-Clause
// The listing of a transport stream's audio streams: its tables read by
// the decoder's own packet reader, each stream's parameters by a decoder
// that chooses it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "api/versioned_record.h"
#include "decoding/decoder_handle.h"
#include "stream/ts_reader.h"

using namespace quarvel;

namespace {

inline constexpr RecordSizes kTsStreamSizes{QUARVEL_FIELD_END(quarvel_ts_stream, info),
                                            QUARVEL_FIELD_END(quarvel_ts_stream, info)};

// The first frame's parameters of the stream a decoder with those options
// finds in the bytes; its status.
int FirstFrameOf(const quarvel_options& o, const uint8_t* p, size_t n, quarvel_stream_info* info) {
    quarvel_decoder* d = nullptr;
    int r = CreateHandle(&o, &d);
    if (r != QUARVEL_OK) return r;
    std::unique_ptr<quarvel_decoder> owned(d);
    std::vector<uint8_t> pcm(kHandlePcmBytes);
    size_t at = 0;
    info->struct_size = sizeof *info;
    while ((r = HandleStreamInfo(d, info)) != QUARVEL_OK) {
        if (at == n) {
            r = HandleFinish(d);
            if (r == QUARVEL_OK) r = HandleStreamInfo(d, info);
            return r == QUARVEL_NEED_INPUT ? QUARVEL_ERROR_NO_STREAM : r;
        }
        size_t taken = 0;
        r = HandleFeed(d, p + at, std::min<size_t>(n - at, 65536), &taken);
        if (r < 0) return r;
        at += taken;
        size_t got = 0;
        r = HandleRead(d, pcm.data(), pcm.size(), &got);
        if (r < 0) return r;
    }
    return QUARVEL_OK;
}

}  // namespace

extern "C" QUARVEL_API int quarvel_ts_streams(const void* data, size_t bytes, quarvel_ts_stream* streams,
                                              size_t capacity, size_t* count, uint32_t* packet_size) {
    if ((data == nullptr && bytes != 0) || count == nullptr || (streams == nullptr && capacity != 0))
        return QUARVEL_ERROR_ARGUMENT;
    for (size_t i = 0; i < capacity; ++i)
        if (streams[i].struct_size < kTsStreamSizes.first) return QUARVEL_ERROR_ARGUMENT;
    const auto* p = static_cast<const uint8_t*>(data);
    uint8_t syncAt = 0;
    const uint32_t size =
        TsPacketSizeOf(p, static_cast<uint32_t>(std::min<size_t>(bytes, kTsProbeBytes)), true, &syncAt);
    if (size <= 1) return QUARVEL_ERROR_NO_STREAM;
    auto reader = std::unique_ptr<TsReader>(new (std::nothrow) TsReader);
    if (!reader) return QUARVEL_ERROR_MEMORY;
    TsReader& r = *reader;
    // A choice nothing matches: the tables are read to the end of what is given.
    const TsChoice none{1, 1, {'-', 0, 0, 0}};
    TsStart(r, size, syncAt, none);
    for (size_t at = 0; at < bytes && r.selection == kTsUndecided;)
        at += TsTake(r, p + at, static_cast<uint32_t>(std::min<size_t>(bytes - at, UINT32_MAX)));
    *count = r.streamCount;
    if (packet_size != nullptr) *packet_size = size;
    // The PAT's order of programs, each map's order of streams.
    std::vector<TsAudioStream> listed(r.streams, r.streams + r.streamCount);
    auto rank = [&r](const TsAudioStream& a) {
        uint32_t k = 0;
        while (k < r.programCount && r.programNumber[k] != a.program) ++k;
        return k;
    };
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const TsAudioStream& x, const TsAudioStream& y) { return rank(x) < rank(y); });
    for (size_t i = 0; i < std::min<size_t>(capacity, listed.size()); ++i) {
        const TsAudioStream& a = listed[i];
        quarvel_ts_stream s{};
        s.struct_size = kTsStreamSizes.known;
        s.program = a.program;
        s.pid = a.pid;
        s.stream_type = a.streamType;
        std::memcpy(s.language, a.language, sizeof s.language);
        quarvel_options o = DefaultOptions();
        o.ts_pid = a.pid;
        o.ts_program = a.program;
        s.status = FirstFrameOf(o, p, bytes, &s.info);
        s.decodable = s.status == QUARVEL_OK;
        if (!s.decodable) s.info = quarvel_stream_info{};
        WriteRecord(s, kTsStreamSizes, &streams[i]);
    }
    return QUARVEL_OK;
}
