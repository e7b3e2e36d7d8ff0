#pragma once
// List, text and boolean builders of expression SQL: split(), reverse(),
// range(), first and last element, the boolean list quantifiers, and the two
// conversions between SQL truth values (1, 0, NULL) and stored booleans
// (X'01', X'00', NULL). A "JSON input" is value_to_json_text_sql of a value.
//
// The *_of_value_sql forms take the value itself and are what the scalar
// emitters call: over a leaf value they write the template, over any other
// value the engine function that gives the same result with one evaluation.

#include <string>
#include <string_view>

namespace nuxo::core {

std::string split_value_sql(std::string_view text, std::string_view delimiter);
std::string reverse_value_sql(std::string_view json_input);
std::string range_sql(std::string_view start, std::string_view end, std::string_view step);
// The value `x` where an operation named `place` ("head()") takes a list: x
// itself when it is a list or NULL, a TypeError naming `place` otherwise.
std::string list_argument_sql(std::string_view x, std::string_view place);
std::string bool_list_all_sql(std::string_view json_input);
std::string bool_list_any_sql(std::string_view json_input);
std::string bool_list_single_sql(std::string_view json_input);
// A condition yielding 1, 0 or NULL as a stored boolean.
std::string bool_int_to_value_sql(std::string_view condition);
// 1 and 0 for the stored booleans, NULL for every other value.
std::string bool_value_truth_sql(std::string_view value);

std::string head_of_value_sql(std::string_view x);
std::string last_of_value_sql(std::string_view x);
std::string reverse_of_value_sql(std::string_view x);
std::string all_of_value_sql(std::string_view x);
std::string any_of_value_sql(std::string_view x);
std::string single_of_value_sql(std::string_view x);
// size() of a list or a text; NULL for NULL, a TypeError for anything else.
std::string size_of_value_sql(std::string_view x);
std::string ceil_of_value_sql(std::string_view x);

}  // namespace nuxo::core
