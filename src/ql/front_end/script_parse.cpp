/*
 * Turns script text into statements, or into the reason there are none. parse_script lexes, stops
 * at lexical or bracket-group problems, and passes the tokens to parse_compliant. If that is
 * rejected while lists were folded, everything is repeated without folding before any explanation
 * is sought. The final visit then chooses the explanation: a FOREACH refusal first, next the
 * diagnostic parser through parse_diagnostic, and last the compliant parser's own failures. A
 * nesting stop takes a path of its own, and conversion errors surface as FrontEndInternal codes.
 */
#include "ql/front_end/script_parse.h"

#include <optional>
#include <utility>

#include "ql/analyzer/analysis_error.h"
#include "ql/diagnostics/analysis_diagnostics.h"
#include "ql/front_end/compliant_error.h"
#include "ql/lexer/postprocess.h"
#include "ql/lexer/token_span_table.h"
#include "ql/parser/compliant/statement_rules.h"
#include "ql/parser/parser.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql {
namespace {

FrontEndError postprocess_failure(PostprocessError e) {
  // There is no default label, so a compiler that checks enum switches can point out an enumerator
  // added later. The return after the switch covers a value that matches no case.
  switch (e) {
    case PostprocessError::RealRegularDecimalParseError: return FrontEndError::RealRegularDecimalParseError;
    case PostprocessError::RealExponentDecimalParseError: return FrontEndError::RealExponentDecimalParseError;
    case PostprocessError::SpanHadNegativeLength: return FrontEndError::SpanHadNegativeLength;
    case PostprocessError::SpanHadNonPositiveLength: return FrontEndError::SpanHadNonPositiveLength;
    case PostprocessError::PunctGroupIdOverflow: return FrontEndError::PunctGroupIdOverflow;
    case PostprocessError::GroupTokenLookupFailed: return FrontEndError::GroupTokenLookupFailed;
    case PostprocessError::TokenSpanLookupFailed: return FrontEndError::TokenSpanLookupFailed;
    case PostprocessError::FailedToMapPunctToGroupEndDelimiter:
      return FrontEndError::FailedToMapPunctToGroupEndDelimiter;
  }
  return FrontEndError::LexingFailure;
}

// The refusal of an expression nested past the budget, worded and located
// as the analyzer's own refusal of it.
Result<SyntaxDiagnostic, FrontEndError> too_deep_diagnostic(const parser::NestingStop& stop,
                                                            const TokenList& tokens) {
  const analyzer::AnalysisError refusal{analyzer::AnalysisError::ExpressionTooDeep{stop.span, stop.levels, {}, 0}};
  auto message = front_end_error_to_diagnostic(refusal, tokens.text(), TokenSpanTable(tokens));
  // A refusal that can't be converted becomes an internal code, so the caller has to check the
  // Result before using the diagnostic.
  if (!message) return Err(message.error());
  return SyntaxDiagnostic{std::move(*message)};
}

// FOREACH ( is a clause the grammar does not take: a script that fails to
// parse and holds one is refused as such, at the first FOREACH.
std::optional<Result<SyntaxDiagnostic, FrontEndError>> foreach_refusal(const TokenList& tokens) {
  // Written as i + 1 < size() because size() - 1 would wrap round on an empty list. A list of one
  // token is never entered, which keeps tokens[i + 1] in range.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!tokens[i].is_keyword(KeywordId::Foreach) || !tokens[i + 1].is_punct(PunctKind::LParen)) continue;
    // Only the keyword is marked: with FOREACH at token 3 and the bracket at token 4, the range is
    // 3 to 4, end excluded.
    const analyzer::AnalysisError refusal{analyzer::AnalysisError::ForeachUnsupported{TokenRange{i, i + 1}}};
    auto message = front_end_error_to_diagnostic(refusal, tokens.text(), TokenSpanTable(tokens));
    if (!message) return Err(message.error());
    return SyntaxDiagnostic{std::move(*message)};
  }
  // No value means that no such clause was found, which differs from a contained error, where one
  // was found but its message could not be built.
  return std::nullopt;
}

// Shared by the lexer's own diagnostics and the bracket-group ones, which have the same element
// type.
FrontEndDiagnostics lexical_diagnostics(const std::vector<LexicalDiagnostic>& found, std::size_t omitted) {
  FrontEndDiagnostics out;
  out.omitted = omitted;
  out.diagnostics.reserve(found.size());
  for (const LexicalDiagnostic& d : found) out.diagnostics.push_back(lexical_diagnostic_to_syntax_diagnostic(d));
  return out;
}

}  // namespace

CompliantParse parse_compliant(const TokenList& tokens) {
  parser::ParseOutcome<syntax::Script> outcome =
      parser::parse_whole(tokens, parser::script<parser::ParseMode::Emit>);
  // Checked before the value and the errors, so a nesting stop decides the outcome whatever else
  // the parser recorded.
  if (outcome.too_deep) return *outcome.too_deep;
  if (outcome.value) return std::move(*outcome.value);
  FrontEndDiagnostics failures;
  FrontEndInternal faults;
  for (const parser::TokenParseError& error : outcome.errors) {
    Result<CompliantFailure, FrontEndError> failure = compliant_error_to_diagnostic(error, tokens);
    if (failure) {
      failures.diagnostics.push_back(SyntaxDiagnostic{std::move(*failure)});
    } else {
      faults.codes.push_back(failure.error());
    }
  }
  // One error that can't be converted outweighs all those that can: of three errors with one
  // internal, the result holds just that one code and the two located failures are dropped.
  if (!faults.codes.empty()) return faults;
  return failures;
}

Result<FrontEndDiagnostics, std::vector<FrontEndError>> parse_diagnostic(const DiagnoseScript& diagnose,
                                                                        const TokenList& tokens) {
  std::optional<parser::Diagnosis> diagnosis = diagnose(tokens);
  // An empty optional is a failure of the diagnostic parser itself, unlike a diagnosis with no
  // records, which leads to an empty list further down.
  if (!diagnosis) return Err(std::vector<FrontEndError>{FrontEndError::NegativeParserFailed});
  if (const auto* stop = std::get_if<parser::NestingStop>(&*diagnosis)) {
    auto refusal = too_deep_diagnostic(*stop, tokens);
    if (!refusal) return Err(std::vector<FrontEndError>{refusal.error()});
    // The refusal stands alone, with nothing counted as omitted.
    return FrontEndDiagnostics{{std::move(*refusal)}, 0};
  }
  const auto& diagnosed = std::get<parser::DiagnosedScript>(*diagnosis);
  auto converted = diagnostic_records_to_syntax_diagnostics(diagnosed.records, tokens.text(), TokenSpanTable(tokens));
  if (!converted) return Err(std::move(converted.error()));
  // The unexplained count travels in the omitted field, so it reaches the report in the same way
  // as lexical faults that were not kept.
  return FrontEndDiagnostics{std::move(*converted), diagnosed.unexplained};
}

ScriptParse parse_script(std::string_view text, const DiagnoseScript& diagnose, ListFolding folding) {
  // The result has two layers: the outer error means that lexing itself broke down, while a script
  // with lexical faults is a successful result holding diagnostics.
  auto lexed = tokenize(text, folding);
  if (!lexed) {
    return std::visit(Overloaded{
                          [](const LexingError&) { return FrontEndInternal{{FrontEndError::LexingFailure}}; },
                          [](PostprocessError e) { return FrontEndInternal{{postprocess_failure(e)}}; },
                      },
                      lexed.error());
  }
  if (auto* lexical = std::get_if<LexicalDiagnosticsResult>(&*lexed)) {
    return lexical_diagnostics(lexical->diagnostics, lexical->omitted_diagnostics);
  }
  TokenResult& lexed_tokens = std::get<TokenResult>(*lexed);
  // Bracket-group problems arrive together with a token list, so they must be tested here, before
  // the list is used for parsing.
  if (!lexed_tokens.group_diagnostics.empty()) {
    return lexical_diagnostics(lexed_tokens.group_diagnostics, lexed_tokens.omitted_diagnostics);
  }

  TokenList& tokens = lexed_tokens.tokens;
  CompliantParse parsed = parse_compliant(tokens);
  // Applies to every outcome other than statements, nesting stops and internal faults included,
  // since all of them would otherwise be judged on folded tokens.
  if (!std::holds_alternative<syntax::Script>(parsed) && tokens.literal_list_count() != 0) {
    // Empties the folded list before the second run, so the two token lists aren't held at once.
    // Nothing below may use tokens after this, which is why the retry returns directly.
    tokens = TokenList();
    return parse_script(text, diagnose, ListFolding::Off);
  }
  return std::visit(
      Overloaded{
          [&](syntax::Script& statements) -> ScriptParse {
            // The tokens move out together with the statements because the statements' spans are
            // indexes into this list.
            return ParsedScript{std::move(tokens), std::move(statements)};
          },
          [&](FrontEndDiagnostics& failures) -> ScriptParse {
            // Comes before the diagnostic parser, which is therefore not run for a script holding
            // FOREACH followed by an opening bracket, even if the parse failed somewhere else.
            if (auto foreach = foreach_refusal(tokens)) {
              if (!*foreach) return FrontEndInternal{{foreach->error()}};
              return FrontEndDiagnostics{{std::move(**foreach)}};
            }
            // Calling an empty std::function throws, so an unset diagnose has to be caught before
            // parse_diagnostic.
            if (!diagnose) return std::move(failures);
            auto explained = parse_diagnostic(diagnose, tokens);
            // A failure inside the diagnostic step replaces the compliant parser's failures; they
            // are not used as a fallback here.
            if (!explained) return FrontEndInternal{std::move(explained.error())};
            // A diagnostic parser that finds nothing to say leaves the
            // compliant parser's failure standing.
            if (explained->diagnostics.empty()) return std::move(failures);
            return std::move(*explained);
          },
          [](FrontEndInternal& faults) -> ScriptParse { return std::move(faults); },
          [&](const parser::NestingStop& stop) -> ScriptParse {
            // Neither the FOREACH check nor the diagnostic parser runs for a nesting stop; the
            // refusal is the only diagnostic.
            auto refusal = too_deep_diagnostic(stop, tokens);
            if (!refusal) return FrontEndInternal{{refusal.error()}};
            return FrontEndDiagnostics{{std::move(*refusal)}};
          },
      },
      parsed);
}

}  // namespace nuxo::ql
