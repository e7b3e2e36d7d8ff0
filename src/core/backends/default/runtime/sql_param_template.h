#pragma once
// A generated SELECT turned into a template over the statement's parameters.
//
// The statement is planned with stand-in values of each parameter's kind (a
// text, number or float no other part of the SQL holds); every place its SQL
// holds a stand-in's literal becomes a slot that names the parameter and the
// literal form written there. The template is then run with `?N` in each
// slot, bound to the value that literal would have had for the run's value,
// so a kept prepared SELECT serves every value of the kind.
//
// A stand-in planned into anything but its own literal (folded, quoted into
// JSON, made a LIKE pattern) leaves text that differs between two stand-in
// sets: callers plan with both sets and keep the template only when the two
// agree (see param_plan_cache.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_params.h"
#include "types/sql_value.h"

namespace nuxo::core {

// The literal forms the SQL writers give a scalar constant.
enum class ParamLiteralForm : std::uint8_t {
  Integer,        // int_sql_literal
  Float,          // float_sql_literal
  FloatShortest,  // float_shortest_sql
  Text,           // sql_string_literal
};

struct ParamSlot {
  std::size_t param = 0;  // index into the statement's parameter list
  ParamLiteralForm form = ParamLiteralForm::Integer;
  bool operator==(const ParamSlot&) const = default;
};

struct SqlParamTemplate {
  std::vector<std::string> pieces;  // slots.size() + 1 texts around the slots
  std::vector<ParamSlot> slots;
  bool operator==(const SqlParamTemplate&) const = default;
};

// Whether the value is planned with a stand-in and bound: integers other
// than 0, floats other than zeros, non-empty texts. Every other value (and
// these three constants, which generated SQL writes for its own ends) is
// planned as it is.
bool param_value_is_bindable(const QueryParamValue& value);

// The stand-in of parameter `index` in stand-in set `set` (0 or 1): of the
// kind and sign of `value`, integral when it is.
// REQUIRES: param_value_is_bindable(value).
QueryParamValue param_stand_in(const QueryParamValue& value, std::size_t index, int set);

// `sql` with every literal of a stand-in cut out as a slot. `stand_ins[i]`
// is parameter i's stand-in, none for a parameter planned as it is.
SqlParamTemplate sql_param_template(std::string_view sql, std::span<const std::optional<QueryParamValue>> stand_ins);

// The template with each slot written as the literal of its value: the SQL
// a plan with these values writes when the template holds.
// REQUIRES: values has an entry for every slot's parameter, of its kind.
std::string param_template_literal_sql(const SqlParamTemplate& t, std::span<const QueryParamValue* const> values);

// The template with `?1`, `?2`, ... in its slots.
std::string param_template_bound_sql(const SqlParamTemplate& t);

// The value SQLite reads from `slot`'s literal; a text is a view of the
// parameter's.
types::SqlValueRef param_slot_value(const ParamSlot& slot, std::span<const QueryParamValue* const> values);

// One value per slot: the value SQLite reads from the slot's literal.
std::vector<types::SqlValue> param_template_values(const SqlParamTemplate& t,
                                                   std::span<const QueryParamValue* const> values);

}  // namespace nuxo::core
