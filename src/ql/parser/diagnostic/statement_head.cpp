/*
 * Sorts a rejected statement by its first words and turns commands whose body is not examined into
 * one Malformed record. statement_head tries its alternatives in order and yields either a
 * StatementKind or a finished diagnosis, so a caller must handle both. malformed_command is given
 * a kind and reads the leading words again itself, so it needs the cursor at the statement's first
 * word, not where statement_head left it. The two readings are not equally strict: the
 * classification accepts some word orders that the command does not.
 */
#include "ql/parser/diagnostic/statement_head.h"

#include "ql/parser/combinators.h"
#include "ql/parser/diagnostic/clause_starts.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/extension_words.h"
#include "ql/parser/token_matchers.h"
#include "ql/parser/word_suggestions.h"

namespace nuxo::ql::parser {
namespace {

namespace words = suggestion_words;
using Head = std::optional<StatementHeadValue>;

Head kind(StatementKind k) { return StatementHeadValue(k); }

// Wraps a spelling suggestion as a head value, so that it can stand as an alternative beside the
// functions that yield a kind.
Head suggestion(Parser& p, std::span<const std::string_view> candidates) {
  std::optional<DiagnosticResult> r = suggest_keyword(p, candidates, SyntaxContext::Statement);
  if (!r) return std::nullopt;
  return StatementHeadValue(std::move(*r));
}

// After CREATE or DROP: OR, then REPLACE and INDEX / CONSTRAINT (or a word
// close to them), or a word close to REPLACE.
Head or_replace_target(Parser& p, StatementKind index, StatementKind constraint) {
  if (!expect_kw(p, KeywordId::Or)) return std::nullopt;
  // Once OR REPLACE is read only INDEX, CONSTRAINT or a word close to them will do. If OR is
  // followed by neither REPLACE nor a word close to it, the whole function fails and the caller's
  // next alternative is tried.
  return choice(
      p,
      [&](Parser& p) -> Head {
        if (!expect_kw(p, KeywordId::Replace)) return std::nullopt;
        return choice(
            p, [&](Parser& p) { return expect_kw(p, KeywordId::Index) ? kind(index) : std::nullopt; },
            [&](Parser& p) { return expect_kw(p, KeywordId::Constraint) ? kind(constraint) : std::nullopt; },
            [](Parser& p) { return suggestion(p, words::kIndexOrConstraint); });
      },
      [](Parser& p) { return suggestion(p, words::kReplace); });
}

// CREATE opens both commands and an ordinary query clause, so the target words are tried first and
// any other token after it means a query: CREATE (n) gives Query, CREATE INDEX gives CreateIndex.
// The catch-all must stay last, or it would hide the command kinds. CREATE with nothing after it
// fails here and is left to the last alternative of statement_head.
Head create_head(Parser& p) {
  if (!expect_kw(p, KeywordId::Create)) return std::nullopt;
  return choice(
      p, [](Parser& p) { return or_replace_target(p, StatementKind::CreateIndex, StatementKind::CreateConstraint); },
      [](Parser& p) { return expect_kw(p, KeywordId::Index) ? kind(StatementKind::CreateIndex) : std::nullopt; },
      [](Parser& p) {
        return expect_kw(p, KeywordId::Constraint) ? kind(StatementKind::CreateConstraint) : std::nullopt;
      },
      [](Parser& p) { return p.any_token() ? kind(StatementKind::Query) : std::nullopt; });
}

// Unlike CREATE, DROP starts no query clause here, so there is no catch-all: DROP before an
// unrelated word fails and statement_head then judges the word DROP itself. DROP OR REPLACE INDEX
// is still classified as DropIndex, and malformed_command reports it.
Head drop_head(Parser& p) {
  if (!expect_kw(p, KeywordId::Drop)) return std::nullopt;
  return choice(
      p, [](Parser& p) { return or_replace_target(p, StatementKind::DropIndex, StatementKind::DropConstraint); },
      [](Parser& p) { return expect_kw(p, KeywordId::Index) ? kind(StatementKind::DropIndex) : std::nullopt; },
      [](Parser& p) { return expect_kw(p, KeywordId::Constraint) ? kind(StatementKind::DropConstraint) : std::nullopt; },
      [](Parser& p) { return suggestion(p, words::kReplace); });
}

Head extension_head(Parser& p, ExtensionWord word, StatementKind k) {
  return expect_extension_word(p, word) ? kind(k) : std::nullopt;
}

// The leading words of a command, CREATE or DROP then the target word, with
// OR REPLACE allowed after CREATE.
bool command_words(Parser& p, KeywordId verb, bool or_replace, KeywordId target) {
  if (!expect_kw(p, verb)) return false;
  if (or_replace) {
    (void)maybe(p, [](Parser& p) -> std::optional<Checked> {
      // OR REPLACE counts only as a pair; OR on its own yields nothing.
      if (!expect_kw(p, KeywordId::Or) || !expect_kw(p, KeywordId::Replace)) return std::nullopt;
      return Checked{};
    });
  }
  return expect_kw(p, target).has_value();
}

// The leading words of each command and extension statement.
bool command_head(Parser& p, StatementKind kind) {
  switch (kind) {
    case StatementKind::CreateIndex:
      return command_words(p, KeywordId::Create, true, KeywordId::Index);
    case StatementKind::CreateConstraint:
      return command_words(p, KeywordId::Create, true, KeywordId::Constraint);
    // DROP passes false for or_replace, so the word after it must be the target. In DROP OR
    // REPLACE INDEX the reading stops at OR and the result is false.
    case StatementKind::DropIndex:
      return command_words(p, KeywordId::Drop, false, KeywordId::Index);
    case StatementKind::DropConstraint:
      return command_words(p, KeywordId::Drop, false, KeywordId::Constraint);
    case StatementKind::Analyze:
      return expect_extension_word(p, ExtensionWord::Analyze).has_value();
    case StatementKind::Pragma:
      return expect_extension_word(p, ExtensionWord::Pragma).has_value();
    case StatementKind::Explain:
      return expect_extension_word(p, ExtensionWord::Explain).has_value();
    // A query has no fixed leading words, so this kind never matches a command.
    case StatementKind::Query:
      return false;
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return false;
}

// The context that a command's Malformed record carries. A new StatementKind needs a case both
// here and in command_head, or it falls through to the general Statement context and to a head
// that never matches.
SyntaxContext command_context(StatementKind kind) {
  switch (kind) {
    case StatementKind::CreateIndex:
      return SyntaxContext::CommandCreateIndex;
    case StatementKind::CreateConstraint:
      return SyntaxContext::CommandCreateConstraint;
    case StatementKind::DropIndex:
      return SyntaxContext::CommandDropIndex;
    case StatementKind::DropConstraint:
      return SyntaxContext::CommandDropConstraint;
    case StatementKind::Analyze:
      return SyntaxContext::NuxoExtAnalyze;
    case StatementKind::Pragma:
      return SyntaxContext::NuxoExtPragma;
    case StatementKind::Explain:
      return SyntaxContext::NuxoExtExplain;
    case StatementKind::Query:
      return SyntaxContext::Statement;
  }
  return SyntaxContext::Statement;
}

}  // namespace

std::optional<StatementHeadValue> statement_head(Parser& p) {
  return choice(
      p, create_head, drop_head,
      [](Parser& p) -> Head {
        // Taking the one clause keyword is enough to classify a query; the words after it are not
        // read.
        return p.next_if([](TokenRef t) { return select_kw(t, kClauseKeywordsExceptCreate).has_value(); })
                   ? kind(StatementKind::Query)
                   : std::nullopt;
      },
      [](Parser& p) { return extension_head(p, ExtensionWord::Analyze, StatementKind::Analyze); },
      [](Parser& p) { return extension_head(p, ExtensionWord::Pragma, StatementKind::Pragma); },
      [](Parser& p) { return extension_head(p, ExtensionWord::Explain, StatementKind::Explain); },
      [](Parser& p) -> Head {
        // Must stay the last alternative: it accepts any token, so whatever came after it would
        // never be tried on a non-empty input.
        std::optional<DiagnosticResult> r = suggest_keyword_or_malformed_statement(p, words::kStatementHeads);
        if (!r) return std::nullopt;
        return StatementHeadValue(std::move(*r));
      });
}

std::optional<DiagnosticResult> suggest_keyword_or_malformed_statement(Parser& p,
                                                                       std::span<const std::string_view> words) {
  // A suggestion goes first because it says more than a plain Malformed record.
  if (std::optional<DiagnosticResult> r = suggest_keyword(p, words, SyntaxContext::Statement)) return r;
  // Read before any_token moves the cursor, so the record covers exactly the token taken: at
  // position 0 the span is {0, 1}.
  const std::size_t at = p.pos();
  if (!p.any_token()) return std::nullopt;
  return DiagnosticResult::from(malformed_diag(SyntaxLabel::none(), {at, at + 1}, SyntaxContext::Statement));
}

std::optional<DiagnosticResult> malformed_command(Parser& p, StatementKind kind) {
  const Parser::Mark start = p.mark();
  // command_head may have taken some words before it failed, hence the rewind: for DROP OR REPLACE
  // INDEX a, DROP is already gone, and the record must cover all five tokens, {0, 5}.
  if (!command_head(p, kind)) {
    // Words the classification let pass but the command does not take
    // (DROP OR REPLACE): the whole statement is malformed.
    p.rewind(start);
    const TokenRange all = take_rest(p);
    if (all.start == all.end) return std::nullopt;
    return DiagnosticResult::from(malformed_diag(SyntaxLabel::none(), all, command_context(kind)));
  }
  const TokenRange head_span{start.pos, p.pos()};
  const TokenRange rest = take_rest(p);
  // CREATE INDEX a b has the head {0, 2} and the rest {2, 4}, and the record covers the rest.
  // CREATE INDEX alone leaves the empty rest {2, 2}, which would point at nothing, so the head is
  // used.
  const TokenRange span = rest.start == rest.end ? head_span : rest;
  return DiagnosticResult::from(malformed_diag(SyntaxLabel::none(), span, command_context(kind)));
}

}  // namespace nuxo::ql::parser
