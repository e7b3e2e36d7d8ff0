#pragma once
// CREATE INDEX over one property of a label or relationship type: partial
// SQLite indexes over the property tables plus their rows in the
// index-metadata registry, all built at planning time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/runtime/op.h"
#include "types/result.h"

namespace nuxo::ql::analyzer {
struct CreateIndex;
}

namespace nuxo::core {

class Database;

// An index name stem: every character that is not an ASCII letter or digit
// becomes "_" (one per character, a multi-byte character or an invalid byte
// included), capitals become lower case.
struct SanitizedIndexName {
  std::string stem;
  // A non-ASCII character (or an invalid byte) was replaced: different
  // texts may have given the same stem.
  bool replaced_non_ascii = false;
  // Any character was replaced (case folding aside; "_" stays itself).
  bool replaced_any = false;
};
SanitizedIndexName sanitize_index_name(std::string_view name);

// The stem of the SQLite index names of an index named `name`: the sanitized
// name when it is the name itself, else the sanitized name, "_" and 16 hex
// digits of a hash of the exact name, so that names which sanitize alike
// ("ix%_", "ix--", "IX__", "ix__") keep indexes of their own. (Files of
// earlier versions keep such an index under the sanitized name alone, which
// as a name of its own still reaches it.)
std::string given_index_stem(std::string_view name);

// The SQLite names of the property index on `stem`: its text-equality index,
// and its numeric index (relationship indexes only).
std::string text_index_name(std::string_view stem);
std::string numeric_index_name(std::string_view stem);

// The part of a property index's CREATE statement from " ON " to its end, as
// SQLite keeps it in sqlite_master: what tells indexes of one definition.
std::string property_index_definition_sql(bool relationship, std::int64_t key_id, std::string_view value_test);

// The value tests of the text-equality and numeric indexes.
inline constexpr std::string_view kTextValueTest = "typeof(value) = 'text'";
inline constexpr std::string_view kNumericValueTest = "typeof(value) IN ('integer', 'real')";

// The plan of CREATE INDEX; the property's key id is resolved (and the key
// inserted when new) on the connection right away.
[[nodiscard]] Result<StatementPlan, std::string> create_property_index_plan(Database& db,
                                                                           const ql::analyzer::CreateIndex& index);

}  // namespace nuxo::core
