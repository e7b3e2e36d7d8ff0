#pragma once
// Query blocks: the unit that block lowering and the read path take. A
// compiled statement is one flat clause list; split_statement_blocks cuts it
// into blocks, each with the reading clauses that drive it, the writes that
// follow them and at most one WITH or RETURN, enforcing the clause-order
// rules. Two rewrites of adjacent blocks follow: a LIMIT pushed below an
// OPTIONAL MATCH aggregation, and a WITH fused into a RETURN-only block.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

struct OptionalMatchPart {
  std::vector<ql::analyzer::Pattern> patterns;
  std::optional<ql::analyzer::Where> where_;
};

// One write clause of a block.
struct BlockWrite {
  struct Create { std::vector<ql::analyzer::Pattern> patterns; };
  struct Merge { ql::analyzer::Merge clause; };
  struct Set { std::vector<ql::analyzer::ExprE> items; };
  struct Delete { std::vector<ql::analyzer::ExprE> items; bool detach; };
  std::variant<Create, Merge, Set, Delete> node;
};

struct QueryBlock {
  // The patterns of the block's MATCH clauses, group separators included.
  std::vector<ql::analyzer::Pattern> patterns;
  std::vector<OptionalMatchPart> optional_matches;
  std::vector<ql::analyzer::Unwind> unwinds;
  // The index-query procedure call (FulltextQueryNodes or VectorQueryNodes);
  // never more than one.
  std::vector<ql::analyzer::Clause> procedure_calls;
  std::vector<BlockWrite> writes;
  // The WHERE of the MATCH patterns; several MATCH clauses join theirs with AND.
  std::optional<ql::analyzer::Where> where_;
  std::optional<ql::analyzer::With> with_clause;
  std::optional<ql::analyzer::Return> return_clause;

  // No driver (an OPTIONAL MATCH counts as one), no write and no projection.
  bool empty() const;
};

Result<std::vector<QueryBlock>, QueryError> split_statement_blocks(const std::vector<ql::analyzer::Clause>& clauses);

enum class ClauseAccess : std::uint8_t { ReadOnly, WriteOnly, Mixed };

// Mixed at the first MERGE or once both reading and writing clauses occur.
ClauseAccess classify_clause_access(const std::vector<ql::analyzer::Clause>& clauses);

}  // namespace nuxo::core
