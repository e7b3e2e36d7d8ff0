#pragma once
// The single relationship read: MATCH (a[:A])-[r[:T]]->(b[:B]) RETURN with
// property values of a, b or r, type(r), or count(*) alone, answered by one
// SELECT over the edge table joined to its two nodes.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/native_read_selection.h"
#include "core/backends/default/runtime/native_read_sql.h"

namespace nuxo::core {

// A directed, fixed-length pattern of two distinct node variables around a
// relationship variable, each node with at most one label and the
// relationship with at most one type, no property maps; then a plain RETURN
// (no DISTINCT, ORDER BY, SKIP or LIMIT) of the count form or of projection
// items. Source and target follow the stored direction.
struct RelationshipReadShape {
  RelationshipVariables vars;
  std::optional<std::string> source_label;
  std::optional<std::string> target_label;
  std::optional<std::string> type;
  std::optional<std::string> count_name;
  std::vector<RelationshipProjectionItem> items;
  const ql::analyzer::Match* match = nullptr;
};

// The shape of a MATCH and RETURN block; the MATCH's WHERE is left to the
// caller.
std::optional<RelationshipReadShape> relationship_read_shape(std::span<const ql::analyzer::Clause> clauses);

// The SQL of one item: `type_sql` for the type, else the property join's
// value of the item's entity.
std::string relationship_item_sql(const RelationshipProjectionItem& item, std::string_view type_sql,
                                  std::span<const PropertyJoin> source_joins, std::span<const PropertyJoin> target_joins,
                                  std::span<const PropertyJoin> edge_joins);

// The output names of the shape's columns.
std::vector<std::string> relationship_item_names(const RelationshipReadShape& shape);

[[nodiscard]] NativePlan native_relationship_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
