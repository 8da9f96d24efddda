/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * old_host: the library-wide interface of quarvel.h, as a host ported from
 * the original platform calls it. Two of its roads:
 *
 *   1. DECODEFILETOFILE converts a whole file into a WAV file in one call.
 *   2. PREPSYNCSOUND sets the one library-wide decoder up for a stream the
 *      host holds in memory, and DECODEANAUDIOFRAME decodes it frame by
 *      frame into the host's buffer, the host stepping from frame to frame.
 *
 *     old_host IN.mp2 OUT.wav OUT.raw
 *
 * Both at the settings nr 0 ("Full"), nt 0 ("Integer"), nc 0 ("Stereo").
 * The library-wide calls share one decoder and are called from one thread
 * at a time; a new host with many streams or threads uses quarvel/decoder.h.
 */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <quarvel/quarvel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { NR = 0, NT = 0, NC = 0 };

/* The library's warnings ("Decoder initialization error." ...) come here
 * rather than to standard error as they would without a hook. */
static void on_message(const char* caption, const char* text, void* context) {
    (void)context;
    fprintf(stderr, "old_host: %s: %s\n", caption, text);
}

static int convert(const char* from, const char* to) {
    int in = open(from, O_RDONLY);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) {
        perror(in < 0 ? from : to);
        return 0;
    }
    /* Handles stay the host's: the library closes neither. */
    int ok = DECODEFILETOFILE(in, out, NC, NT, NR) == 1;
    close(in);
    return close(out) == 0 && ok;
}

static unsigned char* read_all(const char* path, size_t* length) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    unsigned char* data = NULL;
    size_t held = 0, room = 0, n;
    do {
        if (held == room) {
            unsigned char* more = realloc(data, room = room * 2 + 65536);
            if (more == NULL) break;
            data = more;
        }
        n = fread(data + held, 1, room - held, f);
        held += n;
    } while (n > 0);
    fclose(f);
    *length = held;
    return data;
}

/* The host's own frame decoding. The first frame is found the way such
 * hosts found it: the first sync word whose header says Layer II. (A
 * stream behind an ID3v2 tag or in a WAV file needs quarvel_scan_memory's
 * stream_start from quarvel/decoder.h instead.) */
static int decode_frames(const char* from, const char* to) {
    size_t length = 0;
    unsigned char* stream = read_all(from, &length);
    if (stream == NULL) {
        perror(from);
        return 0;
    }
    FrameHeader header;
    size_t at = 0;
    while (at + 4 <= length && !(GETMP2HEADINFO(&header, stream + at) == 1 && header.layer == 2)) ++at;

    PCMWAVEFORMAT format;
    format.wFormatTag = 0; /* stays 0 when the set-up fails */
    uint16_t frame_pcm =
        at + 4 <= length ? PREPSYNCSOUND(stream + at, (uint32_t)(length - at), &format, NC, NT, NR) : 0;
    if (frame_pcm == 0 || format.wFormatTag == 0) {
        fprintf(stderr, "old_host: %s: no Layer II stream to set up for\n", from);
        STOPPLAY(); /* a set-up holds the library until STOPPLAY */
        free(stream);
        return 0;
    }
    FILE* out = fopen(to, "wb");
    unsigned char* pcm = malloc(frame_pcm);
    int ok = out != NULL && pcm != NULL;
    /* Each call decodes one frame on its own header's terms and says how
     * many input bytes it took; 0 where no frame starts (damage or the
     * end), with one frame of silence written. This host stops there. */
    while (ok && at + 4 <= length) {
        uint16_t used = DECODEANAUDIOFRAME(stream + at, pcm);
        if (used == 0) break;
        ok = fwrite(pcm, 1, frame_pcm, out) == frame_pcm;
        at += used;
    }
    DecodeCounts counts;
    if (DECODECOUNTS(&counts) == 1)
        fprintf(stderr, "old_host: %u Hz, %u channel(s), %llu frames decoded, %llu concealed\n",
                (unsigned)format.nSamplesPerSec, (unsigned)format.nChannels, (unsigned long long)counts.framesDecoded,
                (unsigned long long)counts.framesConcealed);
    /* Frees the library for the next set-up or load. */
    STOPPLAY();
    free(pcm);
    free(stream);
    if (out != NULL && fclose(out) != 0) ok = 0;
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: old_host IN.mp2 OUT.wav OUT.raw\n");
        return 2;
    }
    SETMESSAGEHOOK(on_message, NULL);
    if (!convert(argv[1], argv[2])) return 1;
    if (!decode_frames(argv[1], argv[3])) return 1;
    return 0;
}
