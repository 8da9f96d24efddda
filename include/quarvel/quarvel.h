/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * quarvel.h - MPEG Audio Decoder: MPEG-1 and MPEG-2 (lower sampling
 * frequencies) audio Layer II, decoded in software to 16-bit PCM.
 *
 * One library-wide decoder is shared by every caller and every road (host
 * frame decoding, file conversion, playback). Calls are not reentrant and
 * take no locks: call the library from one thread at a time. The only
 * routine that runs on another thread is FETCHMOREAUDIO, which the audio
 * device calls while sound plays; hosts never call it.
 *
 * PCM on every road: signed 16-bit little-endian samples, 1152 >> nr per
 * channel and frame; two channels interleaved sample by sample, left first.
 *
 * Decode settings (DecodeSettings, and the nr/nt/nc arguments):
 *   nr  rate reduction   0 "Full", 1 "Half", 2 "Quarter"
 *   nt  precision        0 "Integer", 1 "Floating", 2 "Mixed", 3 "Quick"
 *   nc  output channels  0 "Stereo", 1 "Mono", 2 "Left", 3 "Right"
 * A single-channel stream always decodes to one channel.
 *
 * Results are small integers; each function says which. -1 is the invalid
 * file handle.
 */
#ifndef QUARVEL_QUARVEL_H
#define QUARVEL_QUARVEL_H

#include <stddef.h>
#include <stdint.h>

#include "quarvel/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------- */
/* Records seen by hosts                                                   */
/* ---------------------------------------------------------------------- */

/* The thirteen fields of an MPEG audio frame header (26 bytes, no gaps).
 * syncword is 4095 when GETMP2HEADINFO found a frame start, 0 otherwise. */
typedef struct FrameHeader {
    int16_t syncword;
    int16_t ID;                 /* 1 MPEG-1, 0 lower sampling frequencies */
    int16_t layer;              /* 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved */
    int16_t protection_bit;     /* 0: a 16-bit CRC follows the header */
    int16_t bitrate_index;      /* 0 free format, 1-14, 15 forbidden */
    int16_t sampling_frequency; /* 0-2, 3 reserved */
    int16_t padding_bit;
    int16_t private_bit;
    int16_t mode; /* 0 stereo, 1 joint, 2 dual, 3 single channel */
    int16_t mode_extension;
    int16_t copyright;
    int16_t original_copy;
    int16_t emphasis;
} FrameHeader;

/* The three decode settings, nr first (6 bytes). */
typedef struct DecodeSettings {
    int16_t nr;
    int16_t nt;
    int16_t nc;
} DecodeSettings;

/* PCM format description (16 bytes), as a WAVE file's "fmt " chunk holds it. */
typedef struct PCMWAVEFORMAT {
    uint16_t wFormatTag;      /* 1 = PCM */
    uint16_t nChannels;       /* 1 or 2 */
    uint32_t nSamplesPerSec;  /* output sample rate, Hz */
    uint32_t nAvgBytesPerSec; /* nSamplesPerSec * nChannels * 2 */
    uint16_t nBlockAlign;     /* nChannels * 2 */
    uint16_t wBitsPerSample;  /* 16 */
} PCMWAVEFORMAT;

#pragma pack(push, 1)
/* Library-owned record through which a host follows a loaded sound
 * (30 bytes). The host reads it through the pointer LOADSYNCSOUND hands out;
 * it lives as long as the library. */
typedef struct PlaybackInfo {
    uint32_t durationMs;    /* duration of the remaining source, ms; 0 after a failed load */
    uint32_t startTime;     /* system time (ms) taken as the start of playback */
    uint32_t totalBytes;    /* estimated PCM bytes of the remaining source */
    uint32_t reserved1;     /* 0 */
    uint32_t reserved2;     /* 0 */
    uint32_t reserved3;     /* 0 */
    uint32_t reserved4;     /* 0 */
    uint16_t scaledProduct; /* (((durationMs >> 8) * (totalBytes >> 8)) >> 16) + 2 */
} PlaybackInfo;
#pragma pack(pop)

/* What the decoder met since its last set-up, on whichever road (DECODECOUNTS). */
typedef struct DecodeCounts {
    uint64_t framesDecoded;    /* frames decoded into PCM */
    uint64_t framesConcealed;  /* frame slots lost to damage, given one frame of silence each */
    uint64_t bytesSkipped;     /* bytes passed over because they held no frame of the stream */
    uint64_t saturatedSamples; /* subband samples clipped to 16 bits (material louder than full scale) */
} DecodeCounts;

#if defined(__cplusplus)
static_assert(sizeof(FrameHeader) == 26, "FrameHeader is 26 bytes");
static_assert(sizeof(DecodeSettings) == 6, "DecodeSettings is 6 bytes");
static_assert(sizeof(PCMWAVEFORMAT) == 16, "PCMWAVEFORMAT is 16 bytes");
static_assert(sizeof(PlaybackInfo) == 30, "PlaybackInfo is 30 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(FrameHeader) == 26, "FrameHeader is 26 bytes");
_Static_assert(sizeof(DecodeSettings) == 6, "DecodeSettings is 6 bytes");
_Static_assert(sizeof(PCMWAVEFORMAT) == 16, "PCMWAVEFORMAT is 16 bytes");
_Static_assert(sizeof(PlaybackInfo) == 30, "PlaybackInfo is 30 bytes");
#endif

/* ---------------------------------------------------------------------- */
/* Header inspection                                                       */
/* ---------------------------------------------------------------------- */

/* Fills *header from the four bytes at `bytes` (which must be readable).
 * Returns 1 when they start a frame (12-bit sync word 0xFFF), else 0 with
 * the record all zero. Validates nothing else; touches no library state. */
QUARVEL_API int16_t GETMP2HEADINFO(FrameHeader* header, const uint8_t* bytes);

/* ---------------------------------------------------------------------- */
/* Frame decoding by the host                                              */
/* ---------------------------------------------------------------------- */

/* Sets the decoder up for the stream whose first frame starts at `stream`
 * (no search is made: quarvel_scan_memory's stream_start finds the first
 * frame; byteCount bytes valid there; the library remembers that region and never
 * reads outside it while decoding frames that lie in it). On success fills
 * *format. Returns the PCM bytes one frame yields, also when set-up failed
 * (then *format is left untouched: clear wFormatTag before the call to tell
 * failure from success), or 0 when the library is busy (a load or an earlier
 * PREPSYNCSOUND holds it until STOPPLAY) or `format` is NULL (then nothing is
 * done and the library stays free). nt or nc above 3 fail set-up. */
QUARVEL_API uint16_t PREPSYNCSOUND(const uint8_t* stream, uint32_t byteCount, PCMWAVEFORMAT* format, int16_t nc,
                                   int16_t nt, int16_t nr);

/* Decodes the frame at `frame` into `pcm` (room for the PCM bytes per frame
 * that PREPSYNCSOUND returned). Each frame is read on its own header's terms
 * (bit rate, padding, mode). Returns the input bytes the frame occupies
 * (its length plus its padding bit), or 0 when no frame of the stream starts
 * there (damage, another MPEG version or sampling frequency, the end): then
 * one frame of silence is written and counted as concealed, and a later call
 * at a frame decodes it. A frame that carries a CRC-16 (protection bit 0)
 * that fails is concealed too, as the decoder of quarvel/decoder.h does with
 * QUARVEL_CRC_VERIFY: one frame of silence, counted as concealed, and its
 * input bytes returned, so that the host steps on to the next frame.
 * 0 with nothing written when the decoder is not ready.
 * What is read: a frame inside the region given to PREPSYNCSOUND, or inside
 * the bitstream block of INITBSBUFFER, is read no further than that memory.
 * A frame anywhere else (a host buffer holding one frame) is read no further
 * than its own length as its header gives it: bit rate, sampling frequency
 * and padding bit; a free-format frame the length found at set-up. The first
 * byte is always read, the second when the first is 0xFF, all four header
 * bytes when they start a frame; a header with no Layer II length (another
 * layer, bit rate index 15, reserved sampling frequency) has only its four
 * bytes read. Bits the decoder wants past those bytes read as zeros. */
QUARVEL_API uint16_t DECODEANAUDIOFRAME(const uint8_t* frame, uint8_t* pcm);

/* Fills *counts with what the decoder met since its last set-up on any road
 * (PREPSYNCSOUND, DECODEFILETOFILE, LOADSYNCSOUND). Damage in a stream is
 * passed over: the bytes up to the next frame start that the following
 * frame's header confirms are skipped, and each frame slot lost there
 * decodes as one frame of silence, so the output keeps its length; a frame
 * whose CRC-16 fails is one such slot too (every road verifies the CRCs of
 * protected frames, as quarvel/decoder.h's QUARVEL_CRC_VERIFY says). Returns 1
 * when a set-up succeeded, else 0 (the counts are then those of the last
 * successful one, or zero). */
QUARVEL_API int16_t DECODECOUNTS(DecodeCounts* counts);

/* ---------------------------------------------------------------------- */
/* File conversion                                                         */
/* ---------------------------------------------------------------------- */

/* Converts the MPEG audio Layer II file open on inFile (read from its start)
 * into a RIFF/WAVE file written at outFile's current position. Handles are
 * POSIX file descriptors; neither is closed. The stream is taken from
 * between its tags (ID3v2 and the zero padding after it, APEv2, ID3v1) or
 * from the "data" chunk of a RIFF/WAVE (BWF) file of format tag 0x0050 or
 * 0x0055; every frame is decoded on its own header's terms, in the output
 * format of the first, and damage is passed over as DECODECOUNTS says.
 * Returns 1 on success, 0 after one of the messages "Decoder initialization
 * error." (followed by what the file is when it is Layer I or III audio or
 * an MPEG transport or program stream), "Read error.", "Write error.",
 * "Input cannot seek: DECODEFILETOFILE reads files, not pipes or devices."
 * (inFile a pipe, socket or device) or "Output is the input file:
 * DECODEFILETOFILE writes another file, not over its input." (both handles
 * open on one regular file; nothing is read or written after either)
 * (shown through the message hook). Replaces the decoder state of every
 * road; does not look at the busy flag. */
QUARVEL_API int16_t DECODEFILETOFILE(int inFile, int outFile, int16_t nc, int16_t nt, int16_t nr);

/* ---------------------------------------------------------------------- */
/* Playback                                                                */
/* ---------------------------------------------------------------------- */

/* Loads a sound for playback, or (startScale 0) only queries its duration.
 * source: a file path; ">" the bitstream block from INITBSBUFFER; "!N" the
 * memory block with handle N from MEMBLOCKALLOC (first 32-bit word: data
 * length, data following). Tags and a RIFF/WAVE wrapper are passed over as
 * by DECODEFILETOFILE, and the duration counts the stream alone; damage is
 * passed over by the buffer fills. The start is the fraction
 * startPos/startScale of the stream. *startTimeRef and *infoRef receive pointers into the library's
 * PlaybackInfo (startTime and durationMs). options bit 4: recalibrate the
 * duration from the device's measured speed. Result codes: 0 loaded (or
 * busy: nothing done, both pointers null), 2 out of memory, 3 empty source,
 * 4 cannot open (also ">" without a block from INITBSBUFFER), 5 audio device failed, 6 bitrate_index 15, 7 decoder
 * set-up failed (also Layer I or III audio, an MPEG transport or program
 * stream), 8 no frame found, 9 nothing decoded. */
QUARVEL_API int32_t LOADSYNCSOUND(const char* source, uint32_t startPos, uint32_t startScale, uint32_t** startTimeRef,
                                  uint32_t** infoRef, uint16_t options, uint16_t ignored);

/* Starts a loaded sound. 0 started, 5 the device refused a buffer. */
QUARVEL_API int32_t PLAYSYNCSOUND(void);

/* Refills and requeues the buffers the device has played; call it often
 * (well within the ~0.4 s the queued buffers last). 0, or 5 on a device
 * failure (playback then ended: call STOPPLAY). */
QUARVEL_API int32_t DOSOUNDSTUFF(void);

/* Stops playback, releases everything playback holds (also the bitstream
 * block, whoever allocated it) and clears the busy flag. Always 0. */
QUARVEL_API int32_t STOPPLAY(void);

/* The system time in milliseconds (monotonic, 32-bit wrapping). The playing
 * position is this minus *startTime. */
QUARVEL_API uint32_t SOUNDPOSITION(void);

/* Changes the decode settings of a loaded sound: the device is reopened with
 * the new format and the sound is left loaded, not playing (call
 * PLAYSYNCSOUND). Returns the new device handle, or 0 when nothing was done
 * or it failed (then call STOPPLAY). */
QUARVEL_API uint16_t MODIFYDECODE(int16_t nr, int16_t nt, int16_t nc);

/* Pauses (pause != 0) or resumes (pause 0) a playing sound. The device holds
 * where the sound is heard, so nothing is lost or repeated; while paused the
 * position (SOUNDPOSITION() - *startTime) stands still, and it goes on from
 * there once the sound is heard again (the resume returns then). Keep
 * calling DOSOUNDSTUFF while paused. Returns 1 when the state changed, 0
 * when nothing plays or it already was so. STOPPLAY, MODIFYDECODE and
 * PLAYSYNCSOUND end a pause. */
QUARVEL_API int16_t PAUSEPLAY(int16_t pause);

/* Audio device notification routine; called by the device, never by hosts. */
QUARVEL_API void FETCHMOREAUDIO(uintptr_t device, uint32_t message, uintptr_t instance, uintptr_t param1,
                                uintptr_t param2);

/* Allocates the 65536-byte bitstream block (zero-filled) and returns the
 * address of the library's pointer to it; that pointer is null when the
 * allocation failed and after the block is released (FREEBSBUFFER, STOPPLAY,
 * a failed load). Test the pointed-to value before each use. */
QUARVEL_API uint8_t** INITBSBUFFER(void);

/* Releases the bitstream block, if any. Harmless when there is none. */
QUARVEL_API void FREEBSBUFFER(void);

/* ---------------------------------------------------------------------- */
/* Device and volume                                                       */
/* ---------------------------------------------------------------------- */

/* Stores the id of the first audio device with volume control in *deviceId
 * (0 when none) and returns 1 when there is one, else 0. */
QUARVEL_API int16_t GETDEVICEID(uint16_t* deviceId);

/* Sets the volume of the volume device to step 0..15 (clamped; -1 only
 * selects that device for later playback). Returns 1 when a volume device
 * exists, else 0. */
QUARVEL_API int16_t SETVOLUME(int16_t step);

/* Restores the volume saved at start-up after a SETVOLUME. */
QUARVEL_API void RESETVOLUME(void);

/* ---------------------------------------------------------------------- */
/* Configuration                                                           */
/* ---------------------------------------------------------------------- */

/* Makes `settings` the library's current settings (no range check) and
 * stops later loads from reading the settings file. */
QUARVEL_API void SETDECODE(DecodeSettings settings);

/* Reads section "Decode", keys "nr", "nt", "nc" of the settings file at
 * `path` into *settings, repairing missing or out-of-range keys to the
 * defaults (2, 3, 0) and writing the repairs back (creating the file).
 * Values are read as INI files are: leading decimal digits, anything after
 * them ignored. Every change of the file is one replacement made under an
 * advisory lock (flock) on "<file>.lock" beside it; a symbolic link is kept
 * and the file it names replaced or created. */
QUARVEL_API void GETDECODEINISETTINGS(const char* path, DecodeSettings* settings);

/* Shows the "Decode Options" dialog (in the terminal) and, on OK, stores the
 * choice in the settings file and the current settings. ownerWindow is
 * ignored on this platform. */
QUARVEL_API void CONFIGSOUND(uint16_t ownerWindow);

/* Library exit procedure. Does nothing of the library's own; returns 1. */
QUARVEL_API int16_t WEP(int16_t exitCode);

/* ---------------------------------------------------------------------- */
/* Platform hooks for hosts on this platform                               */
/* ---------------------------------------------------------------------- */

/* These keep the upper-case form of the interface above, which their hosts
 * call them beside; they are the last names of that form. Every other
 * export is named quarvel_* (the rule is in quarvel/export.h). */

/* Receives every warning the library shows: caption "MPEG Audio Encode
 * Error" and the message text (at most 127 characters). Without a hook the
 * text goes to standard error as one line "MPEG Audio Encode Error: <text>".
 * Called on the caller's thread, inside the library call that failed. */
typedef void (*QUARVELMESSAGEHOOK)(const char* caption, const char* text, void* context);
QUARVEL_API void SETMESSAGEHOOK(QUARVELMESSAGEHOOK hook, void* context);

/* Called where the library lets the host's event loop run (at the end of
 * PLAYSYNCSOUND and DOSOUNDSTUFF). */
typedef void (*QUARVELPUMPHOOK)(void* context);
QUARVEL_API void SETPUMPHOOK(QUARVELPUMPHOOK hook, void* context);

/* Names the settings file outright (copied); NULL returns to the default
 * (QUARVEL_INI, else "QUARVEL.INI" beside the library when that directory
 * is the user's own - owned and writable, outside /usr, /opt, /etc, /var,
 * /bin, /lib... - else $XDG_CONFIG_HOME/quarvel/QUARVEL.INI). Returns 1. */
QUARVEL_API int16_t SETSETTINGSPATH(const char* path);

/* Copies the settings file path into buffer (size bytes, always
 * terminated when size > 0) and returns the path's full length. */
QUARVEL_API uint32_t GETSETTINGSPATH(char* buffer, uint32_t size);

/* Memory blocks a host can name to LOADSYNCSOUND as "!<handle>".
 * MEMBLOCKALLOC returns a handle (never 0) to `bytes` zero-filled bytes, or
 * 0. MEMBLOCKLOCK returns the block's address, or NULL for a handle the
 * library did not issue; MEMBLOCKUNLOCK and MEMBLOCKFREE return 1, or 0 for
 * such a handle. */
QUARVEL_API uint32_t MEMBLOCKALLOC(uint32_t bytes);
QUARVEL_API void* MEMBLOCKLOCK(uint32_t handle);
QUARVEL_API int16_t MEMBLOCKUNLOCK(uint32_t handle);
QUARVEL_API int16_t MEMBLOCKFREE(uint32_t handle);

/* Chooses the audio driver before the first call that uses a device:
 * "cubeb" (the system's audio output), "simulated" (a silent virtual device
 * for tests) or "none". Overrides the environment variable QUARVEL_AUDIO.
 * Returns 1 when the name is known and no device was used yet, else 0. */
QUARVEL_API int16_t SETAUDIODRIVER(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* QUARVEL_QUARVEL_H */
