#pragma once
// Order checks over the pieces of a rejected query whose pieces are each
// well formed: the clauses of a single query (reading, updating, WITH,
// RETURN) and the tail parts of a projection (ORDER BY, SKIP, LIMIT). They
// report pieces given twice and pieces in the wrong position.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ql/diagnostics/syntax_label.h"
#include "ql/lexer/token_range.h"
#include "ql/parser/diagnostic/diagnostic_result.h"

namespace nuxo::ql::parser {

enum class ClauseKind : std::uint8_t { Reading = 0, Updating = 1, With = 2, Return = 3 };

// One well-formed clause. `subkind`: reading 0 MATCH (also OPTIONAL MATCH),
// 1 UNWIND, 2 CALL; updating 0 CREATE, 1 MERGE, 2 DELETE (also DETACH
// DELETE), 3 SET, 4 REMOVE; 0 otherwise.
struct ClauseItem {
  ClauseKind kind{};
  std::uint8_t subkind = 0;
  TokenRange span;
};

// "MATCH Clause", "CREATE Clause", "WITH Clause", "RETURN Clause" ...
SyntaxLabel clause_kind_label(ClauseKind kind, std::uint8_t subkind);

// The records about the clause order of one query part (context
// SingleQuery); `end` is the position at the end of the part. Internal
// records mark what the statement level should have caught: no clause, or
// nothing out of order.
DiagnosticResult clause_order_records(std::span<const ClauseItem> items, std::size_t end);

// Tail kinds in their stored numbering; the required order is ORDER BY,
// SKIP, LIMIT.
enum class TailKind : std::uint8_t { Skip = 0, Limit = 1, Order = 2 };

struct TailClauseItem {
  TailKind kind{};
  TokenRange span;
};

// The records about the order of a projection's tail (context Projection);
// `end` is the position at the end of the tail.
DiagnosticResult tail_order_records(std::span<const TailClauseItem> items, std::size_t end);

}  // namespace nuxo::ql::parser
