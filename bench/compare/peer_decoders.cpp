// SPDX-License-Identifier: BSD-2-Clause
#include "peer_decoders.h"

#include <mpg123.h>

#include <algorithm>
extern "C" {
#include <libavcodec/avcodec.h>
}

namespace quarvel::bench {

namespace {

// Reads every byte of PCM libmpg123 has ready into *bytes; false on an error.
bool DrainMpg123(mpg123_handle* handle, std::vector<uint8_t>& pcm, PeerResult& result, uint64_t& bytes) {
    for (;;) {
        size_t done = 0;
        const int status = mpg123_read(handle, pcm.data(), pcm.size(), &done);
        bytes += done;
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &result.channels, &encoding);
            continue;
        }
        if (status == MPG123_OK) continue;
        if (status == MPG123_NEED_MORE || status == MPG123_DONE) return true;
        result.error = mpg123_strerror(handle);
        return false;
    }
}

}  // namespace

PeerResult DecodeWithMpg123(const StreamBytes& stream, Mpg123Encoding encoding) {
    PeerResult result;
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) {
        result.error = mpg123_plain_strerror(error);
        return result;
    }
    const int code = encoding == Mpg123Encoding::S16 ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32;
    mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    for (long rate : {48000L, 44100L, 32000L, 24000L, 22050L, 16000L})
        mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, code);
    std::vector<uint8_t> pcm(65536);
    uint64_t bytes = 0;
    if (mpg123_open_feed(handle) != MPG123_OK) {
        result.error = mpg123_strerror(handle);
    } else {
        for (size_t at = 0; at < stream.length; at += kFeedPiece) {
            const size_t piece = std::min(kFeedPiece, stream.length - at);
            if (mpg123_feed(handle, stream.bytes.data() + at, piece) != MPG123_OK) {
                result.error = mpg123_strerror(handle);
                break;
            }
            if (!DrainMpg123(handle, pcm, result, bytes)) break;
        }
        mpg123_close(handle);
    }
    const uint64_t sampleBytes = (encoding == Mpg123Encoding::S16 ? 2 : 4) * static_cast<uint64_t>(result.channels);
    if (sampleBytes) result.samples = bytes / sampleBytes;
    mpg123_delete(handle);
    return result;
}

std::string Mpg123DecoderName() {
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return "?";
    const char* name = mpg123_current_decoder(handle);
    std::string copy = name ? name : "?";
    mpg123_delete(handle);
    return copy;
}

namespace {

bool DrainAvcodec(AVCodecContext* context, AVFrame* frame, PeerResult& result) {
    for (;;) {
        const int status = avcodec_receive_frame(context, frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
        if (status < 0) {
            result.error = "avcodec_receive_frame failed";
            return false;
        }
        result.samples += static_cast<uint64_t>(frame->nb_samples);
        result.channels = frame->ch_layout.nb_channels;
    }
}

}  // namespace

PeerResult DecodeWithAvcodec(const StreamBytes& stream, AvDecoder decoder) {
    PeerResult result;
    const AVCodec* codec = avcodec_find_decoder_by_name(decoder == AvDecoder::Mp2Fixed ? "mp2" : "mp2float");
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MP2);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (!context || !parser || !packet || !frame || avcodec_open2(context, codec, nullptr) < 0) {
        result.error = "libavcodec has no usable mp2 decoder or parser";
    } else {
        // Each piece goes through the parser, and every whole frame it gives
        // back is decoded; a last call without input flushes the parser.
        auto parse = [&](const uint8_t* data, int left) {
            do {
                uint8_t* out = nullptr;
                int outSize = 0;
                const int used =
                    av_parser_parse2(parser, context, &out, &outSize, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                if (used < 0) {
                    result.error = "av_parser_parse2 failed";
                    return;
                }
                if (data) data += used;
                left -= used;
                if (outSize > 0) {
                    packet->data = out;
                    packet->size = outSize;
                    if (avcodec_send_packet(context, packet) < 0) {
                        result.error = "avcodec_send_packet failed";
                        return;
                    }
                    if (!DrainAvcodec(context, frame, result)) return;
                } else if (!data) {
                    return;
                }
            } while (left > 0 || !data);
        };
        for (size_t at = 0; at < stream.length && result.error.empty(); at += kFeedPiece)
            parse(stream.bytes.data() + at, static_cast<int>(std::min(kFeedPiece, stream.length - at)));
        if (result.error.empty()) parse(nullptr, 0);
        avcodec_send_packet(context, nullptr);
        DrainAvcodec(context, frame, result);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
    return result;
}

}  // namespace quarvel::bench
