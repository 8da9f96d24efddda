/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * quarvel/playback.h - what a host of the library-wide playback exports
 * (LOADSYNCSOUND, PLAYSYNCSOUND, DOSOUNDSTUFF... of quarvel.h) can learn
 * beyond PlaybackInfo: the loaded sound's PCM format and how far decoding
 * has got ahead of the ear; and the precision playback decodes at.
 *
 * Named, as every export outside quarvel.h, in lower case with the prefix
 * quarvel_ (quarvel/export.h). Like the upper-case exports, call these from
 * one thread at a time (they take the same admission: from a second thread
 * while another is inside the library they do nothing and return 0).
 */
#ifndef QUARVEL_PLAYBACK_H
#define QUARVEL_PLAYBACK_H

#include <stdint.h>

#include "quarvel/quarvel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* First published size: 36 bytes (up to frames_decoded); 48 with live,
 * input and played_ms. The rules of struct_size are those of
 * quarvel/decoder.h. */
typedef struct quarvel_playback_state {
    uint32_t struct_size;    /* set by the caller: sizeof(quarvel_playback_state) */
    int32_t loaded;          /* 1 while a sound is loaded: from a load that returned 0 until STOPPLAY or a
                                failure of PLAYSYNCSOUND, DOSOUNDSTUFF or MODIFYDECODE */
    PCMWAVEFORMAT format;    /* the format the device plays; after MODIFYDECODE the new one */
    uint32_t sample_rate;    /* the stream's, Hz, before the rate reduction */
    uint32_t start_offset;   /* byte offset in the source of the first frame played */
    uint32_t frames_decoded; /* frame slots decoded into the wave buffers since the load, across
                                re-configurations; each is 1152 samples of the stream, and past the
                                stream's end each is one frame of silence (not for a live source) */
    int32_t live;            /* 1 when the sound is a live source ("|N", below) */
    int32_t input;           /* a live source's input: QUARVEL_LIVE_FLOWING, _WAITING or _ENDED; 0 otherwise */
    uint32_t played_ms;      /* milliseconds of PCM the device has played since PLAYSYNCSOUND (or since
                                MODIFYDECODE reopened it), at the format it plays; stands while paused or
                                while a live input is waiting */
} quarvel_playback_state;

/* Live sources. LOADSYNCSOUND("|N", 0, 1, ...) plays the stream read from
 * the file descriptor N (a pipe, a FIFO, a socket, a character device) as
 * its bytes arrive. The load reads N until the first frame is found,
 * blocking for as long as that takes (result 3 when N ends before any
 * byte, 8 when none is found within the first 32678 bytes, 4 when a
 * signal the host catches interrupts the wait), and plays from
 * that frame; startPos must be 0 (else 4) and the duration is 0 (unknown).
 * Then each DOSOUNDSTUFF reads what N has ready, without blocking, into the
 * 64 KiB bitstream block, and queues the whole frames that arrived (each
 * once the next frame's header, or the end, has come after it): the
 * memory held is that block and the five 16 KiB wave buffers, however long
 * the stream, and what has not been read waits in N (a pipe's writer is
 * held back). When N has nothing, the device runs dry and plays on when
 * frames come (input is QUARVEL_LIVE_WAITING meanwhile); at the end of
 * file, once what was held has been played, input is QUARVEL_LIVE_ENDED and
 * the host calls STOPPLAY. N stays the host's: it is never closed, and it
 * must stay open until STOPPLAY. A duration query (startScale 0) of "|N"
 * names no file. MODIFYDECODE goes on from where decoding has got to (the
 * PCM queued before it is dropped); PAUSEPLAY holds the device while N
 * fills up. */
#define QUARVEL_LIVE_FLOWING 0 /* frames are queued on the device */
#define QUARVEL_LIVE_WAITING 1 /* nothing is queued and no whole frame has arrived */
#define QUARVEL_LIVE_ENDED 2   /* the input ended and all of it has been played */

/* Fills *state (all but struct_size zero when nothing is loaded). The
 * stream time where decoding has got to is frames_decoded x 1152 /
 * sample_rate seconds after the start; the PCM queued on the device (up to
 * five wave buffers) lies before it, and MODIFYDECODE resumes there.
 * Returns 1 when a sound is loaded, else 0 (also for a NULL state or a
 * struct_size below the first published size, which leaves *state as it
 * was). */
QUARVEL_API int16_t quarvel_playback_get_state(quarvel_playback_state* state);

/* The precision the playback road decodes at, beyond the settings' four:
 * QUARVEL_PRECISION_REFERENCE (4, quarvel/decoder.h: exact dequantisation,
 * single-precision synthesis, the PCM quarvel_decoder_read gives at that
 * precision) makes every later LOADSYNCSOUND and MODIFYDECODE decode at it
 * in place of the settings' nt; -1 goes back to nt (as at library load).
 * The settings themselves are left alone: SETDECODE, the settings file and
 * MODIFYDECODE take and check nt 0-3 as ever, and MODIFYDECODE still
 * compares its arguments with its last call's. A sound already loaded keeps
 * the precision it was decoded at until MODIFYDECODE or the next load.
 * Returns 1 when taken, 0 for any other value. */
QUARVEL_API int16_t quarvel_playback_set_precision(int32_t precision);

#ifdef __cplusplus
}
#endif

#endif /* QUARVEL_PLAYBACK_H */
