/*
 * Explains a rejected node pattern in two passes: the body is first cut into elements whatever
 * their order or number, then the list of their kinds and spans is checked. The compliant rule is
 * tried before that and ends the work when it accepts. A body yields one report, picked by
 * priority: faults in the element order, then tokens left after the last element, then the first
 * faulty map literal. Spans are token positions read off the parser's cursor, so the cursor must
 * stand at the element's first token before each attempt.
 */
#include "ql/parser/diagnostic/node_pattern_diagnosis.h"

#include <cstdint>
#include <vector>

#include "ql/parser/combinators.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/map_literal_diagnosis.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/name_chains.h"

namespace nuxo::ql::parser {
namespace {

constexpr SyntaxContext kNode = SyntaxContext::NodePattern;

// In the order a node pattern expects them.
enum class NodeElementKind : std::uint8_t { Variable = 0, Labels = 1, Properties = 2 };

// `kind` is compared by its numeric value in element_order, so renumbering the enum changes which
// orders are reported.
struct NodeElement {
  NodeElementKind kind;
  TokenRange span;
};

// An element's kind and, for properties, what the map literal reported.
struct ParsedElement {
  NodeElementKind kind;
  // Stays none for a variable, for labels, and for a parameter standing in for the properties.
  DiagnosticResult diagnosis = DiagnosticResult::none();
};

SyntaxLabel element_label(NodeElementKind kind) {
  switch (kind) {
    case NodeElementKind::Variable:
      return SyntaxLabel(NamedLabel::VariableName);
    case NodeElementKind::Labels:
      return SyntaxLabel(NamedLabel::Labels);
    case NodeElementKind::Properties:
      return SyntaxLabel(NamedLabel::Properties);
  }
  return SyntaxLabel::none();
}

// A parameter, else a map literal; what the map reports is its own.
std::optional<DiagnosticResult> properties_diagnosis(Parser& p, DiagnosticRule value) {
  // The parameter goes first because it needs no explanation. The rewind lets the map rule start
  // at the same token, whatever the failed attempt had read.
  const Parser::Mark start = p.mark();
  if (parameter<kCheck>(p)) return DiagnosticResult::none();
  p.rewind(start);
  return map_literal_diagnosis(p, value);
}

std::optional<ParsedElement> node_element(Parser& p, DiagnosticRule value) {
  // The properties alternative also matches when the map reported faults, so a bad map still
  // counts as an element and the body is read on behind it. A nullopt from here ends the loop in
  // node_body.
  return choice(
      p,
      [](Parser& p) -> std::optional<ParsedElement> {
        if (!expect_symbolic_name(p)) return std::nullopt;
        return ParsedElement{NodeElementKind::Variable};
      },
      [](Parser& p) -> std::optional<ParsedElement> {
        if (!labelled(p, GrammarRule::NodeLabels, parse_label_chain<kCheck>)) return std::nullopt;
        return ParsedElement{NodeElementKind::Labels};
      },
      [value](Parser& p) -> std::optional<ParsedElement> {
        std::optional<DiagnosticResult> map = properties_diagnosis(p, value);
        if (!map) return std::nullopt;
        return ParsedElement{NodeElementKind::Properties, std::move(*map)};
      });
}

// Records about the order of the elements: a kind met again, or a kind met
// after one it should precede.
DiagnosticResult element_order(const std::vector<NodeElement>& elements) {
  DiagnosticList records;
  // One element can earn two records. In `(n :A m)`, `m` repeats the variable `n` at index 0 and
  // also stands behind the labels at index 1, which it should precede.
  for (std::size_t i = 1; i < elements.size(); ++i) {
    const NodeElement& e = elements[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (elements[j].kind != e.kind) continue;
      records.push_back({DiagnosticRecord::SuperfluousOccurrence{element_label(e.kind), elements[j].span, e.span, kNode}});
      // One earlier match is enough: a third variable is reported against the first one, not
      // against both.
      break;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (elements[j].kind <= e.kind) continue;
      records.push_back({DiagnosticRecord::WrongPositionBefore{element_label(e.kind), element_label(elements[j].kind),
                                                               e.span, elements[j].span, kNode}});
      break;
    }
  }
  if (records.empty()) return DiagnosticResult::none();
  return DiagnosticResult::records(std::move(records));
}

// What stands after the last element (none: the body has no element).
DiagnosticResult after_last_element(const std::optional<NodeElement>& last, TokenRange rest) {
  const SyntaxLabel nothing = SyntaxLabel::none();
  if (!last) {
    return DiagnosticResult::from(
        expected_but_got_diag(SyntaxLabel(NamedLabel::VariableNameOrNodeLabelsOrProperties), nothing, rest, kNode));
  }
  // node_body calls this only when element_order found nothing, so the kinds rise strictly and
  // `last` is the highest one read. What may still follow is therefore the kinds above it; after
  // properties there are none, hence an "unexpected" record.
  switch (last->kind) {
    case NodeElementKind::Variable:
      return DiagnosticResult::record({DiagnosticRecord::ExpectedAfter{element_label(last->kind),
                                                                       SyntaxLabel(NamedLabel::NodeLabelsOrProperties),
                                                                       nothing, last->span, rest, kNode}});
    case NodeElementKind::Labels:
      return DiagnosticResult::record({DiagnosticRecord::ExpectedAfter{
          element_label(last->kind), SyntaxLabel(NamedLabel::Properties), nothing, last->span, rest, kNode}});
    case NodeElementKind::Properties:
      return DiagnosticResult::from(unexpected_after_diag(element_label(last->kind), nothing, rest, last->span, kNode));
  }
  return DiagnosticResult::none();
}

}  // namespace

std::optional<DiagnosticResult> node_pattern_diagnosis(Parser& p, DiagnosticRule value) {
  {
    const Parser::Mark start = p.mark();
    if (node_pattern<kCheck>(p)) return DiagnosticResult::none();
    // The failed attempt may have moved the cursor, and the group has to be read from its "(".
    p.rewind(start);
  }
  return group_content(p, PunctKind::LParen, [value](Parser& p) { return node_body(p, value); });
}

std::optional<DiagnosticResult> node_body(Parser& p, DiagnosticRule value) {
  std::vector<NodeElement> elements;
  // The first malformed map literal's own report.
  DiagnosticResult map_report = DiagnosticResult::none();
  for (;;) {
    const Parser::Mark start = p.mark();
    std::optional<ParsedElement> element = node_element(p, value);
    if (!element) {
      p.rewind(start);
      break;
    }
    elements.push_back({element->kind, {start.pos, p.pos()}});
    // Keeping one report loses nothing from a second map: two properties elements are an order
    // fault, which is returned instead.
    if (map_report.is_none()) map_report = std::move(element->diagnosis);
  }
  DiagnosticResult order = element_order(elements);
  // Order faults win over leftovers and map reports. The remaining tokens are still taken, so the
  // body counts as read to its end.
  if (!order.is_none()) {
    (void)take_rest(p);
    return order;
  }
  if (p.at_end()) {
    if (elements.empty()) return DiagnosticResult::from(internal_error_diag(PseudoParserError::ImpliesCompliantParserFailedOnEmptyInput));
    // Every element parsed, so the fault the compliant parser met lies
    // inside a map literal, which explained it.
    if (!map_report.is_none()) return map_report;
    // All tokens formed elements in the right order and no map complained, so there is nothing to
    // point at; the internal record covers the whole body.
    return DiagnosticResult::from(internal_error_diag(PseudoParserError::ParserWasExpectedToReturnAnErrorButDidNot,
                                                      TokenRange{0, p.size()}));
  }
  std::optional<NodeElement> last;
  // Stays empty when not even the first token began an element, which selects the record naming
  // all three kinds.
  if (!elements.empty()) last = elements.back();
  return after_last_element(last, take_rest(p));
}

}  // namespace nuxo::ql::parser
