#pragma once
// Which keys a script reads from a row-map parameter, so that a host can send
// only those columns.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

// The keys that `script` reads, in order of first appearance, from the rows
// of `UNWIND $<name> AS r`, or nothing when that is not certain: the script
// is not one query that begins with that UNWIND, or a later clause uses `r`
// other than as `r.key` / `r['key']`, or binds the name `r` again. Fails
// with the script's compile error.
Result<std::optional<std::vector<std::string>>, QueryError> required_row_map_columns(std::string_view script,
                                                                                     std::string_view name);

// The keys that `clauses` read from the row variable `row`, as above, or
// nothing when that is not certain.
std::optional<std::vector<std::string>> row_map_keys_read(std::span<const ql::analyzer::Clause> clauses,
                                                          std::string_view row);

}  // namespace nuxo::core
