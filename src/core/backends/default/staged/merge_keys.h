#pragma once
// The match keys of a MERGE pattern: each key's id and its value as SQL over
// binds row b (and again over a second row b2), in the storage form the
// value is written in, sorted by key id; the typed equality a stored value
// matches a key by; and how the rows of a MERGE are grouped by their keys.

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
  // `sql` over binds row b2 and the joins `MergeMatchKeys::joins2`.
  std::string sql2;
  // `sql` is a bound constant ("?N"): the same for every row, so it is read
  // where it is compared rather than copied into the rows being merged.
  bool bound = false;
};

struct MergeMatchKeys {
  std::vector<MergeMatchKey> keys;  // k0, k1, ... in this order
  RowPropertyJoins joins;           // of the computed values
  RowPropertyJoins joins2;          // of the values over b2, aliased apart from `joins`
  // The long constant values, bound as ?1, ?2, ... in every batch that
  // holds a key's SQL.
  std::vector<BoundBlob> blobs;

  // The joins, each followed by a line break.
  std::string joins_sql() const;
  std::string joins2_sql() const;
  // Whether a key is no bound constant, so that it tells rows apart.
  bool any_computed() const;
};

// `owner` names the pattern in the duplicate-key message ("NodeSpec",
// "relationship").
[[nodiscard]] Result<MergeMatchKeys, QueryError> lower_merge_match_keys(
    const Stage4Context& ctx, const WriteBinds& binds, const std::vector<std::pair<std::string, PrimV>>& literal,
    const std::vector<std::pair<std::string, IRExprIdT>>& computed, std::string_view owner);

// The rows of a MERGE are grouped by their keys without sorting the keys'
// bytes: a rows table holds each computed key's digest (k0, k1, ...; a NULL
// key fails its NOT NULL) ordered by the digests, and each row is named by
// the first row of its group, the first row with the same digests whose key
// values are the same (IS).

// The digest columns "k0 BLOB NOT NULL,\n  ..." of the computed keys, each
// followed by `sep`.
std::string merge_digest_defs(const MergeMatchKeys& keys, std::string_view sep);
// ", k0, k1" of the computed keys, prefixed by `alias` and a dot when given.
std::string merge_digest_columns(const MergeMatchKeys& keys, std::string_view alias = {});
// ",\n  nuxo_merge_key_digest(<key over b>) AS k0" of the computed keys.
std::string merge_digest_select(const MergeMatchKeys& keys);
// The first row (its "__src_rn") of the group of rows row r, whose binds row
// is b: a scalar subquery over `rows` r2 and binds row b2; `same` are more
// conditions of r2 equal to r ("r2.x = r.x AND "), `binds` the quoted binds
// table.
std::string merge_first_row_sql(const MergeMatchKeys& keys, std::string_view rows, std::string_view binds,
                                std::string_view same);

// Numbers numerically across integer and real, text exactly, blobs as
// blob_key_equality_sql; a number never matches a text. `stored` is the stored value, `key`
// the key value.
std::string typed_key_equality_sql(std::string_view stored, std::string_view key);

// BLOBs byte for byte, and lists that may hold numbers (generic, integer
// and float lists) also by their key form (nuxo_merge_list_key), so that
// [1, 2] matches [1.0, 2.0]. The key form is read only when the bytes differ
// and both are such lists.
std::string blob_key_equality_sql(std::string_view stored, std::string_view key);

// The value MERGE groups rows by: a list that may hold numbers by its key
// form, any other value as it is.
std::string merge_key_value_sql(std::string_view x);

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
