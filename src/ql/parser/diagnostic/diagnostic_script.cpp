#include "ql/parser/diagnostic/diagnostic_script.h"

#include "ql/parser/combinators.h"
#include "ql/parser/compliant/statement_rules.h"
#include "ql/parser/diagnostic/delimited_list.h"
#include "ql/parser/diagnostic/query_diagnostics.h"
#include "ql/parser/diagnostic/statement_head.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/diagnostic/well_formed.h"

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

std::optional<DiagnosticResult> diagnostic_statement_body(Parser& p) {
  std::optional<StatementHeadValue> head = lookahead(p, statement_head);
  if (!head) return std::nullopt;
  if (auto* found = std::get_if<DiagnosticResult>(&*head)) {
    (void)take_rest(p);
    return std::move(*found);
  }
  const StatementKind kind = std::get<StatementKind>(*head);
  if (kind == StatementKind::Query) return diagnostic_query(p);
  return malformed_command(p, kind);
}

}  // namespace

std::optional<DiagnosticResult> diagnostic_statement(Parser& p) {
  if (well_formed_to_end(p, [](Parser& p) { return labelled(p, GrammarRule::Statement, statement<ParseMode::Check>); })) {
    return DiagnosticResult::none();
  }
  return diagnostic_statement_body(p);
}

std::optional<DiagnosticResult> diagnostic_script(Parser& p) {
  DelimitedListShape shape;
  shape.context = SyntaxContext::StatementSeparation;
  shape.separator = PunctKind::SemiColon;
  shape.cut = cut_statement;
  shape.one_trailing_allowed = true;
  ListOutcome list = delimited_list(p, shape, diagnostic_statement);
  if (!p.end_of_input()) return std::nullopt;
  return std::move(list.result);
}

std::optional<Diagnosis> diagnose_script(const TokenList& tokens) {
  // The records are the whole answer; the parse errors of the rules that
  // build them are never read. Not recording them keeps their labels (one
  // per level of a deep failure) out of memory and lets the nested inputs
  // share one memo, so the compliant checks of a group's contents, repeated
  // at every level of nesting, replay what the level above found.
  Parser p(tokens, Recording::Off);
  std::optional<DiagnosticResult> result = diagnostic_script(p);
  if (const std::optional<NestingStop>& stop = p.nesting_stop()) return Diagnosis{*stop};
  if (!result) return std::nullopt;
  return Diagnosis{std::move(*result).take_list()};
}

}  // namespace nuxo::ql::parser
