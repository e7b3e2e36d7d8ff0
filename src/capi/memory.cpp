// Release functions for memory handed out across the C boundary.

#include <cstdlib>

#include "nuxo.h"

extern "C" {

NUXO_API void nuxo_string_free(char* s) { std::free(s); }

// Buffers come from malloc. An empty one is never an allocation, so a zero
// length releases nothing, whatever the pointer.
NUXO_API void nuxo_free(uint8_t* ptr, size_t len) {
  if (ptr == nullptr || len == 0) return;
  std::free(ptr);
}

}
