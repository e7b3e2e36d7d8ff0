#include "core/backends/default/staged/merge_keys.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/staged/bound_constants.h"
#include "core/backends/default/staged/property_upserts.h"
#include "core/backends/default/staged/write_literals.h"
#include "core/engine/merge_messages.h"

namespace nuxo::core {

std::string MergeMatchKeys::joins_sql() const {
  std::string out;
  for (const std::string& join : joins.joins) out += join + "\n";
  return out;
}

Result<MergeMatchKeys, QueryError> lower_merge_match_keys(const Stage4Context& ctx, const WriteBinds& binds,
                                                          const std::vector<std::pair<std::string, PrimV>>& literal,
                                                          const std::vector<std::pair<std::string, IRExprIdT>>& computed,
                                                          std::string_view owner) {
  MergeMatchKeys out;
  for (const auto& [name, value] : literal) {
    auto id = key_id_for(ctx.ids.property_keys, name);
    if (!id) return Err(std::move(id).error());
    if (auto bound = bound_constant_sql(value, out.blobs)) {
      out.keys.push_back(MergeMatchKey{name, *id, std::move(*bound), true});
      continue;
    }
    auto sql = prim_write_literal_with_null(value);
    if (!sql) return Err(std::move(sql).error());
    out.keys.push_back(MergeMatchKey{name, *id, canonical_value_case_sql(sql->sql)});
  }
  for (const auto& [name, value] : computed) {
    auto id = key_id_for(ctx.ids.property_keys, name);
    if (!id) return Err(std::move(id).error());
    if (auto bound = bound_constant_sql(value, out.blobs)) {
      out.keys.push_back(MergeMatchKey{name, *id, std::move(*bound), true});
      continue;
    }
    auto sql = lower_write_expr_row_aware(ctx.ids.property_keys, binds.scope, binds.schema, "b", out.joins, value);
    if (!sql) return Err(std::move(sql).error());
    out.keys.push_back(MergeMatchKey{name, *id, canonical_value_case_sql(*sql)});
  }
  std::stable_sort(out.keys.begin(), out.keys.end(), [](const MergeMatchKey& a, const MergeMatchKey& b) {
    return a.id != b.id ? a.id < b.id : a.name < b.name;
  });
  for (std::size_t i = 1; i < out.keys.size(); ++i) {
    if (out.keys[i].id == out.keys[i - 1].id) {
      return Err(QueryError::invalid_query(msg::merge_duplicate_key(owner, out.keys[i].name)));
    }
  }
  return out;
}

std::string typed_key_equality_sql(std::string_view stored, std::string_view key) {
  return fmt::format(
      "(\n  (typeof({0}) IN ('integer','real') AND typeof({1}) IN ('integer','real')\n"
      "     AND {0} = CAST({1} AS NUMERIC))\n"
      "  OR (typeof({0}) = 'text' AND typeof({1}) = 'text'\n     AND CAST({1} AS TEXT) = {0})\n"
      "  OR (typeof({0}) = 'blob' AND typeof({1}) = 'blob'\n     AND {0} = {1})\n)",
      stored, key);
}

}  // namespace nuxo::core
