#pragma once
// The plain checks that decide whether the native read paths can write a
// block: whether an expression holds only what their SQL can express, whether
// a block holds a list comprehension, the parts of a node pattern element and
// the WHERE of a label-group filter.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/backends/default/native/native_endpoint.h"
#include "ql/analyzer/clause.h"

namespace nuxo::core {

using ExprNameSet = std::set<std::string, std::less<>>;

// False as soon as a pattern comprehension, a pattern predicate or an
// existential subquery occurs. Collects the free variable names (not "*", not
// bound by an enclosing list comprehension) into `free_names`.
bool expr_native_supported(const ql::analyzer::ExprE& expr, ExprNameSet& free_names, const ExprNameSet& bound_names);
// An absent expression (a missing WHERE, bound or property map) counts as
// supported.
bool expr_native_supported(const ql::analyzer::ExprE* expr, ExprNameSet& free_names, const ExprNameSet& bound_names);

// Whether a list comprehension occurs anywhere in the expression, inside
// list literals, maps, CASE, pattern predicates and subqueries included.
bool expr_contains_list_comprehension(const ql::analyzer::ExprE& expr);

// Whether an expression of some clause (property maps of patterns and
// existential subqueries included) holds a list comprehension at any depth:
// such blocks go to the staged pipeline.
bool block_has_list_comprehension(std::span<const ql::analyzer::Clause> clauses);

struct NodePatternParts {
  std::string var;
  std::vector<std::string> labels;
  std::vector<ql::analyzer::MapEntry> properties;
};
// A node element with a variable; none for an anonymous node or a
// relationship element.
std::optional<NodePatternParts> node_pattern_parts(const ql::analyzer::PatternElement& element);

// Empty when any label is allowed, else "WHERE matched_node.label_group_id
// IN ({ids})".
std::string node_label_group_where(const NativeEndpointSpec& filter);

}  // namespace nuxo::core
