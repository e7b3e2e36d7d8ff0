#pragma once
// Cypher operators as SQL. Each builder takes the SQL text of its operands
// and returns the SQL text of the result; it never looks at the operands'
// meaning. Comparison, membership and string builders yield 1, 0 or NULL
// (NULL when Cypher's result is undetermined); arithmetic yields the value.
// Null propagation, equality across storage forms, temporal and list
// arithmetic come from the engine's SQL functions (nuxo_cypher_*).
//
// Operands that a template repeats are evaluated once unless they are leaves
// (operand_binding.h); the result is the same either way.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/ir/prim_value.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

std::string eq_sql(std::string_view a, std::string_view b);
std::string ne_sql(std::string_view a, std::string_view b);
// `op` is one of <, <=, >, >=; anything else is an internal error.
[[nodiscard]] Result<std::string, QueryError> ordered_cmp_sql(std::string_view a, std::string_view op,
                                                              std::string_view b);
std::string pow_sql(std::string_view a, std::string_view b);
std::string div_sql(std::string_view a, std::string_view b);
std::string mul_sql(std::string_view a, std::string_view b);
std::string sub_sql(std::string_view a, std::string_view b);
std::string negate_sql(std::string_view a);
// a % b: SQLite's remainder of two integers, a floating remainder with the
// sign of the dividend otherwise (nuxo_cypher_mod); null operands give NULL.
std::string mod_sql(std::string_view a, std::string_view b);
std::string plus_sql(std::string_view a, std::string_view b);
// a + b + c ...: one CASE over all operands, nuxo_cypher_plus_chain as the
// fallback (a fold of plus_sql beyond 100 operands).
std::string plus_chain_sql(std::span<const std::string> operands);
// x IN list, three-valued; a right operand that is no list fails with a
// TypeError.
std::string in_list_sql(std::string_view x, std::string_view list);

// CASE over rendered parts. With a test, an arm is taken when the test is
// Cypher-equal to its value (the test is evaluated once); without one, when
// its predicate is the boolean true.
std::string case_value_sql(const std::optional<std::string>& test,
                           const std::vector<std::pair<std::string, std::string>>& arms, std::string_view otherwise);

enum class StringPredicate : std::uint8_t { StartsWith = 0, EndsWith = 1, Contains = 2 };
std::string string_predicate_sql(std::string_view a, std::string_view b, StringPredicate kind);

// Building blocks.
std::string temporal_value_test_sql(std::string_view x);
std::string temporal_dispatch_sql(std::string_view a, std::string_view b, std::string_view function,
                                  std::string_view plain);
std::string temporal_or_infix_sql(std::string_view a, std::string_view b, std::string_view function,
                                  std::string_view op);

// Typed tests on the `value` column of a property row given by its alias.
// The storage-class condition matches the partial property indexes.
std::string numeric_value_test_sql(std::string_view alias);
std::string text_value_test_sql(std::string_view alias);
std::string numeric_value_cmp_sql(std::string_view alias, std::string_view op, std::string_view literal);
std::string text_value_eq_sql(std::string_view alias, std::string_view literal);
std::string text_value_in_sql(std::string_view alias, std::string_view list);  // list already parenthesised
std::string text_value_like_sql(std::string_view alias, std::string_view pattern);
std::string text_value_cmp_sql(std::string_view alias, std::string_view op, std::string_view value);
std::string value_prefix12_sql(std::string_view alias);
std::string text_prefix12_eq_sql(std::string_view alias, std::string_view value);
std::string bool_value_eq_sql(std::string_view alias, std::string_view literal);

// The test that a property row's value equals a constant of a pattern
// predicate; lists are refused.
[[nodiscard]] Result<std::string, QueryError> pattern_prop_literal_test_sql(std::string_view alias,
                                                                            const PrimV& value);

}  // namespace nuxo::core
