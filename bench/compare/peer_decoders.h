// SPDX-License-Identifier: BSD-2-Clause
// The decoders we are measured against, run as a host would run them on a
// stream already in memory: libmpg123 fed through mpg123_feed and read with
// mpg123_read, libavcodec's mp2 decoders behind its MPEG audio parser. Each
// call makes the decoder, decodes the whole stream in the same 16 KB pieces
// as ours gets, and frees it, so that the times compare like for like.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::bench {

// The bytes of a stream with zeroed room after them: libavcodec's parser
// and decoders may read a little past the end of what they are given.
struct StreamBytes {
    std::vector<uint8_t> bytes;  // size: the stream's length plus kStreamPadding
    size_t length = 0;
};
constexpr size_t kStreamPadding = 64;
constexpr size_t kFeedPiece = 16384;

enum class Mpg123Encoding { S16, F32 };
enum class AvDecoder { Mp2Fixed, Mp2Float };

// What one decode gave: samples per channel handed out, and the channels.
struct PeerResult {
    uint64_t samples = 0;
    int channels = 0;
    std::string error;  // empty when the stream decoded
};

PeerResult DecodeWithMpg123(const StreamBytes& stream, Mpg123Encoding encoding);
PeerResult DecodeWithAvcodec(const StreamBytes& stream, AvDecoder decoder);

// The routine libmpg123 picked on this processor ("AVX", "x86-64", ...).
std::string Mpg123DecoderName();

}  // namespace quarvel::bench
