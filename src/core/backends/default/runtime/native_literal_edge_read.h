#pragma once
// The literal-endpoint relationship read: a single relationship read whose
// WHERE is one AND or one OR of two conditions v.key IN [text literals], one
// on each endpoint. The literals go into temporary value tables, the matching
// nodes into temporary endpoint tables keyed by node id, and the read joins
// the relationships against them; the OR form counts each relationship once.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/backends/default/runtime/native_read_selection.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {

// v.key IN a list of text literals: the values sorted and deduplicated.
struct LiteralInCondition {
  std::string var;
  std::string key;
  std::vector<std::string> values;
};
std::optional<LiteralInCondition> literal_in_condition(const ql::analyzer::ExprE& expr);

[[nodiscard]] NativePlan native_literal_edge_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
