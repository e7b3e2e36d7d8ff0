#pragma once
// The SQL of a "+" chain over the values of a bound row (alias b): row
// columns and literals, evaluated per row with Cypher's "+".

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "types/sql_value.h"

namespace nuxo::core {

// A column of the bound row, by name.
struct BoundColumn {
  std::string name;
};

// A chain operand: a row column, or a literal in its stored form.
using BoundChainOperand = std::variant<BoundColumn, types::SqlValue>;

// Column `name` of the bound row as a value to store: a host BLOB or an
// infinite REAL is checked against the storage codec where it is read.
std::string bound_column_sql(std::string_view name);

// Operands keep their order: text concatenation is not commutative.
std::string plus_chain_sql_from_values(std::span<const BoundChainOperand> operands);

}  // namespace nuxo::core
