#pragma once
// SQL pieces that every write step of a staged block shares: batches on the
// op list, the storage form of computed values, and the property upsert.

#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"

namespace nuxo::core {

// Appends `sql` as one Exec batch; a blank text appends nothing.
void push_exec_sql(std::vector<Op>& ops, std::string sql);

// A computed value in its storage form: run-time lists become stored lists,
// and what no property can hold (a map, node, relationship or path, a
// non-finite float) fails the statement as a literal one does, instead of
// storing what no read decodes. Stored forms pass without the call.
std::string canonical_value_case_sql(std::string_view x);

// Upserts the rows of `rows` (columns <owner>_id, key_id, value; `owner` is
// node or edge) in their storage form; NULL values are left out. No deltas.
std::string upsert_property_rows_sql(std::string_view owner, const std::string& rows);

}  // namespace nuxo::core
