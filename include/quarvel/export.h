/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * quarvel/export.h - QUARVEL_API, the mark of every function the library
 * exports, for all of its headers. It makes a function visible from the
 * shared library while the library is built and means nothing to a host.
 *
 * How the exports are named:
 *   - Upper case, one word without underscores: quarvel.h alone, that is the
 *     library-wide interface (LOADSYNCSOUND, DECODEANAUDIOFRAME...) and the
 *     platform hooks its hosts call beside it (SETMESSAGEHOOK,
 *     SETSETTINGSPATH, MEMBLOCKALLOC, SETAUDIODRIVER...). That set is closed:
 *     its names stay as they are, for the hosts that call them.
 *   - Lower case with the prefix quarvel_: every other export (decoder.h,
 *     settings.h, playback.h, also those about the library-wide state), and
 *     every export added from now on, wherever it is declared; their types
 *     are quarvel_* too, their constants QUARVEL_*.
 * The shared library's version nodes follow the same line: QUARVEL_0 holds
 * the upper-case names, QUARVEL_1 and later the quarvel_ ones.
 */
#ifndef QUARVEL_EXPORT_H
#define QUARVEL_EXPORT_H

#if defined(QUARVEL_BUILDING_LIBRARY)
#define QUARVEL_API __attribute__((visibility("default")))
#else
#define QUARVEL_API
#endif

#endif /* QUARVEL_EXPORT_H */
