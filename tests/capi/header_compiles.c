/* The public header compiles as C99 and its release functions accept NULL. */
#include "nuxo.h"

int main(void) {
  nuxo_string_free(NULL);
  nuxo_free(NULL, 0);
  nuxo_free(NULL, 16);
  return NUXO_OK;
}
