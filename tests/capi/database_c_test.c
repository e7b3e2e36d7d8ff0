/* Databases, migration, transactions and savepoints through the exported C
 * functions only. Old-version fixtures are built with SQL through a private
 * SQLite connection that is always closed before the library opens the file. */
#define _POSIX_C_SOURCE 200809L
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "nuxo.h"

/* A failed check adds one here and the run goes on, so a single run can report several failures;
   main turns a nonzero total into exit status 1. */
static int failures = 0;
/* Empty until main fills it by way of mkdtemp. path_of prefixes it to each name, so no test that
   uses path_of may run earlier. */
static char dir[256];

/* The do/while(0) wrapper makes the macro one statement, usable after an if without braces. The
   condition is evaluated once, and a failure does not leave the test, so the following lines still
   run with whatever state the failed call left. */
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                     \
    }                                                                 \
  } while (0)

/* Checks status and message of a failed call and releases the message. */
#define CHECK_ERR(call_status, err, want_status, want_message)                      \
  do {                                                                               \
    int32_t st_ = (call_status);                                                     \
    CHECK(st_ == (want_status));                                                     \
    CHECK((err) != NULL && strcmp((err), (want_message)) == 0);                      \
    if ((err) != NULL && strcmp((err), (want_message)) != 0)                         \
      fprintf(stderr, "  got \"%s\"\n  want \"%s\"\n", (err), (want_message));       \
    nuxo_string_free(err);                                                           \
    (err) = NULL;                                                                    \
  } while (0)

/* Results come from a ring of four static buffers, so nothing is freed, but a returned pointer
   holds only until the fourth later call overwrites it. The shared buffers and counter make this
   single-threaded only. */
static const char *path_of(const char *name) {
  static char buf[4][512];
  static int next = 0;
  char *p = buf[next++ % 4];
  snprintf(p, 512, "%s/%s", dir, name);
  return p;
}

/* SQLite may leave a write-ahead log, shared-memory file or rollback journal beside a database,
   and any of them would make the final rmdir in main fail. Results of unlink are ignored because
   usually some of the four do not exist. The loop calls path_of four times and so uses up its
   whole ring: a pointer obtained before this call is stale afterwards. */
static void remove_db(const char *name) {
  static const char *suffixes[] = {"", "-wal", "-shm", "-journal"};
  char p[600];
  for (size_t i = 0; i < 4; i++) {
    snprintf(p, sizeof p, "%s%s", path_of(name), suffixes[i]);
    unlink(p);
  }
}

/* Runs one or more statements on a connection of its own, creating the file if it is absent. A
   failure is counted but does not stop the test. On success msg stays NULL, which sqlite3_free
   accepts. */
static void exec_sql(const char *name, const char *sql) {
  sqlite3 *db = NULL;
  CHECK(sqlite3_open(path_of(name), &db) == SQLITE_OK);
  char *msg = NULL;
  if (sqlite3_exec(db, sql, NULL, NULL, &msg) != SQLITE_OK) {
    fprintf(stderr, "fixture SQL failed: %s\n", msg);
    failures++;
  }
  sqlite3_free(msg);
  sqlite3_close(db);
}

/* Returns the first column of the first row as a heap string that the caller frees. An SQL NULL
   becomes "", while NULL is returned when the statement does not prepare or yields no row. */
static char *query_text(const char *name, const char *sql) {
  sqlite3 *db = NULL;
  sqlite3_stmt *stmt = NULL;
  char *out = NULL;
  CHECK(sqlite3_open(path_of(name), &db) == SQLITE_OK);
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, NULL) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    /* The text belongs to the statement and dies with sqlite3_finalize, so it is copied before the
       clean-up below. */
    const char *t = (const char *)sqlite3_column_text(stmt, 0);
    out = strdup(t != NULL ? t : "");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

/* Values are compared as text, so a count of one is expected as "1". Having no row at all counts
   as a mismatch, and the query with both values is printed because CHECK shows only the source
   expression. */
static int query_is(const char *name, const char *sql, const char *want) {
  char *got = query_text(name, sql);
  int ok = got != NULL && strcmp(got, want) == 0;
  if (!ok) fprintf(stderr, "  %s -> \"%s\", want \"%s\"\n", sql, got ? got : "(none)", want);
  free(got);
  return ok;
}

/* A current database turned into the given older version. */
static void make_old(const char *name, int version, const char *extra_sql) {
  nuxo_db *db = NULL;
  CHECK(nuxo_open(path_of(name), &db, NULL) == NUXO_OK);
  nuxo_close(db);
  char sql[2048];
  snprintf(sql, sizeof sql, "%s%s PRAGMA user_version = %d;",
           version <= 5 ? "DROP TABLE nuxo_fulltext_index_catalog; DROP TABLE nuxo_fulltext_dirty;" : "",
           version <= 6 ? "DROP TABLE nuxo_vector_embedding_row_cache; DROP TABLE nuxo_vector_dirty;"
                          "DROP TABLE nuxo_vector_index_catalog;"
                        : "",
           version);
  exec_sql(name, sql);
  if (extra_sql != NULL) exec_sql(name, extra_sql);
}

/* Covers creating, reopening, in-memory names, argument order, the version gate and read-only
   opening. It leaves new.db behind for test_migrate_and_vacuum and changes the working directory,
   which main restores. */
static void test_open(void) {
  char *err = NULL;
  nuxo_db *db = NULL;

  CHECK(nuxo_open(path_of("new.db"), &db, &err) == NUXO_OK);
  CHECK(err == NULL);
  int32_t v = 0;
  CHECK(nuxo_schema_version(db, &v, &err) == NUXO_OK && v == 9);
  CHECK(nuxo_needs_migration(db, &v, &err) == NUXO_OK && v == 0);
  CHECK(nuxo_current_schema_version(db, &v, &err) == NUXO_OK && v == 9);
  nuxo_close(db);
  /* The library handle is closed by now, so these queries show what was really stored in the file.
     WAL mode is persistent in SQLite, hence a fresh connection still reports it. */
  CHECK(query_is("new.db", "PRAGMA user_version", "9"));
  CHECK(query_is("new.db", "PRAGMA journal_mode", "wal"));
  CHECK(query_is("new.db", "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'graph_shape%'",
                 "0"));
  db = NULL;
  CHECK(nuxo_open(path_of("new.db"), &db, &err) == NUXO_OK); /* reopen */
  nuxo_close(db);

  /* In-memory: NULL and ":memory:"; ":MEMORY:" is a file name. */
  db = NULL;
  CHECK(nuxo_open(NULL, &db, &err) == NUXO_OK && db != NULL);
  nuxo_close(db);
  db = NULL;
  CHECK(nuxo_open(":memory:", &db, &err) == NUXO_OK && db != NULL);
  nuxo_close(db);
  /* A library that took the name literally would have left a file in the current directory. */
  CHECK(access(":memory:", F_OK) != 0);
  /* ":MEMORY:" is a relative path, so the test moves into the temporary directory first to keep
     the file out of the caller's directory. remove_db then finds it under the same directory. */
  CHECK(chdir(dir) == 0);
  db = NULL;
  CHECK(nuxo_open(":MEMORY:", &db, &err) == NUXO_OK);
  nuxo_close(db);
  CHECK(access(":MEMORY:", F_OK) == 0);
  remove_db(":MEMORY:");

  /* Argument checks come before the path. */
  CHECK_ERR(nuxo_open("\xff", NULL, &err), err, NUXO_EARG, "out_db is null");
  CHECK_ERR(nuxo_open("\xff", &db, &err), err, NUXO_EUTF, "path not utf-8");
  CHECK_ERR(nuxo_open_existing_readonly(NULL, &db, &err), err, NUXO_EARG, "path is null");
  CHECK_ERR(nuxo_open_existing_readonly("x", NULL, &err), err, NUXO_EARG, "out_db is null");

  /* The version gate. */
  exec_sql("v2.db", "PRAGMA user_version = 2;");
  exec_sql("v10.db", "PRAGMA user_version = 10;");
  /* Cleared first so that the null checks after the failed opens say something about those opens
     and not about an earlier handle. */
  db = NULL;
  CHECK_ERR(nuxo_open(path_of("v2.db"), &db, &err), err, NUXO_EERR,
            "Nuxo database schema version 2 is older than minimum supported version 3");
  CHECK(db == NULL);
  CHECK_ERR(nuxo_open(path_of("v10.db"), &db, &err), err, NUXO_EERR,
            "Nuxo database schema version 10 is newer than supported version 9");
  /* An SQLite file of another program that the schema cannot join is
   * refused and left as it was: its journal mode, its one table. */
  exec_sql("other.db", "CREATE TABLE node(x); INSERT INTO node VALUES (1);");
  /* Only the presence of a message is required here, not its wording, so CHECK_ERR does not fit
     and the message is released by hand. */
  CHECK(nuxo_open(path_of("other.db"), &db, &err) == NUXO_EERR && err != NULL);
  nuxo_string_free(err);
  err = NULL;
  CHECK(db == NULL);
  /* "delete" is SQLite's default journal mode. Had the refused open switched the file to WAL
     first, the change would have persisted and shown up here. */
  CHECK(query_is("other.db", "PRAGMA journal_mode", "delete"));
  CHECK(query_is("other.db", "SELECT group_concat(name) FROM sqlite_master", "node"));
  CHECK(query_is("other.db", "PRAGMA user_version", "0"));
  /* A table but no version number: the file exists and is valid SQLite, yet counts as version 0
     for the read-only open. */
  exec_sql("v0.db", "CREATE TABLE host(x);");
  CHECK_ERR(nuxo_open_existing_readonly(path_of("v0.db"), &db, &err), err, NUXO_EERR,
            "Nuxo read-only open requires an initialized database at schema version 9; "
            "found version 0. Open with the initializer path first.");
  CHECK(db == NULL);

  CHECK(nuxo_open_existing_readonly(path_of("new.db"), &db, &err) == NUXO_OK);
  CHECK(nuxo_schema_version(db, &v, NULL) == NUXO_OK && v == 9);
  CHECK(nuxo_schema_version(db, NULL, NULL) == NUXO_EARG);
  nuxo_close(db);
}

/* Walks through migration of a current file, a full upgrade from version 5, a migration that fails
   on its data, and the states in which migrating or vacuuming is refused. */
static void test_migrate_and_vacuum(void) {
  char *err = NULL;
  nuxo_db *db = NULL;
  NuxoMigrationReport report;
  int32_t v = 0;

  CHECK(nuxo_open(path_of("new.db"), &db, &err) == NUXO_OK);
  /* The report is filled with a nonzero pattern so that the zeros and the NULL steps checked below
     must have been written by the call. */
  memset(&report, 0x5a, sizeof report);
  CHECK(nuxo_migrate(db, &report, &err) == NUXO_OK);
  CHECK(report.from_version == 9 && report.to_version == 9 && report.migrated == 0);
  CHECK(report.step_count == 0 && report.steps == NULL);
  CHECK(nuxo_vacuum(db, &err) == NUXO_OK);
  nuxo_close(db);

  /* From 5 to 9 is four steps, and the report lists their names in order, joined by commas. */
  make_old("v5.db", 5, NULL);
  db = NULL;
  CHECK(nuxo_open(path_of("v5.db"), &db, &err) == NUXO_OK);
  CHECK(nuxo_needs_migration(db, &v, &err) == NUXO_OK && v == 1);
  CHECK(nuxo_migrate(db, &report, &err) == NUXO_OK);
  CHECK(report.from_version == 5 && report.to_version == 9 && report.migrated == 1 && report.step_count == 4);
  CHECK(report.steps != NULL &&
        strcmp(report.steps,
               "v5_to_v6_fulltext_catalog,v6_to_v7_vector_catalog,v7_to_v8_relationship_semantic_indexes,"
               "v8_to_v9_semantic_index_catalog_not_null_primary_keys") == 0);
  /* Clearing releases the step list and resets its count but keeps the version numbers. Because
     the pointer is set to NULL, a second clear is harmless. */
  nuxo_migration_report_clear(&report);
  CHECK(report.steps == NULL && report.step_count == 0 && report.from_version == 5);
  nuxo_migration_report_clear(&report);
  nuxo_migration_report_clear(NULL);
  CHECK(nuxo_schema_version(db, &v, &err) == NUXO_OK && v == 9);
  CHECK(nuxo_needs_migration(db, &v, &err) == NUXO_OK && v == 0);
  nuxo_close(db);
  /* make_old dropped this table, so finding it in the file proves that the migration created it
     again and did not merely raise the version number. */
  CHECK(query_is("v5.db", "SELECT count(*) FROM sqlite_master WHERE name = 'nuxo_vector_index_catalog'", "1"));

  /* The catalog is rebuilt with a TEXT primary key that is not declared NOT NULL. SQLite permits
     NULL in such a key, so the row inserted last is valid at version 8 but cannot satisfy the
     version 9 step. */
  make_old("v8.db", 8,
           "DROP TABLE nuxo_fulltext_index_catalog;"
           "CREATE TABLE nuxo_fulltext_index_catalog (index_name TEXT PRIMARY KEY, entity_kind TEXT NOT NULL,"
           " labels_json TEXT NOT NULL, properties_json TEXT NOT NULL, analyzer TEXT NOT NULL,"
           " options_json TEXT NOT NULL DEFAULT '{}', state TEXT NOT NULL, generation INTEGER NOT NULL DEFAULT 0,"
           " failure_message TEXT);"
           "INSERT INTO nuxo_fulltext_index_catalog(index_name, entity_kind, labels_json, properties_json,"
           " analyzer, state) VALUES (NULL, 'NODE', '[]', '[]', 'standard', 'ONLINE');");
  db = NULL;
  CHECK(nuxo_open(path_of("v8.db"), &db, &err) == NUXO_OK);
  CHECK_ERR(nuxo_migrate(db, &report, &err), err, NUXO_EERR,
            "cannot migrate nuxo_fulltext_index_catalog: index_name contains NULL values");
  /* The failed migration must leave the version at 8, both as seen through the open handle and,
     after closing, in the file itself. */
  CHECK(nuxo_schema_version(db, &v, &err) == NUXO_OK && v == 8);
  nuxo_close(db);
  CHECK(query_is("v8.db", "PRAGMA user_version", "8"));

  /* An older but supported version opens normally; it is the maintenance statement that is refused
     until the database is migrated. */
  make_old("v7.db", 7, NULL);
  db = NULL;
  CHECK(nuxo_open(path_of("v7.db"), &db, &err) == NUXO_OK);
  CHECK_ERR(nuxo_vacuum(db, &err), err, NUXO_EERR,
            "Nuxo database schema version 7 is read-only in this runtime; run MIGRATE DATABASE to upgrade to "
            "schema version 9 before executing VACUUM DATABASE");
  nuxo_close(db);

  db = NULL;
  nuxo_tx *tx = NULL;
  /* new.db is already current, so the two refusals below can only come from the open transaction. */
  CHECK(nuxo_open(path_of("new.db"), &db, &err) == NUXO_OK);
  CHECK(nuxo_tx_begin(db, &tx, &err) == NUXO_OK);
  CHECK_ERR(nuxo_migrate(db, &report, &err), err, NUXO_EERR, "MIGRATE DATABASE cannot run inside an open transaction");
  CHECK_ERR(nuxo_vacuum(db, &err), err, NUXO_EERR, "VACUUM DATABASE cannot run inside an open transaction");
  nuxo_tx_close(tx);
  CHECK(nuxo_migrate(db, &report, &err) == NUXO_OK); /* the close rolled back */
  CHECK(nuxo_migrate(NULL, &report, NULL) == NUXO_EARG);
  CHECK(nuxo_vacuum(NULL, NULL) == NUXO_EARG);
  nuxo_close(db);
}

/* Follows savepoint handles through release, rollback by handle, rollback by name, and the end of
   their transaction by commit or close. CHECK_ERR resets err each time, so one variable serves the
   whole sequence. */
static void test_transactions(void) {
  char *err = NULL;
  nuxo_db *db = NULL;
  nuxo_tx *tx = NULL;
  nuxo_sp *a = NULL, *b = NULL, *c = NULL, *sp0 = NULL, *sp1 = NULL, *dup = NULL;

  CHECK(nuxo_open(path_of("tx.db"), &db, &err) == NUXO_OK);
  CHECK(nuxo_tx_begin(db, &tx, &err) == NUXO_OK);
  CHECK(nuxo_tx_savepoint(tx, &sp0, &err) == NUXO_OK);
  CHECK(nuxo_tx_savepoint(tx, &sp1, &err) == NUXO_OK);
  /* The anonymous ones are sp0 and sp1. */
  CHECK_ERR(nuxo_tx_savepoint_named(tx, "sp0", &dup, &err), err, NUXO_EERR, "savepoint 'sp0' already exists");
  CHECK_ERR(nuxo_tx_savepoint_named(tx, "sp1", &dup, &err), err, NUXO_EERR, "savepoint 'sp1' already exists");
  CHECK(dup == NULL);
  /* The inner savepoint is ended before the outer one. Rolling back sp0 first would end sp1 as
     well, as happens with d and e further down. */
  CHECK(nuxo_sp_release(sp1, &err) == NUXO_OK);
  CHECK(nuxo_sp_rollback(sp0, &err) == NUXO_OK);

  CHECK(nuxo_tx_savepoint_named(tx, "a", &a, &err) == NUXO_OK);
  CHECK_ERR(nuxo_tx_savepoint_named(tx, "a", &dup, &err), err, NUXO_EERR, "savepoint 'a' already exists");
  CHECK(nuxo_tx_savepoint_named(tx, "b", &b, &err) == NUXO_OK);
  CHECK(nuxo_tx_savepoint_named(tx, "c", &c, &err) == NUXO_OK);
  /* With a, b and c nested in that order, going back to b undoes and ends both b and c. This
     differs from SQLite's own ROLLBACK TO, which keeps the named savepoint open. */
  CHECK(nuxo_tx_rollback_to(tx, "b", &err) == NUXO_OK);
  /* b and c have ended, a is kept. */
  CHECK_ERR(nuxo_tx_rollback_to(tx, "c", &err), err, NUXO_EERR, "no such savepoint 'c'");
  CHECK_ERR(nuxo_tx_savepoint_named(tx, "a", &dup, &err), err, NUXO_EERR, "savepoint 'a' already exists");
  /* Handles of ended savepoints: releasing or rolling back reports the end and
   * frees the handle (LeakSanitizer checks); closing does nothing. */
  CHECK_ERR(nuxo_sp_release(c, &err), err, NUXO_EERR, "no such savepoint 'c'");
  CHECK_ERR(nuxo_sp_rollback(b, &err), err, NUXO_EERR, "no such savepoint 'b'");
  nuxo_sp *d = NULL, *e = NULL;
  CHECK(nuxo_tx_savepoint_named(tx, "d", &d, &err) == NUXO_OK);
  CHECK(nuxo_tx_savepoint_named(tx, "e", &e, &err) == NUXO_OK);
  CHECK(nuxo_sp_rollback(d, &err) == NUXO_OK); /* ends e as well */
  /* Even with no place for a message the status is still returned, and the handle is still
     consumed. */
  CHECK(nuxo_sp_release(e, NULL) == NUXO_EERR);

  /* A hostile name is one quoted identifier. */
  nuxo_sp *q = NULL;
  /* The embedded double quote would end a quoted SQL identifier unless it is doubled. The query at
     the end of this test confirms that the node table still exists. */
  const char *hostile = "q\"; DROP TABLE node; --";
  CHECK(nuxo_tx_savepoint_named(tx, hostile, &q, &err) == NUXO_OK);
  CHECK(nuxo_tx_rollback_to(tx, hostile, &err) == NUXO_OK);
  /* The rollback by name already ended this savepoint, so closing only disposes of the handle. */
  nuxo_sp_close(q);

  /* UTF-8 of the name is checked before the handle's state. */
  CHECK_ERR(nuxo_tx_rollback_to(tx, "\xc3", &err), err, NUXO_EUTF, "savepoint name not utf-8");
  CHECK_ERR(nuxo_tx_rollback_to(tx, NULL, &err), err, NUXO_EARG, "null argument");

  /* Commit with "a" and an anonymous savepoint still open. */
  CHECK(nuxo_tx_savepoint(tx, &sp0, &err) == NUXO_OK);
  /* No nuxo_tx_close follows this commit or the rollback further down; tx is simply overwritten by
     the next begin. */
  CHECK(nuxo_tx_commit(tx, &err) == NUXO_OK);
  nuxo_sp_close(sp0); /* its transaction is over: nothing to undo */
  CHECK_ERR(nuxo_sp_release(a, &err), err, NUXO_EERR, "savepoint requires an active transaction");
  /* The same once the transaction handle itself is gone. */
  CHECK(nuxo_tx_begin(db, &tx, &err) == NUXO_OK);
  /* This savepoint handle deliberately outlives its transaction handle, so the rollback below must
     report the ended transaction without relying on tx. */
  CHECK(nuxo_tx_savepoint(tx, &sp0, &err) == NUXO_OK);
  nuxo_tx_close(tx);
  CHECK_ERR(nuxo_sp_rollback(sp0, &err), err, NUXO_EERR, "savepoint requires an active transaction");
  CHECK(nuxo_tx_begin(db, &tx, &err) == NUXO_OK);
  CHECK(nuxo_tx_rollback(tx, &err) == NUXO_OK);

  /* An unfinished transaction is rolled back when its handle is closed. */
  CHECK(nuxo_tx_begin(db, &tx, &err) == NUXO_OK);
  CHECK(nuxo_tx_savepoint(tx, &sp0, &err) == NUXO_OK);
  nuxo_sp_close(sp0);
  nuxo_tx_close(tx);
  /* Vacuum is refused inside a transaction, so its success shows that closing the handle really
     ended the one above. */
  CHECK(nuxo_vacuum(db, &err) == NUXO_OK);

  /* Each kind of handle has its own wording for null, while a null output pointer gives the
     general "null argument". */
  CHECK_ERR(nuxo_tx_commit(NULL, &err), err, NUXO_EARG, "null tx");
  CHECK_ERR(nuxo_tx_rollback(NULL, &err), err, NUXO_EARG, "null tx");
  CHECK_ERR(nuxo_sp_release(NULL, &err), err, NUXO_EARG, "null savepoint");
  CHECK_ERR(nuxo_sp_rollback(NULL, &err), err, NUXO_EARG, "null savepoint");
  CHECK_ERR(nuxo_tx_begin(db, NULL, &err), err, NUXO_EARG, "null argument");
  CHECK(nuxo_tx_savepoint(NULL, &sp0, NULL) == NUXO_EARG);
  nuxo_close(db);
  CHECK(query_is("tx.db", "SELECT count(*) FROM sqlite_master WHERE name = 'node'", "1"));
}

/* The one table of a script as its JSON rows document, or NULL; the
 * caller frees it. */
static char *json_of(nuxo_table *table) {
  uint8_t *ptr = NULL;
  size_t len = 0;
  char *doc = NULL;
  if (nuxo_table_json_rows_malloc(table, 1, &ptr, &len, NULL) == NUXO_OK) {
    doc = malloc(len + 1);
    memcpy(doc, ptr, len);
    doc[len] = '\0';
    nuxo_free(ptr, len);
  }
  nuxo_table_close(table);
  return doc;
}

/* Consumes the table through json_of and evaluates the argument only once. The caller's variable
   still holds the closed handle afterwards, so it is set to NULL wherever a later check needs
   that. */
#define CHECK_JSON(table, want)                                                  \
  do {                                                                           \
    char *doc_ = json_of(table);                                                 \
    CHECK(doc_ != NULL && strcmp(doc_, (want)) == 0);                            \
    if (doc_ != NULL && strcmp(doc_, (want)) != 0) fprintf(stderr, "  got %s\n", doc_); \
    free(doc_);                                                                  \
  } while (0)

/* Running Cypher from script texts, on the handle and inside a host
 * transaction: results, the front end's report on a bad text, a road not
 * built yet, and the argument checks before all of them. */
static void test_running_scripts(void) {
  nuxo_db *db = NULL;
  nuxo_tx *tx = NULL;
  nuxo_table *table = NULL;
  nuxo_stream *stream = NULL;
  nuxo_tx_stream *tx_stream = NULL;
  int32_t has = -1;
  char *err = NULL;
  /* Under these options the three-row UNWIND below yields just its first two rows, and the call
     still succeeds: the cut is not an error. */
  NuxoExecOptions options = {1, 2, NULL};
  /* Both the handle and the transaction road must give this exact text. Position 1:8 is the
     opening parenthesis, which follows the seven characters of "RETURN " on the first line. */
  const char *bad_text_report =
      "Error: Missing group end delimiter\n"
      "  ╭─[:1:8]\n"
      "  │\n"
      "1 │ RETURN (\n"
      "  │        ┬\n"
      "  │        ╰── Start delimiter\n"
      "──╯\n";
  CHECK(nuxo_open(NULL, &db, NULL) == NUXO_OK);
  CHECK(nuxo_exec_one(db, "RETURN 1 AS x", &table, &err) == NUXO_OK);
  CHECK_JSON(table, "[[1]]");
  CHECK(nuxo_exec_one_with_options(db, "UNWIND [1, 2, 3] AS x RETURN x", &options, &table, &err) == NUXO_OK);
  CHECK_JSON(table, "[[1],[2]]");
  table = NULL;
  /* The graph is still empty, so the pattern matches nothing. The call nevertheless delivers a
     table, one with no rows, rather than NULL. */
  CHECK(nuxo_exec_one(db, "MATCH (a), (b) RETURN a, b", &table, &err) == NUXO_OK);
  CHECK_JSON(table, "[]");
  table = NULL;
  /* The list element l[0] is the node itself, and a node is not a storable property value, so the
     SET fails while running and no table is handed out. */
  CHECK_ERR(nuxo_exec_one(db, "CREATE (n {v: 1}) WITH n, [n] AS l SET n.w = l[0]", &table, &err), err, NUXO_EERR,
            "InvalidPropertyType: a node cannot be stored as a property");
  CHECK(table == NULL);
  /* The syntax error surfaces when the stream is started, not at the first fetch, and no stream is
     left to close. */
  CHECK_ERR(nuxo_exec_start(db, "RETURN (", &stream, &err), err, NUXO_EERR, bad_text_report);
  CHECK(stream == NULL);
  CHECK(nuxo_exec_start_with_options(db, "ANALYZE", NULL, &stream, &err) == NUXO_OK);
  CHECK(nuxo_stream_next_table(stream, &table, &has, &err) == NUXO_OK && has == 1);
  /* The table is read and closed before the stream it came from. */
  CHECK_JSON(table, "[[\"ANALYZE done\"]]");
  nuxo_exec_close(stream);
  CHECK(nuxo_run(db, "MIGRATE DATABASE", &err) == NUXO_OK);
  CHECK(nuxo_run_with_options(db, "RETURN 1", &options, &err) == NUXO_OK);

  CHECK_ERR(nuxo_exec_one(db, NULL, &table, &err), err, NUXO_EARG, "null argument");
  CHECK_ERR(nuxo_exec_one(db, "RETURN 1", NULL, &err), err, NUXO_EARG, "null argument");
  CHECK_ERR(nuxo_exec_start(NULL, "RETURN 1", &stream, &err), err, NUXO_EARG, "null argument");
  CHECK_ERR(nuxo_run(db, "RETURN '\xff'", &err), err, NUXO_EUTF, "openCypher not utf-8");
  /* The compound literals serve as throwaway output arguments, leaving the null handle as the only
     fault in these calls. */
  CHECK_ERR(nuxo_stream_next_table(NULL, &table, &(int32_t){0}, &err), err, NUXO_EARG, "null argument");
  CHECK(nuxo_table_rows_open(NULL, &(nuxo_rows *){NULL}, NULL) == NUXO_EARG);
  CHECK(nuxo_table_column_name(NULL, 0, &(const uint8_t *){NULL}, &(size_t){0}) == NUXO_EARG);

  CHECK(nuxo_tx_begin(db, &tx, NULL) == NUXO_OK);
  /* While the host transaction is open, the handle's own statements and a
   * second transaction are sent to it. */
  {
    /* The same message is expected from running a script, fetching one table and beginning a
       second transaction, so all three are held to one text. */
    const char *open_tx = "the database handle has an open transaction: run statements through it "
                          "(nuxo_tx_run, nuxo_tx_exec_start) or end it first";
    nuxo_tx *second = NULL;
    CHECK_ERR(nuxo_run(db, "CREATE (:X)", &err), err, NUXO_EERR, open_tx);
    CHECK_ERR(nuxo_exec_one(db, "RETURN 1", &table, &err), err, NUXO_EERR, open_tx);
    CHECK_ERR(nuxo_tx_begin(db, &second, &err), err, NUXO_EERR, open_tx);
    CHECK(second == NULL);
  }
  CHECK(nuxo_tx_run(tx, "RETURN 1", &err) == NUXO_OK);
  CHECK(nuxo_tx_run_with_options(tx, "UNWIND [1, 2, 3] AS x RETURN x", &options, &err) == NUXO_OK);
  CHECK(nuxo_tx_exec_start(tx, "RETURN 'a' AS a", &tx_stream, &err) == NUXO_OK);
  CHECK(nuxo_stream_tx_next_table(tx_stream, &table, &has, &err) == NUXO_OK && has == 1);
  CHECK_JSON(table, "[[\"a\"]]");
  nuxo_exec_tx_close(tx_stream);
  /* The closed stream's address would otherwise still be here and make the null check after the
     failed start meaningless. */
  tx_stream = NULL;
  CHECK_ERR(nuxo_tx_exec_start_with_options(tx, "RETURN (", &options, &tx_stream, &err), err, NUXO_EERR,
            bad_text_report);
  CHECK(tx_stream == NULL);
  CHECK_ERR(nuxo_tx_run(NULL, "RETURN 1", &err), err, NUXO_EARG, "null argument");
  CHECK(nuxo_tx_commit(tx, NULL) == NUXO_OK);
  /* The handle was refusing its own statements until the commit; this shows that it accepts them
     again. */
  CHECK(nuxo_exec_one(db, "RETURN 1 AS one", &table, &err) == NUXO_OK);
  CHECK_JSON(table, "[[1]]");
  nuxo_close(db);
}

/* Releasing NULL must be a harmless no-op for these functions, which lets clean-up code call them
   without checking first. */
static void test_null_releases(void) {
  nuxo_close(NULL);
  nuxo_tx_close(NULL);
  nuxo_sp_close(NULL);
  nuxo_query_params_free(NULL);
  nuxo_migration_report_clear(NULL);
  nuxo_string_free(NULL);
  /* Here the pointer is null although the length is not, the reverse of the zero-length cases
     below. */
  nuxo_free(NULL, 8);
  /* A zero length releases nothing, whatever the pointer. */
  static uint8_t not_heap[4];
  uint8_t on_stack[1] = {0};
  nuxo_free(not_heap, 0);
  nuxo_free(on_stack, 0);
  nuxo_exec_close(NULL);
  nuxo_exec_tx_close(NULL);
  nuxo_table_close(NULL);
  nuxo_rows_close(NULL);
  /* A failing call with err NULL allocates nothing (checked by LeakSanitizer). */
  CHECK(nuxo_open("\xff", NULL, NULL) == NUXO_EARG);
  /* The parent directory does not exist, so SQLite cannot create the file and the open fails after
     the argument checks have passed. */
  CHECK(nuxo_open(path_of("no-such-dir/x.db"), &(nuxo_db *){NULL}, NULL) == NUXO_EERR);
}

/* A handle the host closes from its exit handler, registered before the
 * library's first call: the handler runs after the library's own exit-time
 * clean-up, which must leave closing still safe (checked by AddressSanitizer). */
static nuxo_db *held_to_exit = NULL;

/* Handlers registered with atexit run in reverse order, so the first one registered runs last. If
   the open failed, the pointer is still NULL and closing it does nothing. */
static void close_held_to_exit(void) { nuxo_close(held_to_exit); }

/* Leaves its handle open on purpose for the exit handler. Being in memory, the database needs no
   directory, which lets this test run before main has created one. */
static void test_handle_closed_at_exit(void) {
  char *err = NULL;
  CHECK(nuxo_open(NULL, &held_to_exit, &err) == NUXO_OK);
  CHECK(nuxo_run(held_to_exit, "CREATE (:Paper {pid: 1})", &err) == NUXO_OK);
  /* A stream closed with its statement open rolls it back. */
  nuxo_stream *stream = NULL;
  nuxo_table *table = NULL;
  int32_t has_table = 0;
  CHECK(nuxo_exec_start(held_to_exit, "MATCH (p:Paper) RETURN p.pid", &stream, &err) == NUXO_OK);
  CHECK(nuxo_stream_next_table(stream, &table, &has_table, &err) == NUXO_OK && has_table == 1);
  /* The table is closed while the stream is still open, and the stream is then closed without
     being read to its end. */
  nuxo_table_close(table);
  nuxo_exec_close(stream);
  /* One check covers the calls above, since none of them should have set a message. */
  CHECK(err == NULL);
}

int main(void) {
  /* Must stay ahead of any library call, or the handler would not run after the library's own
     clean-up. Status 2 means the set-up failed, as opposed to 1 for failed checks. */
  if (atexit(close_held_to_exit) != 0) return 2;
  test_handle_closed_at_exit();

  /* mkdtemp replaces the X characters in place, so dir serves as the template first and then as
     the real path. */
  snprintf(dir, sizeof dir, "/tmp/nuxo-capi-XXXXXX");
  if (mkdtemp(dir) == NULL) return 2;
  char cwd[1024];
  /* Saved because test_open changes into the temporary directory. */
  if (getcwd(cwd, sizeof cwd) == NULL) return 2;

  test_open();
  test_migrate_and_vacuum();
  test_transactions();
  test_running_scripts();
  test_null_releases();

  /* The process leaves the temporary directory before that directory is removed. */
  if (chdir(cwd) != 0) failures++;
  /* Each database file still present at this point has to be listed, so a new fixture needs an
     entry here. ":MEMORY:" is absent because test_open removes it itself. */
  const char *names[] = {"new.db", "v0.db", "v2.db", "v5.db", "v7.db", "v8.db", "v10.db", "tx.db", "other.db"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) remove_db(names[i]);
  /* rmdir succeeds only on an empty directory, so this also catches a file that a test or the
     library left behind unexpectedly. */
  if (rmdir(dir) != 0) {
    fprintf(stderr, "temporary directory not empty: %s\n", dir);
    failures++;
  }
  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
