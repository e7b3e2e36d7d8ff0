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
 *  5. A database handle and everything opened from it (transactions,
 *     savepoints, streams, tables, row cursors) are used by one thread at a
 *     time; distinct database handles are independent. Each call marks the
 *     database handle borrowed for its length: a call that finds it borrowed,
 *     by a call on another thread or by the call a host callback runs in, is
 *     refused at once with -3 "database handle is in use by another call"
 *     (a consuming call is refused the same way and still consumes its
 *     handle, as if closed). A close that meets a call in progress takes
 *     effect when that call returns. Result column names, EXPLAIN traces and
 *     parameter sets are not borrowed.
 *  6. Text arguments: plain C strings (Cypher text, paths, savepoint names)
 *     are NUL-terminated UTF-8; NuxoTextView arguments are a pointer and a
 *     byte length, where a NULL pointer with length 0 is the empty text and a
 *     NULL pointer with another length is refused.
 *  7. A handle stays valid from the call that returns it until its release.
 *     Release in the reverse order of creation: cursors before their table,
 *     savepoints and transaction streams before their transaction, and
 *     tables, streams and transactions before their database (a savepoint
 *     handle left over when its savepoint or transaction ended is still
 *     released, while the database is open; see nuxo_sp_release). The
 *     consuming calls (nuxo_tx_commit, nuxo_tx_rollback, nuxo_sp_release,
 *     nuxo_sp_rollback) free their handle before they return, whatever the
 *     status; the handle is not used or closed afterwards.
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
#define NUXO_ESTATE (-3) /* the handle is in the wrong state or in use by another call, or a buffer is too small */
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

/* Releases the handle. NULL does nothing. Every handle opened from the
 * database (transaction, savepoint, stream, result table, row cursor) keeps
 * it open and working: the database closes when this call and the release
 * of the last of them have both happened, in any order. Nothing is committed
 * or rolled back by the close itself. */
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
 * nuxo_tx_close. The database stays open while the handle exists. While it
 * is open, the database handle's own runs and a second nuxo_tx_begin are
 * refused: statements run through the transaction. Errors: -1 "null
 * argument"; -4 the begin's message (for example a busy database). */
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

/* ---- Running scripts ---------------------------------------------------- */

/* A script is one or more Cypher statements. It is compiled when it starts
 * (a compile error fails the start and nothing runs); each statement is
 * planned and run when the stream reaches it, after the statements before it.
 *
 * On the database, every statement runs in one transaction of its own: a
 * statement that fails is rolled back whole and leaves nothing behind. A
 * statement's result table is handed out with its transaction still open;
 * the next call on the stream commits it (closing the stream before that
 * rolls the statement back). Inside a host transaction (nuxo_tx_*), each
 * statement runs in a savepoint of it instead, and a failing statement leaves
 * the transaction as it was before that statement, open and usable.
 *
 * A statement is atomic on every call: a statement that writes computes its
 * result rows before its table is handed out, so a row that fails (for
 * example "TypeError: division operands must be numeric") fails the call
 * that runs the statement and none of its writes remain. A statement that
 * only reads hands out its table at once and computes rows as they are read.
 *
 * One statement at a time per database: while a stream's result table holds
 * its statement open (from nuxo_stream_next_table handing it out to the
 * stream's next call or close), or while a row cursor is mid-table (from its
 * first row to its end or its close), every call that would start another
 * statement on the database fails at once with -4 and nothing runs:
 * nuxo_run, nuxo_exec_one, nuxo_stream_next_table of any stream not yet
 * finished (the cursor's own stream included), their *_with_options and
 * nuxo_tx_* forms, nuxo_tx_begin, nuxo_migrate and nuxo_vacuum. The
 * message is "a statement cannot start while a stream's result table holds
 * its statement open: take the stream's next table or close the stream
 * first", or "a statement cannot start while a row cursor is mid-table: read
 * it to its end or close it first". The open table and cursor read on
 * unharmed.
 *
 * The options of the *_with_options calls. A NULL options pointer means no
 * row limit and no parameters. */
typedef struct NuxoExecOptions {
  int32_t has_row_limit; /* non-zero: row_limit applies */
  uint64_t row_limit;    /* the most rows each result table of the run yields */
  /* The run's parameter values, or NULL for none. The run keeps the values
   * the set held when it started; the set may be freed or changed meanwhile. */
  const nuxo_query_params *params;
} NuxoExecOptions;

typedef struct nuxo_stream nuxo_stream;
typedef struct nuxo_tx_stream nuxo_tx_stream;
typedef struct nuxo_table nuxo_table;

/* Runs every statement of the script, reading and discarding the rows of
 * every result table. Errors: -1 "null argument"; -2 "openCypher not utf-8";
 * -4 the first failure (statements before it have run and stay committed). */
NUXO_API int32_t nuxo_run(nuxo_db *db, const char *cypher, char **err);
NUXO_API int32_t nuxo_run_with_options(nuxo_db *db, const char *cypher, const NuxoExecOptions *options,
                                       char **err);

/* Runs the whole script and hands out its one result table in *out_table,
 * released with nuxo_table_close. Errors: -1 "null argument"; -2 "openCypher
 * not utf-8"; -4 a failure, "query produced no result tables" or "query
 * produced multiple tables; use nuxo_exec_start and nuxo_stream_next_table to
 * stream them" (after the script has run). */
NUXO_API int32_t nuxo_exec_one(nuxo_db *db, const char *cypher, nuxo_table **out_table, char **err);
NUXO_API int32_t nuxo_exec_one_with_options(nuxo_db *db, const char *cypher, const NuxoExecOptions *options,
                                            nuxo_table **out_table, char **err);

/* Starts a stream over the script; *out_stream receives the handle, released
 * with nuxo_exec_close. Nothing runs until the first nuxo_stream_next_table.
 * Errors: -1 "null argument"; -2 "openCypher not utf-8"; -4 the compile or
 * parameter error. */
NUXO_API int32_t nuxo_exec_start(nuxo_db *db, const char *cypher, nuxo_stream **out_stream, char **err);
NUXO_API int32_t nuxo_exec_start_with_options(nuxo_db *db, const char *cypher, const NuxoExecOptions *options,
                                              nuxo_stream **out_stream, char **err);

/* Runs the stream up to its next result table. A table: *out_table receives
 * a new handle (released with nuxo_table_close, independently of the stream)
 * and *out_has_table 1. The script is finished: *out_table receives NULL and
 * *out_has_table 0, and every later call answers the same. Both give status
 * 0. Errors: -1 "null argument"; -4 the failure of a statement, which has
 * been rolled back; the outputs are not written, the stream stays open, and
 * the next call goes on with the next statement. */
NUXO_API int32_t nuxo_stream_next_table(nuxo_stream *stream, nuxo_table **out_table, int32_t *out_has_table,
                                        char **err);

/* Closes the stream; a statement still open is rolled back. NULL does
 * nothing. Tables taken from the stream stay valid. */
NUXO_API void nuxo_exec_close(nuxo_stream *stream);

/* The same inside a host transaction: statements never begin, commit or roll
 * back the transaction, and MIGRATE DATABASE and VACUUM DATABASE fail when
 * reached. The stream is closed before its transaction ends. Errors: -1
 * "null argument"; -3 "tx already consumed" (tested before the text); -2
 * "openCypher not utf-8"; -4 the failure. */
NUXO_API int32_t nuxo_tx_run(nuxo_tx *tx, const char *cypher, char **err);
NUXO_API int32_t nuxo_tx_run_with_options(nuxo_tx *tx, const char *cypher, const NuxoExecOptions *options,
                                          char **err);
NUXO_API int32_t nuxo_tx_exec_start(nuxo_tx *tx, const char *cypher, nuxo_tx_stream **out_stream, char **err);
NUXO_API int32_t nuxo_tx_exec_start_with_options(nuxo_tx *tx, const char *cypher, const NuxoExecOptions *options,
                                                 nuxo_tx_stream **out_stream, char **err);
/* As nuxo_stream_next_table; a failing statement is rolled back to where it
 * began and the host transaction stays open. */
NUXO_API int32_t nuxo_stream_tx_next_table(nuxo_tx_stream *stream, nuxo_table **out_table, int32_t *out_has_table,
                                           char **err);
/* Closes the stream; a statement still open is rolled back, the host
 * transaction stays open. NULL does nothing. */
NUXO_API void nuxo_exec_tx_close(nuxo_tx_stream *stream);

/* ---- Result tables ----------------------------------------------------- */

/* A result table holds its statement's final SELECT, run each time a reader
 * (a row cursor, the JSON rows) starts, from the first row. A table that
 * reads the temporary results of its statement can be read only until the
 * next statement runs on the database; after that readers fail with -4
 * "result table is stale: a later statement has run on this database".
 * Tables over stored data, and the tables of writing statements (whose rows
 * were computed ahead), stay readable. */

/* The number of columns; 0 for NULL. */
NUXO_API size_t nuxo_table_column_count(const nuxo_table *table);

/* *out_ptr and *out_len receive the UTF-8 bytes (not NUL-terminated) of the
 * name of column `index`; an empty name has the pointer value 1. The bytes
 * live until the table is closed. Returns 0, or -1 (no message) for a NULL
 * argument or an index not below the column count, writing nothing. */
NUXO_API int32_t nuxo_table_column_name(const nuxo_table *table, size_t index, const uint8_t **out_ptr,
                                        size_t *out_len);

/* Releases the table. NULL does nothing. Close its cursors first. */
NUXO_API void nuxo_table_close(nuxo_table *table);

/* ---- Row cursors ------------------------------------------------------- */

/* Cell kinds. */
#define NUXO_CELL_NULL 0
#define NUXO_CELL_BOOL 1
#define NUXO_CELL_INT 2
#define NUXO_CELL_FLOAT 3
#define NUXO_CELL_TEXT 4
#define NUXO_CELL_JSON 5 /* JSON text: lists, maps, nodes, relationships, paths, ... */

/* One value of a row (40 bytes). `int_value` holds integers and booleans (0
 * or 1), `float_value` floats (NaN possible); both are 0 for other kinds.
 * Text and JSON text cells have their UTF-8 bytes at `ptr` (not
 * NUL-terminated) with `len` bytes; every other cell, and an empty text, has
 * `len` 0 and the pointer value 1, which is never to be read. */
typedef struct NuxoResultCell {
  int32_t kind;
  int64_t int_value;
  double float_value;
  const uint8_t *ptr;
  uint64_t len;
} NuxoResultCell;

typedef struct nuxo_rows nuxo_rows;

/* Opens a cursor before the first row of the table, released with
 * nuxo_rows_close before the table is closed. One cursor reads a table at a
 * time: opening another (or taking the JSON rows) restarts the table, and
 * the older cursor then fails with -4. Errors: -1 "null argument"; -4 the
 * SELECT's failure or the stale-table message. */
NUXO_API int32_t nuxo_table_rows_open(nuxo_table *table, nuxo_rows **out_rows, char **err);

/* Fetches the next row into cells[0 .. column count). Returns 1 with
 * *out_ncells the column count, or 0 with *out_ncells 0 when the rows are
 * over. Text bytes live in the cursor until its next fetch or its close.
 * Errors: -1 "null argument"; -3 "buffer too small for row" (nothing is
 * fetched: the row comes with the next call); -4 a failure, after which the
 * cursor has no more rows. */
NUXO_API int32_t nuxo_rows_next(nuxo_rows *rows, NuxoResultCell *cells, uint64_t cells_cap, uint64_t *out_ncells,
                                char **err);

/* Fetches up to max_rows rows, their cells row after row. Returns 1 with
 * *out_rows rows and *out_cells cells, or 0 with both 0 when no row is left; a
 * batch shorter than max_rows means the rows ran out. Text bytes live in the
 * cursor until its next fetch or its close. Errors: -1 "null argument", "max_rows
 * must be greater than zero", "row batch size overflow"; -3 "buffer too small
 * for row batch" when cells_cap < max_rows * columns; -4 a failure: the rows
 * of this call are lost and the cursor has no more rows. */
NUXO_API int32_t nuxo_rows_next_batch(nuxo_rows *rows, NuxoResultCell *cells, uint64_t cells_cap, uint64_t max_rows,
                                      uint64_t *out_rows, uint64_t *out_cells, char **err);

/* Ends the cursor and frees it. NULL does nothing. */
NUXO_API void nuxo_rows_close(nuxo_rows *rows);

/* ---- EXPLAIN traces ---------------------------------------------------- */

/* The trace of a script run as EXPLAIN: per plan its Cypher text, the steps
 * the engine took, the SQL statements of each step and SQLite's query plan of
 * each. The explained statements run inside a savepoint that is rolled back,
 * so none of their writes remain. Parameters are not supported by these
 * calls; where a script run with parameters is explained through a stream
 * (EXPLAIN ...), their values appear as literals in the SQL it shows. The
 * message of a failed statement gives SQLite's text, never the SQL. */
typedef struct nuxo_explain_trace nuxo_explain_trace;

/* Texts of the records below are UTF-8, not NUL-terminated, owned by the
 * trace and valid until nuxo_explain_trace_close; an empty (or, for a note,
 * absent) text has a NULL pointer and length 0. */
typedef struct NuxoExplainPlanMeta {
  const uint8_t *plan_id;
  uint64_t plan_id_len;
  const uint8_t *cypher;
  uint64_t cypher_len;
  uint64_t step_count;
} NuxoExplainPlanMeta;

typedef struct NuxoExplainStepMeta {
  uint64_t step_number; /* the number the compact text shows after "STEP" */
  const uint8_t *group_id;
  uint64_t group_id_len;
  const uint8_t *op_index;
  uint64_t op_index_len;
  const uint8_t *phase;
  uint64_t phase_len;
  const uint8_t *title;
  uint64_t title_len;
  const uint8_t *source;
  uint64_t source_len;
  const uint8_t *note;
  uint64_t note_len;
  uint64_t statement_count;
} NuxoExplainStepMeta;

typedef struct NuxoExplainStatementMeta {
  const uint8_t *stmt_id;
  uint64_t stmt_id_len;
  const uint8_t *kind;
  uint64_t kind_len;
  const uint8_t *sql;
  uint64_t sql_len;
  const uint8_t *note;
  uint64_t note_len;
  uint64_t sqlite_plan_count;
} NuxoExplainStatementMeta;

typedef struct NuxoExplainSqlitePlanDetail {
  const uint8_t *detail;
  uint64_t detail_len;
} NuxoExplainSqlitePlanDetail;

/* Runs the script as EXPLAIN (EXPLAIN ANALYZE for the _analyze forms); a text
 * that, after leading white space, begins with EXPLAIN in any case runs as it
 * stands. *out_trace receives the trace, released with
 * nuxo_explain_trace_close; it does not depend on the database afterwards.
 * Errors: -1 "null argument"; -2 "openCypher not utf-8"; -4 the run's
 * failure. The _tx forms run inside the host's transaction, which stays
 * active; they also fail with -3 "tx already consumed". */
NUXO_API int32_t nuxo_explain(nuxo_db *db, const char *cypher, nuxo_explain_trace **out_trace, char **err);
NUXO_API int32_t nuxo_explain_analyze(nuxo_db *db, const char *cypher, nuxo_explain_trace **out_trace, char **err);
NUXO_API int32_t nuxo_tx_explain(nuxo_tx *tx, const char *cypher, nuxo_explain_trace **out_trace, char **err);
NUXO_API int32_t nuxo_tx_explain_analyze(nuxo_tx *tx, const char *cypher, nuxo_explain_trace **out_trace,
                                         char **err);

/* Frees the trace. NULL does nothing. */
NUXO_API void nuxo_explain_trace_close(nuxo_explain_trace *trace);

/* Walking a trace by 0-based indexes. A NULL argument or an index out of
 * range gives 0 for the counts and -1 for the meta functions, which write
 * nothing then and return 0 after filling *out. */
NUXO_API uint64_t nuxo_explain_trace_plan_count(const nuxo_explain_trace *trace);
NUXO_API int32_t nuxo_explain_trace_plan_meta(const nuxo_explain_trace *trace, uint64_t plan,
                                              NuxoExplainPlanMeta *out);
NUXO_API uint64_t nuxo_explain_trace_step_count(const nuxo_explain_trace *trace, uint64_t plan);
NUXO_API int32_t nuxo_explain_trace_step_meta(const nuxo_explain_trace *trace, uint64_t plan, uint64_t step,
                                              NuxoExplainStepMeta *out);
NUXO_API uint64_t nuxo_explain_trace_statement_count(const nuxo_explain_trace *trace, uint64_t plan,
                                                     uint64_t step);
NUXO_API int32_t nuxo_explain_trace_statement_meta(const nuxo_explain_trace *trace, uint64_t plan, uint64_t step,
                                                   uint64_t statement, NuxoExplainStatementMeta *out);
NUXO_API uint64_t nuxo_explain_trace_sqlite_plan_count(const nuxo_explain_trace *trace, uint64_t plan,
                                                       uint64_t step, uint64_t statement);
NUXO_API int32_t nuxo_explain_trace_sqlite_plan_detail(const nuxo_explain_trace *trace, uint64_t plan,
                                                       uint64_t step, uint64_t statement, uint64_t row,
                                                       NuxoExplainSqlitePlanDetail *out);

/* The compact text of the trace (UTF-8, not NUL-terminated, built anew by
 * each call): its length; a new buffer released with nuxo_free(ptr, len); or
 * a copy into dst. *out_len receives the length; when dst_len is below it the
 * copy fails with -3 "destination buffer too small" and writes nothing to dst.
 * Errors: -1 "null argument"; -4 a rendering failure. */
NUXO_API int32_t nuxo_explain_trace_compact_len(const nuxo_explain_trace *trace, uint64_t *out_len, char **err);
NUXO_API int32_t nuxo_explain_trace_compact_malloc(const nuxo_explain_trace *trace, uint8_t **out_ptr,
                                                   size_t *out_len, char **err);
NUXO_API int32_t nuxo_explain_trace_compact_write(const nuxo_explain_trace *trace, uint8_t *dst, uint64_t dst_len,
                                                  uint64_t *out_len, char **err);

/* ---- JSON rows --------------------------------------------------------- */

/* The whole table as one compact JSON document, [[cell, ...], ...] ("[]"
 * without rows), read from the first row with the table's row limit. Text
 * cells are JSON strings; JSON text cells are JSON strings too, or, when
 * parse_json_cells is non-zero, JSON values with sorted keys; NaN and
 * infinite floats are null. *out_ptr and *out_len receive the document (not
 * NUL-terminated), released with nuxo_free(ptr, len). Errors: -1 "null
 * argument"; -4 a read failure or a cell that cannot be written. */
NUXO_API int32_t nuxo_table_json_rows_malloc(nuxo_table *table, int32_t parse_json_cells, uint8_t **out_ptr,
                                             size_t *out_len, char **err);

/* As nuxo_table_json_rows_malloc, with the positions (from 0) of text
 * columns that hold JSON already: a text cell there is embedded as the JSON
 * value it holds. It must be exactly one JSON value: an empty text fails
 * with "JSON text column cannot be embedded from an empty string", anything
 * else with "result JSON text column is invalid: ...". Positions past the
 * last column are ignored; a count of 0 ignores the pointer. Errors: also -1
 * "json_text_columns is null with non-zero count". */
NUXO_API int32_t nuxo_table_json_rows_with_options_malloc(nuxo_table *table, int32_t parse_json_cells,
                                                          const size_t *json_text_columns,
                                                          size_t json_text_column_count, uint8_t **out_ptr,
                                                          size_t *out_len, char **err);

/* ---- Row-map parameters ------------------------------------------------ */

/* One (row, key, cell) entry of a row-map parameter (64 bytes). */
typedef struct NuxoRowMapEntry {
  uint64_t row;     /* 0-based row number */
  NuxoTextView key; /* the map key */
  NuxoResultCell value;
} NuxoRowMapEntry;

/* The row-map setters store one list of maps (one map per row) under `name`,
 * ending in the steps of the setters of a parameter set; a row lacks a key
 * where its cell is absent. Cells convert by kind: null, bool (non-zero
 * int_value), int, float (finite), text (-1 "query parameter row-map text
 * value pointer is null with non-zero length", -2 "query parameter row-map
 * text value is not utf-8"), JSON text (as nuxo_query_params_set_json, every
 * fault -1). Any other kind fails with -1 "query parameter row-map cell type
 * is invalid".
 *
 * From entries: the columns are the distinct keys in byte order; a later
 * entry for the same row and key replaces the earlier one. Errors: -1 "query
 * parameter row-map entries pointer is null", "query parameter row-map entry
 * row index {row} is outside row count {row_count}"; -2 the text faults of
 * "query parameter row-map key". */
NUXO_API int32_t nuxo_query_params_set_row_maps(nuxo_query_params *params, NuxoTextView name, uint64_t row_count,
                                                const NuxoRowMapEntry *entries, uint64_t entry_count, char **err);
/* From a grid of row_count x column_count cells in row order. `present`, when
 * not NULL, holds one byte per cell: 0 leaves the cell absent and unchecked.
 * Column names are kept as given (a repeated name: the last cell wins).
 * Errors: -1 "query parameter row-map column names pointer is null", "query
 * parameter row-map cell count overflow", "query parameter row-map cells
 * pointer is null"; -2 the text faults of "query parameter row-map column
 * {i}". */
NUXO_API int32_t nuxo_query_params_set_row_map_columns(nuxo_query_params *params, NuxoTextView name,
                                                       uint64_t row_count, const NuxoTextView *column_names,
                                                       uint64_t column_count, const NuxoResultCell *cells,
                                                       const uint8_t *present, char **err);
/* From packed columns: per cell a type code (the cell kinds), an int64 (bool,
 * int), a double (float) and a byte range of `bytes` (text, JSON text). The
 * arrays are read only when there are cells. Errors: as the grid, and -1
 * "query parameter row-map {cell types|i64 values|f64 values|byte
 * offsets|byte lengths|bytes} pointer is null", "query parameter row-map
 * {text|JSON} byte range overflow" and "... byte range is out of bounds".
 * The variants differ only in the widths of the type and range arrays. */
NUXO_API int32_t nuxo_query_params_set_row_map_packed_columns(
    nuxo_query_params *params, NuxoTextView name, uint64_t row_count, const NuxoTextView *column_names,
    uint64_t column_count, const int32_t *types, const int64_t *i64_values, const double *f64_values,
    const uint64_t *byte_offsets, const uint64_t *byte_lengths, const uint8_t *bytes, uint64_t bytes_len,
    const uint8_t *present, char **err);
NUXO_API int32_t nuxo_query_params_set_row_map_packed_columns_u32(
    nuxo_query_params *params, NuxoTextView name, uint64_t row_count, const NuxoTextView *column_names,
    uint64_t column_count, const int32_t *types, const int64_t *i64_values, const double *f64_values,
    const uint32_t *byte_offsets, const uint32_t *byte_lengths, const uint8_t *bytes, uint64_t bytes_len,
    const uint8_t *present, char **err);
NUXO_API int32_t nuxo_query_params_set_row_map_packed_columns_u8_u32(
    nuxo_query_params *params, NuxoTextView name, uint64_t row_count, const NuxoTextView *column_names,
    uint64_t column_count, const uint8_t *types, const int64_t *i64_values, const double *f64_values,
    const uint32_t *byte_offsets, const uint32_t *byte_lengths, const uint8_t *bytes, uint64_t bytes_len,
    const uint8_t *present, char **err);

/* Which keys `cypher` reads from the row-map parameter `param_name`. When
 * the script is one query that begins with UNWIND $param_name AS r and
 * reads r only through fixed keys (r.key, r['key']), *out_json receives a
 * NUL-terminated JSON array of those keys in order of first use (released
 * with nuxo_string_free); when that is not certain it stays NULL. Both give
 * status 0. Errors: -1 "out_json is null"; -2 the text faults of
 * "openCypher" and "query parameter name"; -4 the compile error. */
NUXO_API int32_t nuxo_query_param_row_map_required_columns(NuxoTextView cypher, NuxoTextView param_name,
                                                           char **out_json, char **err);

/* ---- Bound host tables ------------------------------------------------- */

/* Binds a grid of row_count x column_count cells (row order) as the
 * temporary table `logical_name`, read by scripts through
 * UNWIND BIND('<logical_name>') AS r. The cells are copied; any temporary
 * table or view of that name is dropped first. A table bound on the handle
 * lasts until the handle closes or the name is bound again; one bound in a
 * transaction ends with the transaction. Cells: null, bool (read as the
 * one-byte BLOB X'01' / X'00'), int, float, text, JSON text (checked, read as
 * a JSON value). Errors: -1 "null db" ("null tx"), "null logical name", "bind
 * cells requires at least one column", "null column names", "bind cell count
 * overflow", "null cells", "bind cell kind is invalid", "bind cell JSON is
 * invalid: ...", the pointer faults of "bind cell text" and "bind cell JSON";
 * -2 "logical name not utf-8", the text faults of "column name {i}", "bind
 * cell text is not utf-8"; -3 "tx already consumed" (after the cells are
 * checked); -4 the failure of the bind. */
NUXO_API int32_t nuxo_bind_cells(nuxo_db *db, const char *logical_name, const NuxoTextView *column_names,
                                 size_t column_count, const NuxoResultCell *cells, size_t row_count, char **err);
NUXO_API int32_t nuxo_tx_bind_cells(nuxo_tx *tx, const char *logical_name, const NuxoTextView *column_names,
                                    size_t column_count, const NuxoResultCell *cells, size_t row_count, char **err);

/* ---- Arrow binding --------------------------------------------------------- */

/* The Arrow C data interface structs, as the Arrow project publishes them. */
#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

struct ArrowSchema {
  const char *format;
  const char *name;
  const char *metadata;
  int64_t flags;
  int64_t n_children;
  struct ArrowSchema **children;
  struct ArrowSchema *dictionary;
  void (*release)(struct ArrowSchema *);
  void *private_data;
};

struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void **buffers;
  struct ArrowArray **children;
  struct ArrowArray *dictionary;
  void (*release)(struct ArrowArray *);
  void *private_data;
};

#endif /* ARROW_C_DATA_INTERFACE */

/* One column given as chunks: chunk j is schemas[j] with arrays[j]. */
typedef struct NuxoArrowChunkedColumn {
  struct ArrowSchema *const *schemas;
  struct ArrowArray *const *arrays;
  uint64_t chunk_count;
} NuxoArrowChunkedColumn;

/* Binds Arrow columns as the temporary table <logical_name>, read as for
 * nuxo_bind_cells (UNWIND BIND('<logical_name>') AS r). Column i is the array
 * arrays[i] of the type schemas[i]; all columns have one length.
 * Ownership: a schema is only read, the host keeps and releases it. An array
 * is taken over when its import starts (the struct is copied and its release
 * cleared in the host's struct); the system calls release when the binding
 * ends. On a failure the arrays of the columns before the failing one, and
 * the failing one once its import started, are released by the system; the
 * later ones stay the host's.
 * Values read: Boolean as X'01' / X'00'; Int8..Int64, UInt8..UInt32 as
 * integers; UInt64 as an integer up to 9223372036854775807, else as a float;
 * Float32/Float64 as floats (a top-level NaN reads as SQLite's NULL); Binary
 * as bytes; Utf8 as text; List/LargeList of Boolean, integers, floats or
 * strings as lists; Struct and Map as maps (keys sorted; map keys must be
 * distinct non-null strings, floats inside must be finite). A null slot reads
 * null whatever the type; a non-null value of another type (timestamps,
 * decimals, dictionaries, ...) fails the reading statement with
 * "unsupported Arrow type for Nuxo bind: <type>".
 * Errors: -1 "null argument", "col_count == 0", "column name {i} pointer is
 * null with non-zero length", "schemas[i] or arrays[i] is null"; -2 "logical
 * name not utf-8", "column name not utf-8"; -3 "tx already consumed"; -4 an
 * import failure (counts or lengths not matching the format) or the bind's. */
NUXO_API int32_t nuxo_bind_arrow(nuxo_db *db, const char *logical_name, struct ArrowSchema *const *schemas,
                                 struct ArrowArray *const *arrays, const NuxoTextView *column_names, size_t col_count,
                                 char **err);
NUXO_API int32_t nuxo_tx_bind_arrow(nuxo_tx *tx, const char *logical_name, struct ArrowSchema *const *schemas,
                                    struct ArrowArray *const *arrays, const NuxoTextView *column_names,
                                    size_t col_count, char **err);
/* As nuxo_bind_arrow with each column given as chunks. Further errors: -1
 * "cols[i].chunk_count == 0", "cols[i].schemas or cols[i].arrays is null",
 * "cols[i].{schemas,arrays}[j] is null". */
NUXO_API int32_t nuxo_bind_arrow_chunks(nuxo_db *db, const char *logical_name, const NuxoArrowChunkedColumn *cols,
                                        const NuxoTextView *column_names, size_t col_count, char **err);
NUXO_API int32_t nuxo_tx_bind_arrow_chunks(nuxo_tx *tx, const char *logical_name, const NuxoArrowChunkedColumn *cols,
                                           const NuxoTextView *column_names, size_t col_count, char **err);
/* Binds an Arrow IPC file held in memory (the file format, with its footer):
 * the schema's fields are the columns, each record batch one chunk. The bytes
 * are copied and checked (a file with a schema and no batches binds no rows).
 * Errors: -1 "null db" ("null tx"), "logical name is null", "ipc_ptr is null",
 * "ipc_len == 0"; -2 "logical name not utf-8"; -3 "tx already consumed"; -4
 * "Arrow IPC file has no columns", "failed to read Arrow IPC file metadata:
 * ...", "failed to read Arrow IPC record batch: ..." or the bind's failure. */
NUXO_API int32_t nuxo_bind_arrow_ipc(nuxo_db *db, const char *logical_name, const uint8_t *ipc_ptr, size_t ipc_len,
                                     char **err);
NUXO_API int32_t nuxo_tx_bind_arrow_ipc(nuxo_tx *tx, const char *logical_name, const uint8_t *ipc_ptr,
                                        size_t ipc_len, char **err);

/* ---- Arrow IPC export -------------------------------------------------- */

/* The table, read from its first row under its row limit, as an Arrow IPC
 * file: one nullable column per table column, typed by its values (Bool,
 * Int64, Float64 once a value is not integral or lies outside the 64-bit
 * range, LargeUtf8 once kinds mix or for text and JSON text cells; a column
 * without values is LargeUtf8), all rows in one record batch. Each call builds
 * the file anew. Errors: -1 "null argument"; -4 a failure reading the rows. */
NUXO_API int32_t nuxo_table_ipc_file_len(nuxo_table *table, size_t *out_len, char **err);
/* The file in a new buffer, released with nuxo_free(ptr, len). */
NUXO_API int32_t nuxo_table_ipc_file_malloc(nuxo_table *table, uint8_t **out_ptr, size_t *out_len, char **err);
/* The file copied to dst. *out_len receives the size, also when dst_len is
 * below it: then nothing is copied and the call fails with -3 "destination
 * buffer too small". */
NUXO_API int32_t nuxo_table_ipc_file_write(nuxo_table *table, uint8_t *dst, size_t dst_len, size_t *out_len,
                                           char **err);

/* ---- Vector embedders -------------------------------------------------- */

/* One value handed to an embedder: 96 bytes. Texts are UTF-8 and not
 * NUL-terminated (NULL when empty). value_kind: 0 null, 1 bool, 2 integer,
 * 3 float, 4 string, 5 date, 6 local time, 7 zoned time, 8 local datetime,
 * 9 zoned datetime, 10 duration, 11 point, 12 geometry, 13 geography,
 * 14 list, 15 vector, 16 bytes. storage_class: SQLite's class of the stored
 * form, 0 null, 1 integer, 2 real, 3 text, 4 blob; storage_bytes holds the
 * text or blob of classes 3 and 4. */
typedef struct NuxoEmbedderField {
  int32_t has_key; /* 1: key holds the property name */
  const uint8_t *key;
  uint64_t key_len;
  int32_t value_kind;
  int32_t storage_class;
  int64_t int_value;  /* a bool as 0 or 1, an integer's value, else 0 */
  double float_value; /* a float's value, else 0 */
  const uint8_t *storage_bytes;
  uint64_t storage_bytes_len;
  const uint8_t *json; /* the value as JSON */
  uint64_t json_len;
  const uint8_t *display; /* the value's display text */
  uint64_t display_len;
} NuxoEmbedderField;

/* One text or value set to embed: 64 bytes. */
typedef struct NuxoEmbedderInput {
  const uint8_t *index_name; /* the vector index (not NUL-terminated) */
  uint64_t index_name_len;
  uint64_t dimensions;  /* values wanted per vector, equal in every input */
  uint32_t purpose;     /* 0 an index entry of an entity, 1 a query */
  uint32_t entity_kind; /* 0 none (queries), 1 node, 2 relationship */
  int32_t has_entity_id;
  int64_t entity_id; /* the node or relationship id, or 0 */
  const NuxoEmbedderField *fields; /* NULL when field_count is 0 */
  uint64_t field_count;
} NuxoEmbedderInput;

/* The callback writes input_count x dimensions floats to out_vectors (all
 * 0.0 on entry), the i-th vector for the i-th input, and returns 0; on
 * failure it returns another value and may write a message to err_buf
 * (err_buf_len is 4096; the text ends at its first NUL). Every pointer is
 * valid only during the call. The callback is never called twice at once,
 * but may be called from any thread; it must not call back into the same
 * database. */
typedef int32_t (*nuxo_vector_embedder_fn)(void *user_data, const NuxoEmbedderInput *inputs, uint64_t input_count,
                                           uint64_t dimensions, float *out_vectors, uint8_t *err_buf,
                                           uint64_t err_buf_len);
/* Called once with user_data when the embedder is let go. */
typedef void (*nuxo_vector_embedder_release_fn)(void *user_data);

/* Registers an embedder under name (trimmed of white space) on db, replacing
 * and releasing one already stored under that name once its calls in
 * progress have returned. The embedder lives until it is replaced or db is
 * closed. With no host transaction open on a file database holding vector
 * indexes, the vector indexes are synchronised now, so that indexes waiting
 * for this embedder are filled; a failure there is returned with -4 and the
 * embedder stays registered. Every failure except a NULL callback calls
 * release (when not NULL) with user_data. Errors: -1 "vector embedder
 * callback is null" (release is not called), "db is null", "vector embedder
 * name cannot be empty"; -2 "vector embedder name pointer is null with
 * non-zero length", "vector embedder name is not utf-8"; -4 the
 * synchronisation's failure. */
NUXO_API int32_t nuxo_register_vector_embedder(nuxo_db *db, NuxoTextView name, nuxo_vector_embedder_fn callback,
                                               void *user_data, nuxo_vector_embedder_release_fn release,
                                               char **err);

#ifdef __cplusplus
}
#endif

#endif /* NUXO_H */
