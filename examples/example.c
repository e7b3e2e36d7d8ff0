/* Opens a private in-memory database and a database file, runs a transaction
 * with a savepoint on each, and closes them, using nothing but the public
 * header. With an argument, only the file named by it is used (and kept). */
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

/* path NULL: in-memory. */
static int demo(const char *path) {
  const char *name = path != NULL ? path : "an in-memory database";
  char *err = NULL;
  nuxo_db *db = NULL;
  int32_t status = nuxo_open(path, &db, &err);
  if (status != NUXO_OK) return report("nuxo_open", status, err);

  int32_t version = 0;
  (void)nuxo_schema_version(db, &version, NULL);
  printf("opened %s at schema version %d\n", name, (int)version);

  nuxo_tx *tx = NULL;
  status = nuxo_tx_begin(db, &tx, &err);
  if (status != NUXO_OK) {
    nuxo_close(db);
    return report("nuxo_tx_begin", status, err);
  }

  /* A savepoint marks a point the transaction can return to. */
  nuxo_sp *sp = NULL;
  status = nuxo_tx_savepoint_named(tx, "before import", &sp, &err);
  if (status != NUXO_OK) {
    nuxo_tx_close(tx); /* rolls back */
    nuxo_close(db);
    return report("nuxo_tx_savepoint_named", status, err);
  }
  /* ... the work of the import would run here ... */
  status = nuxo_sp_release(sp, &err); /* keeps the work; frees the handle */
  if (status != NUXO_OK) {
    nuxo_tx_close(tx);
    nuxo_close(db);
    return report("nuxo_sp_release", status, err);
  }

  status = nuxo_tx_commit(tx, &err); /* frees the handle whatever happens */
  if (status != NUXO_OK) {
    nuxo_close(db);
    return report("nuxo_tx_commit", status, err);
  }
  printf("committed a transaction with one savepoint on %s\n", name);

  nuxo_close(db);
  printf("closed %s\n", name);
  return 0;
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
