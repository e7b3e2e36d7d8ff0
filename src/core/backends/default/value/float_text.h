#pragma once
// Reading floats from text the way Cypher's conversions do: an optional sign,
// then digits with an optional point (at least one digit on either side) and
// an optional exponent, or the words inf, infinity and nan in any case.

#include <optional>
#include <string_view>

namespace nuxo::core {

// None when `text` is not exactly one float in that syntax (no surrounding
// spaces). Magnitudes beyond the double range read as infinities, those below
// it as zeros of the same sign.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace nuxo::core
