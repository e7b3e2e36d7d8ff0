/*
 * Builds one plan for a whole statement by having its query blocks add their ops, in running
 * order, to one shared list. The name counter and that list span the statement, while the scope,
 * the carried binds table and the carried paths start afresh with each group. Within a group the
 * blocks run strictly in order, since each takes the binds its predecessor left. The first error
 * ends the build, and the plan made so far is dropped with it.
 */
#include "core/backends/default/runtime/read_write_script.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "core/backends/default/runtime/staged_block_run.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/carried_paths.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/database/database.h"
#include "core/engine/segment.h"
#include "core/engine/top_k_pushdown.h"

namespace nuxo::core {

namespace {

using ql::analyzer::Clause;

// Runs of clauses that end with a RETURN, and the clauses after the last one.
std::vector<std::vector<Clause>> clause_groups(std::span<const Clause> clauses) {
  std::vector<std::vector<Clause>> groups;
  std::vector<Clause> current;
  for (const Clause& clause : clauses) {
    current.push_back(clause);
    if (std::holds_alternative<ql::analyzer::Return>(clause.node)) {
      groups.push_back(std::move(current));
      // A moved-from vector has no promised content, so it is emptied before the next group
      // starts.
      current.clear();
    }
  }
  // MATCH, RETURN, CREATE gives two groups, the second being CREATE alone. No clauses give no
  // groups, which the caller reports as an error.
  if (!current.empty()) groups.push_back(std::move(current));
  return groups;
}

// The paths a block without projection holds, for the next block, which
// reads its rows as they are.
void hand_paths_over(const BlockScope& scope, IncomingBinds& next, std::vector<Op>& ops) {
  std::vector<VarSlot> paths;
  for (const auto& [name, path] : scope.path_vars) paths.push_back(path);
  // Two names may hold the same slot, and std::unique removes only neighbours that are equal,
  // hence the sort.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  const bool has_row = std::any_of(next.columns.begin(), next.columns.end(),
                                   [](const BindColumn& c) { return c.name == kPathRowColumn; });
  append_carried_path_handover(paths, next.table, has_row, ops);
  if (!has_row) next.columns.push_back(BindColumn{std::string(kPathRowColumn), true, BindColumnKind::Id});
}

}  // namespace

// An error partway through the listing also gives 1: the names read so far are not used.
std::uint64_t first_binds_counter(const Connection& conn) {
  auto stmt = conn.prepare(kBindsTablesQuery);
  if (!stmt) return 1;
  std::vector<std::string> names;
  while (true) {
    auto row = stmt->step();
    if (!row) return 1;
    if (!*row) break;
    names.emplace_back(stmt->column_text(0));
  }
  return binds_counter_start(names);
}

Result<StatementPlan, QueryError> run_read_write_script(Database& db, std::span<const Clause> clauses) {
  const std::vector<std::vector<Clause>> groups = clause_groups(clauses);
  if (groups.empty()) return Err(QueryError::invalid_query(std::string(msg::kEmptyReadWriteScript)));

  std::uint64_t counter = first_binds_counter(db.connection());
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  bool wrote = false;  // by an earlier group
  for (std::size_t g = 0; g < groups.size(); ++g) {
    auto blocks = split_statement_blocks(groups[g]);
    if (!blocks) return Err(std::move(blocks).error());
    if (blocks->empty()) return Err(QueryError::invalid_query(msg::block_without_driver(g)));

    BlockScope scope;
    std::optional<IncomingBinds> carried;
    std::set<VarSlot> carried_paths;
    bool after_writes = false;
    for (std::size_t b = 0; b < blocks->size(); ++b) {
      std::optional<QueryBlock> pushed;
      // The last block has no follower to take a limit from. A pushed block stands in for this one
      // during this pass only.
      if (b + 1 < blocks->size()) pushed = push_top_k_into_with((*blocks)[b], (*blocks)[b + 1], db.function_registry());
      const QueryBlock& block = pushed ? *pushed : (*blocks)[b];
      auto run = run_staged_block(db, block, scope, carried, counter, plan.ops, after_writes, wrote);
      if (!run) return Err(std::move(run).error());
      // The last block's projection reads no carried copy.
      if (b + 1 == blocks->size()) {
        append_carried_path_drops(std::vector<VarSlot>(carried_paths.begin(), carried_paths.end()), plan.ops);
      }
      // The projection ops come back separately so that the drops above can go in before them.
      append_ops(plan.ops, std::move(run->projection_ops));
      // A set, so a slot held by several blocks is dropped once.
      for (const auto& [name, path] : scope.path_vars) carried_paths.insert(path);
      if (run->kind == Stage5Result::Kind::NoProjection && b + 1 < blocks->size() && !scope.path_vars.empty() &&
          run->next) {
        // Must come before `run->next` is moved into `carried`, as it may add a column to it.
        hand_paths_over(scope, *run->next, plan.ops);
      }
      carried = std::move(run->next);
    }
    // Updated only between groups: inside a group, `wrote` speaks of earlier groups alone.
    wrote = wrote || after_writes;
  }
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

}  // namespace nuxo::core
