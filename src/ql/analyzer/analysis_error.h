#pragma once
// The failure that stops a statement's analysis at once. The semantic errors
// collected before it are still reported, ahead of it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ql/analyzer/expression_context.h"
#include "ql/diagnostics/source_location.h"

namespace nuxo::ql::analyzer {

struct AnalysisError {
  // A construct the analyzer does not take; located at the construct's span
  // when it has one. Told as "{feature} is not supported" and ": {advice}"
  // when there is advice.
  struct Unsupported {
    ExpressionContext construct;
    std::string feature;
    std::string advice;  // may be empty
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  // An EXISTS body with an updating clause; located at the body's query.
  struct InvalidClauseComposition {
    std::optional<TokenRange> span;
    friend bool operator==(const InvalidClauseComposition&, const InvalidClauseComposition&) = default;
  };
  // An integer literal, range bound or PRAGMA value above the largest signed
  // 64-bit integer; located at it.
  struct IntegerOverflow {
    std::optional<TokenRange> span;
    friend bool operator==(const IntegerOverflow&, const IntegerOverflow&) = default;
  };
  // An expression nested deeper than the engine compiles: `levels` levels
  // lie above the subexpression it is located at, which is one too many.
  struct ExpressionTooDeep {
    std::optional<TokenRange> span;
    std::size_t levels = 0;
    // The operator of the chain (a + b + c ...) whose links made the levels,
    // and how many links there were; empty when the levels nest otherwise.
    std::string chain_operator;
    std::size_t chain_links = 0;
    friend bool operator==(const ExpressionTooDeep&, const ExpressionTooDeep&) = default;
  };

  // CREATE CONSTRAINT and DROP CONSTRAINT: nothing enforces a constraint,
  // so none is taken; located at the command.
  struct ConstraintsUnsupported {
    std::optional<TokenRange> span;
    friend bool operator==(const ConstraintsUnsupported&, const ConstraintsUnsupported&) = default;
  };
  // A FOREACH clause, which the grammar does not take: refused as such
  // rather than explained as a malformed statement; located at the word.
  struct ForeachUnsupported {
    std::optional<TokenRange> span;
    friend bool operator==(const ForeachUnsupported&, const ForeachUnsupported&) = default;
  };
  std::variant<Unsupported, InvalidClauseComposition, IntegerOverflow, ExpressionTooDeep, ConstraintsUnsupported,
               ForeachUnsupported>
      kind;
  friend bool operator==(const AnalysisError&, const AnalysisError&) = default;
};

std::string analysis_error_text(const AnalysisError& error);

std::optional<TokenRange> analysis_error_span(const AnalysisError& error);

}  // namespace nuxo::ql::analyzer
