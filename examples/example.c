/* A tour of the C interface, using nothing but the public header: builds a
 * small graph with Cypher, runs a parameterised MATCH and reads its rows
 * through a row cursor, shows the report of a syntax error, and commits a
 * host transaction with a savepoint. It runs on a private in-memory database
 * and on a database file; with an argument, only the file named by it is
 * used (and kept). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nuxo.h"

/* Prints the message of a failed call and releases it. */
static int report(const char *what, int32_t status, char *err) {
  fprintf(stderr, "%s failed (%d): %s\n", what, (int)status, err != NULL ? err : "");
  nuxo_string_free(err);
  return 1;
}

static NuxoTextView text(const char *s) {
  NuxoTextView view = {(const uint8_t *)s, strlen(s)};
  return view;
}

static int build_graph(nuxo_db *db) {
  char *err = NULL;
  int32_t status = nuxo_run(db,
                            "CREATE (ann:Person {name: 'Ann', born: 1985}),\n"
                            "       (bob:Person {name: 'Bob', born: 1990}),\n"
                            "       (eve:Person {name: 'Eve', born: 1979}),\n"
                            "       (ann)-[:KNOWS {since: 2010}]->(bob),\n"
                            "       (ann)-[:KNOWS {since: 2015}]->(eve),\n"
                            "       (bob)-[:KNOWS {since: 2020}]->(eve)",
                            &err);
  if (status != NUXO_OK) return report("CREATE", status, err);
  printf("created 3 people and 3 KNOWS relationships\n");
  return 0;
}

/* Prints one cell: the kinds a cursor hands out. */
static void print_cell(const NuxoResultCell *cell) {
  switch (cell->kind) {
    case NUXO_CELL_NULL: printf("null"); break;
    case NUXO_CELL_BOOL: printf("%s", cell->int_value ? "true" : "false"); break;
    case NUXO_CELL_INT: printf("%lld", (long long)cell->int_value); break;
    case NUXO_CELL_FLOAT: printf("%g", cell->float_value); break;
    default: printf("%.*s", (int)cell->len, (const char *)cell->ptr); break; /* text and JSON text */
  }
}

/* Whom does a person know, and since when? */
static int query_friends(nuxo_db *db, const char *name) {
  char *err = NULL;
  nuxo_query_params *params = nuxo_query_params_new();
  if (params == NULL) return report("nuxo_query_params_new", NUXO_EERR, NULL);
  int32_t status = nuxo_query_params_set_text(params, text("name"), text(name), &err);
  if (status != NUXO_OK) {
    nuxo_query_params_free(params);
    return report("nuxo_query_params_set_text", status, err);
  }
  NuxoExecOptions options = {0, 0, params};
  nuxo_table *table = NULL;
  status = nuxo_exec_one_with_options(db,
                                      "MATCH (p:Person {name: $name})-[k:KNOWS]->(f:Person)\n"
                                      "RETURN f.name AS friend, k.since AS since ORDER BY since",
                                      &options, &table, &err);
  nuxo_query_params_free(params); /* the run keeps the values it started with */
  if (status != NUXO_OK) return report("MATCH", status, err);

  nuxo_rows *rows = NULL;
  status = nuxo_table_rows_open(table, &rows, &err);
  if (status != NUXO_OK) {
    nuxo_table_close(table);
    return report("nuxo_table_rows_open", status, err);
  }
  printf("%s knows:\n", name);
  NuxoResultCell cells[2];
  uint64_t ncells = 0;
  while ((status = nuxo_rows_next(rows, cells, 2, &ncells, &err)) == 1) {
    printf("  ");
    print_cell(&cells[0]);
    printf(" since ");
    print_cell(&cells[1]);
    printf("\n");
  }
  nuxo_rows_close(rows);
  nuxo_table_close(table);
  return status == NUXO_OK ? 0 : report("nuxo_rows_next", status, err);
}

/* A statement with a typo fails before anything runs; the message is a
 * rendered report that points at the mistake. */
static void show_syntax_error(nuxo_db *db) {
  char *err = NULL;
  int32_t status = nuxo_run(db, "MATCH (p:Person) RETRUN p.name", &err);
  printf("a typo is reported (status %d):\n%s\n", (int)status, err != NULL ? err : "");
  nuxo_string_free(err);
}

/* A host transaction groups statements; a savepoint marks a point it can
 * return to. */
static int transaction_with_savepoint(nuxo_db *db) {
  char *err = NULL;
  nuxo_tx *tx = NULL;
  int32_t status = nuxo_tx_begin(db, &tx, &err);
  if (status != NUXO_OK) return report("nuxo_tx_begin", status, err);

  nuxo_sp *sp = NULL;
  status = nuxo_tx_savepoint_named(tx, "before import", &sp, &err);
  if (status != NUXO_OK) {
    nuxo_tx_close(tx); /* rolls back */
    return report("nuxo_tx_savepoint_named", status, err);
  }
  status = nuxo_tx_run(tx, "CREATE (:Person {name: 'Zoe', born: 2001})", &err);
  if (status != NUXO_OK) {
    nuxo_sp_close(sp);
    nuxo_tx_close(tx);
    return report("nuxo_tx_run", status, err);
  }
  status = nuxo_sp_release(sp, &err); /* keeps the work; frees the handle */
  if (status != NUXO_OK) {
    nuxo_tx_close(tx);
    return report("nuxo_sp_release", status, err);
  }
  status = nuxo_tx_commit(tx, &err); /* frees the handle whatever happens */
  if (status != NUXO_OK) return report("nuxo_tx_commit", status, err);
  printf("committed a transaction with one savepoint\n");
  return 0;
}

/* path NULL: in-memory. */
static int demo(const char *path) {
  const char *name = path != NULL ? path : "an in-memory database";
  char *err = NULL;
  nuxo_db *db = NULL;
  int32_t status = nuxo_open(path, &db, &err);
  if (status != NUXO_OK) return report("nuxo_open", status, err);
  printf("== opened %s\n", name);

  int rc = build_graph(db);
  if (rc == 0) rc = query_friends(db, "Ann");
  if (rc == 0) show_syntax_error(db);
  if (rc == 0) rc = transaction_with_savepoint(db);
  nuxo_close(db);
  if (rc == 0) printf("closed %s\n", name);
  return rc;
}

static void remove_database_files(const char *path) {
  static const char *const suffixes[] = {"", "-wal", "-shm"};
  char name[4096];
  for (size_t i = 0; i < sizeof suffixes / sizeof suffixes[0]; ++i) {
    if (snprintf(name, sizeof name, "%s%s", path, suffixes[i]) < (int)sizeof name) remove(name);
  }
}

int main(int argc, char **argv) {
  if (argc > 1) return demo(argv[1]) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;

  if (demo(NULL) != 0) return EXIT_FAILURE;

  const char *tmp = getenv("TMPDIR");
  char path[4096];
  if (snprintf(path, sizeof path, "%s/nuxo-example.db", tmp != NULL && *tmp ? tmp : "/tmp") >= (int)sizeof path) {
    fprintf(stderr, "temporary directory name too long\n");
    return EXIT_FAILURE;
  }
  remove_database_files(path);
  int rc = demo(path);
  remove_database_files(path);
  return rc == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
