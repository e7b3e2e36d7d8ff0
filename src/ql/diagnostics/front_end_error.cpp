/*
 * Turns the front end's internal failure codes into text and turns raw code bytes back into enum
 * values. One byte covers two ranges: codes below kPseudoParserErrorCount are wrapped
 * PseudoParserError values, the rest index a second name table after that count is subtracted.
 * Both tables are positional, so their order has to follow the enums in the header.
 */
#include "ql/diagnostics/front_end_error.h"

#include <array>

namespace nuxo::ql {
namespace {

// Indexed directly by the enum value: entry 3 is the name of code 3.
constexpr std::array<std::string_view, kPseudoParserErrorCount> kPseudoNames = {
    "CallClauseShouldHaveBeenCoveredByStandaloneCall",
    "ParserWasExpectedToReturnAnErrorButDidNot",
    "ExpectedAtLeastOneQueryClause",
    "IndexOutOfBounds",
    "ImpliesCompliantParserFailedOnEmptyInput",
    "EmptyCaseShouldHaveBeenCoveredByParentParser",
    "UnreachableSuccessorErrorToUncontainedError",
    "PatternIsOnlyExpectedToBeNoneInEmbeddedLinkCase",
    "FirstLinkFailedToParse",
    "Unreachable",
};

// Entry 0 belongs to code 10. The size is fixed by the two counts, so an extra name fails to
// compile, but a forgotten one only leaves an empty view at the end.
constexpr std::array<std::string_view, kFrontEndErrorCodeCount - kPseudoParserErrorCount> kNamed = {
    "RealRegularDecimalParseError",
    "RealExponentDecimalParseError",
    "LineColCursorError",
    "LexingFailure",
    "CreateIndexEmptyPropertyList",
    "CreateIndexEmptyTypeUnion",
    "SpanHadNegativeLength",
    "SpanHadNonPositiveLength",
    "SpanOutOfBoundsOfSourceSpanLut",
    "SourceSpanHadNonPositiveLength",
    "SourceSpanOutOfBoundsOfSource",
    "EmptySourceSpanLut",
    "PunctGroupIdOverflow",
    "PunctGroupDelimiterInfoMissing",
    "UncaughtPseudoParserError",
    "FailedToMapPunctToGroupEndDelimiter",
    "SyntaxErrorRecoveryError",
    "ParserExpectedAtLeastOneItemInCollectedRepetition",
    "ParserFailedWithEmptyErrorList",
    "GroupTokenLookupFailed",
    "TokenSpanLookupFailed",
    "SourceSpanUnionOfNonEmptySliceWasNone",
    "TestingErrorOccuredDuringNormalOperation",
    "NegativeParserFailed",
    "PrecedingNegativeParserDidNotReturnAnError",
    "PrecedingPositiveParserDidNotFail",
    "EncounteredInvalidGroupDuringParsing",
};

}  // namespace

std::optional<FrontEndError> front_end_error_from_code(std::uint8_t code) {
  // Codes 0 to 36 pass; 37 and above would cast to a value without a name.
  if (code >= kFrontEndErrorCodeCount) return std::nullopt;
  return static_cast<FrontEndError>(code);
}

std::string_view pseudo_parser_error_name(PseudoParserError e) {
  const auto code = static_cast<std::size_t>(e);
  // An enum value cast from an arbitrary byte may lie outside the table, hence the "?".
  return code < kPseudoNames.size() ? kPseudoNames[code] : std::string_view("?");
}

std::string front_end_error_display(FrontEndError e) {
  if (auto pseudo = as_pseudo_parser_error(e)) {
    std::string out = "DiagnosticParser(";
    out += pseudo_parser_error_name(*pseudo);
    out += ')';
    return out;
  }
  // Wrapped codes have already returned, so the subtraction cannot wrap below zero. Code 16 gives
  // index 6, "SpanHadNegativeLength".
  const auto index = static_cast<std::size_t>(e) - kPseudoParserErrorCount;
  return std::string(index < kNamed.size() ? kNamed[index] : std::string_view("?"));
}

std::string front_end_error_list_display(std::span<const FrontEndError> errors) {
  std::string out = "[";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    // The separator precedes every item but the first, so an empty span yields "[]".
    if (i) out += ", ";
    out += front_end_error_display(errors[i]);
  }
  out += ']';
  return out;
}

}  // namespace nuxo::ql
