/*
 * Turns an UNWIND, MATCH, RETURN statement whose WHERE ties both endpoints to row fields into a
 * ready op list, or declines. The WHERE is first split into one key per endpoint plus the
 * relationship's own tests. Label, key and type names are then looked up in the catalog, and an
 * unknown name gives a plan with an empty result. The final ops run in a fixed order inside one
 * transaction: bind the rows, fill the temporary tables, select over them, commit.
 */
#include "core/backends/default/runtime/native_unwind_keyed_read.h"

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/native_read_sql.h"
#include "core/backends/default/runtime/native_relationship_read.h"
#include "core/backends/default/runtime/unwind_row_source.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/merge_keys.h"
#include "core/database/database.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// A property of a pattern variable compared with a row field.
struct UkrKeyedBy {
  // Property name on the pattern variable.
  std::string key;
  // Name of the row field it has to equal.
  std::string field;
};

// What the WHERE walk collects. An endpoint holds at most one equality, while the relationship can
// hold several, each of which becomes its own join. The planner goes on only when both endpoints
// are set.
struct UkrKeys {
  std::optional<UkrKeyedBy> source;
  std::optional<UkrKeyedBy> target;
  std::vector<UkrKeyedBy> relationship;  // in WHERE order
};

// v.key = row.field of one of the pattern's variables, in either order.
bool ukr_take_equality(const ExprE& left, const ExprE& right, const RelationshipVariables& vars,
                       const BoundRowPrefix& rows, UkrKeys& keys) {
  // The left side has to be the property access; the caller tries the swapped order when this
  // returns false.
  const auto access = variable_property_access(left);
  if (!access) return false;
  auto field = row_field_of(right, rows);
  if (!field) return false;
  UkrKeyedBy keyed{std::string(access->second), std::move(*field)};
  // Relationship tests have no limit on their number, so r.w = row.w AND r.z = row.z adds two
  // entries.
  if (access->first == vars.relationship) {
    keys.relationship.push_back(std::move(keyed));
    return true;
  }
  // Points at the endpoint slot to fill, or null when the variable is neither endpoint.
  std::optional<UkrKeyedBy>* slot = access->first == vars.source   ? &keys.source
                                    : access->first == vars.target ? &keys.target
                                                                   : nullptr;
  // An endpoint lookup carries a single key, so a.k = row.x AND a.j = row.y is refused here
  // instead of dropping one of the tests.
  if (slot == nullptr || slot->has_value()) return false;
  *slot = std::move(keyed);
  return true;
}

// The AND tree of equalities; false on any other conjunct or a second
// equality on an endpoint.
bool ukr_take_where(const ExprE& expr, const RelationshipVariables& vars, const BoundRowPrefix& rows, UkrKeys& keys) {
  // Nested ANDs are walked depth first. A false from any operand ends the walk with keys partly
  // filled, which is harmless because the caller then declines and drops them.
  if (const auto* both = std::get_if<BooleanOpE>(&expr.node); both != nullptr && both->op == BooleanOp::And) {
    for (const ExprE& operand : both->operands) {
      if (!ukr_take_where(operand, vars, rows, keys)) return false;
    }
    return true;
  }
  const auto* eq = std::get_if<ComparisonOpE>(&expr.node);
  if (eq == nullptr || eq->op != ComparisonOp::Equals || eq->operands.size() != 2) return false;
  // Both a.k = row.src and row.src = a.k are accepted. A failed first attempt has written nothing
  // to keys, so the swapped attempt starts from the same state.
  return ukr_take_equality(eq->operands[0], eq->operands[1], vars, rows, keys) ||
         ukr_take_equality(eq->operands[1], eq->operands[0], vars, rows, keys);
}

// SQL for one field of the bound row, used both for the endpoint candidates and for the
// relationship tests.
std::string ukr_row_value_sql(const std::string& field) { return bulk_value_sql(BoundValue{{field}, std::nullopt}); }

// The key id and label id (if any) of an endpoint; none when either is unknown.
Result<std::optional<NodeKeyLookup>, QueryError> ukr_lookup(Database& db, const std::optional<std::string>& label,
                                                            const UkrKeyedBy& keyed) {
  NodeKeyLookup lookup;
  // Without a label the list stays empty and the lookup rests on the key alone.
  if (label) {
    auto id = db.catalog().cached_label_id(db.connection(), *label);
    if (!id) return Err(query_error_from_storage(id.error()));
    // An empty optional means the name is not in the catalog, so no node can match; the caller
    // answers it with an empty result, unlike an Err, which it passes on.
    if (!*id) return std::optional<NodeKeyLookup>();
    lookup.label_ids.push_back(**id);
  }
  auto key = db.catalog().cached_key_id(db.connection(), keyed.key);
  if (!key) return Err(query_error_from_storage(key.error()));
  if (!*key) return std::optional<NodeKeyLookup>();
  lookup.key_id = **key;
  lookup.value_sql = ukr_row_value_sql(keyed.field);
  return std::optional<NodeKeyLookup>(std::move(lookup));
}

}  // namespace

NativePlan native_unwind_keyed_relationship_read(Database& db, std::span<const Clause> clauses) {
  // One UNWIND plus the two clauses that the relationship shape is read from.
  if (clauses.size() != 3) return no_native_plan();
  const auto* unwind = std::get_if<Unwind>(&clauses[0].node);
  if (unwind == nullptr) return no_native_plan();
  auto shape = relationship_read_shape(clauses.subspan(1));
  // The type is required because its id is written into the join below, and the WHERE because it
  // supplies the endpoint keys.
  if (!shape || shape->count_name || !shape->type || !shape->match->where_) return no_native_plan();
  // The WHERE walk tells variables apart by name, so a row alias equal to a pattern variable would
  // make a.k ambiguous.
  if (unwind->as_var == shape->vars.source || unwind->as_var == shape->vars.target ||
      unwind->as_var == shape->vars.relationship) {
    return no_native_plan();
  }
  auto rows = unwind_row_source(*unwind);
  if (!rows) return no_native_plan();
  UkrKeys keys;
  // Every conjunct has to be taken and both endpoints keyed; a WHERE that keys just one endpoint
  // declines.
  if (!ukr_take_where(shape->match->where_->expr, shape->vars, *rows, keys) || !keys.source || !keys.target) {
    return no_native_plan();
  }

  // Plan for a read that cannot match: it keeps the RETURN's column names and still binds the row
  // source, with no columns requested, right after the plan's first op.
  const auto empty = [&]() -> NativePlan {
    StatementPlan plan = empty_select_plan(std::nullopt, relationship_item_names(*shape));
    plan.ops.insert(plan.ops.begin() + 1, bind_source_op(*rows, {}));
    return std::optional<StatementPlan>(std::move(plan));
  };
  auto source = ukr_lookup(db, shape->source_label, *keys.source);
  if (!source) return Err(std::move(source).error());
  if (!*source) return empty();
  auto target = ukr_lookup(db, shape->target_label, *keys.target);
  if (!target) return Err(std::move(target).error());
  if (!*target) return empty();
  auto type_id = db.catalog().cached_edge_type_id(db.connection(), *shape->type);
  if (!type_id) return Err(query_error_from_storage(type_id.error()));
  if (!*type_id) return empty();
  // Runs parallel to keys.relationship: entry i is the key id of test i, and the filter joins
  // below rely on that pairing.
  std::vector<std::int64_t> filter_keys;
  for (const UkrKeyedBy& filter : keys.relationship) {
    auto id = db.catalog().cached_key_id(db.connection(), filter.key);
    if (!id) return Err(query_error_from_storage(id.error()));
    if (!*id) return empty();
    filter_keys.push_back(**id);
  }
  // Has to come before the property joins are gathered, since those are built from the same items.
  for (auto& item : shape->items) {
    if (auto ok = resolve_projection_key(db, item); !ok) return Err(std::move(ok).error());
  }
  // Three separate alias prefixes keep the projection joins of the two endpoints and the
  // relationship from clashing in one FROM.
  const auto source_joins = property_joins_of(shape->items, RelationshipEntity::Source, "source_np_proj");
  const auto target_joins = property_joins_of(shape->items, RelationshipEntity::Target, "target_np_proj");
  const auto edge_joins = property_joins_of(shape->items, RelationshipEntity::Relationship, "ep_proj");
  // The 4 are the rows table, the two endpoint tables and the edge table. With two relationship
  // tests and three projected properties the sum is 4 + 2 + 3 = 9.
  if (4 + filter_keys.size() + source_joins.size() + target_joins.size() + edge_joins.size() > kMaxJoinedTables) {
    return no_native_plan();
  }

  // Only fields that the WHERE uses are bound. A field shared by an endpoint and a relationship
  // test is listed once.
  std::vector<std::string> columns = collect_required_names(std::vector<BoundValue>{
      BoundValue{{keys.source->field}, std::nullopt}, BoundValue{{keys.target->field}, std::nullopt}});
  for (const UkrKeyedBy& filter : keys.relationship) push_unique_name(columns, filter.field);

  const std::string source_table = sql_quote_ident(kUnwindKeyedSourceTable);
  const std::string target_table = sql_quote_ident(kUnwindKeyedTargetTable);
  const std::string rows_table = sql_quote_ident(kUnwindKeyedRowsTable);
  // Script run after the rows are bound, as it reads them. The rowid is selected by name because *
  // leaves it out, and it is what links a row to its candidates. Dropping first lets the script
  // run again on a connection that still has the table.
  const std::string prepare =
      bound_row_node_candidates_sql(source_table, **source) + bound_row_node_candidates_sql(target_table, **target) +
      fmt::format(
          "DROP TABLE IF EXISTS temp.{0};\nCREATE TEMP TABLE {0} AS SELECT rowid AS __bind_rowid, * FROM {1};\n",
          rows_table, bound_rows_table_sql());

  std::string select_list;
  for (const auto& item : shape->items) {
    if (!select_list.empty()) select_list += ",\n  ";
    const std::string value = relationship_item_sql(item, "(SELECT type FROM edge_type WHERE id = matched_edge.type_id)",
                                                    source_joins, target_joins, edge_joins);
    select_list += fmt::format("{} AS {}", value, sql_quote_ident(item.name));
  }
  std::string filters;
  // One inner join per relationship test, with numbered aliases, so an edge has to pass them all.
  // Test 0 becomes ep_filter_0, test 1 ep_filter_1.
  for (std::size_t i = 0; i < filter_keys.size(); ++i) {
    filters += fmt::format(
        "JOIN edge_property AS ep_filter_{0}\n  ON ep_filter_{0}.edge_id = matched_edge.id\n AND ep_filter_{0}.key_id "
        "= {1}\n AND {2}\n",
        i, filter_keys[i],
        typed_key_equality_sql(fmt::format("ep_filter_{}.value", i), ukr_row_value_sql(keys.relationship[i].field)));
  }
  // Each input row meets its own candidates through __bind_rowid, so two equal input rows both
  // give results and a row lacking an endpoint gives none. INDEXED BY makes SQLite reject the
  // statement when the index is missing, so the two _bind_rowid names must stay in step with the
  // indexes created for the candidate tables.
  std::string sql = fmt::format(
      "\nSELECT\n  {0}\nFROM temp.{1} AS b\n"
      "JOIN temp.{2} AS source_endpoint INDEXED BY {3}\n  ON source_endpoint.__bind_rowid = b.__bind_rowid\n"
      "JOIN temp.{4} AS target_endpoint INDEXED BY {5}\n  ON target_endpoint.__bind_rowid = b.__bind_rowid\n"
      "JOIN edge AS matched_edge INDEXED BY idx_edge_from_type_to_id\n"
      "  ON matched_edge.from_node = source_endpoint.node_id\n AND matched_edge.type_id = {6}\n"
      " AND matched_edge.to_node = target_endpoint.node_id\n{7}{8}{9}{10}",
      select_list, rows_table, source_table, sql_quote_ident(std::string(kUnwindKeyedSourceTable) + "_bind_rowid"),
      target_table, sql_quote_ident(std::string(kUnwindKeyedTargetTable) + "_bind_rowid"), **type_id, filters,
      entity_property_joins_sql("source_endpoint.node_id", source_joins),
      entity_property_joins_sql("target_endpoint.node_id", target_joins), edge_property_joins_sql(edge_joins));

  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  // Has to precede the script, which copies the bound rows.
  plan.ops.push_back(bind_source_op(*rows, columns));
  plan.ops.push_back(Op{Op::Exec{prepare}});
  // One kind code per RETURN item, all 0: the items are plain values, not nodes or relationships.
  plan.ops.push_back(Op{Op::YieldSelect{std::move(sql), std::vector<std::uint8_t>(shape->items.size(), 0)}});
  plan.ops.push_back(Op{Op::Commit{}});
  return std::optional<StatementPlan>(std::move(plan));
}

}  // namespace nuxo::core
