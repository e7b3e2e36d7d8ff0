/*
 * Diagnoses the body of a projection by splitting it at the first tail keyword: the items in front
 * and the tail behind are explained separately and their results merged. At each level the
 * compliant rule is tried first, then the rules that can name a precise fault, and last a
 * catch-all that calls the remaining tokens malformed. Rules hand over by returning nullopt, which
 * drops whatever they had found, so a precise rule must account for its whole stretch or decline.
 * The tail's order is judged only when all its parts are well formed; otherwise the broken parts
 * are explained one by one.
 */
#include "ql/parser/diagnostic/projection_diagnostics.h"

#include <vector>

#include "ql/parser/combinators.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/clause_chunking.h"
#include "ql/parser/diagnostic/clause_part.h"
#include "ql/parser/diagnostic/clause_starts.h"
#include "ql/parser/diagnostic/delimited_list.h"
#include "ql/parser/diagnostic/expression_diagnostics.h"
#include "ql/parser/diagnostic/order_checks.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/diagnostic/well_formed.h"
#include "ql/parser/token_matchers.h"
#include "ql/parser/word_suggestions.h"

namespace nuxo::ql::parser {
namespace {

constexpr SyntaxContext kProjection = SyntaxContext::Projection;

const SyntaxLabel kProjectionLabel(NamedLabel::Projection);
const SyntaxLabel kItemOrStar(NamedLabel::ProjectionItemOrStar);

DiagnosticResult malformed_projection(TokenRange span) {
  return DiagnosticResult::from(malformed_diag(SyntaxLabel::none(), span, kProjection));
}

// Every token left, as one Malformed Projection; nothing when none is left.
std::optional<DiagnosticResult> malformed_rest(Parser& p) {
  const TokenRange rest = take_rest(p);
  // Declining on an empty rest keeps this from reporting a zero-length span when it stands last in
  // a choice.
  if (rest.start == rest.end) return std::nullopt;
  return malformed_projection(rest);
}

// Reads one keyword and gives its span. It serves both as the lookahead behind a finished tail
// part and as the mark where a new part begins in clause chunking.
std::optional<TokenRange> tail_keyword(Parser& p) {
  const std::size_t at = p.pos();
  if (!p.next_if([](TokenRef t) { return select_kw(t, kOrderSkipLimit).has_value(); })) return std::nullopt;
  return TokenRange{at, at + 1};
}

// --- Items --------------------------------------------------------------------

// expression [AS [name]]: an AS without a name is reported at the AS.
std::optional<DiagnosticResult> projection_item_diagnostics(Parser& p) {
  // The expression is confined to the tokens before AS, so a fault in it cannot swallow the alias.
  const std::optional<TokenRange> run = token_run(p, kStopAs, 1);
  if (!run) return std::nullopt;
  std::optional<DiagnosticResult> expression = explain_nested(p, *run, diagnostic_expression);
  if (!expression) return std::nullopt;
  DiagnosticResult out =
      std::move(*expression).grouped_as({SyntaxLabel(NamedLabel::ProjectionItem), *run, kProjection});
  // Taken before AS is read, so the record can point at the keyword. For `a AS` from position 0
  // the run is {0, 1}, `as` is 1 and the missing name is reported at {1, 2}.
  const std::size_t as = p.pos();
  if (!p.next_if([](TokenRef t) { return t.is_keyword(KeywordId::As); })) return out;
  if (p.next_if([](TokenRef t) { return t.is_name(); })) return out;
  return merge(std::move(out),
               DiagnosticResult::from(missing_after_diag(SyntaxLabel(KeywordId::As), SyntaxLabel(NamedLabel::VariableName),
                                                         {as, as + 1}, kProjection)));
}

// One item stretch: "*" alone when first, an item, else Malformed.
std::optional<DiagnosticResult> projection_item_stretch(Parser& p, bool first) {
  // The star is accepted here only as the first item; in a later position it has to pass as an
  // item or end up malformed.
  if (first && well_formed_to_end(p, [](Parser& p) { return expect_punct(p, PunctKind::Asterisk); })) {
    return DiagnosticResult::none();
  }
  return choice(
      p,
      [](Parser& p) -> std::optional<DiagnosticResult> {
        std::optional<DiagnosticResult> r = projection_item_diagnostics(p);
        // A partly read item is refused along with its findings. In `a AS 1` the item rule stops
        // at `1` with a missing-name result, which is discarded, and the whole stretch becomes one
        // malformed record.
        if (!r || !p.at_end()) return std::nullopt;
        return r;
      },
      malformed_rest);
}

std::optional<DiagnosticResult> projection_items_diagnostics(Parser& p) {
  if (well_formed_to_end(p, projection_items<kCheck>)) return DiagnosticResult::none();
  const Parser::Mark start = p.mark();
  DelimitedListShape shape;
  shape.context = kProjection;
  shape.group_first_item = false;
  ListOutcome list = delimited_list(p, shape, projection_item_stretch);
  // A list that found no items or stopped early is not trusted for a partial report: the cursor
  // goes back and the entire stretch is reported once.
  if (list.status == ListStatus::Items && p.at_end()) return std::move(list.result);
  p.rewind(start);
  return malformed_rest(p);
}

// --- Tail ---------------------------------------------------------------------

// A well-formed expression, then a name close to a sort direction: the
// suggestion at the name.
std::optional<DiagnosticResult> misspelt_sort_direction(Parser& p) {
  if (!expression<kCheck>(p)) return std::nullopt;
  std::optional<DiagnosticResult> hint = suggest_keyword(p, suggestion_words::kSortDirections, kProjection);
  // The suggestion holds only if the odd word is the last token; otherwise the general expression
  // diagnosis gets its turn.
  if (!hint || !p.at_end()) return std::nullopt;
  return hint;
}

// expression [ASC | ASCENDING | DESC | DESCENDING]
std::optional<DiagnosticResult> sort_item_diagnostics(Parser& p) {
  const std::optional<TokenRange> run = token_run(p, kStopSortDirection, 1);
  if (!run) return std::nullopt;
  std::optional<DiagnosticResult> expression =
      explain_nested(p, *run, [](Parser& p) { return choice(p, misspelt_sort_direction, diagnostic_expression); });
  if (!expression) return std::nullopt;
  (void)maybe(p, expect_sort_direction);
  // The group covers `run`, which was fixed before the direction was read, so in `n.x DESC` the
  // DESC stays outside the span.
  return std::move(*expression).grouped_as({SyntaxLabel(NamedLabel::OrderByClause), *run, kProjection});
}

std::optional<DiagnosticResult> order_by_diagnostics(Parser& p) {
  const std::size_t order = p.pos();
  if (!expect_kw(p, KeywordId::Order)) return std::nullopt;
  // BY is optional here so that its absence can be reported without giving up on the sort items
  // behind it.
  const bool by = maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::By); }).has_value();
  // Covers ORDER BY, or ORDER alone when BY is absent, since the cursor has moved past just the
  // words found.
  const TokenRange words{order, p.pos()};
  DelimitedListShape shape;
  shape.context = kProjection;
  ListOutcome list = delimited_list(p, shape, sort_item_diagnostics);
  if (!p.at_end()) return std::nullopt;
  DiagnosticResult out = std::move(list.result);
  // Independent of the BY check below: an ORDER with neither BY nor items gets both records, the
  // missing expression first.
  if (list.status != ListStatus::Items) {
    out = merge(std::move(out), DiagnosticResult::from(missing_after_diag(SyntaxLabel(NamedLabel::OrderBy),
                                                                          SyntaxLabel(NamedLabel::Expression), words,
                                                                          kProjection)));
  }
  if (!by) {
    out = merge(std::move(out), DiagnosticResult::from(missing_after_diag(SyntaxLabel(KeywordId::Order),
                                                                          SyntaxLabel(KeywordId::By),
                                                                          {order, order + 1}, kProjection)));
  }
  return out;
}

// SKIP or LIMIT, then the expression that must follow it.
std::optional<DiagnosticResult> skip_or_limit_diagnostics(Parser& p, KeywordId word) {
  return clause_rule(p, [word](Parser& p) { return select_clause_start(p, word); },
                     part(ClausePartShape{SyntaxLabel(NamedLabel::Expression)}, diagnostic_expression));
}

// A well-formed tail part: ORDER BY, LIMIT or SKIP with its expression.
std::optional<TailClauseItem> tail_clause_item(Parser& p) {
  const std::size_t start = p.pos();
  // `start` is taken before the keyword, so the span of a part includes its keyword as well as its
  // expression.
  auto item = [start](TailKind kind, Parser& p) { return TailClauseItem{kind, {start, p.pos()}}; };
  return choice(
      p,
      [&](Parser& p) -> std::optional<TailClauseItem> {
        if (!labelled(p, GrammarRule::Order, order_by<kCheck>)) return std::nullopt;
        return item(TailKind::Order, p);
      },
      [&](Parser& p) -> std::optional<TailClauseItem> {
        if (!expect_kw(p, KeywordId::Limit, Spacing::After) || !labelled(p, GrammarRule::Limit, expression<kCheck>)) {
          return std::nullopt;
        }
        return item(TailKind::Limit, p);
      },
      [&](Parser& p) -> std::optional<TailClauseItem> {
        if (!expect_kw(p, KeywordId::Skip, Spacing::After) || !labelled(p, GrammarRule::Skip, expression<kCheck>)) {
          return std::nullopt;
        }
        return item(TailKind::Skip, p);
      });
}

std::optional<DiagnosticResult> tail_clause_diagnostics(Parser& p) {
  // Goes from the most to the least specific: a sound part, a known part with a fault, a misspelt
  // keyword, then malformed. Putting the catch-all earlier would hide the alternatives behind it,
  // as it matches whenever a token is left.
  return choice(
      p,
      [](Parser& p) -> std::optional<DiagnosticResult> {
        if (!tail_clause_item(p) || !p.at_end()) return std::nullopt;
        return DiagnosticResult::none();
      },
      order_by_diagnostics, [](Parser& p) { return skip_or_limit_diagnostics(p, KeywordId::Limit); },
      [](Parser& p) { return skip_or_limit_diagnostics(p, KeywordId::Skip); },
      [](Parser& p) -> std::optional<DiagnosticResult> {
        std::optional<DiagnosticResult> hint = suggest_keyword(p, suggestion_words::kProjectionTail, kProjection);
        // The suggestion stands for the whole part, so the tokens after the misspelt word are
        // taken without being examined.
        if (hint) (void)take_rest(p);
        return hint;
      },
      malformed_rest);
}

std::optional<DiagnosticResult> tail_clause_order_check(Parser& p) {
  std::vector<TailClauseItem> items;
  for (;;) {
    const Parser::Mark start = p.mark();
    std::optional<TailClauseItem> item = tail_clause_item(p);
    // A part counts only if a tail keyword or the end follows. With `LIMIT 1 2`, the expression
    // ends at `1` but `2` follows, so the part is given back and left to the chunking below.
    if (!item || !lookahead_or_end(p, tail_keyword)) {
      p.rewind(start);
      break;
    }
    items.push_back(*item);
  }
  // The parts are all well formed but projection_tail_diagnostics could not read them in the fixed
  // order, so the fault is a repeat or a wrong position. `items` is non-empty, because that caller
  // returns earlier on an empty tail.
  if (p.at_end()) return tail_order_records(items, p.pos());
  // Chunking starts at the first part that failed, not at the start of the tail; the sound parts
  // before it are already read.
  return clause_chunking(
      p, [](Parser& p) { return tail_keyword(p).has_value(); },
      [](Parser& p) { return skip_element(p, kStopOrderSkipLimit); }, tail_clause_diagnostics, kProjectionLabel,
      kProjection);
}

// [ORDER BY ...] [SKIP e] [LIMIT e] to the end: none; else the tail's parts
// checked one by one.
std::optional<DiagnosticResult> projection_tail_diagnostics(Parser& p) {
  // The three optional parts are read in their required order. `LIMIT 1 SKIP 2` passes over ORDER
  // BY and SKIP, reads LIMIT and stops at SKIP, short of the end, so the tail is rewound and
  // checked part by part.
  const Parser::Mark start = p.mark();
  (void)maybe(p, [](Parser& p) { return labelled(p, GrammarRule::Order, order_by<kCheck>); });
  (void)maybe(p, [](Parser& p) -> std::optional<Checked> {
    if (!expect_kw(p, KeywordId::Skip, Spacing::After)) return std::nullopt;
    return labelled(p, GrammarRule::Skip, expression<kCheck>);
  });
  (void)maybe(p, [](Parser& p) -> std::optional<Checked> {
    if (!expect_kw(p, KeywordId::Limit, Spacing::After)) return std::nullopt;
    return labelled(p, GrammarRule::Limit, expression<kCheck>);
  });
  if (p.at_end()) return DiagnosticResult::none();
  p.rewind(start);
  return tail_clause_order_check(p);
}

// --- Body ---------------------------------------------------------------------

// The items, or a record that items are missing before the tail.
std::optional<DiagnosticResult> items_part(Parser& p) {
  const Parser::Mark start = p.mark();
  // The run ends before the first tail keyword, so a body that opens with one has no items to
  // explain and falls through to the checks below.
  if (const std::optional<TokenRange> run = token_run(p, kStopOrderSkipLimit, 1)) {
    if (std::optional<DiagnosticResult> items = explain_nested(p, *run, projection_items_diagnostics)) {
      return std::move(*items).grouped_as({kProjectionLabel, *run, kProjection});
    }
  }
  p.rewind(start);
  const std::size_t at = p.pos();
  // The two words are reported together as one span of two tokens. This comes before the
  // single-keyword check, which would otherwise mark ORDER alone.
  if (p.peek() && p.peek()->is_keyword(KeywordId::Order) && at + 1 < p.size() &&
      p.token(at + 1).is_keyword(KeywordId::By)) {
    return DiagnosticResult::from(
        missing_before_diag(SyntaxLabel(NamedLabel::OrderBy), kItemOrStar, {at, at + 2}, kProjection));
  }
  if (p.peek()) {
    // Only peeks: the keyword stays unread, so full_body goes on to diagnose the tail and merges
    // both findings. A body of `LIMIT 5` gets its missing-items record at the LIMIT token.
    if (const std::optional<KeywordId> word = select_kw(*p.peek(), kOrderSkipLimit)) {
      return DiagnosticResult::from(missing_before_diag(SyntaxLabel(*word), kItemOrStar, {at, at + 1}, kProjection));
    }
  }
  return std::nullopt;
}

std::optional<DiagnosticResult> full_body(Parser& p) {
  (void)maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::Distinct); });
  std::optional<DiagnosticResult> items = items_part(p);
  if (!items) return std::nullopt;
  if (p.at_end()) return items;
  const TokenRange rest = take_rest(p);
  // The tail is explained over its own range, although take_rest has already moved the cursor past
  // it.
  std::optional<DiagnosticResult> tail = explain_nested(p, rest, projection_tail_diagnostics);
  // Gives up the item findings too; projection_diagnostics then reports the body as malformed in
  // one piece.
  if (!tail) return std::nullopt;
  return merge(std::move(*items), std::move(*tail).grouped_as({kProjectionLabel, rest, kProjection}));
}

}  // namespace

std::optional<DiagnosticResult> projection_diagnostics(Parser& p) {
  if (well_formed_to_end(p, projection_body<kCheck>)) return DiagnosticResult::none();
  const std::size_t start = p.pos();
  // Handled before full_body, which would read DISTINCT as a prefix, find neither items nor a tail
  // keyword, and leave the body to the malformed catch-all.
  if (p.size() - start == 1 && p.token(start).is_keyword(KeywordId::Distinct)) {
    // The keyword was only looked at by index, so the cursor has to be moved past it by hand.
    p.seek(start + 1);
    return DiagnosticResult::from(
        missing_after_diag(SyntaxLabel(KeywordId::Distinct), kItemOrStar, {start, start + 1}, kProjection));
  }
  // When no token is left both alternatives decline, and the caller gets nullopt instead of a
  // record.
  return choice(p, full_body, malformed_rest);
}

}  // namespace nuxo::ql::parser
