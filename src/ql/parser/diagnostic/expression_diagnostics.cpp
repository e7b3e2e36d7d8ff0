#include "ql/parser/diagnostic/expression_diagnostics.h"

#include <algorithm>

#include "ql/parser/combinators.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/clause_starts.h"
#include "ql/parser/diagnostic/delimited_list.h"
#include "ql/parser/diagnostic/map_literal_diagnosis.h"
#include "ql/parser/diagnostic/node_pattern_diagnosis.h"
#include "ql/parser/diagnostic/operator_diagnostics.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/diagnostic/well_formed.h"
#include "ql/parser/token_matchers.h"
#include "ql/parser/word_suggestions.h"
#include "ql/syntax/expression_cost.h"

namespace nuxo::ql::parser {
namespace {

namespace words = suggestion_words;

bool compliant_expression(Parser& p) { return expression<kCheck>(p).has_value(); }

// A bracket that opens a list comprehension is explained as a list, at the
// comprehension's level.
std::optional<DiagnosticResult> list_literal_diagnosis(Parser& p) {
  const std::size_t cost = list_comprehension_ahead(p) ? syntax::kSubqueryCost : syntax::kCollectionCost;
  const GroupLevel level{cost, p.pos()};
  return group_content(p, level, PunctKind::LBracket, [](Parser& p) -> std::optional<DiagnosticResult> {
    DelimitedListShape shape;
    shape.context = SyntaxContext::ListLiteral;
    return delimited_list(p, shape, lenient_expression).result;
  });
}

// The keyword `word` itself (none), else a name close to it.
std::optional<DiagnosticResult> keyword_or_suggestion(Parser& p, KeywordId word,
                                                      std::span<const std::string_view> suggestion) {
  if (p.next_if([word](TokenRef t) { return t.is_keyword(word); })) return DiagnosticResult::none();
  return suggest_keyword(p, suggestion, SyntaxContext::CaseExpression);
}

// The words that go on a CASE expression.
bool is_case_word(TokenRef t) {
  return t.is_keyword(KeywordId::When) || t.is_keyword(KeywordId::Then) || t.is_keyword(KeywordId::Else) ||
         t.is_keyword(KeywordId::End);
}

// `word` (or a name close to it) and the expression after it. An expression
// missing where the next word of the CASE or the end follows is reported
// after `word` (the words would read as names: "ELSE END" as the variable
// `END`).
std::optional<DiagnosticResult> case_word_and_expression(Parser& p, KeywordId word,
                                                         std::span<const std::string_view> suggestion) {
  const std::size_t at = p.pos();
  std::optional<DiagnosticResult> head = keyword_or_suggestion(p, word, suggestion);
  if (!head) return std::nullopt;
  const Parser::Mark after = p.mark();
  if (p.peek() && !is_case_word(*p.peek())) {
    if (compliant_expression(p)) return head;
    p.rewind(after);
    return std::nullopt;
  }
  return merge(std::move(*head), DiagnosticResult::from(missing_after_diag(SyntaxLabel(word), SyntaxLabel(NamedLabel::Expression),
                                                                           {at, after.pos}, SyntaxContext::CaseExpression)));
}

// WHEN expression THEN expression; the keywords are diagnosed, and an
// expression missing after one.
std::optional<DiagnosticResult> case_alternative_diagnostic(Parser& p) {
  std::optional<DiagnosticResult> when = case_word_and_expression(p, KeywordId::When, words::kWhen);
  if (!when) return std::nullopt;
  std::optional<DiagnosticResult> then = case_word_and_expression(p, KeywordId::Then, words::kThen);
  if (!then) return std::nullopt;
  return merge(std::move(*when), std::move(*then));
}

std::optional<DiagnosticResult> case_alternatives_diagnostic(Parser& p) {
  auto alternatives = [](Parser& p) -> std::optional<DiagnosticResult> {
    std::optional<DiagnosticResult> out = case_alternative_diagnostic(p);
    if (!out) return std::nullopt;
    while (std::optional<DiagnosticResult> next = maybe(p, case_alternative_diagnostic)) {
      *out = merge(std::move(*out), std::move(*next));
    }
    return out;
  };
  return choice(p, alternatives, [&](Parser& p) -> std::optional<DiagnosticResult> {
    if (!compliant_expression(p)) return std::nullopt;
    return alternatives(p);
  });
}

std::optional<DiagnosticResult> case_expression_diagnosis(Parser& p) {
  const std::size_t start = p.pos();
  std::optional<DiagnosticResult> out = keyword_or_suggestion(p, KeywordId::Case, words::kCase);
  if (!out) return std::nullopt;
  EnteredLevels levels(p);
  if (!levels.enter(syntax::kCaseCost, {start, start + 1})) return std::nullopt;
  std::optional<DiagnosticResult> alternatives = case_alternatives_diagnostic(p);
  if (!alternatives) return std::nullopt;
  *out = merge(std::move(*out), std::move(*alternatives));
  std::optional<DiagnosticResult> otherwise = maybe(
      p, [](Parser& p) { return case_word_and_expression(p, KeywordId::Else, words::kElse); });
  if (otherwise) *out = merge(std::move(*out), std::move(*otherwise));
  if (p.at_end()) {
    // The input ends before END: it is missing after what was read.
    return merge(std::move(*out),
                 DiagnosticResult::from(missing_after_diag(SyntaxLabel(KeywordId::Case), SyntaxLabel(KeywordId::End),
                                                           {start, p.pos()}, SyntaxContext::CaseExpression)));
  }
  std::optional<DiagnosticResult> end = keyword_or_suggestion(p, KeywordId::End, words::kEnd);
  if (!end) return std::nullopt;
  return merge(std::move(*out), std::move(*end));
}

std::optional<DiagnosticResult> undirected_pattern_diagnosis(Parser& p) {
  const std::size_t start = p.pos();
  EnteredLevels levels(p);
  const std::optional<TokenRef> first_token = p.peek();
  if (first_token && first_token->is_punct(PunctKind::LParen) && !levels.enter(syntax::kLeafCost, {start, start + 1})) {
    return std::nullopt;
  }
  std::optional<DiagnosticResult> first = node_pattern_diagnosis(p, diagnostic_expression);
  if (!first || !expect_punct(p, PunctKind::Minus) || !expect_punct(p, PunctKind::Minus)) return std::nullopt;
  std::optional<DiagnosticResult> second = node_pattern_diagnosis(p, diagnostic_expression);
  if (!second) return std::nullopt;
  return merge(std::move(*first), std::move(*second));
}

std::optional<DiagnosticResult> quantified_filter_diagnosis(Parser& p) {
  const std::size_t start = p.pos();
  if (!p.next_if([](TokenRef t) { return select_list_quantifier(t).has_value(); })) return std::nullopt;
  const TokenRange rest = take_rest(p);
  const TokenRange span = rest.start == rest.end ? TokenRange{start, start + 1} : rest;
  return DiagnosticResult::from(malformed_diag(SyntaxLabel::none(), span, SyntaxContext::QuantifiedFilterExpression));
}

// An expression, then IS or IS NOT followed by anything but NULL: IS tests
// only for null, and what it tests for is missing after it.
std::optional<DiagnosticResult> is_without_null(Parser& p) {
  if (!compliant_expression(p)) return std::nullopt;
  const std::size_t is = p.pos();
  if (!expect_kw(p, KeywordId::Is)) return std::nullopt;
  const bool negated = maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::Not); }).has_value();
  const TokenRange words{is, p.pos()};
  if (p.peek() && p.peek()->is_keyword(KeywordId::Null)) return std::nullopt;
  (void)take_rest(p);
  const SyntaxLabel present = negated ? SyntaxLabel(NamedLabel::IsNot) : SyntaxLabel(KeywordId::Is);
  const SyntaxLabel missing = negated ? SyntaxLabel(KeywordId::Null) : SyntaxLabel(NamedLabel::NullOrNotNull);
  return DiagnosticResult::from(missing_after_diag(present, missing, words, SyntaxContext::InfixOperation));
}

// The arguments of a call: expressions separated by ",", where a "," with
// no argument after it misses one.
std::optional<DiagnosticResult> function_arguments(Parser& p) {
  (void)maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::Distinct); });
  DelimitedListShape shape;
  shape.context = SyntaxContext::FunctionInvocation;
  DiagnosticList records = delimited_list(p, shape, lenient_expression).result.take_list();
  for (DiagnosticRecord& r : records) {
    if (const auto* trailing = std::get_if<DiagnosticRecord::Trailing>(&r.value)) {
      r = {DiagnosticRecord::MissingAfter{trailing->delimiter, SyntaxLabel(NamedLabel::FunctionArgument),
                                          {trailing->span.end - 1, trailing->span.end},
                                          SyntaxContext::FunctionInvocation}};
    }
  }
  if (records.empty()) return DiagnosticResult::none();
  return DiagnosticResult::records(std::move(records));
}

// A function name and its arguments in parentheses. COUNT and the list
// quantifiers take other arguments and have rules of their own.
std::optional<DiagnosticResult> function_invocation_diagnosis(Parser& p) {
  const std::size_t start = p.pos();
  if (const std::optional<TokenRef> first = p.peek();
      first && (first->is_keyword(KeywordId::Count) || select_list_quantifier(*first))) {
    return std::nullopt;
  }
  if (!function_name<kCheck>(p)) return std::nullopt;
  return group_content(p, GroupLevel{syntax::kFunctionCost, start}, PunctKind::LParen, function_arguments);
}

std::optional<DiagnosticResult> malformed_expression(Parser& p) {
  const TokenRange all = take_rest(p);
  if (all.start == all.end) return std::nullopt;
  return DiagnosticResult::from(malformed_diag(SyntaxLabel::none(), all, SyntaxContext::Expression));
}

}  // namespace

std::optional<DiagnosticResult> diagnostic_expression(Parser& p) {
  return recurse(p, [](Parser& p) -> std::optional<DiagnosticResult> {
    if (well_formed_to_end(p, compliant_expression)) return DiagnosticResult::none();
    return choice(p, not_without_operand, repeated_sign, is_without_null, mistyped_operator, misspelled_keyword_operator,
                  diagnostic_atom);
  });
}

std::optional<DiagnosticResult> lenient_expression(Parser& p) {
  return recurse(p, [](Parser& p) {
    return choice(p, diagnostic_expression, count_star_diagnosis, quantified_filter_diagnosis, malformed_expression);
  });
}

std::optional<DiagnosticResult> diagnostic_atom(Parser& p) {
  return recurse(p, [](Parser& p) -> std::optional<DiagnosticResult> {
    if (well_formed_to_end(p, atom<kCheck>)) return DiagnosticResult::none();
    return choice(
        p, [](Parser& p) { return map_literal_diagnosis(p, diagnostic_expression, syntax::kCollectionCost); },
        list_literal_diagnosis, case_expression_diagnosis, undirected_pattern_diagnosis, function_invocation_diagnosis);
  });
}

std::optional<DiagnosticResult> count_star_diagnosis(Parser& p) {
  const std::size_t start = p.pos();
  if (!expect_kw(p, KeywordId::Count)) return std::nullopt;
  const std::size_t after = p.pos();
  const TokenRange rest = take_rest(p);
  const SyntaxLabel star(PunctKind::Asterisk);
  if (rest.start == rest.end) {
    return DiagnosticResult::from(missing_after_diag(star, star, {start, after}, SyntaxContext::CountStar));
  }
  // The token after the one that follows COUNT: normally the first inside
  // the parentheses. A rest of one token has no such token; it is named
  // itself, so the span never leaves the input.
  const std::size_t found = std::min(after + 1, rest.end - 1);
  return DiagnosticResult::from(
      expected_but_got_diag(star, SyntaxLabel::none(), {found, found + 1}, SyntaxContext::CountStar));
}

}  // namespace nuxo::ql::parser
