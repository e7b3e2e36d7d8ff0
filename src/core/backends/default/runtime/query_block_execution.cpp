/*
 * Picks the way a list of clauses is planned. Index procedure calls of a few fixed shapes are
 * tried first, and each attempt can fail, give a plan, or give none, in which case control falls
 * through to the general paths. Those split by access: reads are lowered directly, while writes
 * must first pass the schema check and get the sidecar triggers added to their plan.
 */
#include "core/backends/default/runtime/query_block_execution.h"

#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "core/backends/default/index/index_procedure_plan.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/backends/default/runtime/sidecar_dirty_marking.h"
#include "core/database/maintenance.h"
#include "core/engine/ir/read_lowering/read_lowering.h"
#include "core/engine/segment.h"
#include "core/errors.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

template <class K>
const K* clause_as(const qa::Clause& clause) {
  return std::get_if<K>(&clause.node);
}

// A procedure call with no WHERE of its own, alone or followed by a RETURN.
template <class Call>
bool lone_procedure_call(std::span<const qa::Clause> c) {
  // The size check comes first because c[0] is read next. A call followed by anything but a
  // RETURN, or by two clauses, does not match.
  if (c.empty() || c.size() > 2) return false;
  const Call* call = clause_as<Call>(c[0]);
  if (call == nullptr || call->where_) return false;
  return c.size() == 1 || clause_as<qa::Return>(c[1]) != nullptr;
}

// A vector call over nodes, a MATCH from its node, one clause between and a
// RETURN: the shape the filtered vector search is tried on.
bool filtered_vector_search_shape(std::span<const qa::Clause> c) {
  // The third clause is not examined here; the caller goes on only if it is a WITH. Four clauses
  // also means this shape and a lone call can never both match.
  if (c.size() != 4) return false;
  const auto* call = clause_as<qa::VectorQueryNodes>(c[0]);
  return call != nullptr && call->target == qa::IndexTarget::Node && !call->where_ &&
         clause_as<qa::Match>(c[1]) != nullptr && clause_as<qa::Return>(c[3]) != nullptr;
}

}  // namespace

Result<StatementPlan, std::string> execute_query_block(Database& db, const std::vector<qa::Clause>& clauses) {
  if (lone_procedure_call<qa::FulltextQueryNodes>(clauses)) {
    // Stays null when the call stands alone, which tells the planner there is no RETURN to apply.
    const auto* ret = clauses.size() == 2 ? clause_as<qa::Return>(clauses[1]) : nullptr;
    auto plan = fulltext_procedure_plan(db, *clause_as<qa::FulltextQueryNodes>(clauses[0]), ret);
    if (!plan) return Err(std::move(plan).error());
    // An empty optional is not an error: the clauses go on to the checks below and, in the end, to
    // general planning.
    if (*plan) return std::move(**plan);
  }
  if (filtered_vector_search_shape(clauses)) {
    if (const auto* with = clause_as<qa::With>(clauses[2])) {
      auto plan = filtered_vector_procedure_plan(db, *clause_as<qa::VectorQueryNodes>(clauses[0]),
                                                 *clause_as<qa::Match>(clauses[1]), *with,
                                                 *clause_as<qa::Return>(clauses[3]));
      if (!plan) return Err(std::move(plan).error());
      if (*plan) return std::move(**plan);
    }
  }
  if (lone_procedure_call<qa::VectorQueryNodes>(clauses)) {
    const auto* ret = clauses.size() == 2 ? clause_as<qa::Return>(clauses[1]) : nullptr;
    auto plan = vector_procedure_plan(db, *clause_as<qa::VectorQueryNodes>(clauses[0]), ret);
    if (!plan) return Err(std::move(plan).error());
    if (*plan) return std::move(**plan);
  }
  std::string_view statement_kind;
  // Reads return from inside the switch, so they skip the writable check and the triggers. The
  // other two cases only set the wording passed to that check.
  switch (classify_clause_access(clauses)) {
    case ClauseAccess::ReadOnly: {
      auto plan = lower_return_only_ir(db, clauses);
      if (!plan) return Err(query_error_to_text(plan.error()));
      return std::move(*plan);
    }
    case ClauseAccess::WriteOnly:
      statement_kind = "write query";
      break;
    case ClauseAccess::Mixed:
      statement_kind = "read-write query";
      break;
  }
  // Checked before the script is run, so a refused write ends here with no plan built.
  if (auto writable = ensure_schema_writable(db, statement_kind); !writable) return Err(std::move(writable).error());
  auto plan = run_read_write_script(db, clauses);
  if (!plan) return Err(query_error_to_text(plan.error()));
  return install_sidecar_dirty_triggers(db, std::move(*plan));
}

}  // namespace nuxo::core
