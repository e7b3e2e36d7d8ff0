#include "ql/parser/diagnostic/pattern_diagnostics.h"

#include "ql/parser/combinators.h"
#include "ql/parser/diagnostic/clause_part.h"
#include "ql/parser/diagnostic/delimited_list.h"
#include "ql/parser/diagnostic/expression_diagnostics.h"
#include "ql/parser/diagnostic/node_pattern_diagnosis.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {
namespace {

// "-" "-" and the continuation; nothing when a part is missing.
std::optional<DiagnosticResult> undirected_link(Parser& p) {
  if (!expect_punct(p, PunctKind::Minus) || !expect_punct(p, PunctKind::Minus)) return std::nullopt;
  return diagnostic_expression(p);
}

std::optional<DiagnosticResult> node_chain(Parser& p) {
  std::optional<DiagnosticResult> out = node_pattern_diagnosis(p, diagnostic_expression);
  if (!out) return std::nullopt;
  while (std::optional<DiagnosticResult> link = maybe(p, undirected_link)) {
    *out = merge(std::move(*out), std::move(*link));
  }
  return out;
}

// [name "="] PatternElementDiagnosis, over one item stretch of the list.
std::optional<DiagnosticResult> pattern_part(Parser& p) {
  (void)maybe(p, [](Parser& p) -> std::optional<Checked> {
    if (!expect_identifier(p) || !expect_punct(p, PunctKind::Equal)) return std::nullopt;
    return Checked{};
  });
  return pattern_element_diagnosis(p);
}

std::optional<DiagnosticResult> pattern_list(Parser& p) {
  DelimitedListShape shape;
  shape.context = SyntaxContext::GraphMatchPattern;
  return list_result_or_internal(delimited_list(p, shape, pattern_part),
                                 PseudoParserError::EmptyCaseShouldHaveBeenCoveredByParentParser);
}

}  // namespace

std::optional<DiagnosticResult> pattern_element_diagnosis(Parser& p) {
  return recurse(p, [](Parser& p) {
    return choice(
        p, [](Parser& p) { return group_content(p, PunctKind::LParen, pattern_element_diagnosis); }, node_chain);
  });
}

std::optional<DiagnosticResult> diagnostic_pattern(Parser& p, const ElementDescription& preceding) {
  ElementDescription in_pattern = preceding;
  in_pattern.context = SyntaxContext::GraphMatchPattern;
  const ClausePartShape shape{SyntaxLabel(NamedLabel::GraphMatchPattern)};
  return clause_part(p, DiagnosticResult::none(in_pattern), shape, pattern_list);
}

}  // namespace nuxo::ql::parser
