#pragma once
// The SQL value functions that every connection carries.

#include <span>
#include <string>

#include <sqlite3.h>

#include "core/backends/default/value/function_frame.h"
#include "types/result.h"

namespace nuxo::core {

// The registrations in installation order.
std::span<const FunctionSpec> sql_function_table();

// Installs every function of sql_function_table() on `db`, in table order,
// then the table-valued nuxo_list_each. Stops at the first registration
// SQLite refuses and gives its message; the functions before it stay
// registered.
[[nodiscard]] Status<std::string> register_sql_functions(sqlite3* db);

}  // namespace nuxo::core
