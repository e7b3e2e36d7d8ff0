#pragma once
// Literal conversions shared by the native reads and writes: constant
// expressions folded to stored property values, the uniform storage kind of a
// column of literals, the distinct test of literal values, and two small
// recognisers (+ chains and the internal projection names).

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/prim_value.h"
#include "ql/analyzer/expression.h"
#include "types/property_value.h"
#include "types/sql_value.h"

namespace nuxo::core {

// The operands of a left-nested chain of binary +, left to right; any other
// expression is its own single operand.
std::vector<const ql::analyzer::ExprE*> flatten_plus_chain(const ql::analyzer::ExprE& expr);

// Hidden ORDER BY and aggregate columns: names beginning "__ob_" or "__agg_".
bool is_internal_projection_name(std::string_view name);

// null, boolean, integer, float and string become the value of that kind; a
// typed list goes through literal_list_value.
types::PropertyValue literal_property_value(const PrimV& literal);
// All booleans (the empty list too), all integers, all floats or all strings
// give the typed list; anything else a generic list of the elements.
std::optional<types::PropertyValue> literal_list_value(std::span<const PrimV> literals);
// The literal encoded in its storage form; nothing when it cannot be encoded.
std::optional<types::SqlValue> literal_stored_value(const PrimV& literal);
// A constant expression (folded) as a property value; a list literal whose
// elements all convert gives a generic list; nothing otherwise.
std::optional<types::PropertyValue> expr_to_property_value(const ql::analyzer::ExprE& expr);
// expr_to_property_value, encoded.
std::optional<types::SqlValue> literal_expr_stored_value(const ql::analyzer::ExprE& expr);

// A constant expression (folded) of a scalar kind in its one-column storage
// form (const_to_sql_value); nothing for lists and non-constants.
std::optional<types::SqlValue> scalar_constant_value(const ql::analyzer::ExprE& expr);

// The (key, stored value) pairs of an inline property map, in map order;
// nothing when some value is not a scalar constant or is null.
using StoredProperties = std::vector<std::pair<std::string, types::SqlValue>>;
std::optional<StoredProperties> fold_inline_property_map(std::span<const ql::analyzer::MapEntry> properties);

// Absent or null: false; scalars and typed lists: true.
bool literal_is_storable(const std::optional<PrimV>& literal);

// Storage kinds of a column of bound values: 0 number, 1 text, 2 boolean,
// 3 list. Booleans and lists mix (into 3); other kinds only with themselves.
enum class StorageKind : std::uint8_t { Number = 0, Text = 1, Boolean = 2, List = 3 };
// Merges `code` into `current` (unset takes it); false when incompatible.
bool merge_storage_kind(StorageKind code, std::optional<StorageKind>& current);
// Absent or null are compatible and leave the kind unchanged.
bool literal_storage_kind(const std::optional<PrimV>& literal, std::optional<StorageKind>& current);

// 1 when the value was not seen before, 0 when it was, 2 for absent, null and
// float values (never offered to the sets). Integers and strings go to the
// first set, booleans and lists (as stored bytes) to the second.
using SeenScalars = std::set<std::variant<std::int64_t, std::string>>;
using SeenBytes = std::set<std::vector<std::uint8_t>>;
int distinct_literal_check(const std::optional<PrimV>& literal, SeenScalars& scalars, SeenBytes& bytes);

}  // namespace nuxo::core
