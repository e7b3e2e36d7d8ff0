/*
 * Moves the index-catalog tables to their current definitions while keeping their rows. Of the two
 * entry points, one acts when a table lacks the relationship kind, the other refuses NULL keys and
 * otherwise rebuilds at every call. Both hand over to the same rebuild, which wraps its steps in a
 * savepoint and differs between them just in the suffix given to the old tables. Inside, the order
 * matters: old tables are renamed aside, new ones created, shared columns copied, old ones
 * dropped.
 */
#include "core/backends/default/native/index_catalog_migration.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/schema.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// Parents before the tables that reference them.
constexpr std::array<std::string_view, 5> INDEX_CATALOG_TABLES = {
    "nuxo_fulltext_index_catalog", "nuxo_fulltext_dirty", "nuxo_vector_index_catalog", "nuxo_vector_dirty",
    "nuxo_vector_embedding_row_cache"};

constexpr std::string_view REBUILD_SAVEPOINT = "nuxo_index_catalog_rebuild";

Result<std::vector<std::string>, StorageError> column_names(const Connection& conn, std::string_view table) {
  auto stmt = conn.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  if (!stmt) return Err(std::move(stmt).error());
  if (auto st = stmt->bind_text(1, table); !st) return Err(std::move(st).error());
  std::vector<std::string> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) return names;
    names.emplace_back(stmt->column_text(0));
  }
}

// Renames the existing tables aside, creates the current definitions, copies
// the columns that old and new tables share, and drops the old tables.
// Renaming every table before any is dropped keeps the old children pointing
// at the old parent, so dropping it cascades into nothing that survives.
Status<StorageError> rebuild_steps(const Connection& conn, std::string_view suffix) {
  std::vector<std::string_view> existing;
  std::string setup;
  // A table already bearing a suffixed name would make the rename below fail, so such tables go
  // first, children before parents.
  for (auto it = INDEX_CATALOG_TABLES.rbegin(); it != INDEX_CATALOG_TABLES.rend(); ++it)
    setup += fmt::format("DROP TABLE IF EXISTS {};\n", sql_quote_ident(std::string(*it) + std::string(suffix)));
  for (std::string_view table : INDEX_CATALOG_TABLES) {
    auto exists = schema_object_exists(conn, "table", table);
    if (!exists) return Err(std::move(exists).error());
    // A table the database does not have is left out of `existing`, so nothing is copied from it
    // or dropped for it later.
    if (!*exists) continue;
    existing.push_back(table);
    setup += fmt::format("ALTER TABLE {} RENAME TO {};\n", sql_quote_ident(table),
                         sql_quote_ident(std::string(table) + std::string(suffix)));
  }
  setup += fulltext_schema_section();
  setup += vector_schema_section();
  // Has to run before the copy is composed, because column_names reads both the renamed table and
  // its new counterpart.
  if (auto st = conn.exec(setup); !st) return st;

  std::string copy;
  for (std::string_view table : existing) {
    std::string old_name = std::string(table) + std::string(suffix);
    auto old_columns = column_names(conn, old_name);
    if (!old_columns) return Err(std::move(old_columns).error());
    auto new_columns = column_names(conn, table);
    if (!new_columns) return Err(std::move(new_columns).error());
    std::string shared;
    // Columns are matched by name, whatever their order. With old columns (a, b) and new columns
    // (b, c) the copy is INSERT INTO t(b) SELECT b: a is lost and c takes its default. If c allows
    // neither a default nor NULL, the insert fails and the whole rebuild is undone.
    for (const auto& column : *new_columns) {
      if (std::find(old_columns->begin(), old_columns->end(), column) == old_columns->end()) continue;
      if (!shared.empty()) shared += ", ";
      shared += sql_quote_ident(column);
    }
    if (!shared.empty())
      copy += fmt::format("INSERT INTO {0}({1}) SELECT {1} FROM {2};\n", sql_quote_ident(table), shared,
                          sql_quote_ident(old_name));
  }
  // The reverse of the copy order: rows go in parents first, so that references find their target,
  // and the old tables go out children first.
  for (auto it = existing.rbegin(); it != existing.rend(); ++it)
    copy += fmt::format("DROP TABLE {};\n", sql_quote_ident(std::string(*it) + std::string(suffix)));
  return conn.exec(copy);
}

Status<StorageError> rebuild_index_catalogs(const Connection& conn, std::string_view suffix) {
  if (auto st = conn.exec(fmt::format("SAVEPOINT {};", REBUILD_SAVEPOINT)); !st) return st;
  auto st = rebuild_steps(conn, suffix);
  // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE after it is
  // needed to close it.
  if (!st) {
    // The rebuild's failure is the one reported; the undo's own is ignored.
    (void)conn.exec(fmt::format("ROLLBACK TO {0}; RELEASE {0};", REBUILD_SAVEPOINT));
    return st;
  }
  return conn.exec(fmt::format("RELEASE {};", REBUILD_SAVEPOINT));
}

// SQLite lets a TEXT PRIMARY KEY hold NULL unless it is declared NOT NULL, so older rows may have
// one. Counting them up front gives an error that names the table before anything is renamed. An
// absent table passes.
Status<StorageError> require_no_null_keys(const Connection& conn, std::string_view table) {
  auto exists = schema_object_exists(conn, "table", table);
  if (!exists) return Err(std::move(exists).error());
  if (!*exists) return {};
  auto stmt = conn.prepare(fmt::format("SELECT count(*) FROM {} WHERE index_name IS NULL", sql_quote_ident(table)));
  if (!stmt) return Err(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return Err(std::move(row).error());
  if (*row && stmt->column_int64(0) > 0)
    return Err(StorageError::engine(fmt::format("cannot migrate {}: index_name contains NULL values", table)));
  return {};
}

}  // namespace

Status<StorageError> relax_index_catalogs(const Connection& conn) {
  for (std::string_view table : INDEX_CATALOG_TABLES) {
    auto lacks = table_lacks_relationship_kind(conn, table);
    if (!lacks) return Err(std::move(lacks).error());
    // The first table found lacking settles it: one rebuild covers the whole list, so the
    // remaining tables need no check.
    if (*lacks) return rebuild_index_catalogs(conn, "__relax_old");
  }
  return {};
}

Status<StorageError> require_index_catalog_keys(const Connection& conn) {
  if (auto st = require_no_null_keys(conn, "nuxo_fulltext_index_catalog"); !st) return st;
  if (auto st = require_no_null_keys(conn, "nuxo_vector_index_catalog"); !st) return st;
  return rebuild_index_catalogs(conn, "__keys_old");
}

}  // namespace nuxo::core
