/*
 * Lowers the property keys of a MERGE pattern to SQL text and builds the fragments that group
 * input rows by those keys and compare them with stored values. lower_merge_match_keys turns
 * literal and computed keys into one list sorted by id. The digest helpers name a key's column
 * after its position in that list, so the order must not change once it is lowered.
 * merge_first_row_sql then narrows the candidates by digest and lets the values themselves decide.
 * The results are only strings, to be pasted into a batch together with the joins and the blobs
 * they refer to.
 */
#include "core/backends/default/staged/merge_keys.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/sql/sql_template.h"

#include "core/backends/default/staged/bound_constants.h"
#include "core/backends/default/staged/property_upserts.h"
#include "core/backends/default/staged/write_literals.h"
#include "core/engine/merge_messages.h"

namespace nuxo::core {

namespace {

std::string joined(const RowPropertyJoins& joins) {
  std::string out;
  for (const std::string& join : joins.joins) out += join + "\n";
  return out;
}

}  // namespace

std::string MergeMatchKeys::joins_sql() const { return joined(joins); }
std::string MergeMatchKeys::joins2_sql() const { return joined(joins2); }

// A short literal counts as computed here, because `bound` is set only for values passed as
// parameters. It gets a digest column although its value is the same in each row.
bool MergeMatchKeys::any_computed() const {
  return std::any_of(keys.begin(), keys.end(), [](const MergeMatchKey& key) { return !key.bound; });
}

std::string merge_digest_defs(const MergeMatchKeys& keys, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < keys.keys.size(); ++i) {
    // The number is the position in the whole list, so a bound key leaves a gap: with the first of
    // three keys bound, the columns are k1 and k2.
    if (!keys.keys[i].bound) out += fmt::format("k{} BLOB NOT NULL{}", i, sep);
  }
  return out;
}

// Each name carries a leading comma so that the result can follow another column directly. It is
// empty when every key is bound.
std::string merge_digest_columns(const MergeMatchKeys& keys, std::string_view alias) {
  std::string out;
  const std::string prefix = alias.empty() ? std::string() : std::string(alias) + ".";
  for (std::size_t i = 0; i < keys.keys.size(); ++i) {
    if (!keys.keys[i].bound) out += fmt::format(", {}k{}", prefix, i);
  }
  return out;
}

std::string merge_digest_select(const MergeMatchKeys& keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.keys.size(); ++i) {
    if (!keys.keys[i].bound) out += fmt::format(",\n  nuxo_merge_key_digest({}) AS k{}", keys.keys[i].sql, i);
  }
  return out;
}

// Expects r, b and the joins of b in the enclosing query, since `sql` is read over b there and
// `sql2` over b2 inside. With rows 3, 5 and 8, of which 5 and 8 hold the same keys, row 8 finds 5
// and 8 and takes 5, while row 3 finds itself.
std::string merge_first_row_sql(const MergeMatchKeys& keys, std::string_view rows, std::string_view binds,
                                std::string_view same) {
  std::string digests;
  std::vector<std::string> values;
  for (std::size_t i = 0; i < keys.keys.size(); ++i) {
    // A bound key is the same in each row and so cannot split a group; it takes part in neither
    // test.
    if (keys.keys[i].bound) continue;
    digests += fmt::format("r2.k{0} = r.k{0}\n       AND ", i);
    // Equal digests of unequal bytes: lists equal in their key form, or a
    // collision of long values.
    values.push_back(fmt::format("(({0}) IS ({1}) OR nuxo_merge_list_key({0}) IS nuxo_merge_list_key({1}))",
                                 keys.keys[i].sql2, keys.keys[i].sql));
  }
  // A row is first of its own group without its values read again.
  return fmt::format(
      "(\n    SELECT r2.\"__src_rn\"\n    FROM {0} r2\n    JOIN {1} b2\n      ON b2.\"__rn\" = r2.\"__src_rn\"\n"
      "    {2}WHERE {3}{4}(r2.\"__src_rn\" = r.\"__src_rn\" OR ({5}))\n    ORDER BY r2.\"__src_rn\"\n"
      "    LIMIT 1\n  )",
      rows, binds, keys.joins2_sql(), same, digests, values.empty() ? std::string("1") : join_sql(values, "\n       AND "));
}

Result<MergeMatchKeys, QueryError> lower_merge_match_keys(const Stage4Context& ctx, const WriteBinds& binds,
                                                          const std::vector<std::pair<std::string, PrimV>>& literal,
                                                          const std::vector<std::pair<std::string, IRExprIdT>>& computed,
                                                          std::string_view owner) {
  MergeMatchKeys out;
  for (const auto& [name, value] : literal) {
    auto id = key_id_for(ctx.ids.property_keys, name);
    if (!id) return Err(std::move(id).error());
    // Both loops share out.blobs, so one run of parameter numbers covers literal and computed
    // keys.
    if (auto bound = bound_constant_sql(value, out.blobs)) {
      std::string sql2 = *bound;
      out.keys.push_back(MergeMatchKey{name, *id, std::move(*bound), std::move(sql2), true});
      continue;
    }
    auto sql = prim_write_literal_with_null(value);
    if (!sql) return Err(std::move(sql).error());
    // A literal refers to no binds row, so the same text serves for b and for b2.
    std::string canonical = canonical_value_case_sql(sql->sql);
    out.keys.push_back(MergeMatchKey{name, *id, canonical, canonical});
  }
  // The aliases of the joins over b2 follow those over b.
  std::vector<std::pair<std::size_t, const IRExprIdT*>> again;
  for (const auto& [name, value] : computed) {
    auto id = key_id_for(ctx.ids.property_keys, name);
    if (!id) return Err(std::move(id).error());
    if (auto bound = bound_constant_sql(value, out.blobs)) {
      std::string sql2 = *bound;
      out.keys.push_back(MergeMatchKey{name, *id, std::move(*bound), std::move(sql2), true});
      continue;
    }
    auto sql = lower_write_expr_row_aware(ctx.ids.property_keys, binds.scope, binds.schema, "b", out.joins, value);
    if (!sql) return Err(std::move(sql).error());
    out.keys.push_back(MergeMatchKey{name, *id, canonical_value_case_sql(*sql), {}});
    // Keeps the position, not a reference, because out.keys may still grow and move its elements.
    again.emplace_back(out.keys.size() - 1, &value);
  }
  // The first free alias is final only once the loop above has lowered each value over b, which is
  // why the b2 forms need a second pass.
  out.joins2.next_alias = out.joins.next_alias;
  for (const auto& [at, value] : again) {
    auto sql = lower_write_expr_row_aware(ctx.ids.property_keys, binds.scope, binds.schema, "b2", out.joins2, *value);
    if (!sql) return Err(std::move(sql).error());
    out.keys[at].sql2 = canonical_value_case_sql(*sql);
  }
  // Sorting has to wait until here, as `again` holds positions from before it. Equal ids become
  // neighbours: 7, 3, 7 turns into 3, 7, 7, and the check below reports the third.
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

// Each branch tests the storage class of both sides first, so a NULL on either side gives 0 and no
// match.
std::string typed_key_equality_sql(std::string_view stored, std::string_view key) {
  return fmt::format(
      "(\n  (typeof({0}) IN ('integer','real') AND typeof({1}) IN ('integer','real')\n"
      "     AND {0} = CAST({1} AS NUMERIC))\n"
      "  OR (typeof({0}) = 'text' AND typeof({1}) = 'text'\n     AND CAST({1} AS TEXT) = {0})\n"
      "  OR (typeof({0}) = 'blob' AND typeof({1}) = 'blob'\n     AND {2})\n)",
      stored, key, blob_key_equality_sql(stored, key));
}

std::string blob_key_equality_sql(std::string_view stored, std::string_view key) {
  return fmt::format(
      "({0} = {1} OR (substr({1}, 1, 1) IN (X'30', X'37', X'38') AND substr({0}, 1, 1) IN (X'30', X'37', X'38')\n"
      "     AND nuxo_merge_list_key({0}) = nuxo_merge_list_key({1})))",
      stored, key);
}

// The text of x is pasted four times, so a costly expression is better read from a column.
std::string merge_key_value_sql(std::string_view x) {
  return fmt::format(
      "(CASE WHEN typeof({0}) = 'blob' AND substr({0}, 1, 1) IN (X'30', X'37', X'38') THEN nuxo_merge_list_key({0}) "
      "ELSE {0} END)",
      x);
}

}  // namespace nuxo::core
