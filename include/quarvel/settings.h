/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * quarvel/settings.h - the decode settings file for hosts and tools that
 * show or change it beside the library's own use: labels, a read-only look
 * at the file, a locked change, the "Decode Options" dialog with its result.
 *
 * The settings are the library-wide ones of quarvel.h (DecodeSettings: nr,
 * nt, nc); the file is the one GETSETTINGSPATH names. Named, as every export
 * outside quarvel.h, in lower case with the prefix quarvel_
 * (quarvel/export.h). Like the upper-case exports, call these from one
 * thread at a time.
 */
#ifndef QUARVEL_SETTINGS_H
#define QUARVEL_SETTINGS_H

#include <stdint.h>

#include "quarvel/quarvel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which setting: nr, nt, nc. */
enum { QUARVEL_SETTING_RATE = 0, QUARVEL_SETTING_PRECISION = 1, QUARVEL_SETTING_OUTPUT = 2 };

/* The label the dialog shows for a value ("Full", "Integer", "Stereo"...),
 * or NULL when the value is out of range. Static text. */
QUARVEL_API const char* quarvel_setting_label(int setting, int value);

/* What a look at the settings file finds. */
enum {
    QUARVEL_SETTINGS_FILE_MISSING = 0,
    QUARVEL_SETTINGS_FILE_OK = 1,          /* a text file; its keys may still be missing */
    QUARVEL_SETTINGS_FILE_NOT_SETTINGS = 2 /* binary, over 1 MiB, not a regular file or unreadable */
};

typedef struct quarvel_settings_view {
    int32_t state;           /* QUARVEL_SETTINGS_FILE_* */
    DecodeSettings settings; /* what a load would use: defaults where a key is missing or invalid */
    int32_t present[3];      /* by setting: the key is in the file */
    int32_t defaulted[3];    /* by setting: the default stands (missing or out of range) */
    int32_t plain[3];        /* by setting: the value is a plain decimal number (only the
                                leading digits of any other text count) */
    char text[3][32];        /* by setting: the value text as found (cut to 31 bytes) */
    char reason[64];         /* why the file is no settings file, else "" */
} quarvel_settings_view;

/* Looks at the settings file in use without changing it. Returns 1. */
QUARVEL_API int16_t quarvel_settings_view_file(quarvel_settings_view* view);

/* Makes the settings a load would use the current ones (reading and
 * repairing the file unless SETDECODE gave them, as a load does) and copies
 * them to *settings. Returns 1. */
QUARVEL_API int16_t quarvel_settings_current(DecodeSettings* settings);

/* Stores the given fields (a field of -1 keeps the stored value) as the
 * dialog's OK would, holding the file locked from its read to the read
 * back. 1 when the file holds the result afterwards, else 0. */
QUARVEL_API int16_t quarvel_settings_store(DecodeSettings given);

/* 1 when the dialog can be shown: standard input and output are a terminal
 * whose type can place the cursor. */
QUARVEL_API int16_t quarvel_dialog_available(void);

/* CONFIGSOUND, then a check of what was stored: 1 stored, 0 cancelled (or
 * no terminal), -1 OK was pressed but the file does not hold the choice. */
QUARVEL_API int16_t quarvel_settings_dialog(void);

#ifdef __cplusplus
}
#endif

#endif /* QUARVEL_SETTINGS_H */
