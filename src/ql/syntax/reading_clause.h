#pragma once
// Reading clauses (MATCH, OPTIONAL MATCH, UNWIND, in-query CALL) and the
// procedure-call parts that standalone CALL and SHOW share.

#include <optional>
#include <variant>
#include <vector>

#include "ql/support/box.h"
#include "ql/syntax/expression.h"
#include "ql/syntax/name.h"
#include "ql/syntax/pattern.h"
#include "ql/syntax/span.h"

namespace nuxo::ql::syntax {

// field [AS alias]; the field's span is the item's span.
struct YieldItem {
  Name field;
  std::optional<Name> alias;
  friend bool operator==(const YieldItem&, const YieldItem&) = default;
};

// YIELD items [WHERE condition]; the star form is not a YieldItems.
struct YieldItems {
  std::vector<YieldItem> items;  // at least one
  std::optional<Box<Expression>> where;
  TokenRange span;  // the first item through the WHERE expression, YIELD excluded
  friend bool operator==(const YieldItems&, const YieldItems&) = default;
};

// YIELD *
struct YieldStar {
  friend bool operator==(const YieldStar&, const YieldStar&) = default;
};

// A procedure name with its parenthesised arguments.
struct ExplicitProcedureInvocation {
  FunctionName name;
  std::vector<Expression> arguments;  // possibly empty
  TokenRange span;
  friend bool operator==(const ExplicitProcedureInvocation&, const ExplicitProcedureInvocation&) = default;
};

struct ReadingClause {
  struct Match {
    bool optional = false;  // OPTIONAL MATCH
    Pattern pattern;
    std::optional<Box<Expression>> where;
    friend bool operator==(const Match&, const Match&) = default;
  };
  struct Unwind {
    Box<Expression> expression;
    Name alias;
    friend bool operator==(const Unwind&, const Unwind&) = default;
  };
  struct InQueryCall {
    ExplicitProcedureInvocation invocation;
    std::optional<YieldItems> yield;
    friend bool operator==(const InQueryCall&, const InQueryCall&) = default;
  };

  std::variant<Match, Unwind, InQueryCall> node;
  TokenRange span;
  friend bool operator==(const ReadingClause&, const ReadingClause&) = default;
};

}  // namespace nuxo::ql::syntax
