#pragma once
// Filling the SQL templates of the emitters: "{name}" marks where the named
// argument's text goes. Braces that name no argument ("'{}'") are copied as
// they stand, so templates keep literal JSON braces.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuxo::core {

using TemplateArg = std::pair<std::string_view, std::string_view>;

std::string fill_template(std::string_view tmpl, std::initializer_list<TemplateArg> args);

// "({x})".
std::string parenthesized(std::string_view x);

// The parts with `sep` between them.
std::string join_sql(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace nuxo::core
