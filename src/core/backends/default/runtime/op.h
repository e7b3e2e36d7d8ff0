#pragma once
// Ops: the runtime steps that every statement plan is made of, and the plan
// of one statement. Only the runtime executes ops; the planners build them.
//
// Ownership: an op owns its texts and its callback. A plan owns its ops and
// ops are moved, never shared, into the stream that runs them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/backends/default/sql/bound_constants.h"
#include "core/errors.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

class Connection;
class PreparedSelect;
struct RowBatch;

// Called with the statement's connection inside the statement's transaction.
// Returns the first error and undoes nothing itself: the runtime rolls its own
// transaction back.
using RuntimeCallback = std::function<Status<StorageError>(const Connection&)>;

// Column kinds of a result: 0 plain value, 1 node, 2 relationship, 3 path.
enum class ColumnKind : std::uint8_t { Value = 0, Node = 1, Relationship = 2, Path = 3 };

// A binds table filled by one INSERT of one SELECT, as its Exec describes
// it: a statement that only reads may compute the table where its result
// SELECT reads it (read_binds_fold.h) in place of storing it first.
struct BindsFill {
  // The order the SELECT's rows leave in: none known, the row-number order
  // (it sorts or numbers them so), the row order of `source`, which it
  // reads first and keeps, or the order of its row number, a column its
  // first loop steps through in ascending order (a sort by it costs
  // nothing).
  enum class Order : std::uint8_t { None, Own, Input, Key };
  std::string table;    // unquoted
  std::string columns;  // the quoted column list, row number first
  std::string select_sql;
  Order order = Order::None;
  std::string source;  // Input: the unquoted table read
  // Columns (quoted, comma-separated) whose values sort the rows as their
  // row numbers do; empty when the table holds none. An Input fill with
  // them hands on those of `source` under the same names.
  std::string order_columns;
  // SELECTs a fold may take in place of `select_sql`, empty where there is
  // none. `numbered_sql` numbers the same rows by the order columns of the
  // rows of `seed` in place of their row numbers; `unnumbered_sql` yields
  // them in the order of `order_columns`, sorted so, with no row number
  // (NULL): for a reader that takes their order from those columns alone.
  // Where `seed` is set, `unnumbered_sql` orders by its order columns too.
  std::string numbered_sql;
  std::string unnumbered_sql;
  std::string seed;  // unquoted
};

struct Op {
  struct BeginDeferred {};
  struct BeginImmediate {};
  struct Commit {};
  // `table` and `into` stand in SQL exactly as given; `columns` of a bind
  // table are names, those of InsertSelect are SQL texts.
  struct CreateOrTruncateBind {
    std::string table;
    std::vector<std::string> columns;
  };
  struct InsertSelect {
    std::string into;
    std::vector<std::string> columns;
    std::string select_sql;
  };
  struct Exec {
    std::string sql;  // a batch of ";"-separated statements
    // Long values bound as ?1, ?2, ... (in place of their literals) to every
    // statement of the batch that has them.
    std::vector<BoundBlob> blobs = {};
    // Set where the batch is the INSERT of a BindsFill and nothing else.
    std::shared_ptr<const BindsFill> fill = nullptr;
  };
  struct WholeGraphClear {
    std::string sql;
  };
  struct StandaloneGraphRewrite {
    std::string sql;
  };
  struct MigrateDatabase {};
  struct VacuumDatabase {};
  struct YieldSelect {
    std::string select_sql;                // exactly one SELECT: the statement's result
    std::vector<std::uint8_t> column_kinds;  // ColumnKind per result column
    // Where a reused plan keeps the SELECT prepared; none for other plans.
    std::shared_ptr<PreparedSelect> kept = nullptr;
    // Values of the SELECT's ?1, ?2, ... (a reused parameterised plan's).
    std::vector<types::SqlValue> params = {};
    // BLOBs of the next parameters, after those of `params`: long constants
    // (bound_constants.h). The result table shares them while it reads.
    std::vector<BoundBlob> constants = {};
  };
  struct Callback {
    RuntimeCallback f;
  };
  struct CallbackStandaloneTx {
    RuntimeCallback f;
  };
  // Host rows bound under a BIND name.
  struct BindRowsSource {
    std::string name;
    std::shared_ptr<const RowBatch> rows;
  };
  struct BindRowsMaterializedSource {
    std::string name;
    std::shared_ptr<const RowBatch> rows;
  };
  struct EnsureBindSource {
    std::string name;
  };

  // The alternative index is the op's tag. DO NOT REORDER: EXPLAIN step
  // tables and every builder rely on these numbers.
  using Kind = std::variant<BeginDeferred, BeginImmediate, Commit, CreateOrTruncateBind, InsertSelect, Exec,
                            WholeGraphClear, StandaloneGraphRewrite, MigrateDatabase, VacuumDatabase, YieldSelect,
                            Callback, CallbackStandaloneTx, BindRowsSource, BindRowsMaterializedSource,
                            EnsureBindSource>;
  Kind kind;

  std::size_t tag() const { return kind.index(); }
  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }
};

// One statement's runtime plan.
struct StatementPlan {
  std::vector<Op> ops;
  // An EXPLAIN or EXPLAIN ANALYZE statement: its ops run inside an EXPLAIN
  // savepoint and are described, not just run.
  bool explain = false;
  // False for statements that must not run inside a transaction of the
  // runtime (PRAGMA): the stream then runs the ops as they stand. Plans that
  // hold MigrateDatabase or VacuumDatabase never get one either.
  bool statement_transaction = true;
};

// Whether the stream wraps the plan in one transaction (or, inside a host
// transaction, one savepoint): every non-empty plan except those above.
bool plan_needs_statement_transaction(const StatementPlan& plan);

// Whether that transaction begins IMMEDIATE: the plan holds an op that writes
// the database (BeginImmediate, WholeGraphClear, StandaloneGraphRewrite,
// CallbackStandaloneTx).
bool plan_writes(const StatementPlan& plan);

// "{prefix}_{counter}", then advances the counter: names of temporary tables
// and SQL aliases.
std::string next_alias_name(std::uint64_t& counter, std::string_view prefix);

}  // namespace nuxo::core
