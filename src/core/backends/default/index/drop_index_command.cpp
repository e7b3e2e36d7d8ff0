#include "core/backends/default/index/drop_index_command.h"

#include <optional>

#include <fmt/format.h>

#include "core/backends/default/index/sidecar_paths.h"
#include "core/backends/default/index/vector_index_definition.h"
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

Status<StorageError> delete_index_rows(const Connection& conn, const std::string& name) {
  auto fulltext = catalog_has(conn, "nuxo_fulltext_index_catalog", name);
  if (!fulltext) return Err(std::move(fulltext).error());
  if (*fulltext) {
    if (auto r = run_named(conn, "DELETE FROM nuxo_fulltext_index_catalog\n              WHERE index_name = ?1", name);
        !r)
      return r;
  }
  auto vector = catalog_has(conn, "nuxo_vector_index_catalog", name);
  if (!vector) return Err(std::move(vector).error());
  if (*vector) {
    for (std::string_view sql : {"DELETE FROM nuxo_vector_dirty WHERE index_name = ?1",
                                 "DELETE FROM nuxo_vector_embedding_row_cache WHERE index_name = ?1",
                                 "DELETE FROM nuxo_vector_index_catalog\n\t          WHERE index_name = ?1"}) {
      if (auto r = run_named(conn, sql, name); !r) return r;
    }
  }
  return {};
}

// In a savepoint of its own: the plan runs without a statement transaction
// of the stream, so that its last op comes after the commit.
Status<StorageError> drop_index_rows(const Connection& conn, const std::string& name) {
  if (auto r = conn.exec("SAVEPOINT nuxo_drop_index;"); !r) return r;
  auto deleted = delete_index_rows(conn, name);
  if (!deleted) {
    (void)conn.exec("ROLLBACK TO nuxo_drop_index; RELEASE nuxo_drop_index;");
    return deleted;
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
  plan.ops.push_back(Op{Op::Callback{[name = drop.name](const Connection& conn) { return drop_index_rows(conn, name); }}});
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
