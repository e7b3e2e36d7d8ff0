/*
 * Writes the SQL text of one aggregate item; nothing is executed here. agg_call_sql settles
 * COUNT(*) first, otherwise gets the argument from arg_sql, and leaves most calls to
 * agg_call_text, which picks the function name and the DISTINCT form. Expression arguments go
 * through agg_arg_sql, which calls itself for the branches of COALESCE and CASE so that the
 * aggregate kind reaches entity references inside them. The first error met is returned in place
 * of the text.
 */
#include "core/backends/default/sql/agg_call_sql.h"

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/generated_names.h"
#include "core/backends/default/sql/graph_access_sql.h"
#include "core/backends/default/sql/path_values.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/scalar_expr_sql.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_text.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using Text = Result<std::string, QueryError>;

// Declares two locals and may return from the enclosing function or lambda, so it needs a braced
// block, never an unbraced if body. The expression is evaluated once.
#define NUXO_TRY_AGG(var, e)                                      \
  auto var##_result = (e);                                        \
  if (!var##_result) return Err(std::move(var##_result).error()); \
  std::string var = std::move(*var##_result)

// A node or relationship as collect() takes it: its entity object, NULL for
// an unmatched (NULL) id.
std::string node_entity_sql(std::string_view id) {
  // The id text is repeated in the test and in the object, and the parentheses keep a compound id
  // whole before IS NULL.
  return "CASE WHEN (" + std::string(id) + ") IS NULL THEN NULL ELSE " +
         runtime_value_blob_sql(NODE_JSON_BLOB_TAG, node_json_object_sql(id)) + " END";
}
std::string edge_entity_sql(std::string_view id) {
  return "CASE WHEN (" + std::string(id) + ") IS NULL THEN NULL ELSE " +
         runtime_value_blob_sql(RELATIONSHIP_JSON_BLOB_TAG, edge_json_by_id_sql(id)) + " END";
}

PathSqlContext path_context(const ReadExprScope& scope) {
  return PathSqlContext{scope.paths, scope.varlen, scope.aliases, false};
}

Text arg_sql(const AggItem& agg, const ReadExprScope& scope) {
  const bool collect = agg.kind == AggKind::Collect;
  // Only collect() needs whole entities; the other kinds get the bare id, so with var 3 a
  // relationship is e3.id under COUNT. Property arguments read a joined row named after the
  // aggregate's output alias, not the variable, so the surrounding query must join it under the
  // same agg_alias.
  return std::visit(
      ql::Overloaded{
          [](const AggArg::Star&) -> Text { return std::string("*"); },
          [&](const AggArg::NodeId& a) -> Text {
            const std::string id = node_ref_sql(scope, a.var);
            return collect ? "(" + node_entity_sql(id) + ")" : id;
          },
          [&](const AggArg::EdgeId& a) -> Text {
            const std::string id = fmt::format("e{}.id", a.var);
            return collect ? "(" + edge_entity_sql(id) + ")" : id;
          },
          [&](const AggArg::Path& a) -> Text { return path_value_sql(a.var, path_context(scope)); },
          [&](const AggArg::PathNodes& a) -> Text { return path_nodes_sql(a.var, path_context(scope)); },
          [&](const AggArg::PathRels& a) -> Text { return path_relationships_sql(a.var, path_context(scope)); },
          [&](const AggArg::PathLength& a) -> Text { return path_length_sql(a.var, scope.paths, scope.varlen); },
          [](const AggArg::EdgeType& a) -> Text { return fmt::format("e{}t.type", a.var); },
          [&](const AggArg::NodeProp&) -> Text { return value_col_sql(agg_alias(agg.alias)); },
          [&](const AggArg::EdgeProp&) -> Text { return value_col_sql(agg_alias(agg.alias)); },
          [&](const AggArg::Expr& e) -> Text { return agg_arg_sql(e.expr, agg.kind, scope); },
      },
      agg.arg.node);
}

}  // namespace

// COUNT is the one name SQLite supplies itself; the nuxo_cypher_ functions must be registered on
// the connection before the SQL is prepared.
std::string_view agg_sql_name(AggKind kind) {
  switch (kind) {
    case AggKind::Count: return "COUNT";
    case AggKind::Sum: return "nuxo_cypher_sum";
    case AggKind::Avg: return "nuxo_cypher_avg";
    case AggKind::Min: return "nuxo_cypher_min";
    case AggKind::Max: return "nuxo_cypher_max";
    case AggKind::Collect: return "nuxo_cypher_collect";
    case AggKind::PercentileDisc: return "nuxo_cypher_percentile_disc";
    case AggKind::PercentileCont: return "nuxo_cypher_percentile_cont";
  }
  return "COUNT";
}

Result<std::string, QueryError> agg_call_text(const AggItem& agg, std::string_view arg, const std::string* percentile) {
  const std::string name(agg_sql_name(agg.kind));
  // DISTINCT compares as Cypher does: [1] and [1.0] are one value. SQLite's
  // own DISTINCT does so for numbers only.
  if (agg.distinct && agg.kind == AggKind::Collect) return "nuxo_cypher_collect_distinct(" + std::string(arg) + ")";
  // The key form makes equal values of different storage compare as one, which plain DISTINCT
  // would not do for lists.
  if (agg.distinct && agg.kind == AggKind::Count) return "COUNT(DISTINCT " + group_key_value_sql(arg) + ")";
  if (agg.kind != AggKind::PercentileDisc && agg.kind != AggKind::PercentileCont) {
    // For example, a distinct Sum over x becomes nuxo_cypher_sum(DISTINCT x). A percentile passed
    // with these kinds is ignored.
    return name + "(" + (agg.distinct ? "DISTINCT " : "") + std::string(arg) + ")";
  }
  // SQLite accepts DISTINCT only in aggregates with a single argument, and a percentile call has
  // two.
  if (agg.distinct) return Err(internal_error(std::string(msg::kPercentileDistinctEmit)));
  if (percentile == nullptr) return Err(internal_error(std::string(msg::kPercentileMissingEmit)));
  return name + "(" + std::string(arg) + ", " + *percentile + ")";
}

Result<std::string, QueryError> agg_call_sql(const AggItem& agg, const ReadExprScope& scope) {
  // Must come before the DISTINCT handling, since a star is not a value that could be wrapped as a
  // grouping key.
  if (agg.kind == AggKind::Count && std::holds_alternative<AggArg::Star>(agg.arg.node)) return std::string("COUNT(*)");
  NUXO_TRY_AGG(arg, arg_sql(agg, scope));
  // Ids are integers, which SQLite's own DISTINCT compares as Cypher does.
  if (agg.distinct && agg.kind == AggKind::Count &&
      (std::holds_alternative<AggArg::NodeId>(agg.arg.node) || std::holds_alternative<AggArg::EdgeId>(agg.arg.node))) {
    return "COUNT(DISTINCT " + arg + ")";
  }
  // Without a percentile the null pointer is harmless for most kinds and becomes an internal error
  // for the two percentile kinds.
  if (!agg.percentile) return agg_call_text(agg, arg, nullptr);
  NUXO_TRY_AGG(percentile, scalar_expr_sql(*agg.percentile, scope));
  return agg_call_text(agg, arg, &percentile);
}

Result<std::string, QueryError> agg_arg_sql(const IRExprT& expr, AggKind kind, const ReadExprScope& scope) {
  // Nested COALESCE and CASE add one call per level, hence the recursion guard around the whole
  // body.
  return ql::guarded_recursion([&]() -> Text {
    const bool collect = kind == AggKind::Collect;
    if (const auto* ref = std::get_if<IRExprT::RuntimeNodeRef>(&expr.node)) {
      auto n = scope_node_number(scope, ref->var);
      // A name without a number in the scope is taken as a column name and quoted.
      const std::string id = n ? node_ref_sql(scope, *n) : sql_quote_ident(ref->var);
      return collect ? node_entity_sql(id) : id;
    }
    if (const auto* ref = std::get_if<IRExprT::RuntimeEdgeRef>(&expr.node)) {
      auto r = scope_rel_number(scope, ref->var);
      const std::string id = r ? fmt::format("e{}.id", *r) : sql_quote_ident(ref->var);
      return collect ? edge_entity_sql(id) : id;
    }
    if (const auto* n = std::get_if<IRExprT::IfNull>(&expr.node)) {
      // Both operands are written for the same kind. Under collect() an unmatched entity is NULL
      // rather than an object of nulls, which is what lets COALESCE move on to the fallback.
      NUXO_TRY_AGG(a, agg_arg_sql(*n->value, kind, scope));
      NUXO_TRY_AGG(b, agg_arg_sql(*n->fallback, kind, scope));
      return "COALESCE(" + a + ", " + b + ")";
    }
    if (const auto* c = std::get_if<IRExprT::Case>(&expr.node)) {
      std::vector<std::pair<std::string, std::string>> arms;
      arms.reserve(c->arms.size());
      for (const auto& [when, then] : c->arms) {
        // Conditions, like the test below, are only compared, so they stay plain scalars; just the
        // results of the arms and the else branch can become entities.
        NUXO_TRY_AGG(w, scalar_expr_sql(when, scope));
        NUXO_TRY_AGG(r, agg_arg_sql(then, kind, scope));
        arms.emplace_back(std::move(w), std::move(r));
      }
      // The else branch is dereferenced unchecked, so every Case must carry one, whereas the test
      // is optional.
      NUXO_TRY_AGG(otherwise, agg_arg_sql(*c->else_, kind, scope));
      if (!c->test) return case_value_sql(std::nullopt, arms, otherwise);
      NUXO_TRY_AGG(test, scalar_expr_sql(**c->test, scope));
      return case_value_sql(test, arms, otherwise);
    }
    // From here on the aggregate kind is no longer passed down.
    return scalar_expr_sql(expr, scope);
  });
}

std::string agg_alias(std::string_view alias) { return gf_alias("agg_", alias); }

}  // namespace nuxo::core
