#include "core/backends/default/runtime/bulk_row_return.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/bulk_row_count.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/match_filter_sql.h"
#include "core/database/database.h"
#include "core/engine/ir/projection_names.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

// A variable the RETURN may read and the written table's column of its id.
struct BrrVariable {
  std::string name;
  std::string id_column;
  bool relationship = false;
};

// The node CREATE (v ...) or MERGE (v ...) at `clause`; none for others.
std::optional<std::vector<BrrVariable>> brr_node_write(const qa::Clause& clause) {
  const qa::Pattern* pattern = nullptr;
  if (const auto* create = std::get_if<qa::Create>(&clause.node)) {
    if (create->patterns.size() != 1) return std::nullopt;
    pattern = &create->patterns.front();
  } else if (const auto* merge = std::get_if<qa::Merge>(&clause.node)) {
    pattern = &merge->pattern;
  } else {
    return std::nullopt;
  }
  if (pattern->var || pattern->pattern.size() != 1) return std::nullopt;
  const auto* node = std::get_if<qa::NodePattern>(&pattern->pattern.front().node);
  if (node == nullptr) return std::nullopt;
  std::vector<BrrVariable> vars;
  if (node->var) vars.push_back(BrrVariable{*node->var, "node_id", false});
  return vars;
}

// The endpoints and relationship of MATCH ... CREATE|MERGE (a)-[e:T]->(b).
std::optional<std::vector<BrrVariable>> brr_edge_write(std::span<const qa::Clause> clauses,
                                                       const BoundRowPrefix& prefix) {
  auto pair = match_adjacent_endpoint_pair(clauses, prefix);
  if (!pair || clauses.size() <= pair->next) return std::nullopt;
  const qa::Clause& clause = clauses[pair->next];
  std::optional<DirectedEdgePattern> edge;
  if (const auto* create = std::get_if<qa::Create>(&clause.node); create && create->patterns.size() == 1) {
    edge = directed_edge_pattern(create->patterns.front());
  } else if (const auto* merge = std::get_if<qa::Merge>(&clause.node)) {
    edge = directed_edge_pattern(merge->pattern);
  }
  if (!edge) return std::nullopt;
  std::vector<BrrVariable> vars{{edge->source, "source_id", false}, {edge->target, "target_id", false}};
  if (edge->var) vars.push_back(BrrVariable{*edge->var, "edge_id", true});
  return vars;
}

bool brr_pattern_names_key(const qa::Pattern& pattern, std::string_view key) {
  const auto named = [&](const std::vector<qa::MapEntry>& properties) {
    return std::any_of(properties.begin(), properties.end(), [&](const qa::MapEntry& e) { return e.key == key; });
  };
  return std::any_of(pattern.pattern.begin(), pattern.pattern.end(), [&](const auto& element) {
    if (const auto* node = std::get_if<qa::NodePattern>(&element.node)) return named(node->properties);
    if (const auto* rel = std::get_if<qa::RelationPattern>(&element.node)) return named(rel->properties);
    return false;
  });
}

bool brr_sets_name_key(std::span<const qa::ExprE> items, std::string_view key) {
  return std::any_of(items.begin(), items.end(), [&](const qa::ExprE& item) {
    const auto* general = std::get_if<qa::GeneralOpE>(&item.node);
    const auto* assign = general != nullptr ? std::get_if<qa::Assign>(&general->op) : nullptr;
    const auto target = assign != nullptr ? variable_property_access(*assign->target) : std::nullopt;
    return target && target->second == key;
  });
}

// Whether a pattern or SET item of the clauses names the property key.
bool brr_clauses_name_key(std::span<const qa::Clause> clauses, std::string_view key) {
  const auto in = [&](std::span<const qa::Pattern> patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const qa::Pattern& pattern) { return brr_pattern_names_key(pattern, key); });
  };
  return std::any_of(clauses.begin(), clauses.end(), [&](const qa::Clause& clause) {
    if (const auto* match = std::get_if<qa::Match>(&clause.node)) return in(match->pattern);
    if (const auto* create = std::get_if<qa::Create>(&clause.node)) return in(create->patterns);
    if (const auto* merge = std::get_if<qa::Merge>(&clause.node)) {
      return brr_pattern_names_key(merge->pattern, key) || brr_sets_name_key(merge->on_create_set, key) ||
             brr_sets_name_key(merge->on_match_set, key);
    }
    if (const auto* set = std::get_if<qa::Set>(&clause.node)) return brr_sets_name_key(set->items, key);
    return false;
  });
}

std::optional<std::string> brr_column(const qa::ExprE& item) {
  if (const auto* alias = std::get_if<qa::AliasE>(&item.node)) return alias->name;
  return projection_expr_text(item);
}

}  // namespace

std::optional<BulkReturn> bulk_row_return(Database& db, const qa::Return& ret, std::span<const qa::Clause> clauses,
                                          const BoundRowPrefix& prefix) {
  if (ret.exprs.empty() || ret.distinct || !ret.order_by.empty() || ret.skip || ret.limit) return std::nullopt;
  if (clauses.size() <= prefix.next) return std::nullopt;
  BulkReturn out;
  auto vars = brr_node_write(clauses[prefix.next]);
  if (!vars) {
    vars = brr_edge_write(clauses, prefix);
    if (!vars) return std::nullopt;
    out.relationship_write = true;
  }
  const auto find = [&](std::string_view name) -> const BrrVariable* {
    const auto at = std::find_if(vars->begin(), vars->end(), [&](const BrrVariable& v) { return v.name == name; });
    return at == vars->end() ? nullptr : &*at;
  };
  for (const qa::ExprE& expr : ret.exprs) {
    auto column = brr_column(expr);
    if (!column) return std::nullopt;
    const qa::ExprE& value = unaliased(expr);
    if (const auto counted = named_call_variable(value, "count")) {
      if (ret.exprs.size() != 1 || (*counted != "*" && find(*counted) == nullptr)) return std::nullopt;
      out.items.push_back(BulkReturnItem{BulkReturnItem::Kind::Count, {}, false, {}, std::move(*column)});
    } else if (const auto name = variable_name(value); name && find(*name) != nullptr) {
      const BrrVariable* var = find(*name);
      out.items.push_back(
          BulkReturnItem{BulkReturnItem::Kind::Entity, var->id_column, var->relationship, {}, std::move(*column)});
    } else if (const auto access = variable_property_access(value); access && find(access->first) != nullptr) {
      const BrrVariable* var = find(access->first);
      if (!brr_clauses_name_key(clauses.subspan(prefix.next), access->second)) {
        auto stored = db.catalog().cached_key_id(db.connection(), access->second);
        if (!stored || !*stored) return std::nullopt;
      }
      out.items.push_back(BulkReturnItem{BulkReturnItem::Kind::Property, var->id_column, var->relationship,
                                         std::string(access->second), std::move(*column)});
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string bulk_written_name_sql() { return sql_quote_ident("__nuxo_bulk_written"); }

std::string bulk_written_table_sql() { return "temp." + bulk_written_name_sql(); }

std::string bulk_written_edges_sql(std::string_view edges) {
  return fmt::format(
      "INSERT INTO {0}(__bind_rowid, source_id, target_id, edge_id)\n"
      "SELECT w.__bind_rowid, e.from_node, e.to_node, e.id\nFROM ({1}) AS w\nJOIN edge AS e ON e.id = w.edge_id;\n",
      bulk_written_table_sql(), edges);
}

Result<void, std::string> answer_bulk_row_return(Database& db, StatementPlan& plan, const BulkReturn& answer) {
  const std::string table = bulk_written_table_sql();
  auto& ops = plan.ops;
  const auto begin = std::find_if(ops.begin(), ops.end(), [](const Op& op) { return op.is<Op::BeginImmediate>(); });
  const std::string layout = answer.relationship_write
                                 ? "__bind_rowid INTEGER NOT NULL, source_id INTEGER NOT NULL, target_id INTEGER NOT "
                                   "NULL, edge_id INTEGER NOT NULL"
                                 : "__bind_rowid INTEGER NOT NULL, node_id INTEGER NOT NULL";
  ops.insert(begin == ops.end() ? ops.begin() : begin + 1,
             Op{Op::Exec{fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {1}({2});\n", table,
                                     bulk_written_name_sql(), layout)}});

  const auto& items = answer.items;
  Op::YieldSelect yield;
  if (items.size() == 1 && items.front().kind == BulkReturnItem::Kind::Count) {
    yield.select_sql = fmt::format("SELECT count(*) AS {} FROM {}", sql_quote_ident(items.front().column), table);
    yield.column_kinds.push_back(static_cast<std::uint8_t>(ColumnKind::Value));
  } else {
    std::string list;
    for (const BulkReturnItem& item : items) {
      const std::string id = "w." + item.id_column;
      std::string value = item.relationship ? relationship_value_sql(id) : node_value_sql(id);
      ColumnKind kind = item.relationship ? ColumnKind::Relationship : ColumnKind::Node;
      if (item.kind == BulkReturnItem::Kind::Property) {
        auto key_id = db.catalog().cached_key_id(db.connection(), item.key);
        if (!key_id) return Err(storage_error_to_text(key_id.error()));
        value = stored_property_sql(!item.relationship, id, key_id->value_or(0));
        kind = ColumnKind::Value;
      }
      list += fmt::format("{}{} AS {}", list.empty() ? "" : ", ", value, sql_quote_ident(item.column));
      yield.column_kinds.push_back(static_cast<std::uint8_t>(kind));
    }
    yield.select_sql =
        fmt::format("SELECT {} FROM {} AS w ORDER BY {}", list, table,
                    answer.relationship_write ? "w.__bind_rowid, w.source_id, w.target_id, w.edge_id"
                                              : "w.__bind_rowid, w.node_id");
  }
  yield_before_commit(plan, std::move(yield), fmt::format("DROP TABLE IF EXISTS {};\n", table));
  return {};
}

}  // namespace nuxo::core
