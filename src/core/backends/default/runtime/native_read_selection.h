#pragma once
// The native read planners of read-only blocks and the order in which they
// are tried. Every planner answers with a plan, an error, or nothing (it
// declines, and the block goes on to the next road).

#include <optional>
#include <span>
#include <string_view>

#include "core/backends/default/runtime/op.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

using NativePlan = Result<std::optional<StatementPlan>, QueryError>;

// A planner's answer when the block is not its shape.
inline NativePlan no_native_plan() { return std::optional<StatementPlan>(); }

// The single-node, single-relationship, literal-endpoint and variable-length
// reads of a MATCH ... RETURN block, in their order.
[[nodiscard]] NativePlan native_match_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

// Blocks with OPTIONAL MATCH, WITH, UNWIND or an index query: the reads keyed
// by UNWIND rows, the node, relationship and literal-endpoint reads, the
// optional reads, the WITH read and the UNWIND list read, in this order.
[[nodiscard]] NativePlan native_chain_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

// Whether a clause sends the block to native_chain_read.
bool is_chain_clause(const ql::analyzer::Clause& clause);

// Test hooks. The switch is process-wide and on by default; off, every native
// planner declines, so blocks take the general or staged road. It governs the
// plans made after it is set (a kept plan is reused as it stands).
void set_native_read_planners_enabled(bool enabled);
bool native_read_planners_enabled();

// The name of the native planner that answered the last block lowered on this
// thread, empty when none did. Lowering clears it before the planners run.
std::string_view last_native_read_planner();
void note_native_read_planner(std::string_view name);

}  // namespace nuxo::core
