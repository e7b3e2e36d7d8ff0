#pragma once
// Joining the operands of an associative SQL operator (" AND ", " OR ") so
// that SQLite's expression tree stays shallow however many there are.

#include <string>
#include <string_view>
#include <vector>

namespace nuxo::core {

// The parts with `sep` between them; a long list is grouped in nested
// parentheses, halves within halves, so that the tree grows with the
// logarithm of the parts, not their number.
std::string join_associative_sql(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace nuxo::core
