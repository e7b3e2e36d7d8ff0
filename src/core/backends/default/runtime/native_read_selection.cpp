/*
 * Picks the native planner for a read-only block by walking an ordered table of named functions.
 * The first plan or error ends the walk, while a planner that declines passes the same clauses on
 * to the next, so the order of a table decides which planner wins when several could answer. Two
 * pieces of state sit beside the tables: a process-wide switch that makes each walk decline at
 * once, and a per-thread name of the planner that last produced a plan.
 */
#include "core/backends/default/runtime/native_read_selection.h"

#include <atomic>
#include <string>
#include <variant>

#include "core/backends/default/runtime/native_literal_edge_read.h"
#include "core/backends/default/runtime/native_node_read.h"
#include "core/backends/default/runtime/native_optional_read.h"
#include "core/backends/default/runtime/native_relationship_read.h"
#include "core/backends/default/runtime/native_unwind_keyed_read.h"
#include "core/backends/default/runtime/native_with_read.h"
#include "core/backends/default/runtime/unwind_list_read.h"
#include "core/backends/default/runtime/varlen_read_planning.h"
#include "core/database/database.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;
using PlannerFn = NativePlan (*)(Database&, std::span<const Clause>);

struct Planner {
  std::string_view name;
  PlannerFn run;
};

std::atomic<bool> planners_enabled{true};
thread_local std::string last_planner;

// These wrappers give the planners one plain function signature, so that the tables below can hold
// them as pointers.
NativePlan varlen_read(Database& db, std::span<const Clause> clauses) { return native_varlen_read(db, clauses); }
NativePlan literal_edge_read(Database& db, std::span<const Clause> clauses) { return native_literal_edge_read(db, clauses); }
NativePlan node_read(Database& db, std::span<const Clause> clauses) { return native_node_read(db, clauses); }
NativePlan relationship_read(Database& db, std::span<const Clause> clauses) { return native_relationship_read(db, clauses); }
NativePlan unwind_keyed_relationship_read(Database& db, std::span<const Clause> clauses) {
  return native_unwind_keyed_relationship_read(db, clauses);
}
NativePlan correlated_optional_read(Database& db, std::span<const Clause> clauses) { return native_correlated_optional_read(db, clauses); }
NativePlan standalone_optional_read(Database& db, std::span<const Clause> clauses) { return native_standalone_optional_read(db, clauses); }
NativePlan with_read(Database& db, std::span<const Clause> clauses) { return native_with_read(db, clauses); }
// This planner takes the function registry instead of the whole database, so the wrapper adapts
// the argument.
NativePlan unwind_read(Database& db, std::span<const Clause> clauses) {
  return unwind_list_read(db.function_registry(), clauses);
}

// The result has three outcomes: an error, a plan, or success holding an empty optional, which
// means that no planner took the block.
NativePlan first_plan(Database& db, std::span<const Clause> clauses, std::initializer_list<Planner> planners) {
  if (!native_read_planners_enabled()) return std::optional<StatementPlan>();
  for (const Planner& planner : planners) {
    NativePlan plan = planner.run(db, clauses);
    // The name is noted for a real plan only; a decline or an error leaves the earlier name in
    // place.
    if (plan && *plan) note_native_read_planner(planner.name);
    // An error stops the walk as a plan does. Falling through to a later planner would hide the
    // failure.
    if (!plan || *plan) return plan;
  }
  return std::optional<StatementPlan>();
}

}  // namespace

NativePlan native_match_read(Database& db, std::span<const Clause> clauses) {
  return first_plan(db, clauses,
                    {
                        {"varlen_read", varlen_read},
                        {"literal_edge_read", literal_edge_read},
                        {"node_read", node_read},
                        {"relationship_read", relationship_read},
                    });
}

NativePlan native_chain_read(Database& db, std::span<const Clause> clauses) {
  return first_plan(db, clauses,
                    {
                        {"unwind_keyed_relationship_read", unwind_keyed_relationship_read},
                        {"node_read", node_read},
                        {"relationship_read", relationship_read},
                        {"literal_edge_read", literal_edge_read},
                        {"correlated_optional_read", correlated_optional_read},
                        {"standalone_optional_read", standalone_optional_read},
                        {"with_read", with_read},
                        {"unwind_list_read", unwind_read},
                    });
}

bool is_chain_clause(const Clause& clause) {
  return std::holds_alternative<OptionalMatch>(clause.node) || std::holds_alternative<MandatoryMatch>(clause.node) ||
         std::holds_alternative<With>(clause.node) || std::holds_alternative<Unwind>(clause.node) ||
         std::holds_alternative<FulltextQueryNodes>(clause.node) ||
         std::holds_alternative<VectorQueryNodes>(clause.node);
}

// Relaxed order is enough because the flag publishes no other data; a thread may just see the
// change a little later.
void set_native_read_planners_enabled(bool enabled) { planners_enabled.store(enabled, std::memory_order_relaxed); }

bool native_read_planners_enabled() { return planners_enabled.load(std::memory_order_relaxed); }

// The view points into this thread's string, so the next note on the thread can invalidate it.
// Copy the name to keep it longer.
std::string_view last_native_read_planner() { return last_planner; }

void note_native_read_planner(std::string_view name) { last_planner.assign(name); }

}  // namespace nuxo::core
