#pragma once
// Internal failures of the Cypher front end. A FrontEndError marks a defect of
// the front end itself (a broken invariant of the lexer, the token
// post-processing, a parser or the span tables), never a fault of the script.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuxo::ql {

// The diagnostic parser's own internal failures. Values are the codes carried
// by internal-error records; do not reorder.
enum class PseudoParserError : std::uint8_t {
  CallClauseShouldHaveBeenCoveredByStandaloneCall = 0,
  ParserWasExpectedToReturnAnErrorButDidNot = 1,
  ExpectedAtLeastOneQueryClause = 2,
  IndexOutOfBounds = 3,
  ImpliesCompliantParserFailedOnEmptyInput = 4,
  EmptyCaseShouldHaveBeenCoveredByParentParser = 5,
  UnreachableSuccessorErrorToUncontainedError = 6,
  PatternIsOnlyExpectedToBeNoneInEmbeddedLinkCase = 7,
  FirstLinkFailedToParse = 8,
  Unreachable = 9,
};

inline constexpr std::uint8_t kPseudoParserErrorCount = 10;

// One byte: codes 0..9 are DiagnosticParser(PseudoParserError with that code),
// codes from 10 are the named failures below. The grammar's internal errors
// carry the same byte, so the values are fixed.
enum class FrontEndError : std::uint8_t {
  RealRegularDecimalParseError = 10,
  RealExponentDecimalParseError,
  LineColCursorError,
  LexingFailure,
  CreateIndexEmptyPropertyList,
  CreateIndexEmptyTypeUnion,
  SpanHadNegativeLength,
  SpanHadNonPositiveLength,
  SpanOutOfBoundsOfSourceSpanLut,
  SourceSpanHadNonPositiveLength,
  SourceSpanOutOfBoundsOfSource,
  EmptySourceSpanLut,
  PunctGroupIdOverflow,
  PunctGroupDelimiterInfoMissing,
  UncaughtPseudoParserError,
  FailedToMapPunctToGroupEndDelimiter,
  SyntaxErrorRecoveryError,
  ParserExpectedAtLeastOneItemInCollectedRepetition,
  ParserFailedWithEmptyErrorList,
  GroupTokenLookupFailed,
  TokenSpanLookupFailed,
  SourceSpanUnionOfNonEmptySliceWasNone,
  TestingErrorOccuredDuringNormalOperation,
  NegativeParserFailed,
  PrecedingNegativeParserDidNotReturnAnError,
  PrecedingPositiveParserDidNotFail,
  EncounteredInvalidGroupDuringParsing,
};

inline constexpr std::uint8_t kFrontEndErrorCodeCount = 37;  // 10 wrapped + 27 named

constexpr FrontEndError diagnostic_parser_error(PseudoParserError e) {
  return static_cast<FrontEndError>(static_cast<std::uint8_t>(e));
}

// The wrapped PseudoParserError when `e` is a DiagnosticParser code.
constexpr std::optional<PseudoParserError> as_pseudo_parser_error(FrontEndError e) {
  const auto code = static_cast<std::uint8_t>(e);
  if (code < kPseudoParserErrorCount) return static_cast<PseudoParserError>(code);
  return std::nullopt;
}

// Decodes a code byte; nullopt for bytes that name no failure.
std::optional<FrontEndError> front_end_error_from_code(std::uint8_t code);

std::string_view pseudo_parser_error_name(PseudoParserError e);

// "SpanHadNegativeLength", or "DiagnosticParser(Unreachable)" for wrapped codes.
std::string front_end_error_display(FrontEndError e);

// "[A, B]": the list form used in the "parser is unsound" text.
std::string front_end_error_list_display(std::span<const FrontEndError> errors);

}  // namespace nuxo::ql
