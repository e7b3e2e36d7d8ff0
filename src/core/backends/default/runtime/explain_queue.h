#pragma once
// The run of one explained statement: its ops run inside an EXPLAIN savepoint
// and, in place of the statement's result, the run yields small tables that
// describe them: a header, the plan's Cypher text, and per op a step table,
// then per SQL statement of the op a statement table and its EXPLAIN QUERY
// PLAN table. The SQL runs as it is described, so later statements see the
// temporary tables of earlier ones; the final SELECT is described, not run.
// Begin and commit ops are neither described nor run: nothing inside the
// savepoint can end the statement's transaction.
//
// The owner rolls the savepoint back and releases it once the queue is
// empty, or when the statement fails.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/backends/default/runtime/explain_steps.h"
#include "core/backends/default/runtime/op.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

class ExplainQueue {
 public:
  // "SAVEPOINT __nuxo_explain_sp_{plan_id}" and the header table. The
  // statement may be planned inside the savepoint, so that what planning
  // writes (dictionary rows) is rolled back with the rest.
  static Result<ExplainQueue, std::string> open(const Connection& conn, std::uint64_t plan_id);

  // Queues the plan table and every op of the plan.
  void queue_plan(std::string_view cypher, std::vector<Op> ops);

  // Works items off up to the SELECT of the next table; none once the queue
  // is empty. A failing statement or op ends the call with its error.
  Result<std::optional<std::string>, std::string> next_table_sql(const Connection& conn);

  const std::string& savepoint() const { return savepoint_; }

 private:
  struct TableItem {
    std::string select_sql;
  };
  struct QueryPlanItem {
    std::string statement;
  };
  struct ExecStatementItem {
    std::string statement;
    std::vector<BoundBlob> blobs;
  };
  struct RunOpItem {
    Op op;
  };
  struct OpItem {
    Op op;
    StepRecord step;
  };
  using Item = std::variant<TableItem, QueryPlanItem, ExecStatementItem, RunOpItem, OpItem>;

  // The items of one op, pushed onto the front of the queue in their order.
  void expand(Op op, const StepRecord& step);

  std::uint64_t plan_id_ = 0;
  std::string savepoint_;
  std::deque<Item> items_;
};

}  // namespace nuxo::core
