#pragma once
// Queries: clause order within one query (single-part and multi-part), UNION
// composition, and the standalone procedure call.

#include <optional>
#include <variant>
#include <vector>

#include "ql/syntax/name.h"
#include "ql/syntax/projection.h"
#include "ql/syntax/reading_clause.h"
#include "ql/syntax/span.h"
#include "ql/syntax/updating_clause.h"

namespace nuxo::ql::syntax {

// Reading clauses, then updating clauses, then an optional RETURN. A RETURN
// has no node of its own: its projection body is stored here.
struct SinglePartQuery {
  std::vector<ReadingClause> reading;    // possibly empty
  std::vector<UpdatingClause> updating;  // possibly empty; never both empty without a RETURN
  std::optional<ProjectionBody> return_body;
  TokenRange span;
  friend bool operator==(const SinglePartQuery&, const SinglePartQuery&) = default;
};

// WITH body [WHERE condition]
struct With {
  ProjectionBody body;
  std::optional<Box<Expression>> where;
  TokenRange span;  // WITH through the WHERE expression
  friend bool operator==(const With&, const With&) = default;
};

// One part of a multi-part query, closed by its WITH.
struct WithPart {
  std::vector<ReadingClause> reading;
  std::vector<UpdatingClause> updating;
  With with;
  friend bool operator==(const WithPart&, const WithPart&) = default;
};

struct MultiPartQuery {
  std::vector<WithPart> parts;  // at least one
  SinglePartQuery final_part;
  friend bool operator==(const MultiPartQuery&, const MultiPartQuery&) = default;
};

struct SingleQuery {
  std::variant<MultiPartQuery, SinglePartQuery> node;
  TokenRange span;
  friend bool operator==(const SingleQuery&, const SingleQuery&) = default;
};

// UNION [ALL] query
struct UnionPart {
  bool all = false;
  SingleQuery query;
  friend bool operator==(const UnionPart&, const UnionPart&) = default;
};

struct RegularQuery {
  SingleQuery first;
  std::vector<UnionPart> unions;  // in source order, possibly empty
  TokenRange span;
  friend bool operator==(const RegularQuery&, const RegularQuery&) = default;
};

// A procedure name written without an argument list.
struct ImplicitProcedureInvocation {
  FunctionName name;
  TokenRange span;
  friend bool operator==(const ImplicitProcedureInvocation&, const ImplicitProcedureInvocation&) = default;
};

// CALL invocation [YIELD items | YIELD *] as a whole query.
struct StandaloneCall {
  std::variant<ExplicitProcedureInvocation, ImplicitProcedureInvocation> invocation;
  std::optional<std::variant<YieldItems, YieldStar>> yield;
  friend bool operator==(const StandaloneCall&, const StandaloneCall&) = default;
};

struct Query {
  std::variant<RegularQuery, StandaloneCall> node;
  TokenRange span;
  friend bool operator==(const Query&, const Query&) = default;
};

// True when the query writes: an updating clause in its single part, or in
// any WITH part or the final part of a multi-part query.
bool has_updating_clauses(const SingleQuery& query);

}  // namespace nuxo::ql::syntax
