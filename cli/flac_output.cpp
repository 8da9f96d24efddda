// SPDX-License-Identifier: BSD-2-Clause
#include "flac_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if QUARVEL_HAVE_FLAC
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#endif

namespace quarvel::cli {

#if QUARVEL_HAVE_FLAC

struct FlacStream {
    FLAC__StreamEncoder* encoder = nullptr;
    int fd = -1;
    uint64_t at = 0;       // where the next write goes
    bool seekable = true;  // false on a pipe
    bool writeFailed = false;
    int writeErrno = 0;
    uint32_t channels = 0, bytesPerSample = 0;
    std::vector<FLAC__int32> samples;
    uint8_t md5[16] = {};
    FLAC__StreamMetadata* comments = nullptr;  // the encoder's until it is deleted
};

namespace {

void FreeStream(FlacStream* s) {
    if (s == nullptr) return;
    if (s->encoder != nullptr) FLAC__stream_encoder_delete(s->encoder);
    if (s->comments != nullptr) FLAC__metadata_object_delete(s->comments);
    delete s;
}

FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                     uint32_t, void* context) {
    auto* s = static_cast<FlacStream*>(context);
    for (size_t done = 0; done < bytes;) {
        const ssize_t n = s->seekable ? ::pwrite(s->fd, buffer + done, bytes - done, static_cast<off_t>(s->at))
                                      : ::write(s->fd, buffer + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            s->writeFailed = true;
            s->writeErrno = n < 0 ? errno : ENOSPC;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        done += static_cast<size_t>(n);
        s->at += static_cast<uint64_t>(n);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* context) {
    auto* s = static_cast<FlacStream*>(context);
    if (!s->seekable) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    s->at = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* context) {
    auto* s = static_cast<FlacStream*>(context);
    if (!s->seekable) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    *offset = s->at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void Metadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata, void* context) {
    auto* s = static_cast<FlacStream*>(context);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        std::memcpy(s->md5, metadata->data.stream_info.md5sum, sizeof s->md5);
}

std::string Hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < n; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::string EncoderError(const FlacStream& s) {
    if (s.writeFailed) return std::string("write error: ") + std::strerror(s.writeErrno);
    return std::string("FLAC encoder: ") + FLAC__stream_encoder_get_resolved_state_string(s.encoder);
}

}  // namespace

bool FlacOutputBuiltIn() { return true; }

bool BeginFlac(FlacOutput& out, int fd, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample, int level,
               uint64_t totalSamples, std::string& error, const std::vector<std::string>& comments) {
    out.stream = {new FlacStream, FreeStream};
    FlacStream& s = *out.stream;
    s.fd = fd;
    s.channels = channels;
    s.bytesPerSample = bitsPerSample / 8;
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    s.seekable = start >= 0;
    s.at = s.seekable ? static_cast<uint64_t>(start) : 0;
    s.encoder = FLAC__stream_encoder_new();
    if (s.encoder == nullptr || (bitsPerSample != 16 && bitsPerSample != 24)) {
        error = "FLAC encoder: cannot be made";
        return false;
    }
    FLAC__stream_encoder_set_channels(s.encoder, channels);
    FLAC__stream_encoder_set_bits_per_sample(s.encoder, bitsPerSample);
    FLAC__stream_encoder_set_sample_rate(s.encoder, sampleRate);
    FLAC__stream_encoder_set_compression_level(s.encoder, static_cast<uint32_t>(level));
    if (totalSamples != 0) FLAC__stream_encoder_set_total_samples_estimate(s.encoder, totalSamples);
    if (!comments.empty()) {
        s.comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        for (const std::string& c : comments) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            entry.length = static_cast<FLAC__uint32>(c.size());
            entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(c.data()));
            if (s.comments != nullptr)
                FLAC__metadata_object_vorbiscomment_append_comment(s.comments, entry, /*copy=*/true);
        }
        if (s.comments != nullptr) FLAC__stream_encoder_set_metadata(s.encoder, &s.comments, 1);
    }
    if (FLAC__stream_encoder_init_stream(s.encoder, Write, Seek, Tell, Metadata, &s) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        error = EncoderError(s);
        return false;
    }
    return true;
}

bool WriteFlac(FlacOutput& out, const uint8_t* pcm, size_t bytes, std::string& error) {
    FlacStream& s = *out.stream;
    const size_t count = bytes / s.bytesPerSample;
    s.samples.resize(count);
    if (s.bytesPerSample == 2) {
        for (size_t i = 0; i < count; ++i)
            s.samples[i] = static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8));
    } else {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t u = pcm[3 * i] | pcm[3 * i + 1] << 8 | static_cast<uint32_t>(pcm[3 * i + 2]) << 16;
            s.samples[i] = static_cast<int32_t>(u << 8) >> 8;
        }
    }
    if (!FLAC__stream_encoder_process_interleaved(s.encoder, s.samples.data(),
                                                  static_cast<uint32_t>(count / s.channels))) {
        error = EncoderError(s);
        return false;
    }
    return true;
}

bool FinishFlac(FlacOutput& out, std::string& error) {
    FlacStream& s = *out.stream;
    const bool ok = FLAC__stream_encoder_finish(s.encoder) && !s.writeFailed;
    if (!ok) {
        error = EncoderError(s);
        return false;
    }
    out.md5 = Hex(s.md5, sizeof s.md5);
    return true;
}

namespace {

struct FlacCheck {
    uint8_t md5[16] = {};
    bool haveInfo = false, damaged = false;
};

FLAC__StreamDecoderWriteStatus Samples(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                       void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Info(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context) {
    auto* c = static_cast<FlacCheck*>(context);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    std::memcpy(c->md5, metadata->data.stream_info.md5sum, sizeof c->md5);
    c->haveInfo = true;
}

void Damage(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) {
    static_cast<FlacCheck*>(context)->damaged = true;
}

}  // namespace

bool FlacPcmMd5(int fd, std::string& hex, std::string& error) {
    const int own = ::dup(fd);
    FILE* file = own < 0 ? nullptr : ::fdopen(own, "rb");
    if (file == nullptr) {
        if (own >= 0) ::close(own);
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FlacCheck check;
    bool ok = decoder != nullptr;
    if (ok) {
        FLAC__stream_decoder_set_md5_checking(decoder, true);
        // The decoder owns the FILE once it is set up.
        ok = FLAC__stream_decoder_init_FILE(decoder, file, Samples, Info, Damage, &check) ==
             FLAC__STREAM_DECODER_INIT_STATUS_OK;
        if (!ok) std::fclose(file);
    } else {
        std::fclose(file);
    }
    ok = ok && FLAC__stream_decoder_process_until_end_of_stream(decoder);
    const bool sound = ok && FLAC__stream_decoder_finish(decoder);
    if (decoder != nullptr) FLAC__stream_decoder_delete(decoder);
    if (!ok || !check.haveInfo || check.damaged) {
        error = "is no sound FLAC file";
        return false;
    }
    if (!sound) {
        error = "its FLAC samples are not those its STREAMINFO's MD5 was made of";
        return false;
    }
    hex = Hex(check.md5, sizeof check.md5);
    return true;
}

#else

struct FlacStream {};

bool FlacPcmMd5(int, std::string&, std::string& error) {
    error = "this build reads no FLAC";
    return false;
}

bool FlacOutputBuiltIn() { return false; }

bool BeginFlac(FlacOutput&, int, uint32_t, uint32_t, uint32_t, int, uint64_t, std::string& error,
               const std::vector<std::string>&) {
    error = "this build writes no FLAC (it was built without libFLAC)";
    return false;
}

bool WriteFlac(FlacOutput&, const uint8_t*, size_t, std::string& error) {
    error = "this build writes no FLAC";
    return false;
}

bool FinishFlac(FlacOutput&, std::string& error) {
    error = "this build writes no FLAC";
    return false;
}

#endif

}  // namespace quarvel::cli
