#pragma once
// Classification of single stored values and conversion of query constants
// into the SQLite values that store them, for engine code that works on
// values outside generated SQL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/engine/ir/expr_fwd.h"
#include "core/engine/ir/prim_value.h"
#include "types/sql_value.h"

namespace nuxo::core {

// (storage class, tag) as the graph-shape triggers compute them in SQL:
// typeof(value), and for a BLOB hex(substr(value, 1, 1)) (empty for the empty
// BLOB and for other classes). None for an absent or NULL value.
std::optional<std::pair<std::string_view, std::string>> value_storage_class_and_tag(
    const std::optional<types::SqlValueRef>& value);

// A primitive constant of a query: null, boolean, integer, float or string.
using ConstPrimitive = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// The SQLite value storing the constant: a boolean is its storage form, the
// BLOB X'01' or X'00' (never the integer 1 or 0); a float is kept as it is,
// without a finiteness check.
types::SqlValue const_primitive_to_sql_value(const ConstPrimitive& value);

// The SQLite value storing a scalar constant (as const_primitive_to_sql_value
// gives it); none for the typed lists.
std::optional<types::SqlValue> const_to_sql_value(const PrimV& value);
// The SQLite value storing a constant expression of kind NullV, BoolV, IntV,
// FloatV or StringV (as const_primitive_to_sql_value gives it); none for list
// literals and for expressions that are not constants.
std::optional<types::SqlValue> const_to_sql_value(const IRExprT& expr);

}  // namespace nuxo::core
