/*
 * Turns parsed graph patterns into flat lists of analysed nodes and relationships, binding their
 * variables in the AnalysisContext on the way. The four entry points at the end choose a
 * NodeVariables mode and a set of relationship names, then lead to analyze_elements, which walks a
 * path from left to right, so later elements are analysed with the earlier names in scope.
 * Semantic errors are appended to context.errors and analysis goes on; an Err result abandons the
 * whole pattern. A returned pattern therefore does not mean that the query was accepted:
 * context.errors must be read too.
 */
#include "ql/analyzer/pattern_analysis.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <span>
#include <utility>

#include "ql/analyzer/certain_kind.h"
#include "ql/analyzer/expression_analysis.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {
namespace {

// Range bounds are parsed as unsigned 64-bit numbers but stored as signed ones.
// 9223372036854775807 still fits; one more would turn negative in the cast.
constexpr auto kLargestRangeBound = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// How a named node variable enters the scope.
enum class NodeVariables {
  Declare,          // clause patterns
  LookUpOrDeclare,  // pattern comprehensions
  Predicate         // pattern predicates: declared, and must be bound already
};

// The names one pattern has bound so far: a relationship variable may
// stand only once in it.
using RelationshipNames = std::set<std::string, std::less<>>;

// A pattern predicate only tests variables bound before it.
bool bound_for_predicate(AnalysisContext& context, const syntax::Name& v, NodeVariables mode) {
  // Modes other than Predicate pass without a lookup. On false the error is already recorded, and
  // the caller must not bind the name as if it had been found.
  if (mode != NodeVariables::Predicate || context.bindings.contains(v.text)) return true;
  context.errors.push_back({SemanticError::PatternPredicateNewVariable{v.text, v.span}});
  return false;
}

// A variable-length relationship named by `v`, already bound as `bound`,
// walks the list of relationships the name holds: a value from an earlier
// clause. A relationship, another walk (a WITH item makes it a value) and a
// value certainly no list are refused here. False for a node or a path,
// left to the kind check of the binding.
bool walks_bound_list(AnalysisContext& context, const syntax::Name& v, const Binding& bound) {
  // Stays empty as long as the binding is acceptable; any text put here becomes the explanation in
  // the recorded error.
  std::string refusal;
  switch (bound.kind) {
    case BindingKind::Node:
    case BindingKind::Path: return false;
    case BindingKind::Relationship:
      // A Relationship binding whose certain kind is List is the mark that
      // analyze_relation_pattern leaves on a variable-length relationship, which tells `[r*]` from
      // a plain `[r]`.
      refusal = bound.certain == CertainKind::List
                    ? "is bound by another variable-length relationship (a WITH item passes it on as a list)"
                    : "is bound as a relationship";
      break;
    case BindingKind::Value:
    case BindingKind::Unknown:
      // A value of unknown kind is let through, since it may still turn out to be a list; only a
      // kind known to be something else is refused.
      if (bound.certain != CertainKind::Unknown && bound.certain != CertainKind::List) {
        refusal = "is bound as " + std::string(certain_kind_phrase(bound.certain));
      }
      break;
  }
  if (!refusal.empty()) {
    context.errors.push_back({SemanticError::BoundVariableLengthRelationship{v.text, std::move(refusal), v.span}});
  }
  // True even after a refusal: the name has been dealt with, and the caller must not go on to bind
  // it as a new relationship, which could report it a second time.
  return true;
}

// Absent properties give an empty list. For a map literal, storability is checked in a second pass
// over the finished entries, and only if context.stored_properties was set on entry.
AnalysisResult<std::vector<MapEntry>> analyze_properties(AnalysisContext& context,
                                                         const std::optional<syntax::Properties>& properties) {
  if (!properties) return std::vector<MapEntry>{};
  return std::visit(Overloaded{
                        [&](const syntax::MapLiteral& map) -> AnalysisResult<std::vector<MapEntry>> {
                          // Patterns inside the values are read, not written.
                          const bool stored = context.stored_properties;
                          // The lambda limits the life of the ContextFlag to the analysis of the
                          // entries. The caller's setting is copied to `stored` beforehand,
                          // because the flag reads false while the guard is alive.
                          auto entries = [&] {
                            const ContextFlag read(context.stored_properties, false);
                            return analyze_map_entries(context, map);
                          }();
                          if (!entries || !stored) return entries;
                          for (const auto& written : map.entries) {
                            // Entries are paired by key, not by position, so the check does not
                            // rely on analyze_map_entries keeping the written order or count. A
                            // written key without an analysed entry is skipped.
                            auto analysed = std::find_if(entries->begin(), entries->end(), [&](const MapEntry& e) {
                              return e.key == written.key.text;
                            });
                            if (analysed != entries->end()) {
                              refuse_unstorable_value(context, analysed->value, written.value, false);
                            }
                          }
                          return entries;
                        },
                        [](const syntax::Parameter& p) -> AnalysisResult<std::vector<MapEntry>> {
                          std::vector<MapEntry> entries;
                          // The key begins with a NUL byte. Building the string from the
                          // string_view keeps it, along with the full length; going through a C
                          // string would cut the key to nothing.
                          entries.push_back(MapEntry{std::string(kParameterPropertiesKey), ParameterE{p.name}});
                          return entries;
                        },
                    },
                    *properties);
}

// The variable is bound before the properties are analysed, so the property values are read with
// the node's own name already in scope.
AnalysisResult<PatternElement> analyze_node_pattern(AnalysisContext& context, const syntax::NodePattern& node,
                                                    NodeVariables mode) {
  NodePattern out;
  if (node.variable) {
    const syntax::Name& v = *node.variable;
    // Must be read before bind_pattern_variable, which can add the name; afterwards a new variable
    // would look like one bound earlier.
    const bool bound = context.bindings.contains(v.text);
    if (bound_for_predicate(context, v, mode)) bind_pattern_variable(context, v.text, v.span, BindingKind::Node);
    if (mode == NodeVariables::LookUpOrDeclare && bound) {
      (void)lookup_variable(context, v.text, v.span);  // records the use; the kind is not compared
    } else {
      // Also reached in Predicate mode after a failed bound_for_predicate: the error is recorded,
      // yet the name is still declared as a node and kept in the result.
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
  auto too_large = [&](const syntax::RangeBound& b) { return b.value > kLargestRangeBound; };
  auto bound = [](std::uint64_t v) { return RangeBound{Bound{ValueE{IntV{static_cast<std::int64_t>(v)}}}}; };
  const auto* upper = std::get_if<syntax::RangeBound>(&range.upper);
  // Has to come before any call of `bound`, whose cast is only valid for values up to
  // kLargestRangeBound. Unlike the checks below, this one ends the analysis.
  if ((range.lower && too_large(*range.lower)) || (upper != nullptr && too_large(*upper))) {
    return Err(AnalysisError{AnalysisError::IntegerOverflow{range.span}});
  }
  // Only a missing lower bound becomes 1; a written 0, as in `*0..2`, is kept.
  const std::uint64_t start = range.lower ? range.lower->value : 1;
  // Testing `start` also covers `*n`, where the end is the same number. An open end is not
  // measured against the limit.
  if (start > kMaxWalkHops || (upper != nullptr && upper->value > kMaxWalkHops)) {
    context.errors.push_back({SemanticError::WalkBoundTooLarge{range.span}});
  }
  Range out{bound(start), Unbound{}};
  if (upper != nullptr) {
    out.end = bound(upper->value);
    // `*3..2` records the error but still yields the range 3..2. The comparison is made only if
    // the lower bound was written.
    if (range.lower && upper->value < range.lower->value) context.errors.push_back({SemanticError::InvalidRange{}});
  } else if (std::holds_alternative<syntax::RangeLiteral::NoDots>(range.upper) && range.lower) {
    // `*3` becomes 3..3. A bare `*` has no lower bound, fails the condition and keeps the
    // unbounded end.
    out.end = bound(start);
  }
  return out;
}

// `seen` holds the relationship names met so far in the same pattern, while context.bindings also
// holds names from earlier on. The mode matters here only for Predicate; the other two bind a
// relationship variable alike.
AnalysisResult<PatternElement> analyze_relation_pattern(AnalysisContext& context,
                                                        const syntax::RelationshipPattern& relationship,
                                                        NodeVariables mode, RelationshipNames& seen) {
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
  if (detail.variable) {
    const syntax::Name& v = *detail.variable;
    // Tested first, because a repeated name would otherwise find the binding its first use has
    // just made and be taken for one from an earlier clause. The repeat is reported and not bound
    // again.
    if (!seen.insert(v.text).second) {
      context.errors.push_back({SemanticError::RepeatedRelationshipVariable{v.text, v.span}});
    } else if (const auto it = context.bindings.find(v.text); detail.range && it != context.bindings.end() &&
                                                               walks_bound_list(context, v, it->second)) {
      // The walk follows the relationships of the list, in order.
    } else if (bound_for_predicate(context, v, mode)) {
      bind_pattern_variable(context, v.text, v.span, BindingKind::Relationship);
      // A variable-length relationship holds its walk's relationship list.
      if (detail.range) {
        // Relies on bind_pattern_variable having left an entry under this name, as the iterator is
        // dereferenced unchecked. The binding is copied, changed and written back through
        // set_binding, not altered in place.
        Binding binding = context.bindings.find(v.text)->second;
        binding.certain = CertainKind::List;
        set_binding(context, v.text, binding);
      }
    }
    // Set whether or not an error was recorded above, so the analysed pattern keeps the name as
    // written.
    out.var = v.text;
  }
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
                                                             NodeVariables mode, RelationshipNames& seen) {
  std::vector<PatternElement> out;
  // One node plus a relationship and a node per link: three links make seven elements.
  out.reserve(1 + 2 * chain.size());
  auto node = analyze_node_pattern(context, first, mode);
  if (!node) return Err(std::move(node).error());
  out.push_back(std::move(*node));
  for (const syntax::PatternElementChain* link : chain) {
    auto rel = analyze_relation_pattern(context, link->relationship, mode, seen);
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
  // The syntax tree keeps the first link apart from the rest, so at least one relationship is
  // present. Pointers to the links give analyze_elements one uniform sequence without copying;
  // they stay valid as long as `pattern` does.
  std::vector<const syntax::PatternElementChain*> chain{&pattern.first};
  for (const auto& link : pattern.rest) chain.push_back(&link);
  RelationshipNames seen;
  return analyze_elements(context, pattern.node, chain, mode, seen);
}

// `seen` belongs to the caller, which decides whether relationship names must differ within one
// part or across several.
AnalysisResult<Pattern> analyze_part(AnalysisContext& context, const syntax::PatternPart& part,
                                     RelationshipNames& seen) {
  std::vector<const syntax::PatternElementChain*> chain;
  chain.reserve(part.element.chain.size());
  for (const auto& link : part.element.chain) chain.push_back(&link);
  auto elements = analyze_elements(context, part.element.node, chain, NodeVariables::Declare, seen);
  if (!elements) return Err(std::move(elements).error());
  Pattern out;
  if (part.path_variable) {
    const syntax::Name& v = *part.path_variable;
    // Bound after the elements, so properties inside the path are analysed before this call. In `p
    // = (p)-->()` the node claims `p` first, and the path then meets that binding.
    bind_pattern_variable(context, v.text, v.span, BindingKind::Path);
    out.var = v.text;
  }
  out.pattern = std::move(*elements);
  return out;
}

}  // namespace

AnalysisResult<Pattern> analyze_path_pattern(AnalysisContext& context, const syntax::PatternPart& part) {
  RelationshipNames seen;
  return analyze_part(context, part, seen);
}

AnalysisResult<std::vector<Pattern>> analyze_path_patterns(AnalysisContext& context, const syntax::Pattern& pattern) {
  std::vector<Pattern> out;
  out.reserve(pattern.parts.size());
  // One set for all the comma-separated parts: in `(a)-[r]->(b), (c)-[r]->(d)` the second `r` is
  // reported as repeated.
  RelationshipNames seen;
  for (const auto& part : pattern.parts) {
    auto p = analyze_part(context, part, seen);
    if (!p) return Err(std::move(p).error());
    out.push_back(std::move(*p));
  }
  return out;
}

AnalysisResult<std::vector<PatternElement>> analyze_pattern_predicate_elements(
    AnalysisContext& context, const syntax::RelationshipsPattern& pattern) {
  return analyze_relationships_pattern(context, pattern, NodeVariables::Predicate);
}

AnalysisResult<std::vector<PatternElement>> analyze_comprehension_pattern(AnalysisContext& context,
                                                                          const syntax::RelationshipsPattern& pattern) {
  // Names bound here are still in context.bindings on return; nothing in this call chain takes
  // them out again.
  return analyze_relationships_pattern(context, pattern, NodeVariables::LookUpOrDeclare);
}

}  // namespace nuxo::ql::analyzer
