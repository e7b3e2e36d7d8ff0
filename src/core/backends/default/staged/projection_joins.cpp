/*
 * Turns the property and relationship-type reads of one projection into column expressions backed
 * by LEFT JOINs. A read returns its expression at once and queues its join in joins_, while
 * aliases_ keeps the result under a textual key so that a repeated read adds no join. Joins pile
 * up while the SELECT's expressions are written, so sql() has the full set only after the last of
 * them.
 */
#include "core/backends/default/staged/projection_joins.h"

#include <fmt/format.h>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/bind_refs.h"
#include "core/backends/default/staged/staged_messages.h"

namespace nuxo::core {

Result<std::int64_t, QueryError> key_id_for(const Stage5Context& context, std::string_view key) {
  auto it = context.property_keys.find(key);
  if (it == context.property_keys.end()) return Err(msg::missing_key_id(key));
  return it->second;
}

// A NULL id fails the first test and takes the ELSE branch, so an unbound variable gives `value`
// rather than the error. `id` and `value` go in as SQL text; only `var` is quoted.
std::string deleted_entity_guard_sql(VarKind kind, std::string_view var, std::string_view id, std::string_view value) {
  const bool node = kind == VarKind::Node;
  return fmt::format(
      "(CASE WHEN ({0}) IS NOT NULL AND NOT EXISTS (SELECT 1 FROM {1} WHERE id = ({0})) "
      "THEN nuxo_cypher_deleted_entity_access({2}, {3}) ELSE {4} END)",
      id, node ? "node" : "edge", node ? "'node'" : "'relationship'", sql_string_literal(var), value);
}

Result<std::string, QueryError> ProjectionJoinContext::property_sql(const Stage5Context& context, VarKind kind,
                                                                    std::string_view var, std::string_view key) {
  auto key_id = key_id_for(context, key);
  if (!key_id) return Err(std::move(key_id).error());
  const bool node = kind == VarKind::Node;
  // Node n with key id 7 gives np|n|7; the prefix keeps node, relationship and type entries apart
  // in the one map.
  const std::string join_key = fmt::format("{}|{}|{}", node ? "np" : "ep", var, *key_id);
  const auto read = [&](const std::string& value) {
    return after_delete_ ? deleted_entity_guard_sql(kind, var, bind_id_col_sql(var), value) : value;
  };
  if (auto it = aliases_.find(join_key); it != aliases_.end()) return read(it->second);
  std::string value;
  // The count includes the joins of relationship types. With 32 queued, a new property becomes a
  // sub-select, cached below like an alias.
  if (joins_.size() >= kMaxProjectionJoins) {
    const std::string id = bind_id_col_sql(var);
    const std::string key_sql = std::to_string(*key_id);
    value = node ? node_prop_value_sql(id, key_sql) : edge_prop_value_sql(id, key_sql);
  } else {
    std::uint64_t& counter = node ? node_props_ : edge_props_;
    const std::string alias = fmt::format("{}{}", node ? "np" : "ep", counter++);
    joins_.push_back(fmt::format("LEFT JOIN {1} {0} ON {0}.{2} = {3} AND {0}.key_id = {4}\n", alias,
                                 node ? "node_property" : "edge_property", node ? "node_id" : "edge_id",
                                 bind_id_col_sql(var), *key_id));
    value = alias + ".value";
  }
  aliases_.emplace(join_key, value);
  return read(value);
}

std::string ProjectionJoinContext::edge_type_sql(std::string_view var) {
  const std::string join_key = fmt::format("et|{}", var);
  if (auto it = aliases_.find(join_key); it != aliases_.end()) return it->second + ".type";
  const std::uint64_t n = edge_types_++;
  const std::string e = fmt::format("e_ty{}", n);
  const std::string et = fmt::format("et_ty{}", n);
  const std::string id = bind_id_col_sql(var);
  const std::string edge_join = fmt::format("LEFT JOIN edge {0} ON {0}.id = {1}\n", e, id);
  if (!deleted_types_table_) {
    joins_.push_back(edge_join);
    joins_.push_back(fmt::format("LEFT JOIN edge_type {0} ON {0}.id = {1}.type_id\n", et, e));
  } else {
    // A deleted relationship may have no edge row left, so the recorded type id comes first in the
    // COALESCE. The edge_type join names both other aliases in its ON clause and has to be pushed
    // last.
    const std::string de = fmt::format("de_ty{}", n);
    joins_.push_back(fmt::format("LEFT JOIN {0} {1} ON {1}.edge_id = {2}\n", *deleted_types_table_, de, id));
    joins_.push_back(edge_join);
    joins_.push_back(
        fmt::format("LEFT JOIN edge_type {0} ON {0}.id = COALESCE({1}.type_id, {2}.type_id)\n", et, de, e));
  }
  aliases_.emplace(join_key, et);
  return et + ".type";
}

std::string ProjectionJoinContext::sql() const {
  std::string out;
  for (const std::string& join : joins_) out += join;
  return out;
}

}  // namespace nuxo::core
