#pragma once
// The construct an analysed expression or a clause-level part came from, and
// its source span: what locates a type mismatch, a folding error or an
// unsupported construct in the script.

#include <cstdint>
#include <optional>

#include "ql/diagnostics/source_location.h"

namespace nuxo::ql::analyzer {

enum class Construct : std::uint8_t {
  // Expression forms.
  Literal,
  ListLiteral,
  MapLiteral,
  InfixOperation,
  PrefixOperation,
  NullTest,
  Index,
  Slice,
  PropertyLookup,
  LabelTest,
  Variable,
  Parameter,
  CountStar,
  Case,
  ListComprehension,
  PatternComprehension,
  Quantifier,
  PatternPredicate,
  FunctionInvocation,
  ExistentialSubquery,
  // Clause-level parts.
  Query,          // a query with UNION branches where none are allowed
  ProcedureCall,  // a CALL the analyzer does not take
  CommandName,    // the name of an index or constraint command
  Command,        // an index or constraint command as a whole
};

struct ExpressionContext {
  Construct construct = Construct::Literal;
  std::optional<TokenRange> span;  // absent for constructs that have none
  friend bool operator==(const ExpressionContext&, const ExpressionContext&) = default;
};

}  // namespace nuxo::ql::analyzer
