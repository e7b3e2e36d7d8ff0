#pragma once
// SHOW CURRENT GRAPH SHAPE: the graph-shape statistics as rows, one per node
// label, per relationship type with its endpoint labels, and per property key
// seen on either with the storage type of its values.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/graph_shape_command.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// (column, output name) per yielded column: the 7 default columns without
// YIELD, all 18 with YIELD *, else the items, each naming one of the 18.
using ShapeYield = std::vector<std::pair<std::string, std::string>>;
Result<ShapeYield, std::string> graph_shape_yield_columns(
    const std::optional<ql::analyzer::ShowYield>& yield);

// The CASE that names a stored value's type from its storage class and blob
// tag columns (SQL texts).
std::string observed_type_sql(std::string_view storage_class, std::string_view tag);

// One SELECT of every shape row under `select_list`, in the report's order.
std::string graph_shape_select_sql(std::string_view select_list);

// The statement's plan; refused below schema version 5. With WHERE or RETURN
// the rows go through a temporary table read by an ordinary query (the table
// is filled at planning too).
Result<StatementPlan, std::string> graph_shape_plan(Database& db, const ql::analyzer::ShowGraphShape& show);

}  // namespace nuxo::core
