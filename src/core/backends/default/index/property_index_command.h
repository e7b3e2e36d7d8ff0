#pragma once
// CREATE INDEX over one property of a label or relationship type: partial
// SQLite indexes over the property tables plus their rows in the
// index-metadata registry, all built at planning time.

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

// The plan of CREATE INDEX; the property's key id is resolved (and the key
// inserted when new) on the connection right away.
[[nodiscard]] Result<StatementPlan, std::string> create_property_index_plan(Database& db,
                                                                           const ql::analyzer::CreateIndex& index);

}  // namespace nuxo::core
