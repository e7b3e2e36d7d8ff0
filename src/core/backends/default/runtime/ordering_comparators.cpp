/*
 * Orders sort candidates by explicit keys with a tie-break, and compares numbers through their
 * decimal text.
 */
#include "core/backends/default/runtime/ordering_comparators.h"

#include <array>
#include <bit>
#include <charconv>

namespace nuxo::core {

namespace {

std::string number_text(const TaggedNumber& n) {
  if (const auto* i = std::get_if<std::int64_t>(&n)) return std::to_string(*i);
  return float_item_text(std::get<double>(n));
}

// The float's bits as a signed key whose order is the IEEE total order.
std::int32_t total_order_key(float f) {
  // Negative floats grow in magnitude as their bits grow, so flipping the low 31 bits reverses
  // them: -0.0 becomes -1, just below the 0 of +0.0.
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

}  // namespace

std::string float_item_text(double value) {
  // Fixed notation writes out every leading or trailing zero, but even the extremes of double fit
  // in 400 characters.
  std::array<char, 400> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

bool numeric_text_less(const TaggedNumber& a, const TaggedNumber& b) { return number_text(a) < number_text(b); }

bool filter_score_order(const ScoredFilter& a, const ScoredFilter& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.position < b.position;
}

bool vector_hit_order(const VectorHit& a, const VectorHit& b) {
  const std::int32_t ka = total_order_key(a.distance);
  const std::int32_t kb = total_order_key(b.distance);
  if (ka != kb) return ka < kb;
  return a.key < b.key;
}

}  // namespace nuxo::core
