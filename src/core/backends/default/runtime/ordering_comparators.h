#pragma once
// Is-less-than tests that decide the order of sorts and selections: the
// values of the percentile aggregates, numbers compared as text, candidate
// filters by score, and exact vector-search hits by distance.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "types/percentile.h"

namespace nuxo::core {

// The order of the percentile aggregates' selection (plain numeric; the
// values are finite).
using types::percentile_value_less;

// The shortest decimal text that reads back as the same double, without
// exponent; integral values have no fractional part (2.0 gives "2", -0.0
// gives "-0").
std::string float_item_text(double value);

// Text order of the numbers (integers in decimal, floats as float_item_text),
// byte by byte, a prefix first: 10 before 9. Deliberately not numeric.
using TaggedNumber = std::variant<std::int64_t, double>;
bool numeric_text_less(const TaggedNumber& a, const TaggedNumber& b);

// A candidate filter at its position with the score the binding stage gives
// its kind: higher scores first, equal scores by position.
struct ScoredFilter {
  std::size_t position = 0;
  std::int64_t score = 0;
};
bool filter_score_order(const ScoredFilter& a, const ScoredFilter& b);

// Distances in the IEEE total order (-0 before +0, NaN at the ends by sign),
// equal distances by key.
struct VectorHit {
  std::uint64_t key = 0;
  float distance = 0;
};
bool vector_hit_order(const VectorHit& a, const VectorHit& b);

}  // namespace nuxo::core
