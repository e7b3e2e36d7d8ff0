#pragma once
// Property values as the write stage stores them: the canonical storage form
// of a computed value, and the upsert of (owner id, key id, value) rows.

#include <string>
#include <string_view>

namespace nuxo::core {

// A computed value in its storage form: run-time lists become stored lists,
// and what no property can hold (a map, node, relationship or path, a
// non-finite float) fails the statement as a literal one does, instead of
// storing what no read decodes. Stored forms pass without the call.
std::string canonical_value_case_sql(std::string_view x);

// Upserts the rows `rows` (columns <owner>_id, key_id, value) into
// <owner>_property; `owner` is node or edge. NULL values store nothing.
// With `stored`, the values are in their storage form already and are
// written as they are, each read fewer times.
std::string upsert_properties_sql(std::string_view owner, const std::string& rows, bool stored = false);

}  // namespace nuxo::core
