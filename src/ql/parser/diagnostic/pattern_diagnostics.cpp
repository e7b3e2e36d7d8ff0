#include "ql/parser/diagnostic/pattern_diagnostics.h"

#include "ql/parser/combinators.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/clause_part.h"
#include "ql/parser/diagnostic/delimited_list.h"
#include "ql/parser/diagnostic/expression_diagnostics.h"
#include "ql/parser/diagnostic/node_pattern_diagnosis.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {
namespace {

constexpr SyntaxContext kPatternContext = SyntaxContext::GraphMatchPattern;
constexpr StopSet kStopNothing{{}, {}};

// The link between two node patterns: a well-formed arrow, else every
// element up to the next "(" as one malformed relationship ("->", "=>",
// "-[r]>", a bad range). Nothing when no "(" follows.
std::optional<DiagnosticResult> relationship_link(Parser& p) {
  const Parser::Mark start = p.mark();
  if (relationship_pattern<kCheck>(p)) return DiagnosticResult::none();
  p.rewind(start);
  while (p.peek() && !p.peek()->is_punct(PunctKind::LParen) && skip_element(p, kStopNothing)) {
  }
  if (p.pos() == start.pos || !p.peek()) {
    p.rewind(start);
    return std::nullopt;
  }
  return DiagnosticResult::from(
      malformed_diag(SyntaxLabel(NamedLabel::RelationshipPattern), {start.pos, p.pos()}, kPatternContext));
}

// A node pattern, then links each followed by a node pattern, as far as
// they go.
std::optional<DiagnosticResult> node_chain(Parser& p) {
  std::optional<DiagnosticResult> out = node_pattern_diagnosis(p, diagnostic_expression);
  if (!out) return std::nullopt;
  for (;;) {
    const Parser::Mark before = p.mark();
    std::optional<DiagnosticResult> link = relationship_link(p);
    std::optional<DiagnosticResult> node =
        link ? node_pattern_diagnosis(p, diagnostic_expression) : std::nullopt;
    if (!node) {
      p.rewind(before);
      return out;
    }
    *out = merge(merge(std::move(*out), std::move(*link)), std::move(*node));
  }
}

// [name "="] PatternElementDiagnosis, over one item stretch of the list. An
// element that does not begin with a node pattern is reported where it
// begins; tokens after an element that explained itself are reported as
// unexpected after it.
std::optional<DiagnosticResult> pattern_part(Parser& p) {
  (void)maybe(p, [](Parser& p) -> std::optional<Checked> {
    if (!expect_name(p) || !expect_punct(p, PunctKind::Equal)) return std::nullopt;
    return Checked{};
  });
  const std::size_t start = p.pos();
  std::optional<DiagnosticResult> element = maybe(p, pattern_element_diagnosis);
  const std::size_t read_end = p.pos();
  const TokenRange rest = take_rest(p);
  if (!element) {
    if (rest.start == rest.end) {
      return DiagnosticResult::from(missing_after_diag(SyntaxLabel(PunctKind::Equal), SyntaxLabel(NamedLabel::NodePattern),
                                                       {start - 1, start}, kPatternContext));
    }
    return DiagnosticResult::from(
        expected_but_got_diag(SyntaxLabel(NamedLabel::NodePattern), SyntaxLabel::none(), rest, kPatternContext));
  }
  if (rest.start == rest.end || !element->is_none()) return element;
  return DiagnosticResult::from(unexpected_after_diag(SyntaxLabel(NamedLabel::GraphMatchPattern), SyntaxLabel::none(),
                                                      rest, {start, read_end}, kPatternContext));
}

std::optional<DiagnosticResult> pattern_list(Parser& p) {
  DelimitedListShape shape;
  shape.context = kPatternContext;
  return list_result_or_internal(delimited_list(p, shape, pattern_part),
                                 PseudoParserError::EmptyCaseShouldHaveBeenCoveredByParentParser);
}

}  // namespace

std::optional<DiagnosticResult> pattern_element_diagnosis(Parser& p) {
  return recurse(p, [](Parser& p) {
    return choice(
        p,
        [](Parser& p) {
          // A level only for parentheses around a pattern element, which
          // opens with "(": not for those of a node pattern tried here first.
          std::optional<GroupLevel> level;
          if (p.pos() + 1 < p.size() && p.token(p.pos() + 1).is_punct(PunctKind::LParen)) {
            level = GroupLevel::parenthesized(p.pos());
          }
          return group_content(p, level, PunctKind::LParen, pattern_element_diagnosis);
        },
        node_chain);
  });
}

std::optional<DiagnosticResult> diagnostic_pattern(Parser& p, const ElementDescription& preceding) {
  ElementDescription in_pattern = preceding;
  in_pattern.context = kPatternContext;
  const ClausePartShape shape{SyntaxLabel(NamedLabel::GraphMatchPattern)};
  return clause_part(p, DiagnosticResult::none(in_pattern), shape, pattern_list);
}

}  // namespace nuxo::ql::parser
