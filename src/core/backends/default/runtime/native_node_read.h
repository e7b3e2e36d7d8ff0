#pragma once
// The node read: MATCH (n[:Label]) RETURN n.key [AS name], ... or
// MATCH (n[:Label]) RETURN count(*) [AS name], answered by one SELECT over
// the node table. Every other shape declines.

#include <span>

#include "core/backends/default/runtime/native_read_selection.h"

namespace nuxo::core {

[[nodiscard]] NativePlan native_node_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
