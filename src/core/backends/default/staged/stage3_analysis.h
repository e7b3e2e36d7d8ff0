#pragma once
// The binding stage's one look at a staged segment before it writes any SQL:
// the columns of the block's binds table, the kind of every variable, and the
// class of every UNWIND item. Nothing here touches the database.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/staged/binds_row_names.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/engine/ir/var_ref.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct PlanDictionaryIds;

enum class BindVarKind : std::uint8_t { Node = 0, Relationship = 1, Scalar = 2, Unwind = 3 };

// The binds columns of a path held in the row: its start node id and the
// text "|id|id|...|" of its relationships; `forward` is its direction flag.
struct MaterializedPathColumns {
  std::string start;
  std::string rel_ids;
  bool forward = true;
};

// A filled binds table as the later stages read it.
struct Stage3Schema {
  std::vector<BindColumn> columns;  // without "__rn", in table order
  std::map<std::string, BindVarKind, std::less<>> var_kinds;
  // Paths held in binds columns rather than in a side table, by path index.
  std::map<VarSlot, MaterializedPathColumns> materialized_paths;

  const BindColumn* find(std::string_view name) const;
  std::vector<std::string> column_names() const;
};

// The binds table of the previous block of the statement, which the block
// continues (its rows are the block's seed rows).
struct IncomingBinds {
  std::string table;
  std::vector<BindColumn> columns;  // without "__rn"
  // Its rows come in row-number order as SQLite reads them: numbered by a
  // key their first loop steps through, or kept in the order of such rows.
  bool key_ordered = false;
  // Columns holding the values its rows are numbered by, in order: their
  // order is the row-number order. Empty when it holds none.
  std::vector<std::string> order_columns = {};
};

// The op that runs a block's index procedure call into a results table.
using ProcedureQueryOp =
    std::function<Result<Op, QueryError>(const IndexProcedureSource& source, std::string results_table)>;

struct Stage3Context {
  std::string binds_table;
  std::optional<IncomingBinds> incoming;
  // The block needs no more binds rows than this.
  std::optional<std::uint64_t> row_limit;
  // The statement's dictionary ids of the segment's names; set whenever the
  // segment reads the graph.
  const PlanDictionaryIds* ids = nullptr;
  // The connection and catalog that resolve names to ids; the OPTIONAL
  // MATCH parts need them.
  const EmitterContext* emitter = nullptr;
  // The columns of the host row sources the block's own UNWIND clauses read
  // through BIND, by source name, as they stand when the block is planned;
  // none for a source that is not there (its check then fails the run).
  std::map<std::string, std::vector<std::string>, std::less<>> bound_columns;
  // Set when the block is driven by an index procedure call.
  ProcedureQueryOp procedure_query;
  // The label groups of `ids` are those the block's MATCH reads: nothing of
  // the statement writes before the block binds.
  bool groups_fixed = false;
  // Every row of the block goes on, as it is and in its order, to a next
  // block (a WITH that only projects): its table also holds the values its
  // rows are numbered by (IncomingBinds::order_columns).
  bool carry_order = false;
};

// Bound: a host row source read through BIND('<name>').
enum class UnwindClass : std::uint8_t { Literal, Range, Dynamic, Bound };

struct ClassifiedUnwind {
  const IRExprIdT* list;
  std::string alias;
  UnwindClass kind;
  std::string literal_source;  // Literal: the row source; Bound: the source name
};

struct Stage3Analysis {
  std::string binds_table;
  // Bound as ?1, ?2, ... where the literal row sources stand.
  std::vector<BoundBlob> unwind_blobs;
  Stage3Schema schema;
  std::vector<ClassifiedUnwind> unwinds;  // in segment order
  std::span<const std::string> scalar_vars;
  std::span<const std::string> node_vars;
  std::span<const std::string> rel_vars;
  bool has_patterns = false;
  bool has_writes = false;
  bool has_global_where = false;
  bool has_optionals = false;
  bool has_paths = false;
  // Paths carried in, read from their copies by the seed row's "__path_rn".
  std::span<const VarSlot> carried_paths;
};

// Anonymous pattern elements are carried; other internal names ("__unwind",
// "__x") are not.
bool is_carried_var_name(std::string_view name);

// REQUIRES: `segment` outlives the analysis.
[[nodiscard]] Result<Stage3Analysis, QueryError> analyze_stage3_segment(const Stage3Context& context,
                                                                        const HybridSegment& segment);

// The seed row's columns as the binding stage's expressions read them:
// every incoming column on the seed alias "s".
BindsValueMap seed_values(const Stage3Context& context);

// The keys that number a freshly filled binds table: relationship id columns,
// node id columns, then every other column, each in schema order; "1" when
// the schema has no column.
std::vector<std::string> row_number_keys(const Stage3Schema& schema);

}  // namespace nuxo::core
