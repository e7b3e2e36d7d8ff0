/*
 * Maps a syntax context to its display name by using the enum's number as an index into a constant
 * table.
 */
#include "ql/diagnostics/syntax_context.h"

#include <array>

namespace nuxo::ql {
namespace {

// The lookup is by position, so the order must match the enum: 0 is "StatementSeparation", 11 is
// "SingleQuery". Too many names fail to compile, but a forgotten one leaves an empty name at the
// end.
constexpr std::array<std::string_view, kSyntaxContextCount> kContextNames = {
    "StatementSeparation",
    "Statement",
    "NuxoExtPragma",
    "NuxoExtExplain",
    "NuxoExtAnalyze",
    "CommandCreateIndex",
    "CommandCreateConstraint",
    "CommandDropIndex",
    "CommandDropConstraint",
    "StandaloneCall",
    "RegularQuery",
    "SingleQuery",
    "MatchClause",
    "UnwindClause",
    "CallClause",
    "CreateClause",
    "SetClause",
    "MergeClause",
    "DeleteClause",
    "RemoveClause",
    "WithClause",
    "ReturnClause",
    "Projection",
    "GraphMatchPattern",
    "ExplicitProcedureInvocation",
    "Atom",
    "ListLiteral",
    "MapLiteral",
    "FunctionInvocation",
    "CaseExpression",
    "WherePredicate",
    "PatternComprehension",
    "ListComprehension",
    "NodePattern",
    "RelationshipPattern",
    "QuantifiedFilterExpression",
    "GraphPattern",
    "CountStar",
    "Expression",
    "PropertyExpression",
    "InfixOperation",
    "PrefixOperation",
};

}  // namespace

std::string_view syntax_context_name(SyntaxContext value) {
  const auto index = static_cast<std::size_t>(value);
  // A number of 42 or more, possible through a cast, gives "?" instead of a read past the table.
  return index < kContextNames.size() ? kContextNames[index] : std::string_view("?");
}

}  // namespace nuxo::ql
