#include "ql/parser/diagnostic/query_diagnostics.h"

#include <vector>

#include "ql/parser/combinators.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/clause_chunking.h"
#include "ql/parser/diagnostic/clause_diagnostics.h"
#include "ql/parser/diagnostic/order_checks.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/diagnostic/well_formed.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {
namespace {

// The clauses of a part in order, then their order checked; from the first
// position where no well-formed clause stands, the part is cut into chunks.
std::optional<DiagnosticResult> clause_order_check(Parser& p) {
  std::vector<ClauseItem> items;
  for (;;) {
    const Parser::Mark start = p.mark();
    std::optional<ClauseItem> item = clause_item(p);
    if (!item || !lookahead_or_end(p, [](Parser& p) { return clause_start(p) ? std::optional<bool>(true) : std::nullopt; })) {
      p.rewind(start);
      break;
    }
    items.push_back(*item);
  }
  if (p.at_end()) return clause_order_records(items, p.pos());
  return clause_chunking(p, clause_start, clause_body_element, clause_chunk_diagnostics,
                         SyntaxLabel(NamedLabel::NotImplementedYet), SyntaxContext::SingleQuery);
}

// UNION ALL, else UNION.
bool union_separator(Parser& p) {
  if (!expect_kw(p, KeywordId::Union)) return false;
  (void)maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::All); });
  return true;
}

// "Missing Query after 'UNION ALL'" over the words of `separator`.
DiagnosticResult missing_query_after_union(TokenRange separator) {
  const bool all = separator.end - separator.start > 1;
  const SyntaxLabel present = all ? SyntaxLabel(NamedLabel::UnionAll) : SyntaxLabel(KeywordId::Union);
  return DiagnosticResult::from(
      missing_after_diag(present, SyntaxLabel(NamedLabel::Query), separator, SyntaxContext::RegularQuery));
}

// Parts between UNIONs, each explained on its own; fails when the first
// fails. A UNION with no part after it misses its query; a part after UNION
// that nothing explains was expected to be a query.
std::optional<DiagnosticResult> query_part_sequence(Parser& p) {
  DiagnosticResult out = DiagnosticResult::none();
  for (bool first = true;; first = false) {
    const Parser::Mark before = p.mark();
    if (!first && !union_separator(p)) break;
    const TokenRange part = *token_run(p, kStopUnion);
    if (!first && part.start == part.end) {
      out = merge(std::move(out), missing_query_after_union({before.pos, part.start}));
      continue;
    }
    std::optional<DiagnosticResult> r = explain_nested(p, part, query_part_diagnostics);
    if (!r) {
      if (first) return std::nullopt;
      r = DiagnosticResult::from(
          expected_but_got_diag(SyntaxLabel(NamedLabel::QueryClause), SyntaxLabel::none(), part, SyntaxContext::SingleQuery));
    }
    out = merge(std::move(out),
                std::move(*r).grouped_as({SyntaxLabel(NamedLabel::QueryClause), part, SyntaxContext::RegularQuery}));
  }
  if (!p.at_end()) return std::nullopt;
  return out;
}

// One element, then UNION [ALL] and nothing after: the query after UNION is
// missing.
std::optional<DiagnosticResult> trailing_union(Parser& p) {
  if (!skip_element(p, kStopUnion)) return std::nullopt;
  const std::size_t union_at = p.pos();
  if (!expect_kw(p, KeywordId::Union)) return std::nullopt;
  (void)maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::All); });
  if (!p.end_of_input()) return std::nullopt;
  return missing_query_after_union({union_at, p.pos()});
}

std::optional<DiagnosticResult> standalone_call_check(Parser& p) {
  const bool well_formed = well_formed_to_end(p, [](Parser& p) {
    return labelled(p, GrammarRule::StandaloneCall, [](Parser& p) -> std::optional<Checked> {
      if (!expect_kw(p, KeywordId::Call)) return std::nullopt;
      return standalone_call_body<kCheck>(p);
    });
  });
  if (!well_formed) return std::nullopt;
  return DiagnosticResult::none();
}

}  // namespace

std::optional<DiagnosticResult> query_diagnostics(Parser& p) {
  return choice(p, query_part_sequence, trailing_union);
}

std::optional<DiagnosticResult> query_part_diagnostics(Parser& p) {
  if (well_formed_to_end(p, [](Parser& p) { return labelled(p, GrammarRule::SingleQuery, single_query<kCheck>); })) {
    return DiagnosticResult::none();
  }
  return clause_order_check(p);
}

std::optional<DiagnosticResult> diagnostic_query(Parser& p) {
  if (well_formed_to_end(p, [](Parser& p) { return labelled(p, GrammarRule::Query, query<kCheck>); })) {
    return DiagnosticResult::none();
  }
  return choice(p, query_diagnostics, standalone_call_check);
}

}  // namespace nuxo::ql::parser
