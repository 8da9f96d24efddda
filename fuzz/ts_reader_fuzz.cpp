// SPDX-License-Identifier: BSD-2-Clause
// The transport stream reader over any bytes: the packet reader alone
// (whatever it hands on lies within its packet and the tables it lists
// stay within their bounds), the listing of the audio streams, and a
// decoder fed the bytes in pieces. The first input byte chooses the piece
// size and which listed stream the decoder takes. The seeds are the heads
// of the transport stream fixtures (tests/data/ts).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "quarvel/decoder.h"
#include "stream/ts_reader.h"

namespace {

void ReadAlone(const uint8_t* data, size_t size) {
    uint8_t syncAt = 0;
    const uint32_t packet = quarvel::TsPacketSizeOf(
        data, static_cast<uint32_t>(std::min<size_t>(size, quarvel::kTsProbeBytes)), true, &syncAt);
    if (packet <= 1) return;
    static quarvel::TsReader r;
    quarvel::TsStart(r, packet, syncAt, quarvel::TsChoice{});
    for (size_t at = 0; at < size;) {
        const uint32_t taken = quarvel::TsTake(r, data + at, static_cast<uint32_t>(size - at));
        if (taken == 0) std::abort();
        at += taken;
        if (r.payloadBytes > 184 ||
            (r.payloadBytes != 0 && (r.payload < r.packet || r.payload + r.payloadBytes > r.packet + packet)))
            std::abort();
        if (r.streamCount > quarvel::kTsMaxStreams || r.programCount > quarvel::kTsMaxPrograms) std::abort();
        if (r.fillerSure > r.filler) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    ReadAlone(data, size);

    quarvel_ts_stream streams[4];
    for (quarvel_ts_stream& s : streams) s.struct_size = sizeof s;
    size_t count = 0;
    uint32_t packetSize = 0;
    const int listed = quarvel_ts_streams(data, size, streams, 4, &count, &packetSize);
    if (listed == QUARVEL_OK && packetSize != 188 && packetSize != 192 && packetSize != 204) std::abort();

    quarvel_options o;
    quarvel_options_init(&o);
    if (listed == QUARVEL_OK && count > 0) o.ts_pid = streams[(control >> 4) % std::min<size_t>(count, 4)].pid;
    quarvel_decoder* d = nullptr;
    if (quarvel_decoder_create(&o, &d) != QUARVEL_OK) return 0;
    const size_t piece = 1 + (control & 15) * 97u;
    static std::vector<uint8_t> pcm(1 << 16);
    uint64_t out = 0;
    auto drain = [&] {
        size_t got = 0;
        while (quarvel_decoder_read(d, pcm.data(), pcm.size(), &got) == QUARVEL_OK) out += got;
    };
    for (size_t at = 0; at < size;) {
        size_t taken = 0;
        const int r = quarvel_decoder_feed(d, data + at, std::min(piece, size - at), &taken);
        if (r < 0) break;
        at += taken;
        drain();
    }
    if (quarvel_decoder_finish(d) == QUARVEL_OK) drain();
    quarvel_stream_info info{};
    info.struct_size = sizeof info;
    if (quarvel_decoder_stream_info(d, &info) == QUARVEL_OK && info.frame_bytes != 0 && out % info.frame_bytes != 0)
        std::abort();
    quarvel_decoder_destroy(d);
    return 0;
}
