/*
 * Reads single keywords at the cursor and turns them into the descriptions, spans or suggestions
 * that diagnostic records are built from. select_clause_start combines the context lookup with
 * select_keyword_span, while suggest_keyword handles a word that is close to a keyword without
 * being one.
 */
#include "ql/parser/diagnostic/clause_starts.h"

#include "ql/parser/token_matchers.h"
#include "ql/parser/word_suggestions.h"
#include "ql/unicode/case_mapping.h"

namespace nuxo::ql::parser {

std::optional<SyntaxContext> clause_start_context(KeywordId word) {
  switch (word) {
    case KeywordId::Match:
    case KeywordId::Optional:
      return SyntaxContext::MatchClause;
    case KeywordId::Unwind:
      return SyntaxContext::UnwindClause;
    case KeywordId::Call:
      return SyntaxContext::CallClause;
    case KeywordId::Create:
      return SyntaxContext::CreateClause;
    case KeywordId::Delete:
    case KeywordId::Detach:
      return SyntaxContext::DeleteClause;
    case KeywordId::With:
      return SyntaxContext::WithClause;
    case KeywordId::Return:
      return SyntaxContext::ReturnClause;
    case KeywordId::Skip:
    case KeywordId::Limit:
      return SyntaxContext::Projection;
    // Words without a context make select_clause_start fail, so a new clause head needs a case
    // here first.
    default:
      return std::nullopt;
  }
}

std::optional<TokenRange> select_keyword_span(Parser& p, KeywordId word) {
  const std::size_t at = p.pos();
  if (!p.select([&](TokenRef t) { return t.is_keyword(word) ? std::optional<bool>(true) : std::nullopt; })) {
    return std::nullopt;
  }
  // A keyword is one token, so a word at position 4 has the span {4, 5}.
  return TokenRange{at, at + 1};
}

std::optional<ElementDescription> select_clause_start(Parser& p, KeywordId word) {
  const std::optional<SyntaxContext> context = clause_start_context(word);
  // Checked before the token is read, so a word without a context leaves the cursor where it was.
  if (!context) return std::nullopt;
  const std::optional<TokenRange> span = select_keyword_span(p, word);
  if (!span) return std::nullopt;
  return ElementDescription{SyntaxLabel(word), *span, *context};
}

std::optional<DiagnosticResult> suggest_keyword(Parser& p, std::span<const std::string_view> words,
                                                SyntaxContext context) {
  const Parser::Mark start = p.mark();
  std::optional<DiagnosticRecord::DidYouMean> record = expect_word_suggestion(p, words, context);
  if (!record) return std::nullopt;
  // The upper-cased input equals the suggestion when the word was spelled correctly: "match"
  // becomes "MATCH", the cursor is put back and other rules can explain the fault.
  if (record->suggestions.front() == unicode::to_upper_full(p.token(start.pos).name_text())) {
    p.rewind(start);
    return std::nullopt;
  }
  return DiagnosticResult::record({std::move(*record)});
}

}  // namespace nuxo::ql::parser
