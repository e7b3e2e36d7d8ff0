// Release functions for memory handed out across the C boundary.

#include <cstdlib>

#include "nuxo.h"

extern "C" {

NUXO_API void nuxo_string_free(char* s) { std::free(s); }

NUXO_API void nuxo_free(uint8_t* ptr, size_t len) {
  (void)len;  // buffers come from malloc; the length is part of the contract only
  std::free(ptr);
}

}
