#pragma once
// OPTIONAL MATCH reads: the correlated form MATCH ... OPTIONAL MATCH ...
// RETURN and the standalone form OPTIONAL MATCH ... RETURN, each answered by
// one SELECT over common table expressions that hold the general read SQL of
// each side. Only entity items (nodes, relationships, their properties, ids
// and types) are projected; every other shape declines.

#include <span>

#include "core/backends/default/runtime/native_read_selection.h"

namespace nuxo::core {

// Every base row is kept; the optional side is LEFT JOINed on the ids of the
// node variables both sides share. Declines when the sides share no node
// variable, share a relationship variable, or when the optional side reads a
// variable that only the base binds without sharing it.
[[nodiscard]] NativePlan native_correlated_optional_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

// The matches, or one all-NULL row when nothing matches.
[[nodiscard]] NativePlan native_standalone_optional_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
