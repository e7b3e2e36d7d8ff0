#include "core/backends/default/index/drop_index_command.h"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/index/index_messages.h"
#include "core/backends/default/index/property_index_command.h"
#include "core/backends/default/index/sidecar_paths.h"
#include "core/backends/default/index/vector_index_definition.h"
#include "core/backends/default/runtime/index_meta.h"
#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/database/maintenance.h"
#include "core/sqlite/connection.h"
#include "ql/analyzer/index_command.h"

namespace nuxo::core {
namespace {

Status<StorageError> run_named(const Connection& conn, std::string_view sql, std::string_view name) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(std::move(stmt).error());
  if (auto r = stmt->bind_text(1, name); !r) return r;
  return stmt->run();
}

Result<bool, StorageError> catalog_has(const Connection& conn, std::string_view table, std::string_view name) {
  auto stmt = conn.prepare(fmt::format("SELECT 1 FROM {} WHERE index_name = ?1", table));
  if (!stmt) return Err(std::move(stmt).error());
  if (auto r = stmt->bind_text(1, name); !r) return Err(std::move(r).error());
  return stmt->step();
}

// The definition of the indexes a registry kind names.
std::string registered_definition_sql(std::string_view kind, std::int64_t key_id) {
  const bool relationship = kind != INDEX_KIND_NP_TXT_FULL_EQ;
  return property_index_definition_sql(relationship, key_id,
                                       kind == INDEX_KIND_EP_NUM ? kNumericValueTest : kTextValueTest);
}

// Drops the SQLite indexes of the property index on `stem` and their registry
// rows. A registry row is handed to another index of the same definition
// (one made under another name), if there is one.
Status<StorageError> drop_property_index(const Connection& conn, const std::string& stem) {
  const std::string text = text_index_name(stem), numeric = numeric_index_name(stem);
  std::vector<std::pair<std::string, std::int64_t>> registered;
  {
    auto rows = conn.prepare("SELECT kind, key_id FROM nuxo_index_meta WHERE index_name IN (?1, ?2)");
    if (!rows) return Err(std::move(rows).error());
    if (auto r = rows->bind_text(1, text); !r) return r;
    if (auto r = rows->bind_text(2, numeric); !r) return r;
    while (true) {
      auto row = rows->step();
      if (!row) return Err(std::move(row).error());
      if (!*row) break;
      registered.emplace_back(std::string(rows->column_text(0)), rows->column_int64(1));
    }
  }
  if (auto r = conn.exec("DROP INDEX IF EXISTS " + sql_quote_ident(text) + ";DROP INDEX IF EXISTS " +
                         sql_quote_ident(numeric) + ";");
      !r) {
    return r;
  }
  {
    auto deleted = conn.prepare("DELETE FROM nuxo_index_meta WHERE index_name IN (?1, ?2)");
    if (!deleted) return Err(std::move(deleted).error());
    if (auto r = deleted->bind_text(1, text); !r) return r;
    if (auto r = deleted->bind_text(2, numeric); !r) return r;
    if (auto r = deleted->run(); !r) return r;
  }
  for (const auto& [kind, key_id] : registered) {
    auto twin = conn.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND substr(sql, -length(?1)) = ?1 ORDER BY name LIMIT 1");
    if (!twin) return Err(std::move(twin).error());
    if (auto r = twin->bind_text(1, registered_definition_sql(kind, key_id)); !r) return r;
    auto row = twin->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) continue;
    const std::string other(twin->column_text(0));
    twin->reset();
    if (auto r = conn.exec(register_index_meta_sql(kind, key_id, other)); !r) return r;
  }
  return {};
}

// Removes every index of the name; false when there is none.
Result<bool, StorageError> delete_index_rows(const Connection& conn, const std::string& name) {
  bool found = false;
  auto fulltext = catalog_has(conn, "nuxo_fulltext_index_catalog", name);
  if (!fulltext) return Err(std::move(fulltext).error());
  if (*fulltext) {
    found = true;
    if (auto r = run_named(conn, "DELETE FROM nuxo_fulltext_index_catalog\n              WHERE index_name = ?1", name);
        !r)
      return Err(std::move(r).error());
  }
  auto vector = catalog_has(conn, "nuxo_vector_index_catalog", name);
  if (!vector) return Err(std::move(vector).error());
  if (*vector) {
    found = true;
    for (std::string_view sql : {"DELETE FROM nuxo_vector_dirty WHERE index_name = ?1",
                                 "DELETE FROM nuxo_vector_embedding_row_cache WHERE index_name = ?1",
                                 "DELETE FROM nuxo_vector_index_catalog\n\t          WHERE index_name = ?1"}) {
      if (auto r = run_named(conn, sql, name); !r) return Err(std::move(r).error());
    }
  }
  const std::string stem = given_index_stem(name);
  auto property = schema_object_exists(conn, "index", text_index_name(stem));
  if (!property) return Err(std::move(property).error());
  if (*property) {
    found = true;
    if (auto r = drop_property_index(conn, stem); !r) return Err(std::move(r).error());
  }
  return found;
}

// In a savepoint of its own: the plan runs without a statement transaction
// of the stream, so that its last op comes after the commit. A name found
// nowhere is refused unless the statement says IF EXISTS.
Status<StorageError> drop_index_rows(const Connection& conn, const std::string& name, bool if_exists) {
  if (auto r = conn.exec("SAVEPOINT nuxo_drop_index;"); !r) return r;
  auto deleted = delete_index_rows(conn, name);
  if (!deleted || (!*deleted && !if_exists)) {
    (void)conn.exec("ROLLBACK TO nuxo_drop_index; RELEASE nuxo_drop_index;");
    if (!deleted) return Err(std::move(deleted).error());
    return Err(msg::index_failure(msg::index_not_found(name)));
  }
  return conn.exec("RELEASE nuxo_drop_index;");
}

// REQUIRES: `conn` holds the writer's lock.
void remove_dropped_sidecars_locked(const Connection& conn, const std::string& name,
                                    const std::optional<std::string>& fulltext_root,
                                    const std::optional<std::string>& vector_root) {
  const std::pair<const std::optional<std::string>*, std::string_view> kinds[] = {
      {&fulltext_root, "nuxo_fulltext_index_catalog"}, {&vector_root, "nuxo_vector_index_catalog"}};
  for (const auto& [root, table] : kinds) {
    if (!*root) continue;
    auto still_there = catalog_has(conn, table, name);
    if (!still_there || *still_there) continue;
    const bool fulltext = root == &fulltext_root;
    (void)remove_sidecar_dir(index_sidecar_path(**root, name),
                             fulltext ? "remove fulltext sidecar" : "remove vector sidecar");
  }
}

// After the commit: a rolled-back DROP keeps its sidecar. Inside a host
// transaction nothing is committed yet, so the directory stays; a later
// index of the same name writes its own generations over it. The DROP has
// succeeded once committed: a directory that cannot be removed stays, as
// it would inside a host transaction, and so does one while another
// connection holds the writer's lock (which a new index of the same name
// may be building in).
void remove_dropped_sidecars(const Connection& conn, const std::string& name,
                             const std::optional<std::string>& fulltext_root,
                             const std::optional<std::string>& vector_root) {
  if (conn.in_transaction()) return;
  auto locked = conn.try_begin_immediate();
  if (!locked || !*locked) return;
  remove_dropped_sidecars_locked(conn, name, fulltext_root, vector_root);
  if (!conn.exec("COMMIT")) (void)conn.exec("ROLLBACK");
}

}  // namespace

Result<StatementPlan, std::string> drop_index_plan(Database& db, const ql::analyzer::DropIndexOrConstraint& drop) {
  if (auto r = ensure_schema_writable(db, "DROP INDEX"); !r) return Err(std::move(r).error());
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  plan.ops.push_back(Op{Op::Callback{[name = drop.name, if_exists = drop.if_exists](const Connection& conn) {
    return drop_index_rows(conn, name, if_exists);
  }}});
  plan.ops.push_back(Op{Op::Commit{}});
  plan.ops.push_back(Op{Op::Callback{[name = drop.name, fulltext = db.fulltext_root(), vector = db.vector_root()](
                                         const Connection& conn) -> Status<StorageError> {
    remove_dropped_sidecars(conn, name, fulltext, vector);
    return {};
  }}});
  plan.statement_transaction = false;
  return plan;
}

}  // namespace nuxo::core
