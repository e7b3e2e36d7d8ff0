// Opens an in-memory and a file database and prints what it did.
#include <cstdio>
#include <sqlite3.h>

#include "core/sqlite/connection.h"

int main() {
  auto mem = nuxo::core::Connection::open_memory();
  if (!mem) {
    std::fprintf(stderr, "%s\n", nuxo::core::storage_error_to_text(mem.error()).c_str());
    return 1;
  }
  std::printf("opened an in-memory database (SQLite %s)\n", sqlite3_libversion());
  return 0;
}
