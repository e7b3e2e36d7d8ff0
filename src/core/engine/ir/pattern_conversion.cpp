/*
 * Turns the arrow and the hop range of a parsed relationship into the IR's own forms. Neither
 * function fails: a bound that cannot be used costs a warning and is treated as unwritten.
 */
#include "core/engine/ir/pattern_conversion.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "core/engine/engine_messages.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/debug_print.h"

namespace nuxo::core {
namespace {

std::optional<std::int64_t> integer_bound(const ql::analyzer::RangeBound& bound) {
  const auto* present = std::get_if<ql::analyzer::Bound>(&bound);
  if (!present) return std::nullopt;
  // Only a literal IntV passes; a bound of another shape or type falls through to the warning.
  if (const auto* value = std::get_if<ql::analyzer::ValueE>(&(*present->expr).node)) {
    if (const auto* integer = std::get_if<IntV>(&value->value)) return integer->value;
  }
  std::string line = msg::range_bound_not_integer(ql::analyzer::cypher_text(*present->expr));
  line.push_back('\n');
  std::fputs(line.c_str(), stderr);
  return std::nullopt;
}

}  // namespace

EdgeDirection lower_rel_direction(ql::analyzer::RelDirection direction) {
  switch (direction) {
    case ql::analyzer::RelDirection::LeftD: return EdgeDirection::Left;
    case ql::analyzer::RelDirection::RightD: return EdgeDirection::Right;
    case ql::analyzer::RelDirection::AnyD:
    case ql::analyzer::RelDirection::UNDEFINED: return EdgeDirection::Any;
  }
  return EdgeDirection::Any;
}

RangeSpec lower_hop_range(const ql::analyzer::Range& range) {
  std::optional<std::int64_t> min = integer_bound(range.start);
  std::optional<std::int64_t> max = integer_bound(range.end);
  // value_or fills in only an absent minimum, so a written 0 survives: `*0..3` gives {0, 3},
  // `*..3` gives {1, 3}.
  return RangeSpec{min.value_or(1), max};
}

}  // namespace nuxo::core
