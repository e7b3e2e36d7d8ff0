/*
 * Builds the operations that first fill a binds table from the hits of an index procedure call.
 * The call's query goes into the op list first, because the insert reads the results table named
 * in it; the creation of the target table, the insert and the swap step follow in that order. One
 * map from binds column to SQL text ties the steps together: it starts with the carried values,
 * gains the hit's entity and score, and serves both the select list and the deferred filter.
 */
#include "core/backends/default/staged/procedure_base_binds.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/base_binds.h"
#include "core/backends/default/staged/match_filter_sql.h"

namespace nuxo::core {

namespace {

struct ProcedureVars {
  std::string entity;
  std::string score;
};

ProcedureVars pbb_vars(const IndexProcedureSource& source) {
  return std::visit([](const auto& call) { return ProcedureVars{call.node_var, call.score_var}; }, source);
}

}  // namespace

std::string procedure_results_table(std::string_view binds_table) {
  return std::string(binds_table) + "__procedure_0";
}

Status<QueryError> emit_procedure_base_binds(const Stage3Context& context, const Stage3Analysis& analysis,
                                             const HybridSegment& segment, std::vector<Op>& ops) {
  if (!context.procedure_query) return Err(internal_error("the binding stage cannot run index procedure calls"));
  const std::string results = procedure_results_table(context.binds_table);
  auto query = context.procedure_query(*segment.procedure, results);
  if (!query) return Err(std::move(query).error());
  ops.push_back(std::move(*query));

  // Each hit's entity and score, the carried values of its seed row.
  const ProcedureVars vars = pbb_vars(*segment.procedure);
  BindsValueMap values = seed_values(context);
  // Assigning, not just inserting, lets the call's own variables win over a carried value of the
  // same name. A variable the call leaves empty adds no entry.
  if (!vars.entity.empty()) values.insert_or_assign(vars.entity + "__id", "p.node_id");
  if (!vars.score.empty()) values.insert_or_assign(vars.score, "p.score");

  const InsertTarget target = insert_target(context);
  const auto& columns = analysis.schema.columns;
  ops.push_back(Op{Op::Exec{create_binds_table_sql(target.table, columns)}});
  std::vector<std::string> select;
  for (const BindColumn& column : columns) {
    // A column without a value yet gets a typed NULL, so the select list stays in step with the
    // insert's column list, which is built from the same schema columns.
    auto it = values.find(column.name);
    select.push_back((it != values.end() ? it->second : typed_null_sql(column.kind)) + " AS " +
                     sql_quote_ident(column.name));
  }
  const std::string rn = sql_quote_ident(kRowNumberColumn);
  std::string from = "FROM " + sql_quote_ident(results) + " p\n";
  // The node id breaks ties between equal scores, so the numbering does not depend on scan order.
  // With carried rows their number sorts first: two carried rows and three hits give 1 to 3 for
  // the first row and 4 to 6 for the second.
  std::string order_by = "p.score DESC, p.node_id";
  if (context.incoming) {
    from = "FROM " + sql_quote_ident(context.incoming->table) + " s\nCROSS JOIN " + sql_quote_ident(results) + " p\n";
    order_by = "s." + rn + ", " + order_by;
  }
  // SQL applies WHERE before window functions, so ROW_NUMBER counts only the rows that pass and
  // leaves no gaps.
  std::string where;
  if (segment.deferred_filter) {
    if (context.ids == nullptr) return Err(internal_error("the binding stage has no dictionary ids"));
    const MatchFilterScope scope{segment.node_vars, segment.rel_vars, segment.scalar_vars, values, *context.ids};
    auto sql = match_filter_sql(*segment.deferred_filter, scope);
    if (!sql) return Err(std::move(sql).error());
    where = "WHERE\n  " + *sql + "\n";
  }
  ops.push_back(Op{Op::Exec{"\n-- Base binds (db.index.*.queryNodes procedure source).\nINSERT INTO " +
                            sql_quote_ident(target.table) + "(" + binds_column_list_sql(columns) +
                            ")\nSELECT\n  ROW_NUMBER() OVER (ORDER BY " + order_by + ") AS " + rn +
                            (select.empty() ? std::string() : ",\n  " + join_sql(select, ",\n  ")) + "\n" + from +
                            where + ";\n"}});
  push_swap(context, target, ops);
  return {};
}

}  // namespace nuxo::core
