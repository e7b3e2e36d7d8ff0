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
 *     released with nuxo_free, given the pointer and the same length. An
 *     empty buffer holds no allocation.
 *  5. A database handle and everything opened from it are used by one thread
 *     at a time; distinct database handles are independent.
 *  6. Text arguments: plain C strings (Cypher text, paths, savepoint names)
 *     are NUL-terminated UTF-8; NuxoTextView arguments are a pointer and a
 *     byte length, where a NULL pointer with length 0 is the empty text and a
 *     NULL pointer with another length is refused.
 *  7. A handle stays valid from the call that returns it until its release.
 *     Release in the reverse order of creation: savepoints before their
 *     transaction, transactions before their database (a savepoint handle
 *     left over when its savepoint or transaction ended is still released,
 *     while the database is open; see nuxo_sp_release). The consuming calls
 *     (nuxo_tx_commit, nuxo_tx_rollback, nuxo_sp_release, nuxo_sp_rollback)
 *     free their handle before they return, whatever the status; the handle
 *     is not used or closed afterwards.
 *  8. No call keeps partial output on failure: out-parameters documented as
 *     written on success are left untouched, and a failure never invalidates
 *     the handle passed in (except for the consuming calls).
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
 * function. A NULL `ptr` or a zero `len` releases nothing. */
NUXO_API void nuxo_free(uint8_t *ptr, size_t len);

/* A borrowed byte range; see convention 6. */
typedef struct NuxoTextView {
  const uint8_t *ptr;
  size_t len;
} NuxoTextView;

/* ---- Databases --------------------------------------------------------- */

typedef struct nuxo_db nuxo_db;

/* Opens or creates the database file at `path`. A NULL path or exactly
 * ":memory:" opens a new private in-memory database. On success *out_db
 * receives the handle, released with nuxo_close; on failure *out_db is not
 * written and nothing stays open (a file created by the failed open remains).
 * Errors: -1 "out_db is null"; -2 "path not utf-8"; -4 the open's message. */
NUXO_API int32_t nuxo_open(const char *path, nuxo_db **out_db, char **err);

/* Opens an existing, initialised database file read-only. Released with
 * nuxo_close. Errors: -1 "out_db is null", "path is null"; -2 "path not
 * utf-8"; -4 the open's message. */
NUXO_API int32_t nuxo_open_existing_readonly(const char *path, nuxo_db **out_db, char **err);

/* Closes the database and frees the handle. NULL does nothing. Nothing is
 * committed or rolled back by the close; every transaction, savepoint and
 * parameter use of the database must be finished before. */
NUXO_API void nuxo_close(nuxo_db *db);

/* *out receives the stored schema version as the handle knows it (read at
 * open, updated by nuxo_migrate). Errors: -1 "null argument". */
NUXO_API int32_t nuxo_schema_version(const nuxo_db *db, int32_t *out, char **err);

/* *out receives the schema version this library writes (9). Errors: -1
 * "null argument". */
NUXO_API int32_t nuxo_current_schema_version(const nuxo_db *db, int32_t *out, char **err);

/* *out receives 1 when the stored schema version is older than the current
 * one, else 0. Errors: -1 "null argument". */
NUXO_API int32_t nuxo_needs_migration(const nuxo_db *db, int32_t *out, char **err);

/* What nuxo_migrate did. `steps` is owned by the host once written and is
 * released with nuxo_migration_report_clear. */
typedef struct NuxoMigrationReport {
  int32_t from_version; /* stored version before the call */
  int32_t to_version;   /* stored version after the call */
  int32_t migrated;     /* 1 when at least one step ran, else 0 */
  size_t step_count;    /* number of steps that ran */
  char *steps;          /* step names joined by ",", or NULL when none ran */
} NuxoMigrationReport;

/* Migrates the database to the current schema version in one transaction and
 * fills *report (only on success; an up-to-date database reports no steps).
 * Refused inside an open transaction. Errors: -1 "null argument"; -4 the
 * migration's message (the file then keeps its old version). */
NUXO_API int32_t nuxo_migrate(nuxo_db *db, NuxoMigrationReport *report, char **err);

/* Releases report->steps and sets it to NULL and step_count to 0; the other
 * fields stay. NULL does nothing; calling it twice is harmless. */
NUXO_API void nuxo_migration_report_clear(NuxoMigrationReport *report);

/* Rebuilds the database file and truncates its write-ahead log. Refused
 * inside an open transaction and below the current schema version. Errors:
 * -1 "null argument"; -4 the vacuum's message. */
NUXO_API int32_t nuxo_vacuum(nuxo_db *db, char **err);

/* ---- Transactions and savepoints --------------------------------------- */

typedef struct nuxo_tx nuxo_tx;
typedef struct nuxo_sp nuxo_sp;

/* Begins an explicit write transaction (BEGIN IMMEDIATE). *out_tx receives
 * the handle, ended by exactly one of nuxo_tx_commit, nuxo_tx_rollback or
 * nuxo_tx_close. The database stays open while the handle exists. Errors: -1
 * "null argument"; -4 the begin's message (for example a busy database). */
NUXO_API int32_t nuxo_tx_begin(nuxo_db *db, nuxo_tx **out_tx, char **err);

/* Commits the transaction and frees the handle, whatever the status. Open
 * savepoints are rolled back first, newest first, so their work is undone.
 * A failure before COMMIT took effect (including a transaction that the
 * database had already rolled back by itself, for example after an I/O
 * error) keeps nothing of the transaction. Errors: -1 "null tx"; -3 "tx
 * already consumed"; -4 the commit's message. */
NUXO_API int32_t nuxo_tx_commit(nuxo_tx *tx, char **err);

/* Rolls the transaction back and frees the handle, whatever the status.
 * Errors: -1 "null tx"; -3 "tx already consumed"; -4 the rollback's message. */
NUXO_API int32_t nuxo_tx_rollback(nuxo_tx *tx, char **err);

/* Frees the handle; an unfinished transaction is rolled back, errors ignored.
 * NULL does nothing. */
NUXO_API void nuxo_tx_close(nuxo_tx *tx);

/* Opens an anonymous savepoint named "sp" and the transaction's counter
 * (sp0, sp1, ...). *out_sp receives the handle, ended by exactly one of
 * nuxo_sp_release, nuxo_sp_rollback or nuxo_sp_close, and to be released
 * before its transaction handle. Errors: -1 "null argument"; -3 "tx already
 * consumed"; -4 the savepoint's message. A failure leaves the transaction
 * usable. */
NUXO_API int32_t nuxo_tx_savepoint(nuxo_tx *tx, nuxo_sp **out_sp, char **err);

/* As nuxo_tx_savepoint with the host's name, which must not be the name of a
 * savepoint still open in the transaction. Any text is accepted as a name; it
 * is quoted when written into SQL. Errors: -1 "null argument"; -2 "savepoint
 * name not utf-8"; -3 "tx already consumed"; -4 for example "savepoint '{}'
 * already exists". */
NUXO_API int32_t nuxo_tx_savepoint_named(nuxo_tx *tx, const char *name, nuxo_sp **out_sp, char **err);

/* Rolls back to the named savepoint and ends it and every newer one. Their
 * handles are still to be released (see nuxo_sp_release). Errors: -1 "null
 * argument"; -2 "savepoint name not utf-8"; -3 "tx already consumed"; -4 for
 * example "no such savepoint '{}'". */
NUXO_API int32_t nuxo_tx_rollback_to(nuxo_tx *tx, const char *name, char **err);

/* Releases the savepoint (its work stays in the transaction) and frees the
 * handle, whatever the status. A savepoint that has already ended runs no
 * SQL and is reported: -4 "no such savepoint '{}'" when nuxo_tx_rollback_to,
 * or the release or rollback of an older savepoint, ended it; -4 "savepoint
 * requires an active transaction" when its transaction has ended (or the
 * database rolled it back by itself). Other errors: -1 "null savepoint"; -3
 * "savepoint already consumed"; -4 the release's message. */
NUXO_API int32_t nuxo_sp_release(nuxo_sp *sp, char **err);

/* Rolls back to the savepoint, ends it and frees the handle, whatever the
 * status. A savepoint that has already ended is reported as by
 * nuxo_sp_release. Errors: -1 "null savepoint"; -3 "savepoint already
 * consumed"; -4 "no such savepoint '{}'", "savepoint requires an active
 * transaction" or the rollback's message. */
NUXO_API int32_t nuxo_sp_rollback(nuxo_sp *sp, char **err);

/* Frees the handle; an open savepoint is rolled back and ended, errors
 * ignored. A savepoint that has already ended (see nuxo_sp_release) runs no
 * SQL and reports nothing. NULL does nothing. */
NUXO_API void nuxo_sp_close(nuxo_sp *sp);

/* ---- Parameter sets ---------------------------------------------------- */

typedef struct nuxo_query_params nuxo_query_params;

/* A new empty parameter set, released with nuxo_query_params_free. Runs that
 * are given the set keep the values it held when they started; freeing the
 * handle while such a run is open is allowed. Returns NULL only when memory
 * runs out. */
NUXO_API nuxo_query_params *nuxo_query_params_new(void);

/* Releases the handle's reference to the set. NULL does nothing. */
NUXO_API void nuxo_query_params_free(nuxo_query_params *params);

/* The setters store a value under `name` (without the leading "$"),
 * replacing an earlier value of that name; a failing setter leaves the set
 * unchanged. The value is checked first, then the handle, then the name:
 * -1 "null query params"; -2 "query parameter name pointer is null with
 * non-zero length" or "query parameter name is not utf-8"; -1 "query
 * parameter name cannot be empty"; -1 "query parameter name should not
 * include the leading `$`"; -1 "floating point query parameters must be
 * finite". */
NUXO_API int32_t nuxo_query_params_set_null(nuxo_query_params *params, NuxoTextView name, char **err);
/* Any non-zero `value` stores true. */
NUXO_API int32_t nuxo_query_params_set_bool(nuxo_query_params *params, NuxoTextView name, int32_t value,
                                            char **err);
NUXO_API int32_t nuxo_query_params_set_i64(nuxo_query_params *params, NuxoTextView name, int64_t value,
                                           char **err);
/* NaN and infinities are refused. */
NUXO_API int32_t nuxo_query_params_set_f64(nuxo_query_params *params, NuxoTextView name, double value,
                                           char **err);
/* Errors of the value: -2 "query parameter text value pointer is null with
 * non-zero length" or "query parameter text value is not utf-8". */
NUXO_API int32_t nuxo_query_params_set_text(nuxo_query_params *params, NuxoTextView name, NuxoTextView value,
                                            char **err);
/* Stores one JSON document converted into a value: null, booleans, numbers
 * without fraction or exponent as integers, other numbers as floats, arrays
 * as lists, objects as maps (sorted by key). Errors of the value: -1 "query
 * parameter JSON value pointer is null with non-zero length"; -2 a
 * description of the UTF-8 fault; -1 the parser's description of a syntax
 * fault (an empty text is one), "JSON integer does not fit Cypher INTEGER"
 * (an integer outside 64 bits, however long), "JSON floating point value
 * must be finite" (a float outside the double range). */
NUXO_API int32_t nuxo_query_params_set_json(nuxo_query_params *params, NuxoTextView name, NuxoTextView value,
                                            char **err);

#ifdef __cplusplus
}
#endif

#endif /* NUXO_H */
