#pragma once
// The match keys of a MERGE pattern: each key's id and its value as SQL over
// binds row b, in the storage form the value is written in, sorted by key
// id; and the typed equality a stored value matches a key by.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/staged/create_from_binds.h"
#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct MergeMatchKey {
  std::string name;
  std::int64_t id = 0;
  std::string sql;
  // `sql` is a bound constant ("?N"): the same for every row, so it is read
  // where it is compared rather than copied into the rows being merged.
  bool bound = false;
};

struct MergeMatchKeys {
  std::vector<MergeMatchKey> keys;  // k0, k1, ... in this order
  RowPropertyJoins joins;           // of the computed values
  // The long constant values, bound as ?1, ?2, ... in every batch that
  // holds a key's SQL.
  std::vector<BoundBlob> blobs;

  // The joins, each followed by a line break.
  std::string joins_sql() const;
};

// `owner` names the pattern in the duplicate-key message ("NodeSpec",
// "relationship").
[[nodiscard]] Result<MergeMatchKeys, QueryError> lower_merge_match_keys(
    const Stage4Context& ctx, const WriteBinds& binds, const std::vector<std::pair<std::string, PrimV>>& literal,
    const std::vector<std::pair<std::string, IRExprIdT>>& computed, std::string_view owner);

// Numbers numerically across integer and real, text exactly, blobs byte for
// byte; a number never matches a text. `stored` is the stored value, `key`
// the key value.
std::string typed_key_equality_sql(std::string_view stored, std::string_view key);

// f("k0") sep f("k1") ... for n keys.
template <class F>
std::string each_merge_key(std::size_t n, std::string_view sep, F f) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += sep;
    out += f("k" + std::to_string(i));
  }
  return out;
}

}  // namespace nuxo::core
