/*
 * Turns typed list constants into one text per element, keeping element order and leaving
 * separators and brackets to the caller. Booleans come in two forms, a json() call for SQL and a
 * bare word for display, while the float list hands each element to the single-value function that
 * also names the non-finite values.
 */
#include "core/backends/default/sql/list_literal_items.h"

#include <cmath>

#include "core/backends/default/sql/sql_text.h"
#include "types/json_writer.h"

namespace nuxo::core {

std::vector<std::string> bool_list_json_items_sql(const ql::analyzer::BoolListV& list) {
  std::vector<std::string> items;
  items.reserve(list.values.size());
  for (const bool b : list.values) items.push_back("json(" + sql_string_literal(b ? "true" : "false") + ")");
  return items;
}

std::vector<std::string> bool_list_text_items(const ql::analyzer::BoolListV& list) {
  std::vector<std::string> items;
  items.reserve(list.values.size());
  for (const bool b : list.values) items.emplace_back(b ? "true" : "false");
  return items;
}

std::string float_name_text(double value) {
  // NaN and the infinities must be taken out first: the plain writer below is relied on only for
  // finite values, and its result is discarded.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  std::string out;
  (void)types::write_float_plain(out, value);  // finite: cannot fail
  return out;
}

std::vector<std::string> float_list_text_items(const ql::analyzer::FloatListV& list) {
  std::vector<std::string> items;
  items.reserve(list.values.size());
  for (const double d : list.values) items.push_back(float_name_text(d));
  return items;
}

std::vector<std::string> string_list_text_items(const ql::analyzer::StringListV& list) {
  std::vector<std::string> items;
  items.reserve(list.values.size());
  for (const std::string& s : list.values) {
    std::string item = "'";
    for (const char c : s) {
      if (c == '\'') item += '\'';
      item += c;
    }
    items.push_back(std::move(item) + "'");
  }
  return items;
}

}  // namespace nuxo::core
