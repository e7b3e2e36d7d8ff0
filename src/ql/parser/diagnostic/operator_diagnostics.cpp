/*
 * Recognises specific operator mistakes by reading tokens around well-formed operands. Each rule
 * returns nullopt as soon as the input does not fit its shape, and does not rewind, so a caller
 * that wants to try something else has to restore the cursor. The operands are checked with the
 * compliant expression rule, so a fault inside an operand makes the rule decline.
 */
#include "ql/parser/diagnostic/operator_diagnostics.h"

#include "ql/diagnostics/mistyped_operator.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/clause_starts.h"
#include "ql/parser/token_matchers.h"
#include "ql/parser/word_suggestions.h"

namespace nuxo::ql::parser {
namespace {

// Punctuation that can stand in an operator: anything but ";" and brackets.
bool is_operator_token(TokenRef t) {
  const std::optional<PunctInfo> punct = t.punct();
  if (!punct) return false;
  switch (punct->kind) {
    case PunctKind::SemiColon:
    case PunctKind::LParen:
    case PunctKind::RParen:
    case PunctKind::LBracket:
    case PunctKind::RBracket:
    case PunctKind::LCurly:
    case PunctKind::RCurly:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::optional<DiagnosticResult> not_without_operand(Parser& p) {
  std::optional<std::size_t> last;
  // Keeps the position of the latest NOT: for `NOT NOT` from position 0, `last` ends as 1 and the
  // record covers {1, 2}.
  while (p.peek() && p.peek()->is_keyword(KeywordId::Not)) {
    last = p.pos();
    p.seek(p.pos() + 1);
  }
  if (!last || !p.end_of_input()) return std::nullopt;
  return DiagnosticResult::from(missing_after_diag(SyntaxLabel(KeywordId::Not), SyntaxLabel(NamedLabel::Expression),
                                                   {*last, *last + 1}, SyntaxContext::PrefixOperation));
}

std::optional<DiagnosticResult> repeated_sign(Parser& p) {
  const auto is_sign = [](TokenRef t) { return t.is_punct(PunctKind::Plus) || t.is_punct(PunctKind::Minus); };
  if (!p.next_if(is_sign)) return std::nullopt;
  // Remembered before further signs are skipped, so `--1` and `---1` both report the second sign.
  const std::size_t second = p.pos();
  if (!p.next_if(is_sign)) return std::nullopt;
  while (p.next_if(is_sign)) {
  }
  // The signs are blamed only when the rest, to the last token, is a valid operand.
  if (!expression<kCheck>(p) || !p.at_end()) return std::nullopt;
  return DiagnosticResult::from(expected_but_got_diag(SyntaxLabel(NamedLabel::Expression), SyntaxLabel::none(),
                                                      {second, second + 1}, SyntaxContext::PrefixOperation));
}

std::optional<DiagnosticResult> mistyped_operator(Parser& p) {
  if (!expression<kCheck>(p)) return std::nullopt;
  const std::size_t start = p.pos();
  while (p.next_if(is_operator_token)) {
  }
  const TokenRange run{start, p.pos()};
  // An empty run means the first operand was followed by something other than operator
  // punctuation. Tokens after the second operand are left unread.
  if (run.start == run.end || !expression<kCheck>(p)) return std::nullopt;
  return DiagnosticResult::record(mistyped_operator_hint(operator_run_text(p, run), run));
}

std::optional<DiagnosticResult> misspelled_keyword_operator(Parser& p) {
  if (!expression<kCheck>(p)) return std::nullopt;
  std::optional<DiagnosticResult> hint =
      suggest_keyword(p, suggestion_words::kInfixOperators, SyntaxContext::InfixOperation);
  if (!hint || !expression<kCheck>(p)) return std::nullopt;
  return hint;
}

std::string operator_run_text(const Parser& p, TokenRange run) {
  std::string text;
  for (std::size_t i = run.start; i < run.end; ++i) {
    const TokenRef t = p.token(i);
    // The first token's leading whitespace belongs to the gap before the operator, so it is
    // skipped.
    if (i > run.start && t.ws_before()) text += ' ';
    // Dereferenced unchecked: the tokens in the run must all be punctuation, as mistyped_operator
    // ensures by building the run with is_operator_token.
    text += punct_symbol(t.punct()->kind);
  }
  return text;
}

}  // namespace nuxo::ql::parser
