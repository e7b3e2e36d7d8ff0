/*
 * Builds SQL text by plain string assembly: placeholder filling, wrapping in parentheses and
 * joining with a separator.
 */
#include "core/backends/default/sql/sql_template.h"

namespace nuxo::core {

std::string fill_template(std::string_view tmpl, std::initializer_list<TemplateArg> args) {
  std::size_t size = tmpl.size();
  for (const auto& arg : args) size += arg.second.size();
  std::string out;
  out.reserve(size);
  std::size_t i = 0;
  // One pass over the template: inserted text is not scanned again, so braces inside an argument
  // stay literal.
  while (i < tmpl.size()) {
    const std::size_t open = tmpl.find('{', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = tmpl.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = tmpl.substr(open + 1, close - open - 1);
    const TemplateArg* match = nullptr;
    for (const auto& arg : args) {
      if (arg.first == name) {
        match = &arg;
        break;
      }
    }
    // With "x = {v}" and a match, this copies "x = " and the next line adds the argument; without
    // one, the braces are copied too.
    out.append(tmpl.substr(i, (match != nullptr ? open : close + 1) - i));
    if (match != nullptr) out.append(match->second);
    i = close + 1;
  }
  out.append(tmpl.substr(i));
  return out;
}

std::string parenthesized(std::string_view x) {
  std::string out;
  out.reserve(x.size() + 2);
  out += '(';
  out += x;
  out += ')';
  return out;
}

std::string join_sql(const std::vector<std::string>& parts, std::string_view sep) {
  // The empty case is split off because size() - 1 would wrap around.
  std::size_t size = parts.empty() ? 0 : sep.size() * (parts.size() - 1);
  for (const std::string& part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace nuxo::core
