/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * quarvel/export.h - QUARVEL_API, the mark of every function the library
 * exports, for all of its headers. It makes a function visible from the
 * shared library while the library is built and means nothing to a host.
 * Beside it, the marks that let a host's compiler catch a misuse (below).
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

/*
 * Compiler help for hosts (C++17 compilers, GCC and Clang; nothing
 * elsewhere):
 *   - QUARVEL_WARN_UNUSED_RESULT, first in a declaration, marks a call
 *     whose result must be looked at (a decoder that was not made, PCM that
 *     was not written, a record left untouched): ignoring it warns
 *     (-Wunused-result, on by default). In C++17 and later it is
 *     [[nodiscard]], which a cast to void quiets; in C, GCC takes no cast
 *     for an answer (use the result in a test).
 *   - QUARVEL_NONNULL(n, ...), after the parameters, marks the arguments
 *     (counted from 1) that must not be NULL: a NULL the compiler can see
 *     there warns (-Wnonnull). Only arguments for which NULL is no
 *     documented choice carry it.
 * The library still checks every pointer and answers NULL as each call
 * says (QUARVEL_ERROR_ARGUMENT): the nonnull mark is left out while the
 * library is built, since it would let the compiler drop those checks, and
 * a host that passes NULL on purpose (a test of those answers) defines
 * QUARVEL_NO_NONNULL before including the headers.
 */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define QUARVEL_WARN_UNUSED_RESULT [[nodiscard]]
#elif defined(__GNUC__) || defined(__clang__)
#define QUARVEL_WARN_UNUSED_RESULT __attribute__((warn_unused_result))
#else
#define QUARVEL_WARN_UNUSED_RESULT
#endif
#if (defined(__GNUC__) || defined(__clang__)) && !defined(QUARVEL_BUILDING_LIBRARY) && !defined(QUARVEL_NO_NONNULL)
#define QUARVEL_NONNULL(...) __attribute__((nonnull(__VA_ARGS__)))
#else
#define QUARVEL_NONNULL(...)
#endif

#endif /* QUARVEL_EXPORT_H */
