/*
 * Plans a relationship read whose WHERE combines, by AND or OR, one literal IN list on the source
 * node and one on the target node. native_literal_edge_read checks the shape, resolves labels,
 * keys and type through the catalog, and writes two texts: a setup that fills temp tables with the
 * values and the matching nodes, and a SELECT that joins those tables to edge. The setup must run
 * before the SELECT, so both go into one transaction. Shapes it does not take get no plan, and
 * conditions that cannot hold get an empty select.
 */
#include "core/backends/default/runtime/native_literal_edge_read.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/native/label_group_filter.h"
#include "core/backends/default/native/native_endpoint.h"
#include "core/backends/default/runtime/index_meta.h"
#include "core/backends/default/runtime/native_relationship_read.h"
#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// The names are fixed, so a later read on the same connection meets the tables of an earlier one;
// the setup therefore drops them before creating them.
constexpr std::string_view kSourceValues = "__nuxo_literal_edge_read_source_values";
constexpr std::string_view kTargetValues = "__nuxo_literal_edge_read_target_values";
constexpr std::string_view kSourceEndpoint = "__nuxo_literal_edge_read_source_endpoint";
constexpr std::string_view kTargetEndpoint = "__nuxo_literal_edge_read_target_endpoint";
// Both lists at least this long and no type: scan the relationships first.
constexpr std::size_t kRelationshipFirstValues = 64;


// One end of the relationship: the label groups and key that its node must have, and the texts
// that the key's value may take.
struct LiteralEndpoint {
  NativeEndpointSpec filter;
  std::vector<std::string> values;
  // Leaves out text_eq_index, which is looked up from key_id and so follows from it. The values
  // compare in order, which works because literal_in_condition sorts them: IN ['b', 'a'] equals IN
  // ['a', 'b'].
  friend bool operator==(const LiteralEndpoint& a, const LiteralEndpoint& b) {
    return a.filter.any_label == b.filter.any_label && a.filter.label_group_ids == b.filter.label_group_ids &&
           a.filter.key_id == b.filter.key_id && a.values == b.values;
  }
};

// The endpoint's nodes by label groups and key; nothing when the key is
// unknown.
Result<std::optional<LiteralEndpoint>, QueryError> literal_endpoint_of(Database& db, NativeEndpointSpec filter,
                                                                      const LiteralInCondition& condition) {
  auto key = db.catalog().cached_key_id(db.connection(), condition.key);
  if (!key) return Err(query_error_from_storage(key.error()));
  if (!*key) return std::optional<LiteralEndpoint>();
  auto index = text_eq_index_name(db.connection(), **key);
  if (!index) return Err(query_error_from_storage(index.error()));
  LiteralEndpoint out{std::move(filter), condition.values};
  out.filter.key_id = **key;
  // May be empty; literal_endpoint_table_sql then falls back to the prefix index.
  out.filter.text_eq_index = std::move(*index);
  return std::optional<LiteralEndpoint>(std::move(out));
}

std::string literal_values_table_sql(std::string_view table, std::span<const std::string> values) {
  std::string rows;
  if (values.empty()) {
    // VALUES needs at least one row, so an empty list is inserted from a SELECT that returns none.
    rows = fmt::format("SELECT CAST(NULL AS TEXT) AS {} WHERE 0", sql_quote_ident("value"));
  } else {
    rows = "VALUES ";
    for (std::size_t i = 0; i < values.size(); ++i) {
      rows += fmt::format("{}({})", i > 0 ? ", " : "", sql_string_literal(values[i]));
    }
  }
  return fmt::format("\nCREATE TEMP TABLE {0}(\n  value TEXT NOT NULL\n);\n\nINSERT INTO {0}(value)\n{1};\n", table,
                     rows);
}

// Fills an endpoint table with the nodes that hold one of the values under the key and pass the
// label filter. CROSS JOIN makes SQLite loop over the values outside and probe node_property
// inside. The values must be distinct: node_id is the primary key and the INSERT is a plain one,
// so a repeated value that finds the same node twice would fail.
std::string literal_endpoint_table_sql(std::string_view table, std::string_view values_table,
                                       const NativeEndpointSpec& endpoint) {
  const std::string index = endpoint.text_eq_index ? fmt::format("INDEXED BY {}", sql_quote_ident(*endpoint.text_eq_index))
                                               : std::string("INDEXED BY idx_np_key_txt12");
  const std::string label_filter =
      endpoint.any_label ? std::string() : fmt::format("\n AND n.label_group_id IN ({})", join_comma_space(endpoint.label_group_ids));
  // Without an index on the full value, the first 12 characters narrow the search and the full
  // comparison decides. 'abcdefghijklm' and 'abcdefghijklz' share their first 12 characters and
  // are told apart only by the second test.
  const std::string match = endpoint.text_eq_index
                                ? std::string("np.value = v.value")
                                : std::string("substr(np.value, 1, 12) = substr(v.value, 1, 12)\n  AND np.value = v.value");
  return fmt::format(
      "\nCREATE TEMP TABLE {0}(\n  node_id INTEGER PRIMARY KEY,\n  label_group_id INTEGER NOT NULL,\n  value TEXT NOT "
      "NULL\n);\n\nINSERT INTO {0}(node_id, label_group_id, value)\nSELECT np.node_id, n.label_group_id, "
      "np.value\nFROM {1} AS v\nCROSS JOIN node_property AS np {2}\nJOIN node AS n\n  ON n.id = np.node_id\n{3}\nWHERE "
      "np.key_id = {4}\n  AND typeof(np.value) = 'text'\n  AND {5};\n",
      table, sql_quote_ident(values_table), index, label_filter, endpoint.key_id, match);
}

// Used for the end of a relationship that has no endpoint table in the SELECT: the node must still
// pass its label filter, whatever its property value.
std::string endpoint_node_join_sql(std::string_view alias, std::string_view id_sql, const NativeEndpointSpec& endpoint) {
  return fmt::format("JOIN node AS {0}\n  ON {0}.id = {1}{2}", alias, id_sql, label_group_filter_sql(alias, endpoint));
}

// Where each endpoint's values come from in one SELECT.
struct EndpointAccess {
  // SQL expression for the id of the node at this end, usable inside a subquery.
  std::string id_sql;
  // True when the endpoint's temp table is part of the FROM under table_alias, so that its value
  // column can be read.
  bool table_joined = false;
  std::string table_alias;
};

// Writes one column for each item, in the order of the shape. Both halves of the OR read call it
// with the same items, which keeps the columns of the UNION ALL aligned.
std::string literal_edge_select_list_sql(const RelationshipReadShape& shape, const LiteralInCondition& source_cond,
                                         const LiteralInCondition& target_cond, const EndpointAccess& source,
                                         const EndpointAccess& target, std::span<const PropertyJoin> edge_joins) {
  std::string out;
  for (const auto& item : shape.items) {
    std::string value;
    if (item.entity == RelationshipEntity::Type) {
      value = "(SELECT et.type FROM edge_type AS et WHERE et.id = (matched_edge.type_id) LIMIT 1)";
    } else if (!item.key_id) {
      // A key without an id has no stored value to read.
      value = "NULL";
    } else if (item.entity == RelationshipEntity::Relationship) {
      // The alias is dereferenced without a test, so edge_joins must have been built from these
      // same items.
      value = *join_alias_of(edge_joins, *item.key_id) + ".value";
    } else {
      const bool is_source = item.entity == RelationshipEntity::Source;
      const EndpointAccess& end = is_source ? source : target;
      const LiteralInCondition& cond = is_source ? source_cond : target_cond;
      // The endpoint table already holds the value of the key in the condition. With a.name IN
      // [...] and both a.name and a.age returned, the name comes from source_endpoint.value and
      // the age from a subquery on node_property.
      if (end.table_joined && item.key == cond.key) {
        value = end.table_alias + ".value";
      } else {
        value = fmt::format(
            "(SELECT np.value FROM node_property AS np WHERE np.node_id = ({}) AND np.key_id = {} LIMIT 1)",
            end.id_sql, *item.key_id);
      }
    }
    if (!out.empty()) out += ",\n  ";
    out += fmt::format("{} AS {}", value, sql_quote_ident(item.name));
  }
  return out;
}

}  // namespace

std::optional<LiteralInCondition> literal_in_condition(const ExprE& expr) {
  const auto* in = std::get_if<BooleanOpE>(&expr.node);
  if (in == nullptr || in->op != BooleanOp::In || in->operands.size() != 2) return std::nullopt;
  auto access = variable_property_access(in->operands[0]);
  if (!access) return std::nullopt;
  auto values = text_literal_list(in->operands[1]);
  if (!values) return std::nullopt;
  // IN ignores order and repeats, so the list may be normalised. The sort must come first because
  // std::unique removes only neighbouring repeats: ['b', 'a', 'b'] becomes ['a', 'b'].
  std::sort(values->begin(), values->end());
  values->erase(std::unique(values->begin(), values->end()), values->end());
  return LiteralInCondition{std::string(access->first), std::string(access->second), std::move(*values)};
}

NativePlan native_literal_edge_read(Database& db, std::span<const Clause> clauses) {
  auto shape = relationship_read_shape(clauses);
  if (!shape || !shape->match->where_) return no_native_plan();
  const auto* both = std::get_if<BooleanOpE>(&shape->match->where_->expr.node);
  // Exactly two operands, so a third condition never gets dropped without notice.
  if (both == nullptr || (both->op != BooleanOp::And && both->op != BooleanOp::Or) || both->operands.size() != 2) {
    return no_native_plan();
  }
  const bool is_or = both->op == BooleanOp::Or;
  auto first = literal_in_condition(both->operands[0]);
  auto second = literal_in_condition(both->operands[1]);
  if (!first || !second) return no_native_plan();
  // The conditions may be written in either order; after the swap the first one is about the
  // source. Two conditions on the same variable fail the next test and get no plan.
  if (first->var == shape->vars.target && second->var == shape->vars.source) std::swap(first, second);
  if (first->var != shape->vars.source || second->var != shape->vars.target) return no_native_plan();
  const LiteralInCondition& source_cond = *first;
  const LiteralInCondition& target_cond = *second;

  const auto empty = [&] {
    return std::optional<StatementPlan>(empty_select_plan(shape->count_name, relationship_item_names(*shape)));
  };
  // A label no node carries empties both forms; an unknown key only fails
  // its own condition, which under OR leaves the other one to hold.
  auto source_filter = resolve_label_group_filter(db, shape->source_label);
  if (!source_filter) return Err(std::move(source_filter).error());
  if (!*source_filter) return empty();
  auto target_filter = resolve_label_group_filter(db, shape->target_label);
  if (!target_filter) return Err(std::move(target_filter).error());
  if (!*target_filter) return empty();
  auto source = literal_endpoint_of(db, std::move(**source_filter), source_cond);
  if (!source) return Err(std::move(source).error());
  auto target = literal_endpoint_of(db, std::move(**target_filter), target_cond);
  if (!target) return Err(std::move(target).error());
  // Under AND an unknown key can never hold, so the result is empty. Under OR the other condition
  // may still match, but the SQL below needs both endpoint tables, so no native plan is given.
  if (!*source || !*target) return is_or ? no_native_plan() : empty();
  std::string type_filter;
  if (shape->type) {
    auto id = db.catalog().cached_edge_type_id(db.connection(), *shape->type);
    if (!id) return Err(query_error_from_storage(id.error()));
    // An unknown type rules out every relationship, under OR as well as AND.
    if (!*id) return empty();
    // Begins with AND because it is appended to the ON clause of the edge join; it stays empty
    // when no type is given.
    type_filter = fmt::format(" AND matched_edge.type_id = {}", **id);
  }
  // Must come before the joins and the select list are built, since both work from the key ids of
  // the items.
  for (auto& item : shape->items) {
    if (auto ok = resolve_projection_key(db, item); !ok) return Err(std::move(ok).error());
  }
  const auto edge_joins = property_joins_of(shape->items, RelationshipEntity::Relationship, "ep_proj");
  // The 3 stands for the relationship and its two end nodes; each projected relationship property
  // joins one more table.
  if (3 + edge_joins.size() > kMaxJoinedTables) return no_native_plan();

  // When both ends have the same labels, key and values, as in a.name IN ['x'] AND b.name IN ['x']
  // with equal labels, one endpoint table is built and joined under two aliases.
  const bool same = **source == **target;
  const std::string_view target_table = same ? kSourceEndpoint : kTargetEndpoint;
  std::string setup = "\n";
  // Drops all four, since an earlier read may have left the target tables even when this one does
  // not create them.
  for (std::string_view table : {kTargetEndpoint, kSourceEndpoint, kTargetValues, kSourceValues}) {
    setup += fmt::format("\nDROP TABLE IF EXISTS temp.{};\n", table);
  }
  setup += "\n" + literal_values_table_sql(kSourceValues, (*source)->values);
  setup += "\n" + literal_endpoint_table_sql(kSourceEndpoint, kSourceValues, (*source)->filter);
  setup += "\n" + (same ? std::string() : literal_values_table_sql(kTargetValues, (*target)->values));
  setup += "\n" + (same ? std::string() : literal_endpoint_table_sql(kTargetEndpoint, kTargetValues, (*target)->filter));
  setup += "\n";

  const std::string src = sql_quote_ident(kSourceEndpoint);
  const std::string tgt = sql_quote_ident(target_table);
  const std::string edge_joins_sql = edge_property_joins_sql(edge_joins);
  const std::string count_name = shape->count_name ? sql_quote_ident(*shape->count_name) : std::string();
  const std::string target_join = endpoint_node_join_sql("target_node", "matched_edge.to_node", (*target)->filter);
  const std::string source_join = endpoint_node_join_sql("source_node", "matched_edge.from_node", (*source)->filter);
  std::string read;
  if (!is_or) {
    const EndpointAccess s{"source_endpoint.node_id", true, "source_endpoint"};
    const EndpointAccess t{"target_endpoint.node_id", true, "target_endpoint"};
    // With long lists on both sides and no type, edge is read once and each endpoint table is
    // probed by its primary key. 64 and 64 values take this path; 64 and 63 start from the source
    // nodes instead.
    const bool relationship_first = !shape->type && source_cond.values.size() >= kRelationshipFirstValues &&
                                    target_cond.values.size() >= kRelationshipFirstValues;
    const std::string head =
        shape->count_name ? fmt::format("\nSELECT COUNT(*) AS {}", count_name)
                          : fmt::format("\nSELECT\n  {}", literal_edge_select_list_sql(*shape, source_cond, target_cond,
                                                                                       s, t, edge_joins));
    if (relationship_first) {
      // CROSS JOIN holds SQLite to the written order, with edge outermost. The type filter can be
      // left out, because this path is taken only without a type.
      read = fmt::format(
          "{}\nFROM edge AS matched_edge\nCROSS JOIN {} AS source_endpoint\n  ON source_endpoint.node_id = "
          "matched_edge.from_node\nCROSS JOIN {} AS target_endpoint\n  ON target_endpoint.node_id = "
          "matched_edge.to_node",
          head, src, tgt);
    } else {
      read = fmt::format(
          "{}\nFROM {} AS source_endpoint\nCROSS JOIN edge AS matched_edge INDEXED BY idx_edge_from_type_to_id\n  ON "
          "matched_edge.from_node = source_endpoint.node_id\n{}\nJOIN {} AS target_endpoint\n  ON "
          "target_endpoint.node_id = matched_edge.to_node",
          head, src, type_filter, tgt);
    }
    // These joins only supply projected columns, so a count does without them.
    if (!shape->count_name) read += "\n" + edge_joins_sql;
  } else if (shape->count_name) {
    // Adds the relationships with a matching source to those with a matching target whose source
    // was not matched. If 5 pass by source, 4 by target and 2 by both, the sum is 5 + 2 = 7;
    // without the source_seen test it would be 9.
    read = fmt::format(
        "\nSELECT (\n  SELECT COUNT(*)\n  FROM {0} AS source_endpoint\n  JOIN edge AS matched_edge INDEXED BY "
        "idx_edge_from_type_to_id\n    ON matched_edge.from_node = source_endpoint.node_id\n{1}\n  {2}\n) + (\n  "
        "SELECT COUNT(*)\n  FROM {3} AS target_endpoint\n  JOIN edge AS matched_edge INDEXED BY "
        "idx_edge_to_type_from_id\n    ON matched_edge.to_node = target_endpoint.node_id\n{1}\n  {4}\n  LEFT JOIN {0} "
        "AS source_seen\n    ON source_seen.node_id = matched_edge.from_node\n  WHERE source_seen.node_id IS NULL\n) "
        "AS {5}",
        src, type_filter, target_join, tgt, source_join, count_name);
  } else {
    // In each half only one end comes from an endpoint table. The other end is known by its id
    // column in edge, so its properties are read through subqueries.
    const EndpointAccess s1{"source_endpoint.node_id", true, "source_endpoint"};
    const EndpointAccess t1{"matched_edge.to_node", false, ""};
    const EndpointAccess s2{"matched_edge.from_node", false, ""};
    const EndpointAccess t2{"target_endpoint.node_id", true, "target_endpoint"};
    // NOT EXISTS keeps a relationship that meets both conditions out of the second half. A plain
    // UNION would not do instead, since it would also merge different relationships that project
    // equal values.
    read = fmt::format(
        "\nSELECT\n  {0}\nFROM {1} AS source_endpoint\nJOIN edge AS matched_edge INDEXED BY "
        "idx_edge_from_type_to_id\n  ON matched_edge.from_node = source_endpoint.node_id\n{2}\n{3}\n{4}\nUNION "
        "ALL\nSELECT\n  {5}\nFROM {6} AS target_endpoint\nJOIN edge AS matched_edge INDEXED BY "
        "idx_edge_to_type_from_id\n  ON matched_edge.to_node = target_endpoint.node_id\n{2}\n{7}\n{4}\nWHERE NOT "
        "EXISTS (\n  SELECT 1\n  FROM {1} AS source_seen\n  WHERE source_seen.node_id = matched_edge.from_node\n)",
        literal_edge_select_list_sql(*shape, source_cond, target_cond, s1, t1, edge_joins), src, type_filter,
        target_join, edge_joins_sql, literal_edge_select_list_sql(*shape, source_cond, target_cond, s2, t2, edge_joins),
        tgt, source_join);
  }
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  plan.ops.push_back(Op{Op::Exec{std::move(setup)}});
  // The vector holds one entry for each result column: a single one for a count, otherwise one per
  // item.
  plan.ops.push_back(Op{Op::YieldSelect{std::move(read),
                                        std::vector<std::uint8_t>(shape->count_name ? 1 : shape->items.size(), 0)}});
  plan.ops.push_back(Op{Op::Commit{}});
  return std::optional<StatementPlan>(std::move(plan));
}

}  // namespace nuxo::core
