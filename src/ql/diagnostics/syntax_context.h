#pragma once
// The syntax element a diagnostic belongs to, named in its header ("... in SingleQuery").

#include <cstdint>
#include <string_view>

namespace nuxo::ql {

// One byte in every record that carries it; values are fixed, do not reorder.
enum class SyntaxContext : std::uint8_t {
  StatementSeparation = 0,
  Statement,
  NuxoExtPragma,
  NuxoExtExplain,
  NuxoExtAnalyze,
  CommandCreateIndex,
  CommandCreateConstraint,
  CommandDropIndex,
  CommandDropConstraint,
  StandaloneCall,
  RegularQuery,
  SingleQuery,
  MatchClause,
  UnwindClause,
  CallClause,
  CreateClause,
  SetClause,
  MergeClause,
  DeleteClause,
  RemoveClause,
  WithClause,
  ReturnClause,
  Projection,
  GraphMatchPattern,
  ExplicitProcedureInvocation,
  Atom,
  ListLiteral,
  MapLiteral,
  FunctionInvocation,
  CaseExpression,
  WherePredicate,
  PatternComprehension,
  ListComprehension,
  NodePattern,
  RelationshipPattern,
  QuantifiedFilterExpression,
  GraphPattern,
  CountStar,
  Expression,
  PropertyExpression,
  InfixOperation,
  PrefixOperation,
};

inline constexpr std::uint8_t kSyntaxContextCount = 42;

// The element's name as shown in messages ("SingleQuery").
std::string_view syntax_context_name(SyntaxContext value);

}  // namespace nuxo::ql
