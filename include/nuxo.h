/*
 * nuxo.h - the C interface of the Nuxo embedded property-graph database.
 *
 * Conventions
 *  1. Handles are opaque pointers. Each handle has exactly one release
 *     function; every release and close function accepts NULL and then does
 *     nothing.
 *  2. Every function that can fail returns an int32_t status: NUXO_OK (0) on
 *     success, 1 when a row cursor produced a row or a batch, or one of the
 *     negative codes below.
 *  3. The last parameter `err` of a failing call receives, when it is not
 *     NULL, a newly allocated NUL-terminated UTF-8 message that the caller
 *     releases with nuxo_string_free. On success *err is left untouched.
 *  4. Byte buffers returned by functions whose names end in `_malloc` are
 *     released with nuxo_free, given the pointer and the same length.
 *  5. A database handle and everything opened from it are used by one thread
 *     at a time; distinct database handles are independent.
 */
#ifndef NUXO_H
#define NUXO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define NUXO_API __attribute__((visibility("default")))
#else
#define NUXO_API
#endif

/* Status codes. */
#define NUXO_OK 0
#define NUXO_EARG (-1)   /* a required argument is missing or invalid */
#define NUXO_EUTF (-2)   /* a text argument is not UTF-8 */
#define NUXO_ESTATE (-3) /* the handle is in the wrong state, or a buffer is too small */
#define NUXO_EERR (-4)   /* the engine reported an error; see the message */

/* Releases a string handed out by this library. NULL does nothing. */
NUXO_API void nuxo_string_free(char *s);

/* Releases a buffer of exactly `len` bytes handed out by a `_malloc`
 * function. A NULL `ptr` does nothing. */
NUXO_API void nuxo_free(uint8_t *ptr, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* NUXO_H */
