#pragma once
// The words that begin clauses and clause parts, read so that records can
// name them: a clause start is the keyword as a label, its span and the
// construct it opens ("Missing GraphMatchPattern after 'MATCH' in
// MatchClause"); a keyword span is only where a word stands. No whitespace is
// tested and a word in any letter case is the reserved word.

#include <optional>
#include <span>
#include <string_view>

#include "ql/diagnostics/syntax_context.h"
#include "ql/lexer/keyword.h"
#include "ql/lexer/token_range.h"
#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// The construct a clause-start word opens: MATCH and OPTIONAL a MatchClause,
// DELETE and DETACH a DeleteClause, SKIP and LIMIT the Projection; nothing
// for other words (MERGE, SET and REMOVE have no clause start).
std::optional<SyntaxContext> clause_start_context(KeywordId word);

// Clause-start step: the reserved word `word` (one that has a context
// above), taken, as the head of its clause.
std::optional<ElementDescription> select_clause_start(Parser& p, KeywordId word);

// Keyword-span step: the reserved word `word`, taken; its span.
std::optional<TokenRange> select_keyword_span(Parser& p, KeywordId word);

// Keyword suggestion: a name (identifier or reserved word) close to one of
// `words` (upper case, in tie-breaking order), taken and answered with a
// "Did you mean" record in `context`. A name that already is one of the
// words is no misspelling: it is refused like a name close to none, and
// nothing is taken.
std::optional<DiagnosticResult> suggest_keyword(Parser& p, std::span<const std::string_view> words,
                                                SyntaxContext context);

}  // namespace nuxo::ql::parser
