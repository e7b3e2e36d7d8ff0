// Opens an in-memory and a file database, installs the storage schema, and
// registers a few dictionary names and a label group in each.
//
// The C API for opening databases and running Cypher is still being built;
// until then this example drives the core directly.

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/label_groups.h"
#include "core/backends/default/schema.h"
#include "core/sqlite/connection.h"

namespace {

using nuxo::core::Catalog;
using nuxo::core::Connection;
using nuxo::core::Dict;
using nuxo::core::StorageError;

int fail(const StorageError& e) {
  std::fprintf(stderr, "error: %s\n", nuxo::core::storage_error_to_text(e).c_str());
  return 1;
}

int demo(const char* what, const std::string& path) {
  auto conn = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!conn) return fail(conn.error());
  if (auto r = nuxo::core::install_storage_schema(*conn); !r) return fail(r.error());
  std::printf("%s: opened %s and installed schema version %d\n", what, path.c_str(),
              nuxo::core::STORAGE_SCHEMA_VERSION);

  Catalog catalog;
  std::array<std::string_view, 2> labels{"Person", "City"};
  auto ids = nuxo::core::dictcache_ensure(*conn, catalog, Dict::Labels, labels);
  if (!ids) return fail(ids.error());
  for (auto name : labels) std::printf("%s: label %s has id %lld\n", what, std::string(name).c_str(),
                                       static_cast<long long>(ids->at(std::string(name))));

  std::array<std::int64_t, 2> set{ids->at("Person"), ids->at("City")};
  auto group = nuxo::core::label_group_ensure(*conn, set);
  if (!group) return fail(group.error());
  std::printf("%s: label set {Person, City} is label group %lld\n", what, static_cast<long long>(*group));
  return 0;
}

}  // namespace

int main() {
  std::printf("Nuxo example (SQLite %s)\n", sqlite3_libversion());
  if (int rc = demo("in-memory", ":memory:"); rc != 0) return rc;

  auto dir = std::filesystem::temp_directory_path() / "nuxo-example";
  std::filesystem::create_directories(dir);
  auto file = (dir / "example.db").string();
  int rc = demo("file", file);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return rc;
}
