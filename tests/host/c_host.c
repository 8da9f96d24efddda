/* SPDX-License-Identifier: BSD-2-Clause */
/* A plain C host built against the installed header and library. */
#include <fcntl.h>
#include <quarvel/quarvel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int failures = 0;
#define CHECK(cond)                                               \
    do {                                                          \
        if (!(cond)) {                                            \
            fprintf(stderr, "c_host: check failed: %s\n", #cond); \
            ++failures;                                           \
        }                                                         \
    } while (0)

static unsigned char* ReadAll(const char* path, long* length) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    *length = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* data = malloc((size_t)*length);
    if (data != NULL && fread(data, 1, (size_t)*length, f) != (size_t)*length) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

static uint32_t Le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Decodes the stream frame by frame, then converts it with DECODEFILETOFILE
 * and checks that the WAV file holds the same PCM. */
static void DecodeStream(const char* streamPath, const char* wavPath) {
    long length = 0;
    unsigned char* stream = ReadAll(streamPath, &length);
    CHECK(stream != NULL && length > 4);
    if (stream == NULL) return;
    PCMWAVEFORMAT format;
    memset(&format, 0, sizeof format);
    uint16_t pcmBytes = PREPSYNCSOUND(stream, (uint32_t)length, &format, 0, 0, 0);
    CHECK(format.wFormatTag == 1 && pcmBytes == (uint16_t)(1152 * format.nChannels * 2));
    unsigned char* pcm = malloc((size_t)length / 48 * pcmBytes + pcmBytes);
    long at = 0, frames = 0;
    uint16_t used;
    while (at + 4 <= length && (used = DECODEANAUDIOFRAME(stream + at, pcm + frames * pcmBytes)) != 0) {
        at += used;
        ++frames;
    }
    CHECK(frames > 0 && at == length);
    CHECK(STOPPLAY() == 0);

    int in = open(streamPath, O_RDONLY);
    int out = open(wavPath, O_RDWR | O_CREAT | O_TRUNC, 0644);
    CHECK(in >= 0 && out >= 0);
    CHECK(DECODEFILETOFILE(in, out, 0, 0, 0) == 1);
    close(in);
    close(out);
    long wavLength = 0;
    unsigned char* wav = ReadAll(wavPath, &wavLength);
    CHECK(wav != NULL && wavLength == 44 + frames * pcmBytes);
    if (wav != NULL && wavLength >= 44) {
        CHECK(memcmp(wav, "RIFF", 4) == 0 && memcmp(wav + 8, "WAVEfmt ", 8) == 0 && memcmp(wav + 36, "data", 4) == 0);
        CHECK(Le32(wav + 4) == (uint32_t)wavLength - 8 && Le32(wav + 40) == (uint32_t)wavLength - 44);
        CHECK(memcmp(wav + 20, &format, sizeof format) == 0);
        CHECK(wavLength == 44 + frames * pcmBytes && memcmp(wav + 44, pcm, (size_t)(frames * pcmBytes)) == 0);
    }
    free(wav);
    free(pcm);
    free(stream);
}

static char* ReadText(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    static char text[4096];
    size_t n = fread(text, 1, sizeof text - 1, f);
    text[n] = 0;
    fclose(f);
    return text;
}

int main(int argc, char** argv) {
    const char* iniPath = argc > 1 ? argv[1] : "c_host_test.ini";
    const unsigned char bytes[4] = {0xFF, 0xFD, 0x80, 0x00};
    FrameHeader h;
    CHECK(GETMP2HEADINFO(&h, bytes) == 1);
    CHECK(h.syncword == 4095 && h.ID == 1 && h.layer == 2 && h.protection_bit == 1);
    CHECK(h.bitrate_index == 8 && h.sampling_frequency == 0 && h.mode == 0);

    unlink(iniPath);
    DecodeSettings s = {-7, -7, -7};
    GETDECODEINISETTINGS(iniPath, &s);
    CHECK(s.nr == 2 && s.nt == 3 && s.nc == 0);
    const char* ini = ReadText(iniPath);
    CHECK(ini != NULL);
    if (ini != NULL) {
        CHECK(strstr(ini, "[Decode]") != NULL);
        CHECK(strstr(ini, "nr=2") != NULL && strstr(ini, "nt=3") != NULL && strstr(ini, "nc=0") != NULL);
    }

    uint8_t** block = INITBSBUFFER();
    CHECK(block != NULL && *block != NULL);
    if (block != NULL && *block != NULL) {
        int zero = 1;
        for (long i = 0; i < 65536; ++i) zero &= (*block)[i] == 0;
        CHECK(zero);
    }
    FREEBSBUFFER();
    CHECK(*block == NULL);
    FREEBSBUFFER();
    CHECK(WEP(0) == 1);

    if (argc > 3) DecodeStream(argv[2], argv[3]);

    if (failures == 0) printf("c_host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
