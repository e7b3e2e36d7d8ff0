/*
 * Turns a MATCH and RETURN over one directed relationship into a single SELECT. The shape check
 * comes first and needs no database; then a WHERE on the type is merged into the pattern, labels,
 * type and keys are resolved through the database, and the text is put together. A block outside
 * the shape is declined, a name that rules out matches yields a ready empty result, and a storage
 * failure is returned as an error. The count form leaves early, before property keys are looked
 * up.
 */
#include "core/backends/default/runtime/native_relationship_read.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/native/label_group_filter.h"
#include "core/backends/default/runtime/native_checks.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// The shape check admits at most one name, so taking the first loses nothing; an empty result
// means the pattern sets no constraint.
std::optional<std::string> sole(const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  return names[0];
}

}  // namespace

std::string relationship_item_sql(const RelationshipProjectionItem& item, std::string_view type_sql,
                                  std::span<const PropertyJoin> source_joins, std::span<const PropertyJoin> target_joins,
                                  std::span<const PropertyJoin> edge_joins) {
  if (item.entity == RelationshipEntity::Type) return std::string(type_sql);
  // A key without an id has no join to read from, and a missing property reads as NULL.
  if (!item.key_id) return "NULL";
  std::span<const PropertyJoin> joins = item.entity == RelationshipEntity::Source   ? source_joins
                                        : item.entity == RelationshipEntity::Target ? target_joins
                                                                                    : edge_joins;
  // The alias is dereferenced directly, so the joins must come from property_joins_of over items
  // that include this one, after its key was resolved.
  return *join_alias_of(joins, *item.key_id) + ".value";
}

std::optional<RelationshipReadShape> relationship_read_shape(std::span<const Clause> clauses) {
  if (clauses.size() != 2) return std::nullopt;
  const auto* match = std::get_if<Match>(&clauses[0].node);
  const auto* ret = std::get_if<Return>(&clauses[1].node);
  if (match == nullptr || ret == nullptr || match->pattern.size() != 1) return std::nullopt;
  if (ret->distinct || !ret->order_by.empty() || ret->skip || ret->limit || ret->exprs.empty()) return std::nullopt;
  const Pattern& pattern = match->pattern[0];
  if (pattern.var || pattern.pattern.size() != 3) return std::nullopt;
  // The relationship is looked at first: its ends are copied only for a
  // named one.
  const auto* rel = std::get_if<RelationPattern>(&pattern.pattern[1].node);
  if (rel == nullptr || !rel->var) return std::nullopt;
  auto left = node_pattern_parts(pattern.pattern[0]);
  auto right = node_pattern_parts(pattern.pattern[2]);
  // One variable at both ends would demand that the edge start and end at the same node, a
  // condition the SQL does not carry.
  if (!left || !right || left->var == right->var) return std::nullopt;
  if (left->labels.size() > 1 || right->labels.size() > 1 || !left->properties.empty() ||
      !right->properties.empty()) {
    return std::nullopt;
  }
  if (!rel->properties.empty() || rel->type_.size() > 1 || rel->range) return std::nullopt;
  // An undirected pattern would have to match both orientations, but the joins tie the source to
  // from_node and the target to to_node.
  if (rel->direction != RelDirection::RightD && rel->direction != RelDirection::LeftD) return std::nullopt;
  if (*rel->var == left->var || *rel->var == right->var) return std::nullopt;
  // For (a)<-[r]-(b) the source is b and the target is a, so the later SQL needs no case for
  // direction.
  const bool forward = rel->direction == RelDirection::RightD;
  NodePatternParts& source = forward ? *left : *right;
  NodePatternParts& target = forward ? *right : *left;
  RelationshipReadShape shape;
  shape.vars = RelationshipVariables{source.var, target.var, *rel->var};
  shape.source_label = sole(source.labels);
  shape.target_label = sole(target.labels);
  shape.type = sole(rel->type_);
  // This pointer refers into the caller's clauses, which must outlive the shape.
  shape.match = match;
  // The count form applies only when it is the sole item; the shape then returns with no
  // projection items.
  if (ret->exprs.size() == 1) shape.count_name = sole_count_star_alias(ret->exprs[0]);
  if (shape.count_name) return shape;
  for (const ExprE& expr : ret->exprs) {
    auto item = relationship_projection_item(expr, shape.vars);
    // One item that cannot be read this way declines the whole block, since a partial column list
    // would change the result.
    if (!item) return std::nullopt;
    shape.items.push_back(std::move(*item));
  }
  return shape;
}

std::vector<std::string> relationship_item_names(const RelationshipReadShape& shape) {
  std::vector<std::string> names;
  for (const auto& item : shape.items) names.push_back(item.name);
  return names;
}

NativePlan native_relationship_read(Database& db, std::span<const Clause> clauses) {
  auto shape = relationship_read_shape(clauses);
  if (!shape) return std::optional<StatementPlan>();
  // Shared by the exits below where no row can match; it keeps the column names, or the zero row
  // of the count form.
  const auto empty = [&] {
    return std::optional<StatementPlan>(empty_select_plan(shape->count_name, relationship_item_names(*shape)));
  };
  // A WHERE that only names the relationship's type joins the pattern's type.
  if (shape->match->where_) {
    auto type = relationship_type_filter_of(shape->match->where_->expr, shape->vars);
    if (!type || type->bare_call) return std::optional<StatementPlan>();
    // The pattern's type and the filter must both hold. With type T, a filter naming S and T
    // leaves T in force, while one naming only S can match nothing. The binary search relies on
    // the names being sorted.
    if (shape->type) {
      if (!std::binary_search(type->names.begin(), type->names.end(), *shape->type)) return empty();
    } else if (type->names.empty()) {
      return empty();
    } else if (type->names.size() == 1) {
      shape->type = type->names.front();
    } else {
      // Several types with none in the pattern would need a list test, and the SQL below compares
      // with a single type id.
      return std::optional<StatementPlan>();
    }
  }
  auto source = resolve_label_group_filter(db, shape->source_label);
  if (!source) return Err(std::move(source).error());
  // Two layers are tested: the outer one carries a storage error, and an empty inner one means
  // that no node can satisfy the label.
  if (!*source) return empty();
  auto target = resolve_label_group_filter(db, shape->target_label);
  if (!target) return Err(std::move(target).error());
  if (!*target) return empty();
  std::string type_filter;
  if (shape->type) {
    auto id = db.catalog().cached_edge_type_id(db.connection(), *shape->type);
    if (!id) return Err(query_error_from_storage(id.error()));
    // A type name without an id has no edges to match, so the empty result is given without
    // running the join.
    if (!*id) return empty();
    type_filter = fmt::format("WHERE matched_edge.type_id = {}\n", **id);
  }
  // The filter text is placed directly behind the ON condition of its node join, so it must be
  // empty or continue that condition.
  const std::string source_filter = label_group_filter_sql("source_node", **source);
  const std::string target_filter = label_group_filter_sql("target_node", **target);
  if (shape->count_name) {
    // No property joins are needed to count, and COUNT(*) still returns a row of 0 when nothing
    // matches.
    return std::optional<StatementPlan>(yield_select_script(
        fmt::format("\nSELECT COUNT(*) AS {}\nFROM edge AS matched_edge\nJOIN node AS source_node\n  ON source_node.id "
                    "= matched_edge.from_node{}\nJOIN node AS target_node\n  ON target_node.id = "
                    "matched_edge.to_node{}\n{}",
                    sql_quote_ident(*shape->count_name), source_filter, target_filter, type_filter),
        {0}));
  }
  bool reads_type = false;
  for (auto& item : shape->items) {
    // Keys must be resolved before the joins are collected, because property_joins_of skips items
    // without an id.
    if (auto ok = resolve_projection_key(db, item); !ok) return Err(std::move(ok).error());
    reads_type = reads_type || item.entity == RelationshipEntity::Type;
  }
  const auto source_joins = property_joins_of(shape->items, RelationshipEntity::Source, "source_np_proj");
  const auto target_joins = property_joins_of(shape->items, RelationshipEntity::Target, "target_np_proj");
  const auto edge_joins = property_joins_of(shape->items, RelationshipEntity::Relationship, "ep_proj");
  // The 3 stands for the edge table and its two node joins. With the type read and 60 distinct
  // property keys the sum is 3 + 1 + 60 = 64, which still fits; one more key makes 65 and the
  // block is declined.
  if (3 + (reads_type ? 1 : 0) + source_joins.size() + target_joins.size() + edge_joins.size() > kMaxJoinedTables) {
    return std::optional<StatementPlan>();
  }
  std::string select_list;
  for (const auto& item : shape->items) {
    if (!select_list.empty()) select_list += ",\n  ";
    select_list += fmt::format("{} AS {}", relationship_item_sql(item, "et_proj.type", source_joins, target_joins, edge_joins),
                               sql_quote_ident(item.name));
  }
  // The type filter goes last because SQL wants the WHERE after all joins. The edge_type join is
  // added only when an item reads the type, and it is a LEFT JOIN so that it cannot remove edges.
  std::string sql = fmt::format(
      "\nSELECT\n  {}\nFROM edge AS matched_edge\nJOIN node AS source_node\n  ON source_node.id = "
      "matched_edge.from_node{}\nJOIN node AS target_node\n  ON target_node.id = matched_edge.to_node{}\n{}{}{}{}{}",
      select_list, source_filter, target_filter, entity_property_joins_sql("source_node.id", source_joins),
      entity_property_joins_sql("target_node.id", target_joins),
      reads_type ? "LEFT JOIN edge_type AS et_proj ON et_proj.id = matched_edge.type_id\n" : "",
      edge_property_joins_sql(edge_joins), type_filter);
  return std::optional<StatementPlan>(
      yield_select_script(std::move(sql), std::vector<std::uint8_t>(shape->items.size(), 0)));
}

}  // namespace nuxo::core
