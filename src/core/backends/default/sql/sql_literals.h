#pragma once
// The SQL literal codec of IR constants and stored values: a literal whose
// value, evaluated by SQLite, is exactly the storage form of the constant, so
// that it compares equal to stored values without conversion and can be
// written into a property column unchanged.

#include <cstdint>
#include <optional>
#include <string>

#include "core/engine/ir/prim_value.h"
#include "core/errors.h"
#include "types/property_value.h"
#include "types/sql_value.h"
#include "types/result.h"

namespace nuxo::core {

struct SqlLiteral {
  std::string sql;
  bool is_null = false;  // set for NullV alone; callers test it, not the text
};

// NullV "NULL"; booleans X'01' / X'00'; integers in decimal; floats by
// float_sql_literal; texts by sql_string_literal; the four typed lists and
// a mixed list as the BLOB of their stored list form (generic for a mixed one). Fails only for a float list holding NaN or
// an infinity, which has no stored form (invalid query).
[[nodiscard]] Result<SqlLiteral, QueryError> prim_literal_sql(const PrimV& value);

// A mixed literal list as a property value. `shaped`: the shape a list
// written whole takes (storage_form.h): the typed list of the one scalar kind
// its present items share, nulls absent (a boolean list when none is
// present), else a generic list. Otherwise (a list nested in another) always
// a generic list.
types::PropertyValue mixed_list_property_value(const MixedListV& list, bool shaped);

// The stored form of a mixed literal list (shaped as above), a generic list
// written straight from its items; or the encoding's error text.
[[nodiscard]] Result<types::SqlValue, std::string> mixed_list_stored_value(const MixedListV& list);

// The literal of the value's storage encoding, or the encoding's error text.
[[nodiscard]] Result<std::string, std::string> property_value_sql_literal(const types::PropertyValue& value);

// A literal to compare with a json_extract result, which yields 1 and 0 for
// JSON true and false. REQUIRES: not a list (internal error otherwise).
[[nodiscard]] Result<SqlLiteral, QueryError> json_extract_literal_sql(const PrimV& value);

// The shortest decimal that reads back as the same double, with no fraction
// added to an integral value ("2", "2.5"). Infinities as 9e999 / -9e999, NaN
// as the run-time NaN X'83': never a bare word.
std::string float_shortest_sql(double value);

// The JSON text of a constant list ("[1.0,-0.0,0.30000000000000004]", the
// engine's number forms); none for a scalar, a float list holding NaN or an
// infinity, or a text that is not UTF-8.
std::optional<std::string> list_json_text(const PrimV& value);
// The same text behind the one-byte `tag`: a run-time value BLOB built in
// one buffer, with no SQL literal in between.
std::optional<std::string> list_json_blob(const PrimV& value, std::uint8_t tag);

// The elements of a constant list for SQL's IN, parenthesised: booleans
// X'01' / X'00', integers in decimal, floats by float_shortest_sql, texts
// quoted. Any other constant is refused (invalid query).
[[nodiscard]] Result<SqlLiteral, QueryError> in_list_literal_sql(const PrimV& value);

// The PropertyValue a constant stands for (lists become typed lists; a mixed
// list is shaped as mixed_list_property_value says).
types::PropertyValue literal_to_property_value(const PrimV& value);

}  // namespace nuxo::core
