#include "ql/analyzer/pattern_analysis.h"

#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "ql/analyzer/expression_analysis.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {
namespace {

constexpr auto kLargestInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// How a named node variable enters the scope.
enum class NodeVariables {
  Declare,         // clause patterns and pattern predicates
  LookUpOrDeclare  // pattern comprehensions
};

AnalysisResult<std::vector<MapEntry>> analyze_properties(AnalysisContext& context,
                                                         const std::optional<syntax::Properties>& properties) {
  if (!properties) return std::vector<MapEntry>{};
  return std::visit(Overloaded{
                        [&](const syntax::MapLiteral& map) { return analyze_map_entries(context, map); },
                        [](const syntax::Parameter& p) -> AnalysisResult<std::vector<MapEntry>> {
                          std::vector<MapEntry> entries;
                          entries.push_back(MapEntry{std::string(kParameterPropertiesKey), ParameterE{p.name}});
                          return entries;
                        },
                    },
                    *properties);
}

AnalysisResult<PatternElement> analyze_node_pattern(AnalysisContext& context, const syntax::NodePattern& node,
                                                    NodeVariables mode) {
  NodePattern out;
  if (node.variable) {
    const syntax::Name& v = *node.variable;
    if (mode == NodeVariables::LookUpOrDeclare && context.scope.contains(v.text)) {
      (void)lookup_variable(context, v.text, v.span);  // records the use; the kind is not compared
    } else {
      declare_variable(context, v.text, v.span, {InferredType::Node{}});
    }
    out.var = v.text;
  }
  out.labels = syntax::name_texts(node.labels);
  auto properties = analyze_properties(context, node.properties);
  if (!properties) return Err(std::move(properties).error());
  out.properties = std::move(*properties);
  return PatternElement{std::move(out)};
}

// *, *.. -> 1..; *n -> n..n; *n.. -> n..; *..m -> 1..m; *n..m -> n..m.
AnalysisResult<Range> analyze_range(AnalysisContext& context, const syntax::RangeLiteral& range) {
  auto too_large = [&](const syntax::RangeBound& b) { return b.value > kLargestInteger; };
  auto bound = [](std::uint64_t v) { return RangeBound{Bound{ValueE{IntV{static_cast<std::int64_t>(v)}}}}; };
  const auto* upper = std::get_if<syntax::RangeBound>(&range.upper);
  if ((range.lower && too_large(*range.lower)) || (upper != nullptr && too_large(*upper))) {
    return Err(AnalysisError{AnalysisError::IntegerOverflow{range.span}});
  }
  const std::uint64_t start = range.lower ? range.lower->value : 1;
  Range out{bound(start), Unbound{}};
  if (upper != nullptr) {
    out.end = bound(upper->value);
    if (range.lower && upper->value < range.lower->value) context.errors.push_back({SemanticError::InvalidRange{}});
  } else if (std::holds_alternative<syntax::RangeLiteral::NoDots>(range.upper) && range.lower) {
    out.end = bound(start);
  }
  return out;
}

AnalysisResult<PatternElement> analyze_relation_pattern(AnalysisContext& context,
                                                        const syntax::RelationshipPattern& relationship) {
  RelationPattern out;
  switch (relationship.direction) {
    case syntax::RelationshipDirection::Left: out.direction = RelDirection::LeftD; break;
    case syntax::RelationshipDirection::Right: out.direction = RelDirection::RightD; break;
    case syntax::RelationshipDirection::Undirected: out.direction = RelDirection::AnyD; break;
    case syntax::RelationshipDirection::Both:
      // <--> is undirected; <-[...]-> is refused.
      out.direction = RelDirection::AnyD;
      if (relationship.detail) context.errors.push_back({SemanticError::InvalidRelationshipDirection{}});
      break;
  }
  if (!relationship.detail) return PatternElement{std::move(out)};
  const syntax::RelationshipDetail& detail = *relationship.detail;
  if (detail.variable) out.var = detail.variable->text;
  out.type_ = syntax::name_texts(detail.types);
  if (detail.range) {
    auto range = analyze_range(context, *detail.range);
    if (!range) return Err(std::move(range).error());
    out.range = std::move(*range);
  }
  auto properties = analyze_properties(context, detail.properties);
  if (!properties) return Err(std::move(properties).error());
  out.properties = std::move(*properties);
  return PatternElement{std::move(out)};
}

// The node, then relationship and node for each link, in source order.
AnalysisResult<std::vector<PatternElement>> analyze_elements(AnalysisContext& context,
                                                             const syntax::NodePattern& first,
                                                             std::span<const syntax::PatternElementChain* const> chain,
                                                             NodeVariables mode) {
  std::vector<PatternElement> out;
  out.reserve(1 + 2 * chain.size());
  auto node = analyze_node_pattern(context, first, mode);
  if (!node) return Err(std::move(node).error());
  out.push_back(std::move(*node));
  for (const syntax::PatternElementChain* link : chain) {
    auto rel = analyze_relation_pattern(context, link->relationship);
    if (!rel) return Err(std::move(rel).error());
    out.push_back(std::move(*rel));
    auto next = analyze_node_pattern(context, link->node, mode);
    if (!next) return Err(std::move(next).error());
    out.push_back(std::move(*next));
  }
  return out;
}

AnalysisResult<std::vector<PatternElement>> analyze_relationships_pattern(
    AnalysisContext& context, const syntax::RelationshipsPattern& pattern, NodeVariables mode) {
  std::vector<const syntax::PatternElementChain*> chain{&pattern.first};
  for (const auto& link : pattern.rest) chain.push_back(&link);
  return analyze_elements(context, pattern.node, chain, mode);
}

}  // namespace

AnalysisResult<Pattern> analyze_path_pattern(AnalysisContext& context, const syntax::PatternPart& part) {
  std::vector<const syntax::PatternElementChain*> chain;
  chain.reserve(part.element.chain.size());
  for (const auto& link : part.element.chain) chain.push_back(&link);
  auto elements = analyze_elements(context, part.element.node, chain, NodeVariables::Declare);
  if (!elements) return Err(std::move(elements).error());
  Pattern out;
  if (part.path_variable) out.var = part.path_variable->text;
  out.pattern = std::move(*elements);
  return out;
}

AnalysisResult<std::vector<Pattern>> analyze_path_patterns(AnalysisContext& context, const syntax::Pattern& pattern) {
  std::vector<Pattern> out;
  out.reserve(pattern.parts.size());
  for (const auto& part : pattern.parts) {
    auto p = analyze_path_pattern(context, part);
    if (!p) return Err(std::move(p).error());
    out.push_back(std::move(*p));
  }
  return out;
}

AnalysisResult<std::vector<PatternElement>> analyze_pattern_predicate_elements(
    AnalysisContext& context, const syntax::RelationshipsPattern& pattern) {
  return analyze_relationships_pattern(context, pattern, NodeVariables::Declare);
}

AnalysisResult<std::vector<PatternElement>> analyze_comprehension_pattern(AnalysisContext& context,
                                                                          const syntax::RelationshipsPattern& pattern) {
  return analyze_relationships_pattern(context, pattern, NodeVariables::LookUpOrDeclare);
}

}  // namespace nuxo::ql::analyzer
