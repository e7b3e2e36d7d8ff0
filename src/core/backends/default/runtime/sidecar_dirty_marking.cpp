#include "core/backends/default/runtime/sidecar_dirty_marking.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "core/backends/default/index/dirty_triggers.h"
#include "core/backends/default/index/fulltext_index_definition.h"
#include "core/backends/default/index/index_messages.h"
#include "core/backends/default/index/vector_index_command.h"
#include "core/backends/default/index/vector_index_host.h"
#include "core/backends/default/runtime/runtime_messages.h"
#include "core/database/database.h"
#include "core/errors.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// What each index of a side reads; none when the side has no index.
template <class Definition>
Result<std::vector<DirtyWatch>, std::string> watches_of(IndexValue<std::vector<Definition>> definitions) {
  if (!definitions) return Err(std::move(definitions).error());
  std::vector<DirtyWatch> watches;
  for (const Definition& d : *definitions) watches.push_back(DirtyWatch{d.index_name, d.entity_kind, d.labels, d.properties});
  return watches;
}

// Installs the side's triggers from `install` unless the connection's
// marker says they are installed from that SQL already; an empty `install`
// drops them.
Status<StorageError> ensure_dirty_triggers(const Connection& conn, DirtySide side, const std::string& install) {
  if (auto r = conn.exec(create_dirty_trigger_marker_sql()); !r) return r;
  const std::int64_t key = side == DirtySide::Vector ? 1 : 0;
  {
    auto stmt = conn.prepare(fmt::format("SELECT install_sql FROM {} WHERE side = ?1", kDirtyTriggerMarker));
    if (!stmt) return Err(std::move(stmt).error());
    if (auto r = stmt->bind_int64(1, key); !r) return r;
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (*row && !install.empty() && stmt->column_text(0) == install) return {};
  }
  if (auto r = conn.exec(install.empty() ? drop_dirty_triggers_sql(side) : install); !r) return r;
  auto mark = conn.prepare(
      install.empty() ? fmt::format("DELETE FROM {} WHERE side = ?1", kDirtyTriggerMarker)
                      : fmt::format("INSERT OR REPLACE INTO {}(side, install_sql) VALUES (?1, ?2)", kDirtyTriggerMarker));
  if (!mark) return Err(std::move(mark).error());
  if (auto r = mark->bind_int64(1, key); !r) return r;
  if (!install.empty()) {
    if (auto r = mark->bind_text(2, install); !r) return r;
  }
  return mark->run();
}

Op ensure_op(DirtySide side, std::string install) {
  return Op{Op::Callback{[side, install = std::move(install)](const Connection& conn) {
    return ensure_dirty_triggers(conn, side, install);
  }}};
}

// Whether triggers of a side that has no index any more may still be on
// the connection.
Result<bool, std::string> note_tables_present(const Connection& conn, DirtySide side) {
  auto stmt = conn.prepare(dirty_note_tables_present_sql(side));
  if (!stmt) return Err(storage_error_to_text(stmt.error()));
  auto row = stmt->step();
  if (!row) return Err(storage_error_to_text(row.error()));
  return *row && stmt->column_int64(0) != 0;
}

// One past the first begin op, or the front.
std::size_t after_first_begin(const std::vector<Op>& ops) {
  auto it = std::find_if(ops.begin(), ops.end(),
                         [](const Op& op) { return op.is<Op::BeginDeferred>() || op.is<Op::BeginImmediate>(); });
  return it == ops.end() ? 0 : static_cast<std::size_t>(it - ops.begin()) + 1;
}

// The last commit op; without one the first result table (so that the
// notes are in the queue before any row is handed out), else the end.
std::size_t before_last_commit(const std::vector<Op>& ops) {
  for (std::size_t i = ops.size(); i-- > 0;) {
    if (ops[i].is<Op::Commit>()) return i;
  }
  auto yield = std::find_if(ops.begin(), ops.end(), [](const Op& op) { return op.is<Op::YieldSelect>(); });
  return static_cast<std::size_t>(yield - ops.begin());
}

}  // namespace

Result<StatementPlan, std::string> install_sidecar_dirty_triggers(Database& db, StatementPlan plan) {
  auto fulltext = watches_of(list_fulltext_indexes(db.connection()));
  if (!fulltext) return Err(msg::index_catalog_inspection_failed("fulltext", std::move(fulltext).error()));
  auto& ops = plan.ops;
  // A side whose last index is gone drops the triggers the connection may
  // still hold.
  auto drop_leftovers = [&](DirtySide side) -> Result<bool, std::string> {
    auto present = note_tables_present(db.connection(), side);
    if (!present) return Err(std::move(present).error());
    if (*present) ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(after_first_begin(ops)), ensure_op(side, {}));
    return true;
  };
  if (fulltext->empty()) {
    if (auto r = drop_leftovers(DirtySide::Fulltext); !r) return Err(std::move(r).error());
  } else {
    if (!db.fulltext_root())
      return Err(fmt::format(
          "fulltext indexes require a file-backed database; in-memory databases cannot keep a {} sidecar",
          msg::kFulltextEngine));
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(after_first_begin(ops)),
               ensure_op(DirtySide::Fulltext, install_dirty_triggers_sql(DirtySide::Fulltext, *fulltext)));
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(before_last_commit(ops)),
               Op{Op::Exec{copy_dirty_marks_sql(DirtySide::Fulltext)}});
    // The statement stream synchronises once the statement has committed.
  }
  auto vector = watches_of(list_vector_indexes(db.connection()));
  if (!vector) return Err(msg::index_catalog_inspection_failed("vector", std::move(vector).error()));
  if (vector->empty()) {
    if (auto r = drop_leftovers(DirtySide::Vector); !r) return Err(std::move(r).error());
    return plan;
  }
  if (!db.vector_root())
    return Err(std::string(
        "vector indexes require a file-backed database; in-memory databases cannot keep a usearch sidecar"));
  ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(after_first_begin(ops)),
             ensure_op(DirtySide::Vector, install_dirty_triggers_sql(DirtySide::Vector, *vector)));
  const auto at = ops.begin() + static_cast<std::ptrdiff_t>(before_last_commit(ops));
  // Runs when the runtime owns the statement's transaction; inside a host
  // transaction its commit synchronises.
  ops.insert(at, {Op{Op::Exec{copy_dirty_marks_sql(DirtySide::Vector)}},
                  Op{Op::CallbackStandaloneTx{sync_vector_indexes_callback(*db.vector_root(), vector_index_host(db))}}});
  return plan;
}

}  // namespace nuxo::core
