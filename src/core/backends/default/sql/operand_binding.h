#pragma once
// Operands that a template pastes more than once. A template that names an
// operand k times makes nested expressions grow as k to the power of the
// depth; a dozen nested subtractions would make gigabytes of SQL. Builders
// keep their exact template for leaf operands (literals and column
// references, which cost nothing to repeat) and evaluate any other operand
// once: through an engine function where one computes the same result, else
// through `bind_operands_once`, which reads it from a one-row subquery.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// True for NULL, a number, a text or BLOB literal, and a plain or dotted
// column reference (quoted or not). A reference into a binding subquery of
// `bind_operands_once` is not a leaf: it names the innermost binding, so it
// must be bound again before another binding can shadow it.
bool is_leaf_sql(std::string_view sql);

// True when every operand is a leaf.
bool all_leaf_sql(std::initializer_list<std::string_view> operands);

// The text of `build(names)`, where `names` stand for the operands: a leaf
// operand stands for itself; the others are computed once, in a one-row
// subquery under column names that the template reads. With only leaf
// operands the result is exactly build(operands).
template <class Build>
std::string bind_operands_once(const std::vector<std::string>& operands, Build build);

// Generated SQL stops growing at this size: a statement whose SQL would be
// longer fails as an invalid query instead of exhausting memory.
inline constexpr std::size_t kMaxGeneratedSqlBytes = std::size_t{64} << 20;

// Fails with the invalid-query error of an over-long statement when `sql` is
// longer than kMaxGeneratedSqlBytes, or with the NUL-name error when it holds
// a NUL byte (text literals never do; only a name can bring one, and SQLite
// would end the statement there).
[[nodiscard]] Status<QueryError> check_generated_sql(std::string_view sql);

// --- implementation ----------------------------------------------------------

namespace detail {
std::string bound_column_ref(std::size_t index);
std::string binding_subquery(std::string_view body, const std::vector<std::string>& operands,
                             const std::vector<bool>& bound);
}  // namespace detail

template <class Build>
std::string bind_operands_once(const std::vector<std::string>& operands, Build build) {
  std::vector<std::string> names;
  std::vector<bool> bound;
  names.reserve(operands.size());
  bound.reserve(operands.size());
  bool any = false;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const bool leaf = is_leaf_sql(operands[i]);
    bound.push_back(!leaf);
    any = any || !leaf;
    names.push_back(leaf ? operands[i] : detail::bound_column_ref(i));
  }
  std::string body = build(static_cast<const std::vector<std::string>&>(names));
  if (!any) return body;
  return detail::binding_subquery(body, operands, bound);
}

}  // namespace nuxo::core
