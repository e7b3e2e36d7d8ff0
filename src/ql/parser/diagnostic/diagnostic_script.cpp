#include "ql/parser/diagnostic/diagnostic_script.h"

#include "ql/diagnostics/error_report.h"
#include "ql/parser/combinators.h"
#include "ql/parser/compliant/statement_rules.h"
#include "ql/parser/diagnostic/delimited_list.h"
#include "ql/parser/diagnostic/query_diagnostics.h"
#include "ql/parser/diagnostic/statement_head.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/diagnostic/unsupported_constructs.h"
#include "ql/parser/diagnostic/well_formed.h"
#include "ql/parser/extension_words.h"
#include "ql/parser/groups.h"

namespace nuxo::ql::parser {
namespace {

// The tokens up to the next ";", brackets or not: a ";" always ends a
// statement.
std::optional<TokenRange> cut_statement(Parser& p) {
  const std::size_t start = p.pos();
  while (p.peek() && !p.peek()->is_punct(PunctKind::SemiColon)) p.seek(p.pos() + 1);
  if (p.pos() == start) return std::nullopt;
  return TokenRange{start, p.pos()};
}

bool well_formed_statement(Parser& p) {
  return well_formed_to_end(p, [](Parser& p) { return labelled(p, GrammarRule::Statement, statement<ParseMode::Check>); });
}

std::optional<DiagnosticResult> diagnostic_statement_body(Parser& p);

// EXPLAIN [ANALYZE] and a statement that is explained as if it stood alone;
// nothing when no such statement follows, or one that EXPLAIN cannot take.
std::optional<DiagnosticResult> explained_statement(Parser& p) {
  const Parser::Mark start = p.mark();
  if (!expect_extension_word(p, ExtensionWord::Explain)) return std::nullopt;
  (void)maybe(p, [](Parser& p) { return expect_extension_word(p, ExtensionWord::Analyze); });
  const TokenRange rest = take_rest(p);
  std::optional<DiagnosticResult> r;
  if (rest.start != rest.end &&
      !parse_nested(p, rest, rest.start, [](Parser& p) -> std::optional<bool> {
         if (!well_formed_statement(p)) return std::nullopt;
         return true;
       })) {
    r = explain_nested(p, rest, diagnostic_statement_body);
  }
  if (!r || r->is_none()) {
    p.rewind(start);
    return std::nullopt;
  }
  return r;
}

std::optional<DiagnosticResult> diagnostic_statement_body(Parser& p) {
  // A construct Nuxo does not take is the reason, wherever it stands.
  if (std::optional<DiagnosticResult> unsupported = unsupported_construct(p)) return unsupported;
  std::optional<StatementHeadValue> head = lookahead(p, statement_head);
  if (!head) return std::nullopt;
  if (auto* found = std::get_if<DiagnosticResult>(&*head)) {
    (void)take_rest(p);
    return std::move(*found);
  }
  const StatementKind kind = std::get<StatementKind>(*head);
  if (kind == StatementKind::Query) return diagnostic_query(p);
  if (kind == StatementKind::Explain) {
    if (std::optional<DiagnosticResult> r = explained_statement(p)) return r;
  }
  return malformed_command(p, kind);
}

}  // namespace

std::optional<DiagnosticResult> diagnostic_statement(Parser& p) {
  if (well_formed_statement(p)) return DiagnosticResult::none();
  return diagnostic_statement_body(p);
}

std::optional<DiagnosticResult> diagnostic_script(Parser& p, std::size_t record_limit, std::size_t* unexplained) {
  DelimitedListShape shape;
  shape.context = SyntaxContext::StatementSeparation;
  shape.separator = PunctKind::SemiColon;
  shape.cut = cut_statement;
  shape.one_trailing_allowed = true;
  std::size_t records = 0;
  std::size_t counted = 0;
  ListOutcome list = delimited_list(p, shape, [&](Parser& p) -> std::optional<DiagnosticResult> {
    if (records >= record_limit) {
      if (!well_formed_statement(p)) {
        ++counted;
        (void)take_rest(p);
      }
      return DiagnosticResult::none();
    }
    std::optional<DiagnosticResult> r = diagnostic_statement(p);
    if (r) records += r->list().size();
    return r;
  });
  if (!p.end_of_input()) return std::nullopt;
  if (unexplained != nullptr) *unexplained = counted;
  return std::move(list.result);
}

std::optional<Diagnosis> diagnose_script(const TokenList& tokens) {
  // The records are the whole answer; the parse errors of the rules that
  // build them are never read. Not recording them keeps their labels (one
  // per level of a deep failure) out of memory and lets the nested inputs
  // share one memo, so the compliant checks of a group's contents, repeated
  // at every level of nesting, replay what the level above found.
  Parser p(tokens, Recording::Off);
  DiagnosedScript out;
  std::optional<DiagnosticResult> result = diagnostic_script(p, kMaxShownReports, &out.unexplained);
  if (const std::optional<NestingStop>& stop = p.nesting_stop()) return Diagnosis{*stop};
  if (!result) return std::nullopt;
  out.records = std::move(*result).take_list();
  return Diagnosis{std::move(out)};
}

}  // namespace nuxo::ql::parser
