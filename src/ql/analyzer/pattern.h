#pragma once
// Analysed graph patterns of MATCH, OPTIONAL MATCH, CREATE and MERGE clauses,
// pattern predicates, pattern comprehensions and pattern-form EXISTS.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/analyzer/expression.h"

namespace nuxo::ql::analyzer {

// Declaration order is fixed; UNDEFINED (arrow heads on both ends) exists
// inside the analyzer only and never reaches an analysed pattern.
enum class RelDirection : std::uint8_t {
  LeftD,   // <-: from the right-hand node to the left-hand one
  RightD,  // ->
  AnyD,    // undirected
  UNDEFINED,
};

// Properties are (key, value) in written order. A property parameter
// `(n $props)` is the single entry keyed kParameterPropertiesKey with the
// value ParameterE(props).
inline constexpr std::string_view kParameterPropertiesKey{"\0nuxo_parameter_properties", 26};

struct NodePattern {
  std::optional<std::string> var;
  std::vector<std::string> labels;  // all must hold
  std::vector<MapEntry> properties;
  friend bool operator==(const NodePattern&, const NodePattern&) = default;
};

// A relationship written without brackets has no variable, no types, no
// range and no properties.
struct RelationPattern {
  RelDirection direction = RelDirection::AnyD;
  std::optional<std::string> var;
  std::vector<std::string> type_;  // alternatives
  std::optional<Range> range;      // present for a variable-length relationship
  std::vector<MapEntry> properties;
  friend bool operator==(const RelationPattern&, const RelationPattern&) = default;
};

struct PatternElement {
  std::variant<NodePattern, RelationPattern> node;
  friend bool operator==(const PatternElement&, const PatternElement&) = default;
};

// A path: a node first, then relationship and node alternating, in source
// order. In a Match merged from several MATCH clauses, an empty Pattern (no
// elements, no path variable) separates the groups of the clauses.
struct Pattern {
  std::optional<std::string> var;  // the path variable
  std::vector<PatternElement> pattern;
  friend bool operator==(const Pattern&, const Pattern&) = default;

  bool is_group_separator() const { return pattern.empty() && !var; }
};

}  // namespace nuxo::ql::analyzer
