/*
 * Converts one error of the compliant parser into a CompliantFailure. The visit reduces each kind
 * of error to a common Cause of span, expected text and found text, or to an error code for an
 * internal error. The Cause is then joined with the chain of rule labels and a token-span table.
 * written_text supplies the found text straight from the script.
 */
#include "ql/front_end/compliant_error.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ql/diagnostics/compliant_failure.h"
#include "ql/diagnostics/token_pseudo_kind.h"
#include "ql/lexer/token_span_table.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql {
namespace {

// The script text that the tokens of `span` cover, none for an empty span.
std::optional<std::string> written_text(TokenRange span, const TokenList& tokens) {
  // The empty-span test comes first because span.end - 1 would wrap round for an end of 0. A range
  // reaching past the last token also gives no text.
  if (span.start >= span.end || span.end > tokens.size()) return std::nullopt;
  const std::size_t begin = tokens[span.start].byte_start();
  const std::size_t end = tokens[span.end - 1].byte_end();
  // One slice from the first token's start to the last token's end, so whatever stands between the
  // tokens is included: a span of 4 to 7 runs from the start of token 4 to the end of token 6.
  return std::string(tokens.text().substr(begin, end - begin));
}

}  // namespace

Result<CompliantFailure, FrontEndError> compliant_error_to_diagnostic(const parser::TokenParseError& error,
                                                                      const TokenList& tokens) {
  using parser::TokenParseError;
  struct Cause {
    TokenRange span;
    std::optional<std::string> expected;
    std::optional<std::string> found;
  };
  Result<Cause, FrontEndError> cause = std::visit(
      Overloaded{
          [&](const TokenParseError::ExpectedFound& e) -> Result<Cause, FrontEndError> {
            std::optional<std::string> found;
            // e.found is a token index, widened here to a range of one token. An index equal to
            // tokens.size(), the end of the input, fails the range check and leaves found empty.
            if (e.found) found = written_text({*e.found, *e.found + 1}, tokens);
            return Cause{e.span, std::nullopt, std::move(found)};
          },
          [&](const TokenParseError::PseudoKind& e) -> Result<Cause, FrontEndError> {
            return Cause{e.span, token_pseudo_kind_display(e.kind), written_text(e.span, tokens)};
          },
          [](const TokenParseError::Internal& e) -> Result<Cause, FrontEndError> { return Err(e.code); },
      },
      error.cause);
  // Only the Internal alternative gets here; past this point cause holds a value and can be
  // dereferenced.
  if (!cause) return Err(cause.error());
  const std::vector<RuleFrame> chain = error.labels_outermost_first();
  return compliant_failure_from_chain(chain, cause->span, std::move(cause->expected), std::move(cause->found),
                                      tokens.text(), TokenSpanTable(tokens));
}

}  // namespace nuxo::ql
