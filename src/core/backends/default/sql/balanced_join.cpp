/*
 * Joins SQL terms into one string, flat for short lists and by recursive halving for long ones.
 */
#include "core/backends/default/sql/balanced_join.h"

#include <span>

namespace nuxo::core {
namespace {

// Parts joined flat within one group.
constexpr std::size_t kFlatTerms = 64;

void join_halves(std::span<const std::string> parts, std::string_view sep, std::string& out) {
  // An empty list yields an empty string. 65 parts split into groups of 32 and 33, each
  // parenthesised and then joined flat, with their order kept.
  if (parts.size() <= kFlatTerms) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) out += sep;
      out += parts[i];
    }
    return;
  }
  const std::size_t half = parts.size() / 2;
  out += '(';
  join_halves(parts.first(half), sep, out);
  out += ')';
  out += sep;
  out += '(';
  join_halves(parts.subspan(half), sep, out);
  out += ')';
}

}  // namespace

std::string join_associative_sql(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  join_halves(parts, sep, out);
  return out;
}

}  // namespace nuxo::core
