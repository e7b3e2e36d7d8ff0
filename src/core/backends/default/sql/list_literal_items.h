#pragma once
// The items of typed list constants, one text per element in order; the
// caller joins them: the SQL emitters with ", " inside json_array(...), the
// display texts of RETURN and WITH columns with ", " between brackets.
// Integer items are decimal integers and need no builder.

#include <string>
#include <vector>

#include "ql/analyzer/prim_value.h"

namespace nuxo::core {

// json('true') and json('false'): JSON booleans inside json_array.
std::vector<std::string> bool_list_json_items_sql(const ql::analyzer::BoolListV& list);

// true and false.
std::vector<std::string> bool_list_text_items(const ql::analyzer::BoolListV& list);

// The shortest decimal text that reads back as the same double, without
// exponent and without a fraction for integral values (2.0 gives 2, -0.0
// gives -0); NaN, Infinity and -Infinity by name.
std::vector<std::string> float_list_text_items(const ql::analyzer::FloatListV& list);
std::string float_name_text(double value);

// Single-quoted, every quote doubled: it's gives 'it''s'. A display text,
// not SQL: the bytes stay as they are.
std::vector<std::string> string_list_text_items(const ql::analyzer::StringListV& list);

}  // namespace nuxo::core
