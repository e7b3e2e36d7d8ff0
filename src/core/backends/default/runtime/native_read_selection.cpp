#include "core/backends/default/runtime/native_read_selection.h"

#include <variant>

#include "core/backends/default/runtime/unwind_list_read.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;
using Planner = NativePlan (*)(Database&, std::span<const Clause>);

// The planners whose reads are not built yet decline, so that every block
// they would take goes on to the road that answers it today.
NativePlan declines(Database&, std::span<const Clause>) { return std::optional<StatementPlan>(); }

NativePlan varlen_read(Database& db, std::span<const Clause> clauses) { return declines(db, clauses); }
NativePlan literal_edge_read(Database& db, std::span<const Clause> clauses) { return declines(db, clauses); }
NativePlan node_read(Database& db, std::span<const Clause> clauses) { return declines(db, clauses); }
NativePlan relationship_read(Database& db, std::span<const Clause> clauses) { return declines(db, clauses); }
NativePlan unwind_keyed_relationship_read(Database& db, std::span<const Clause> clauses) {
  return declines(db, clauses);
}
NativePlan correlated_optional_read(Database& db, std::span<const Clause> clauses) { return declines(db, clauses); }
NativePlan standalone_optional_read(Database& db, std::span<const Clause> clauses) { return declines(db, clauses); }
NativePlan with_read(Database& db, std::span<const Clause> clauses) { return declines(db, clauses); }
NativePlan unwind_read(Database&, std::span<const Clause> clauses) { return unwind_list_read(clauses); }

NativePlan first_plan(Database& db, std::span<const Clause> clauses, std::initializer_list<Planner> planners) {
  for (Planner planner : planners) {
    NativePlan plan = planner(db, clauses);
    if (!plan || *plan) return plan;
  }
  return std::optional<StatementPlan>();
}

}  // namespace

NativePlan native_match_read(Database& db, std::span<const Clause> clauses) {
  return first_plan(db, clauses, {varlen_read, literal_edge_read, node_read, relationship_read});
}

NativePlan native_chain_read(Database& db, std::span<const Clause> clauses) {
  return first_plan(db, clauses,
                    {unwind_keyed_relationship_read, node_read, relationship_read, literal_edge_read,
                     correlated_optional_read, standalone_optional_read, with_read, unwind_read});
}

bool is_chain_clause(const Clause& clause) {
  return std::holds_alternative<OptionalMatch>(clause.node) || std::holds_alternative<MandatoryMatch>(clause.node) ||
         std::holds_alternative<With>(clause.node) || std::holds_alternative<Unwind>(clause.node) ||
         std::holds_alternative<FulltextQueryNodes>(clause.node) ||
         std::holds_alternative<VectorQueryNodes>(clause.node);
}

}  // namespace nuxo::core
