/*
 * Writes the SQL for what a projection reads from one binds row. item_value_sql handles the shape
 * of a RETURN or WITH item and sends general expressions to expr_sql, which hands this scope to
 * the expression writer so that names and graph accesses resolve through the overrides here.
 * Property and type reads on the way add to joins_, so the statement's join text has to be taken
 * after its expressions are built. The free functions at the end shape paging, grouping keys and
 * sort direction without using the scope.
 */
#include "core/backends/default/staged/projection_scope.h"

#include <algorithm>
#include <variant>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/runtime/segment_row_cap.h"
#include "core/backends/default/sql/expr_sql_writer.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/projection_graph_sql.h"
#include "core/backends/default/staged/runtime_refs.h"
#include "core/backends/default/staged/staged_messages.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

// names_ is built over values_, so values_ has to stay declared before it in the class: members
// are initialised in declaration order, whatever the order of this list.
BindsProjection::BindsProjection(std::string binds_table, const Stage3Schema& schema, const HybridSegment& segment,
                                 const Stage5Context& context)
    : binds_table_(std::move(binds_table)),
      schema_(schema),
      segment_(segment),
      context_(context),
      values_(binds_columns_on("b", schema.column_names())),
      names_(values_, segment.scalar_vars, BindsRowReader::ProjectionStage),
      joins_(context.deleted_types_table, segment.after_delete) {}

Result<std::string, QueryError> BindsProjection::expr_sql(const IRExprT& expr) const {
  ExprSqlContext ctx;
  ctx.mode = ExprSqlMode::Staged;
  ctx.staged = this;
  return write_expr_sql(expr, ctx);
}

// Paths and variable-length relationship lists are tried before plain row values. A filled
// optional ends the search even when it holds an error; an empty one lets the next lookup run.
Result<std::string, QueryError> BindsProjection::var(std::string_view name) const {
  if (auto path = path_var_value_sql(schema_, segment_, name)) return std::move(*path);
  if (auto rels = varlen_rel_list_sql(schema_, segment_, name)) return std::move(*rels);
  return names_.var(name);
}

Result<std::string, QueryError> BindsProjection::scalar_slot(VarSlot slot) const { return names_.scalar_slot(slot); }

// A value that names_ holds under the alias wins over a stored property. With a column n__id and n
// among the node variables, n.name becomes a property join; an alias without a field goes straight
// to names_.
Result<std::string, QueryError> BindsProjection::row_field(std::string_view alias,
                                                           std::optional<std::string_view> field) const {
  // A property of a node or relationship the block carries by id (a node
  // created before WITH reads so in an expression).
  if (field && !names_.holds(alias) && schema_.find(std::string(alias) + "__id") != nullptr) {
    const auto has = [&](const std::vector<std::string>& vars) {
      return std::find(vars.begin(), vars.end(), alias) != vars.end();
    };
    if (has(segment_.node_vars)) return joins_.property_sql(context_, VarKind::Node, alias, *field);
    if (has(segment_.rel_vars)) return joins_.property_sql(context_, VarKind::Edge, alias, *field);
  }
  return names_.row_field(alias, field);
}

Result<std::string, QueryError> BindsProjection::graph(const GraphRefT& access) const {
  return projection_graph_expr_sql(*this, access);
}

Result<std::string, QueryError> BindsProjection::entity(StagedEntity kind, std::string_view var) const {
  return projection_entity_sql(*this, kind, var);
}

std::optional<Result<std::string, QueryError>> BindsProjection::entity_element(const IRExprT& expr) const {
  return projection_entity_element_sql(*this, expr);
}

// `always` forces the run-time reference wrapping; without it, an expression that cannot yield
// such a reference keeps its SQL unchanged. For an entity variable the given `sql` is dropped and
// rebuilt from the id.
std::string BindsProjection::comparison_operand(const IRExprT& expr, std::string sql, bool always) const {
  // A node or relationship variable compares as its tagged value, which
  // equality reads by id, as it reads a materialised reference.
  if (auto entity = entity_id_expr_sql(segment_, expr)) {
    return entity->kind == VarKind::Node ? node_value_sql(entity->id) : relationship_value_sql(entity->id);
  }
  if (!always && !expr_may_yield_runtime_ref(expr)) return sql;
  return materialize_runtime_ref_sql(segment_, sql, "b.\"__rn\"");
}

// The kind plays no part, as node and relationship ids share the <alias>__id naming. Checking the
// schema first makes an unknown alias fail here rather than yield SQL that names a missing column.
Result<std::string, QueryError> BindsProjection::correlated_id(VarKind, std::string_view alias) const {
  if (schema_.find(std::string(alias) + "__id") == nullptr) return Err(internal_error(msg::unknown_bind_reference(alias)));
  return bind_id_col_sql(alias);
}

// Items that name a node or relationship slot look up the variable's name first, and a failed
// lookup is returned as it is.
Result<std::string, QueryError> BindsProjection::item_value_sql(const ReturnItem& item,
                                                                std::string_view context) const {
  using R = Result<std::string, QueryError>;
  // A path that the schema lists as materialised is read from there, any other from its side
  // table. The four path items differ only in the two writers they pass.
  const auto path = [&](VarSlot index, auto materialized, auto side_table) -> R {
    if (auto m = materialized_path(schema_, index)) return materialized(*m);
    return side_table(path_table_name_sql(index));
  };
  const std::string_view row = "b.\"__rn\"";
  return std::visit(
      ql::Overloaded{
          [&](const ReturnItem::Node& n) -> R {
            auto var = node_var_name_at(segment_, n.var, "");
            if (!var) return var;
            return node_value_sql(bind_id_col_sql(*var));
          },
          [&](const ReturnItem::Edge& e) -> R {
            auto var = edge_var_name_at(segment_, e.var, "");
            if (!var) return var;
            return relationship_value_sql(bind_id_col_sql(*var));
          },
          [&](const ReturnItem::NodeId& n) -> R {
            auto var = node_var_name_at(segment_, n.var, "");
            if (!var) return var;
            return bind_id_col_sql(*var);
          },
          [&](const ReturnItem::EdgeId& e) -> R {
            auto var = edge_var_name_at(segment_, e.var, "");
            if (!var) return var;
            return bind_id_col_sql(*var);
          },
          [&](const ReturnItem::NodeProperty& p) -> R {
            auto var = node_var_name_at(segment_, p.var, "");
            if (!var) return var;
            // The name __unwind marks a field of an unwound row, not a node property.
            if (*var != "__unwind") return joins_.property_sql(context_, VarKind::Node, *var, p.key);
            // A field of the row that the block's one UNWIND or BIND alias holds.
            const std::vector<std::string> aliases = unwind_aliases(segment_);
            // The item does not say which alias it means, so exactly one has to exist; none or
            // several are refused.
            if (aliases.size() != 1) {
              return Err(msg::stage5_shape(context == "WITH" ? msg::kWithUnwindField : msg::kReturnUnwindField));
            }
            return names_.row_field(aliases.front(), p.key);
          },
          [&](const ReturnItem::EdgeProperty& p) -> R {
            auto var = edge_var_name_at(segment_, p.var, "");
            if (!var) return var;
            return joins_.property_sql(context_, VarKind::Edge, *var, p.key);
          },
          [&](const ReturnItem::EdgeType& t) -> R {
            auto var = edge_var_name_at(segment_, t.var, "");
            if (!var) return var;
            return joins_.edge_type_sql(*var);
          },
          [&](const ReturnItem::Path& p) -> R {
            return path(p.var, staged_path_value_sql,
                        [&](const std::string& table) { return side_table_path_value_sql(table, row); });
          },
          [&](const ReturnItem::PathNodes& p) -> R {
            return path(p.var, staged_path_nodes_sql,
                        [&](const std::string& table) { return side_table_path_nodes_sql(table, row); });
          },
          [&](const ReturnItem::PathRels& p) -> R {
            return path(p.var, staged_path_relationships_sql,
                        [&](const std::string& table) { return side_table_path_relationships_sql(table, row); });
          },
          [&](const ReturnItem::PathLength& p) -> R {
            return path(p.var, staged_path_length_sql,
                        [](const std::string& table) { return side_table_path_length_sql(table, "b.\"__rn\""); });
          },
          [&](const ReturnItem::Scalar& s) -> R { return expr_sql(s.expr); },
          [&](const ReturnItem::Agg&) -> R {
            // Aggregates are refused in either clause; `context` only selects the message.
            if (context == "WITH") return Err(msg::stage5_shape(msg::kWithAggregates));
            return Err(msg::stage5_shape(msg::kReturnAggregates));
          },
      },
      item.node);
}

// Takes a plain variable or a row field without a field name. With a column total__value, the
// expression total gives the name total, while total.x gives none because it reads inside the
// value.
std::optional<std::string> BindsProjection::passthrough_scalar(const IRExprT& expr) const {
  const std::string* name = nullptr;
  if (const auto* var = std::get_if<IRExprT::Var>(&expr.node)) name = &var->name;
  if (const auto* field = std::get_if<IRExprT::RowField>(&expr.node); field != nullptr && !field->field) {
    name = &field->alias;
  }
  if (name == nullptr || schema_.find(*name + "__value") == nullptr) return std::nullopt;
  return *name;
}

bool is_hidden_projection_item(const ReturnItem& item) {
  // The lowering refuses these names for user columns.
  return is_internal_projection_name(return_item_alias(item));
}

// Both values are checked before any text is built, SKIP first, so with two bad values the error
// names SKIP. SKIP 5 with LIMIT 10 gives LIMIT 10 OFFSET 5.
Result<std::string, QueryError> checked_skip_limit_sql(const std::optional<IRExprT>& skip,
                                                       const std::optional<IRExprT>& limit) {
  std::optional<std::int64_t> s;
  std::optional<std::int64_t> l;
  if (skip) {
    s = literal_nonneg_int(*skip);
    if (!s) return Err(QueryError::invalid_query(msg::paging_not_nonneg_integer("SKIP")));
  }
  if (limit) {
    l = literal_nonneg_int(*limit);
    if (!l) return Err(QueryError::invalid_query(msg::paging_not_nonneg_integer("LIMIT")));
  }
  if (l && s) return "LIMIT " + std::to_string(*l) + " OFFSET " + std::to_string(*s);
  if (l) return "LIMIT " + std::to_string(*l);
  // SQLite reads a negative LIMIT as no limit: the only way to write OFFSET alone.
  if (s) return "LIMIT -1 OFFSET " + std::to_string(*s);
  return std::string();
}

// The trimmed copy serves only the test; the key is written with its own spacing and sign. So 2
// becomes (2 + 0) and -3 becomes (-3 + 0), while 1.5, a column name or an empty key stays as it
// is.
std::string group_by_key_sql(std::string_view key) {
  std::string_view digits = key;
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\n' || digits.front() == '\t')) {
    digits.remove_prefix(1);
  }
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\n' || digits.back() == '\t')) {
    digits.remove_suffix(1);
  }
  // One sign is dropped; after a second one, as in --3, the digit test fails and the key is left
  // alone.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const bool integer = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  return integer ? "(" + std::string(key) + " + 0)" : std::string(key);
}

std::string_view sort_direction(const ProjectionOrderKey& key) {
  return key.order == ql::analyzer::SortOrder::Desc ? "DESC" : "ASC";
}

}  // namespace nuxo::core
