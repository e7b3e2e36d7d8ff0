#include "core/backends/default/staged/with_insert.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

struct WithColumn {
  std::string alias;
  std::string value;
  std::string column;
  BindColumnKind kind;
};

struct HiddenProjection {
  std::string alias;
  std::string value;
};

// The declared type of a computed value where it is known.
BindColumnKind scalar_column_kind(const Stage3Schema& schema, const IRExprT& expr) {
  return std::visit(
      [&](const auto& node) -> BindColumnKind {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, IRExprT::Const>) {
          if (std::holds_alternative<IntV>(node.value)) return BindColumnKind::Id;
          if (std::holds_alternative<FloatV>(node.value)) return BindColumnKind::Score;
          return BindColumnKind::Value;
        } else if constexpr (std::is_same_v<T, IRExprT::Var>) {
          const BindColumn* column = schema.find(node.name);
          return column != nullptr ? column->kind : BindColumnKind::Value;
        } else if constexpr (std::is_same_v<T, IRExprT::ToInteger>) {
          return BindColumnKind::Id;
        } else if constexpr (std::is_same_v<T, IRExprT::ToFloat> || std::is_same_v<T, IRExprT::Round> ||
                             std::is_same_v<T, IRExprT::VectorSimilarityCosine>) {
          return BindColumnKind::Score;
        } else if constexpr (std::is_same_v<T, IRExprT::Ceil> || std::is_same_v<T, IRExprT::Abs> ||
                             std::is_same_v<T, IRExprT::Sqrt>) {
          const BindColumnKind arg = scalar_column_kind(schema, *node.operand);
          return arg == BindColumnKind::EdgePath || arg == BindColumnKind::Value ? BindColumnKind::Value
                                                                                 : BindColumnKind::Score;
        } else {
          return BindColumnKind::Value;
        }
      },
      expr.node);
}

}  // namespace

Result<WithOutput, QueryError> emit_with_insert(const BindsProjection& scope) {
  const StagedProjection& projection = *scope.segment().projection;
  if (!std::holds_alternative<ProjectionFilter::None>(projection.where_filter.node)) {
    return Err(not_built_yet("WITH ... WHERE in staged blocks"));
  }

  std::vector<WithColumn> columns;
  std::vector<HiddenProjection> hidden;
  for (const ReturnItem& item : projection.items) {
    const std::string& alias = return_item_alias(item);
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    std::optional<std::string> carried = scalar != nullptr ? scope.passthrough_scalar(scalar->expr) : std::nullopt;
    std::string value;
    if (carried) {
      value = bind_col_sql(*carried + "__value");
    } else {
      auto sql = scope.item_value_sql(item, "WITH");
      if (!sql) return Err(std::move(sql).error());
      value = std::move(*sql);
    }
    if (is_hidden_projection_item(item)) {
      hidden.push_back(HiddenProjection{alias, std::move(value)});
    } else if (carried) {
      columns.push_back(WithColumn{alias, std::move(value), alias + "__value", BindColumnKind::Value});
    } else {
      const BindColumnKind kind =
          scalar != nullptr ? scalar_column_kind(scope.schema(), scalar->expr) : BindColumnKind::Value;
      columns.push_back(WithColumn{alias, std::move(value), alias, kind});
    }
  }
  if (columns.empty()) columns.push_back(WithColumn{"_", "1", "_", BindColumnKind::Id});

  WithOutput out;
  out.next.table = next_binds_table_name(scope.binds_table());
  for (const WithColumn& c : columns) {
    const bool seen = std::any_of(out.next.columns.begin(), out.next.columns.end(),
                                  [&](const BindColumn& b) { return b.name == c.column; });
    if (!seen) out.next.columns.push_back(BindColumn{c.column, true, c.kind});
  }
  out.ops.push_back(Op{Op::Exec{"\n" + create_binds_table_sql(out.next.table, out.next.columns)}});

  auto paging = checked_skip_limit_sql(projection.skip, projection.limit);
  if (!paging) return Err(std::move(paging).error());

  std::vector<std::string> proj{"b.__rn AS __rn0"};
  for (const WithColumn& c : columns) proj.push_back(c.value + " AS " + sql_quote_ident(c.alias));
  for (const HiddenProjection& h : hidden) proj.push_back(h.value + " AS " + sql_quote_ident(h.alias));
  std::vector<std::string> cols{sql_quote_ident(kRowNumberColumn)};
  for (const BindColumn& c : out.next.columns) cols.push_back(sql_quote_ident(c.name));
  const std::string head = "\nINSERT INTO " + sql_quote_ident(out.next.table) + "(" + join_sql(cols, ", ") +
                           ")\nWITH\nproj AS (\n  SELECT\n    " + join_sql(proj, ",\n    ") + "\n  FROM " +
                           sql_quote_ident(scope.binds_table()) + " b\n  \n";

  const auto column_values = [&](std::string_view src) {
    std::vector<std::string> values;
    for (const BindColumn& c : out.next.columns) {
      const auto first = std::find_if(columns.begin(), columns.end(), [&](const WithColumn& w) { return w.column == c.name; });
      values.push_back(std::string(src) + "." + sql_quote_ident(first->alias));
    }
    return values;
  };

  const bool simple = !projection.distinct && projection.order_by.empty() && !projection.skip && !projection.limit;
  if (simple) {
    std::vector<std::string> select{"proj.\"__rn0\""};
    for (std::string& v : column_values("proj")) select.push_back(std::move(v));
    out.ops.push_back(Op{Op::Exec{head + ")\nSELECT\n  " + join_sql(select, ", ") + "\nFROM proj\n;\n"}});
    return out;
  }

  std::string ctes;
  std::string source = "proj";
  if (projection.distinct) {
    std::vector<std::string> visible;
    std::vector<std::string> kept{"p.\"__rn0\""};
    for (const WithColumn& c : columns) {
      visible.push_back(sql_quote_ident(c.alias));
      kept.push_back("p." + sql_quote_ident(c.alias));
    }
    for (const HiddenProjection& h : hidden) kept.push_back("p." + sql_quote_ident(h.alias));
    ctes += fill_template(
        ",\ndedup AS (\n  SELECT\n    {kept}\n  FROM (\n    SELECT\n      {s}.*,\n"
        "      ROW_NUMBER() OVER (PARTITION BY {pk} ORDER BY __rn0 ASC) AS \"__distinct_rn\"\n    FROM {s}\n"
        "  ) AS p\n  WHERE p.\"__distinct_rn\" = 1\n)",
        {{"kept", join_sql(kept, ",\n    ")}, {"s", source}, {"pk", join_sql(visible, ", ")}});
    source = "dedup";
  }
  std::vector<std::string> terms;
  if (!projection.order_by.empty()) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < projection.order_by.size(); ++i) {
      const std::string column = sql_quote_ident("__ord_key_" + std::to_string(i));
      keys.push_back(sort_key_sql(sql_quote_ident(projection.order_by[i].name)) + " AS " + column);
      terms.push_back(column + " " + std::string(sort_direction(projection.order_by[i])));
    }
    ctes += ",\nordered AS (\n  SELECT\n    " + source + ".*,\n    " + join_sql(keys, ",\n    ") + "\n  FROM " +
            source + "\n)";
    source = "ordered";
  }
  terms.emplace_back("__rn0 ASC");
  const std::string order_by = "ORDER BY " + join_sql(terms, ", ");
  std::vector<std::string> kept{"\"__rn0\""};
  for (const WithColumn& c : columns) kept.push_back(sql_quote_ident(c.alias));
  std::vector<std::string> select{"numbered.\"__rn\""};
  for (std::string& v : column_values("numbered")) select.push_back(std::move(v));
  out.ops.push_back(Op{Op::Exec{head + ")" + ctes + ",\npaged AS (\n  SELECT *\n  FROM " + source + "\n  " + order_by +
                                "\n  " + (paging->empty() ? std::string() : *paging + "\n") +
                                "),\nnumbered AS (\n  SELECT\n    ROW_NUMBER() OVER (" + order_by + ") AS __rn,\n    " +
                                join_sql(kept, ", ") + "\n  FROM paged\n)\nSELECT\n  " + join_sql(select, ", ") +
                                "\nFROM numbered\n;\n"}});
  return out;
}

}  // namespace nuxo::core
