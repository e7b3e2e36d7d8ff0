/*
 * Runs an explained statement as a queue of small work items. open sets the savepoint and queues
 * the header, queue_plan adds the plan table and one item per op, and next_table_sql takes items
 * from the front until one yields a SELECT. An op is expanded into its step, statement, plan and
 * run items only when it reaches the front, so its work is finished before the next op is touched.
 * open must come first, because the SQL of the later items runs inside its savepoint.
 */
#include "core/backends/default/runtime/explain_queue.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/op_executor.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/sql_exec.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {

Result<ExplainQueue, std::string> ExplainQueue::open(const Connection& conn, std::uint64_t plan_id) {
  ExplainQueue queue;
  queue.plan_id_ = plan_id;
  queue.savepoint_ = fmt::format("__nuxo_explain_sp_{}", plan_id);
  // On failure no queue is returned, so the caller has no savepoint to roll back.
  if (auto r = conn.exec("SAVEPOINT " + sql_quote_ident(queue.savepoint_)); !r) {
    return Err(storage_error_to_text(r.error()));
  }
  queue.items_.push_back(TableItem{explain_header_sql()});
  return queue;
}

void ExplainQueue::queue_plan(std::string_view cypher, std::vector<Op> ops) {
  items_.push_back(TableItem{explain_plan_table_sql(plan_id_, cypher)});
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // The record is taken before the op is moved into its item. The index counts begin and commit
    // ops too: with BeginImmediate at 0, the op at index 1 gets group_id 2 although no step table
    // precedes it.
    StepRecord step = describe_op(plan_id_, static_cast<std::uint32_t>(i), ops[i]);
    items_.push_back(OpItem{std::move(ops[i]), std::move(step)});
  }
}

void ExplainQueue::expand(Op op, const StepRecord& step) {
  std::vector<Item> front;
  front.push_back(TableItem{explain_step_table_sql(step)});
  auto statement_items = [&](const std::string& statement, std::uint32_t stmt_id, bool run,
                             const std::vector<BoundBlob>& blobs = {}) {
    StatementRecord record{statement_kind(statement), statement, std::nullopt, step.plan_id, step.group_id, stmt_id};
    front.push_back(TableItem{explain_statement_table_sql(record)});
    // Queued ahead of the run, so the planner probe sees the database as the statement will find
    // it. The statement itself runs on the call after the one that returned its plan.
    front.push_back(QueryPlanItem{statement});
    if (run) front.push_back(ExecStatementItem{statement, blobs});
  };
  auto batch_items = [&](std::string_view batch, const std::vector<BoundBlob>& blobs = {}) {
    std::uint32_t stmt_id = 1;
    for (const auto& statement : split_sql_statements(batch)) statement_items(statement, stmt_id++, true, blobs);
  };
  std::visit(
      [&](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Op::BeginDeferred> || std::is_same_v<K, Op::BeginImmediate> ||
                      std::is_same_v<K, Op::Commit>) {
          // Removes the step table queued above, so these ops leave no trace in the output.
          front.clear();
        } else if constexpr (std::is_same_v<K, Op::CreateOrTruncateBind>) {
          if (auto sql = create_or_truncate_bind_sql(k)) batch_items(*sql);
        } else if constexpr (std::is_same_v<K, Op::InsertSelect>) {
          if (auto sql = insert_select_sql(k)) statement_items(*sql, 1, true);
        } else if constexpr (std::is_same_v<K, Op::Exec>) {
          batch_items(k.sql, k.blobs);
        } else if constexpr (std::is_same_v<K, Op::WholeGraphClear> || std::is_same_v<K, Op::StandaloneGraphRewrite>) {
          batch_items(k.sql);
        } else if constexpr (std::is_same_v<K, Op::YieldSelect>) {
          statement_items(k.select_sql, 1, false);
        } else if constexpr (std::is_same_v<K, Op::Callback> || std::is_same_v<K, Op::EnsureBindSource>) {
          front.push_back(RunOpItem{std::move(op)});
        }
        // MigrateDatabase, VacuumDatabase and CallbackStandaloneTx are
        // described only: they cannot run inside a savepoint. The stream
        // binds row sources before their ops come here.
      },
      op.kind);
  // Inserted as one block, which keeps the order of front; pushing the items singly to the front
  // would reverse them.
  items_.insert(items_.begin(), std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
}

Result<std::optional<std::string>, std::string> ExplainQueue::next_table_sql(const Connection& conn) {
  while (!items_.empty()) {
    // Moved out before any work, so expand can insert into the deque without invalidating op_item,
    // and a failed item is not tried again.
    Item item = std::move(items_.front());
    items_.pop_front();
    if (auto* table = std::get_if<TableItem>(&item)) return std::optional<std::string>(std::move(table->select_sql));
    if (auto* plan = std::get_if<QueryPlanItem>(&item)) {
      return std::optional<std::string>(explain_query_plan_sql(conn, plan->statement));
    }
    if (auto* exec = std::get_if<ExecStatementItem>(&item)) {
      if (auto r = exec_sql_batch(conn, exec->statement, exec->blobs); !r) return Err(std::move(r).error());
      continue;
    }
    if (auto* run = std::get_if<RunOpItem>(&item)) {
      // The stream rolls the statement back on failure; nothing here does.
      TxFlags flags;
      flags.in_caller_tx = true;
      flags.statement_scope = true;
      if (auto r = apply_op_nonyield(conn, run->op, flags); !r) return Err(std::move(r).error());
      continue;
    }
    auto& op_item = std::get<OpItem>(item);
    expand(std::move(op_item.op), op_item.step);
  }
  return std::optional<std::string>();
}

}  // namespace nuxo::core
