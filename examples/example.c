/* Opens a database (the file named by the first argument, or a private
 * in-memory one), runs a transaction with a savepoint, and closes it, using
 * nothing but the public header. */
#include <stdio.h>
#include <stdlib.h>

#include "nuxo.h"

/* Prints the message of a failed call and releases it. */
static int report(const char *what, int32_t status, char *err) {
  fprintf(stderr, "%s failed (%d): %s\n", what, (int)status, err != NULL ? err : "");
  nuxo_string_free(err);
  return 1;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : NULL; /* NULL: in-memory */
  char *err = NULL;
  nuxo_db *db = NULL;
  int32_t status = nuxo_open(path, &db, &err);
  if (status != NUXO_OK) return report("nuxo_open", status, err);

  int32_t version = 0;
  (void)nuxo_schema_version(db, &version, NULL);
  printf("opened %s at schema version %d\n", path != NULL ? path : "an in-memory database", (int)version);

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
  printf("committed a transaction with one savepoint\n");

  nuxo_close(db);
  return EXIT_SUCCESS;
}
