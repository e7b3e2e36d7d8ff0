#pragma once
// nuxo_list_each(list): the table-valued function over the elements of a
// list, in order, one row each with the columns key (the 0-based position)
// and value (the element as nuxo_cypher_list_element gives it). The list is
// JSON text or a run-time list value; NULL and anything but a list give no
// rows. Unlike json_each, floats are read correctly rounded, so an element
// keeps every bit of the float that was written into the list.

#include <string>

#include <sqlite3.h>

#include "types/result.h"

namespace nuxo::core {

inline constexpr const char* kListEachTable = "nuxo_list_each";

// Registers the function on `db`; SQLite's message when it refuses.
[[nodiscard]] Status<std::string> register_list_each_table(sqlite3* db);

}  // namespace nuxo::core
