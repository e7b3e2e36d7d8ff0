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
  if (!fulltext->empty()) {
    if (!db.fulltext_root())
      return Err(fmt::format(
          "fulltext indexes require a file-backed database; in-memory databases cannot keep a {} sidecar",
          msg::kFulltextEngine));
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(after_first_begin(ops)),
               Op{Op::Exec{install_dirty_triggers_sql(DirtySide::Fulltext, *fulltext)}});
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(before_last_commit(ops)),
               Op{Op::Exec{copy_dirty_marks_sql(DirtySide::Fulltext)}});
    // The statement stream synchronises once the statement has committed.
  }
  auto vector = watches_of(list_vector_indexes(db.connection()));
  if (!vector) return Err(msg::index_catalog_inspection_failed("vector", std::move(vector).error()));
  if (vector->empty()) return plan;
  if (!db.vector_root())
    return Err(std::string(
        "vector indexes require a file-backed database; in-memory databases cannot keep a usearch sidecar"));
  ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(after_first_begin(ops)),
             Op{Op::Exec{install_dirty_triggers_sql(DirtySide::Vector, *vector)}});
  const auto at = ops.begin() + static_cast<std::ptrdiff_t>(before_last_commit(ops));
  // Runs when the runtime owns the statement's transaction; inside a host
  // transaction its commit synchronises.
  ops.insert(at, {Op{Op::Exec{copy_dirty_marks_sql(DirtySide::Vector)}},
                  Op{Op::CallbackStandaloneTx{sync_vector_indexes_callback(*db.vector_root(), vector_index_host(db))}}});
  return plan;
}

}  // namespace nuxo::core
