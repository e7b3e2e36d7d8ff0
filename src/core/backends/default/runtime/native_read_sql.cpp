/*
 * Builds SQL fragments and reads projection items for native planners. An expression first becomes
 * an item with an entity, a key and an output name; its key is then resolved to an id, the
 * distinct ids become aliased joins, and the joins are rendered as text. The order matters, since
 * items without a resolved id get no join. A value that cannot be expressed here comes back as an
 * empty optional, which lets a planner decline, while storage failures travel as errors.
 */
#include "core/backends/default/runtime/native_read_sql.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// A join with key id 7 and alias p_0 on owner n.id gives LEFT JOIN table AS p_0 INDEXED BY index
// ON p_0.owner_column = n.id AND p_0.key_id = 7.
std::string property_joins_sql(std::string_view table, std::string_view index, std::string_view owner_column,
                               std::string_view owner_sql, std::span<const PropertyJoin> joins) {
  std::string out;
  for (const PropertyJoin& join : joins) {
    // The key test belongs in the ON clause: in a WHERE it would drop owners that lack the
    // property, while here they stay with a NULL value. INDEXED BY makes SQLite reject the
    // statement if it cannot use that index, instead of choosing another plan.
    out += fmt::format("LEFT JOIN {1} AS {0} INDEXED BY {2}\n  ON {0}.{3} = {4}\n AND {0}.key_id = {5}\n", join.alias,
                       table, index, owner_column, owner_sql, join.key_id);
  }
  return out;
}

}  // namespace

// SQLite itself gives names of this form to indexes behind UNIQUE and PRIMARY KEY constraints, so
// changing the table's constraints can break this text.
std::string entity_property_joins_sql(std::string_view entity_id_sql, std::span<const PropertyJoin> joins) {
  return property_joins_sql("node_property", "sqlite_autoindex_node_property_1", "node_id", entity_id_sql, joins);
}

std::string edge_property_joins_sql(std::span<const PropertyJoin> joins) {
  return property_joins_sql("edge_property", "sqlite_autoindex_edge_property_1", "edge_id", "matched_edge.id", joins);
}

std::optional<std::string> item_output_name(const ExprE& item) {
  if (const auto* alias = std::get_if<AliasE>(&item.node)) return alias->name;
  return implicit_column_name(item);
}

std::string empty_select_sql(const std::optional<std::string>& count_name, std::span<const std::string> names) {
  // A count over no matches is still one row holding 0, so this form has no WHERE.
  if (count_name) return fmt::format("SELECT 0 AS {}", sql_quote_ident(*count_name));
  std::string cols;
  for (const std::string& name : names) {
    if (!cols.empty()) cols += ", ";
    cols += "NULL AS " + sql_quote_ident(name);
  }
  // WHERE 0 removes the single row but keeps the column names. With no names, a lone NULL keeps
  // the SELECT valid.
  return fmt::format("SELECT {} WHERE 0", cols.empty() ? std::string("NULL") : cols);
}

StatementPlan empty_select_plan(const std::optional<std::string>& count_name, std::span<const std::string> names) {
  // The vector needs one entry per output column: one for the count form, otherwise one per name.
  return yield_select_script(empty_select_sql(count_name, names),
                             std::vector<std::uint8_t>(count_name ? 1 : names.size(), 0));
}

std::optional<std::vector<std::string>> text_literal_list(const ExprE& list) {
  std::vector<std::string> values;
  // A list can arrive as separate item expressions or already folded into one value; both forms
  // are handled. One item that is not a string rejects the whole list.
  if (const auto* items = std::get_if<ListE>(&list.node)) {
    for (const ExprE& item : items->items) {
      const auto* value = std::get_if<ValueE>(&item.node);
      const auto* text = value != nullptr ? std::get_if<StringV>(&value->value) : nullptr;
      if (text == nullptr) return std::nullopt;
      values.push_back(text->value);
    }
    return values;
  }
  const auto* value = std::get_if<ValueE>(&list.node);
  if (value == nullptr) return std::nullopt;
  if (const auto* texts = std::get_if<StringListV>(&value->value)) return texts->values;
  // The empty list literal folds to a typed list of some kind.
  const bool empty = std::visit(
      [](const auto& v) {
        // The requires test selects the value kinds with a values member, so an empty list of
        // another element type also counts as an empty list of texts.
        if constexpr (requires { v.values; }) {
          return v.values.empty();
        } else {
          return false;
        }
      },
      value->value);
  if (empty) return values;
  return std::nullopt;
}

std::optional<RelationshipTypeUse> relationship_type_filter_of(const ExprE& expr, const RelationshipVariables& vars) {
  const auto is_type_of_r = [&](const ExprE& e) {
    return named_call_variable(e, "type") == std::string_view(vars.relationship);
  };
  if (is_type_of_r(expr)) return RelationshipTypeUse{true, {}};
  std::optional<std::vector<std::string>> names;
  if (const auto* eq = std::get_if<ComparisonOpE>(&expr.node);
      eq != nullptr && eq->op == ComparisonOp::Equals && eq->operands.size() == 2) {
    // Equality is tried both ways round. For 'T' = type(r), side 0 is no type call, side 1 is, and
    // the text is read from operand 0.
    for (std::size_t side = 0; side < 2 && !names; ++side) {
      if (!is_type_of_r(eq->operands[side])) continue;
      const auto* value = std::get_if<ValueE>(&eq->operands[1 - side].node);
      const auto* text = value != nullptr ? std::get_if<StringV>(&value->value) : nullptr;
      if (text != nullptr) names = std::vector<std::string>{text->value};
    }
  } else if (const auto* in = std::get_if<BooleanOpE>(&expr.node);
             in != nullptr && in->op == BooleanOp::In && in->operands.size() == 2 && is_type_of_r(in->operands[0])) {
    names = text_literal_list(in->operands[1]);
  }
  if (!names) return std::nullopt;
  // Sorting comes first because unique drops only neighbouring duplicates, and callers may binary
  // search the names. B, A, B becomes A, B, B and then A, B.
  std::sort(names->begin(), names->end());
  names->erase(std::unique(names->begin(), names->end()), names->end());
  return RelationshipTypeUse{false, std::move(*names)};
}

std::optional<RelationshipProjectionItem> relationship_projection_item(const ExprE& item,
                                                                       const RelationshipVariables& vars) {
  auto name = item_output_name(item);
  if (!name) return std::nullopt;
  const ExprE& e = unaliased(item);
  // A type comparison also yields a value here, but it is not the bare call and so falls through
  // to the property test.
  if (auto type = relationship_type_filter_of(e, vars); type && type->bare_call) {
    return RelationshipProjectionItem{RelationshipEntity::Type, {}, std::move(*name), std::nullopt};
  }
  auto access = variable_property_access(e);
  if (!access) return std::nullopt;
  RelationshipEntity entity;
  if (access->first == vars.source) {
    entity = RelationshipEntity::Source;
  } else if (access->first == vars.target) {
    entity = RelationshipEntity::Target;
  } else if (access->first == vars.relationship) {
    entity = RelationshipEntity::Relationship;
  } else {
    return std::nullopt;
  }
  return RelationshipProjectionItem{entity, std::string(access->second), std::move(*name), std::nullopt};
}

// An unknown key is no error: the id stays empty and the item later reads as NULL.
Result<void, QueryError> resolve_projection_key(Database& db, RelationshipProjectionItem& item) {
  if (item.entity == RelationshipEntity::Type) return {};
  auto id = db.catalog().cached_key_id(db.connection(), item.key);
  if (!id) return Err(query_error_from_storage(id.error()));
  item.key_id = *id;
  return {};
}

std::vector<PropertyJoin> property_joins_of(std::span<const RelationshipProjectionItem> items,
                                            RelationshipEntity entity, std::string_view prefix) {
  std::vector<PropertyJoin> joins;
  for (const auto& item : items) {
    // Keys with ids 5, 9, 5 under prefix p give p_0 for 5 and p_1 for 9; the repeated 5 shares
    // p_0.
    if (item.entity != entity || !item.key_id || join_alias_of(joins, *item.key_id) != nullptr) continue;
    joins.push_back(PropertyJoin{*item.key_id, fmt::format("{}_{}", prefix, joins.size())});
  }
  return joins;
}

// The pointer refers into the caller's joins and lasts only while they stay unchanged; it is null
// when the key has no join.
const std::string* join_alias_of(std::span<const PropertyJoin> joins, std::int64_t key_id) {
  auto it = std::find_if(joins.begin(), joins.end(), [&](const PropertyJoin& j) { return j.key_id == key_id; });
  return it == joins.end() ? nullptr : &it->alias;
}

}  // namespace nuxo::core
