/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * quarvel/dab.h - the programme-associated data (PAD) of DAB audio: the
 * Dynamic Label texts a DAB broadcast carries at the end of every Layer II
 * frame, read back from a recording.
 *
 * A DAB audio frame ends in its PAD: the two F-PAD bytes are the frame's
 * last two, the ScF-CRC bytes (4 at 48 kHz from 56 kbit/s a channel, else 2;
 * the word of sub-bands 0-3 first) precede them, and the X-PAD, when the
 * F-PAD announces one, precedes those, its bytes stored last first. A
 * quarvel_dab is fed the frames one by one in stream order; it splits each
 * frame's PAD, reassembles the X-PAD data groups that span frames (their
 * CRC checked: the Dynamic Label's and MOT's, whose contents are not read
 * further), and turns the Dynamic Label Segments into whole labels, which
 * the host takes with quarvel_dab_next_label. Damage costs only the bytes
 * it touches: an X-PAD whose lengths run past the frame's ancillary data is
 * dropped for that frame, a data group whose CRC fails is dropped, and the
 * counters say how many of each.
 *
 * The frames may come from quarvel_frame_record (decoder.h: data, length,
 * ancillary_bit and slot as they are) or from the host's own walk of the
 * stream. The ScF-CRC itself is the decoder's to check: quarvel_options.dab.
 *
 * Threads: one quarvel_dab is used by one thread at a time; different ones
 * from different threads freely. Memory: one allocation of under 32 KB at
 * quarvel_dab_create (most of it room for one MOT data group), nothing
 * later.
 *
 * Records with struct_size follow decoder.h's rule for records.
 */
#ifndef QUARVEL_DAB_H
#define QUARVEL_DAB_H

#include <stddef.h>
#include <stdint.h>

#include "quarvel/decoder.h" /* the results: QUARVEL_OK, QUARVEL_NEED_INPUT, QUARVEL_ERROR_* */
#include "quarvel/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quarvel_dab quarvel_dab;

/* The character set field of a label (the four bits the broadcast sends).
 * Labels in EBU Latin, UCS-2 and UTF-8 are converted; a label in another
 * set is read as EBU Latin and keeps its field, so the host can tell. */
enum {
    QUARVEL_DAB_CHARSET_EBU_LATIN = 0, /* the complete EBU Latin based repertoire */
    QUARVEL_DAB_CHARSET_UCS2 = 6,      /* ISO/IEC 10646, two bytes a character, high byte first */
    QUARVEL_DAB_CHARSET_UTF8 = 15      /* ISO/IEC 10646 as UTF-8 */
};

/* What a label says (quarvel_dab_label.kind). */
enum {
    QUARVEL_DAB_LABEL_TEXT = 0, /* a new text to show */
    QUARVEL_DAB_LABEL_CLEAR = 1 /* the broadcast's "clear display" command: text is "" */
};

/* First published size: 40 bytes (64-bit targets). */
typedef struct quarvel_dab_label {
    uint32_t struct_size; /* set by the caller: sizeof(quarvel_dab_label) */
    int32_t kind;         /* QUARVEL_DAB_LABEL_* */
    int32_t charset;      /* QUARVEL_DAB_CHARSET_* as sent (0..15); 0 for CLEAR */
    uint32_t length;      /* bytes of text, without its terminating NUL; at most 512 */
    const char* text;     /* UTF-8, NUL-terminated; the quarvel_dab's, valid until the next call on it.
                             A character that cannot be read is U+FFFD */
    uint64_t slot;        /* the frame slot (as fed) whose PAD completed the label */
    uint64_t time_us;     /* where that frame starts in the stream: slot x samples per frame / sample
                             rate, in microseconds */
} quarvel_dab_label;

/* First published size: 72 bytes. Counts since quarvel_dab_create. */
typedef struct quarvel_dab_counters {
    uint32_t struct_size;           /* set by the caller: sizeof(quarvel_dab_counters) */
    uint32_t reserved;              /* 0 */
    uint64_t frames;                /* frames fed (gaps not counted) */
    uint64_t xpad_frames;           /* frames whose F-PAD announced X-PAD */
    uint64_t xpad_malformed;        /* of those, X-PADs dropped: lengths past the frame's field, a
                                       contents indicator list without end, a reserved indicator */
    uint64_t data_groups;           /* X-PAD data groups complete and with the right CRC (MOT's length
                                       indicators among them; a MOT group that carries no CRC counts
                                       when whole) */
    uint64_t data_group_crc_errors; /* X-PAD data groups, or MOT length indicators, complete but with a
                                       wrong CRC: dropped */
    uint64_t data_groups_dropped;   /* data groups begun but cut off by a gap, a new start or a frame
                                       whose X-PAD was dropped; MOT groups without a length indicator
                                       before them or whose header runs past them */
    uint64_t labels;                /* labels handed out (CLEAR included) */
    uint64_t label_segments;        /* Dynamic Label Segments received with the right CRC */
} quarvel_dab_counters;

/* Makes a PAD reader: QUARVEL_OK with *dab set, QUARVEL_ERROR_ARGUMENT for
 * NULL, QUARVEL_ERROR_MEMORY. */
QUARVEL_API int quarvel_dab_create(quarvel_dab** dab);

/* Frees it and the label texts it handed out; NULL is ignored. */
QUARVEL_API void quarvel_dab_destroy(quarvel_dab* dab);

/* Feeds one frame: `length` bytes from its header on, padding included (a
 * quarvel_frame_record's data and length). `ancillary_bit` is where its
 * ancillary data starts, in bits from frame[0]'s top bit (the record's
 * field), or 0 when unknown: then only the header is kept clear of the
 * X-PAD. `slot` is the frame's number in the stream, from 0, which the
 * labels' slot and time_us come from. A frame or slot lost to damage is fed
 * as frame NULL and length 0: the data groups running across it are
 * dropped. Only the frame's bytes are read, and nothing is kept of them.
 * Returns how many labels are ready (0 or more), or QUARVEL_ERROR_ARGUMENT
 * for a NULL dab, a NULL frame with a length, or bytes that begin no
 * MPEG audio frame header (nothing is counted then). */
QUARVEL_API int quarvel_dab_feed(quarvel_dab* dab, const uint8_t* frame, size_t length, uint32_t ancillary_bit,
                                 uint64_t slot);

/* Takes the oldest label not yet taken into *label: QUARVEL_OK, or
 * QUARVEL_NEED_INPUT when there is none (*label untouched but for
 * struct_size). Up to 16 labels are kept; a 17th pushes out the oldest (feed's
 * result says when to take them). QUARVEL_ERROR_ARGUMENT for NULL or a
 * struct_size below the first layout's. */
QUARVEL_API int quarvel_dab_next_label(quarvel_dab* dab, quarvel_dab_label* label);

/* Fills *counters. QUARVEL_ERROR_ARGUMENT for NULL or a struct_size below
 * the first layout's. */
QUARVEL_API int quarvel_dab_counters_get(const quarvel_dab* dab, quarvel_dab_counters* counters);

#ifdef __cplusplus
}
#endif

#endif /* QUARVEL_DAB_H */
