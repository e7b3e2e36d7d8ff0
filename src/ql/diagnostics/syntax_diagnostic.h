#pragma once
// The front end's diagnostics: what a faulty script is answered with before
// the texts are built. Lexical problems, diagnostic-parser records with their
// spans resolved, failures of the compliant parser, and plain messages from
// the analysis.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/diagnostics/diagnostic_record.h"
#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/grammar_rule.h"
#include "ql/diagnostics/source_location.h"
#include "ql/diagnostics/syntax_context.h"
#include "ql/diagnostics/syntax_label.h"
#include "ql/lexer/lexical_diagnostic.h"
#include "ql/lexer/token_span.h"
#include "ql/lexer/token_span_table.h"
#include "types/result.h"

namespace nuxo::ql {

// An element of the script named in a message: its resolved span and the
// label that names it when the excerpt is too long to quote.
struct ElementText {
  ResolvedSpan span;
  SyntaxLabel label;
  friend bool operator==(const ElementText&, const ElementText&) = default;
};

namespace kind_detail {
template <record_detail::MissingWhere>
struct Missing {
  ElementText present;
  SyntaxLabel missing;
  SyntaxContext element{};
  friend bool operator==(const Missing&, const Missing&) = default;
};
template <record_detail::DelimiterWhere>
struct Delimiter {
  SyntaxLabel delimiter;
  ResolvedSpan span;
  SyntaxContext element{};
  friend bool operator==(const Delimiter&, const Delimiter&) = default;
};
template <record_detail::PositionWhere>
struct WrongPosition {
  ElementText misplaced;
  ElementText reference;
  SyntaxContext element{};
  friend bool operator==(const WrongPosition&, const WrongPosition&) = default;
};
}  // namespace kind_detail

struct DiagnosticKind {
  // The first six come from the lexical stage and name no element.
  struct UnsupportedCharacters {
    std::string characters;
    SourceLocation location;
    friend bool operator==(const UnsupportedCharacters&, const UnsupportedCharacters&) = default;
  };
  struct IntegerTooLarge {
    SourceLocation location;
    friend bool operator==(const IntegerTooLarge&, const IntegerTooLarge&) = default;
  };
  struct FloatTooLarge {
    SourceLocation location;
    friend bool operator==(const FloatTooLarge&, const FloatTooLarge&) = default;
  };
  struct InvalidEscapeSequence {
    std::string reason;
    SourceLocation location;
    friend bool operator==(const InvalidEscapeSequence&, const InvalidEscapeSequence&) = default;
  };
  struct MissingEndDelimiter {
    SourceLocation location;  // the start delimiter
    friend bool operator==(const MissingEndDelimiter&, const MissingEndDelimiter&) = default;
  };
  struct MissingGroupEndDelimiter {
    SourceLocation location;  // the opener never closed
    friend bool operator==(const MissingGroupEndDelimiter&, const MissingGroupEndDelimiter&) = default;
  };
  struct SuperfluousGroupEndDelimiter {
    SourceLocation location;
    GroupDelimiter closer{};
    friend bool operator==(const SuperfluousGroupEndDelimiter&,
                           const SuperfluousGroupEndDelimiter&) = default;
  };
  struct DidYouMean {
    std::vector<std::string> suggestions;
    ResolvedSpan span;
    SyntaxContext element{};
    friend bool operator==(const DidYouMean&, const DidYouMean&) = default;
  };
  using MissingBefore = kind_detail::Missing<record_detail::MissingWhere::Before>;
  using MissingAfter = kind_detail::Missing<record_detail::MissingWhere::After>;
  using MissingFor = kind_detail::Missing<record_detail::MissingWhere::For>;
  using Leading = kind_detail::Delimiter<record_detail::DelimiterWhere::Leading>;
  using Repeating = kind_detail::Delimiter<record_detail::DelimiterWhere::Repeating>;
  using Trailing = kind_detail::Delimiter<record_detail::DelimiterWhere::Trailing>;
  struct UnexpectedAfter {
    ResolvedSpan unexpected;
    SyntaxLabel unexpected_label;  // may be none
    ElementText previous;
    SyntaxContext element{};
    friend bool operator==(const UnexpectedAfter&, const UnexpectedAfter&) = default;
  };
  struct SuperfluousOccurrence {
    SyntaxLabel label;
    SourceLocation superfluous;
    SourceLocation first;
    SyntaxContext element{};
    friend bool operator==(const SuperfluousOccurrence&, const SuperfluousOccurrence&) = default;
  };
  struct Malformed {
    SyntaxLabel label;  // may be none
    ResolvedSpan span;
    SyntaxContext element{};
    friend bool operator==(const Malformed&, const Malformed&) = default;
  };
  struct ExpectedButGot {
    SyntaxLabel expected;
    SyntaxLabel found;  // may be none
    ResolvedSpan found_span;
    SyntaxContext element{};
    friend bool operator==(const ExpectedButGot&, const ExpectedButGot&) = default;
  };
  struct ExpectedAfter {
    SyntaxLabel expected;
    ResolvedSpan unexpected;
    SyntaxLabel unexpected_label;  // may be none
    ElementText previous;
    SyntaxContext element{};
    friend bool operator==(const ExpectedAfter&, const ExpectedAfter&) = default;
  };
  using WrongPositionAfter = kind_detail::WrongPosition<record_detail::PositionWhere::After>;
  using WrongPositionBefore = kind_detail::WrongPosition<record_detail::PositionWhere::Before>;
  struct NotSupported {
    std::string feature;
    std::string advice;  // may be empty
    ResolvedSpan span;
    SyntaxContext element{};
    friend bool operator==(const NotSupported&, const NotSupported&) = default;
  };
  // A ";" inside brackets: it ends the statement there, so the brackets
  // never close.
  struct SeparatorInsideGroup {
    GroupDelimiter group = GroupDelimiter::Paren;
    SourceLocation separator;
    SourceLocation opener;
    friend bool operator==(const SeparatorInsideGroup&, const SeparatorInsideGroup&) = default;
  };

  std::variant<UnsupportedCharacters, IntegerTooLarge, InvalidEscapeSequence, MissingEndDelimiter,
               MissingGroupEndDelimiter, SuperfluousGroupEndDelimiter, DidYouMean, MissingBefore,
               MissingAfter, MissingFor, Leading, Repeating, Trailing, UnexpectedAfter,
               SuperfluousOccurrence, Malformed, ExpectedButGot, ExpectedAfter, WrongPositionAfter,
               WrongPositionBefore, FloatTooLarge, NotSupported, SeparatorInsideGroup>
      value;

  friend bool operator==(const DiagnosticKind&, const DiagnosticKind&) = default;
};

// A failure of the compliant parser: where it failed, the innermost enclosing
// grammar rule and where that rule started, and what was expected and found.
struct CompliantFailure {
  std::optional<SourceLocation> location;
  std::optional<SourceLocation> rule_start;
  std::optional<GrammarRule> rule;
  std::string rule_path;  // enclosing rule names joined by " > "; kept, not shown
  std::optional<std::string> expected;
  std::optional<std::string> found;
  friend bool operator==(const CompliantFailure&, const CompliantFailure&) = default;
};

// An analysis failure or a semantic error of class error.
struct DiagnosticMessage {
  std::string text;
  std::optional<ResolvedSpan> span;
  friend bool operator==(const DiagnosticMessage&, const DiagnosticMessage&) = default;
};

struct SyntaxDiagnostic {
  std::variant<CompliantFailure, DiagnosticKind, DiagnosticMessage> value;
  friend bool operator==(const SyntaxDiagnostic&, const SyntaxDiagnostic&) = default;
};

// The diagnostic a lexical or group diagnostic of the token post-processing
// becomes (the radix of a too-large integer is not kept).
SyntaxDiagnostic lexical_diagnostic_to_syntax_diagnostic(const LexicalDiagnostic& diagnostic);

// One record of the diagnostic parser as a diagnostic, every span resolved
// strictly. Fails with the code of the first span that does not resolve; an
// InternalError record fails with the DiagnosticParser code holding its error.
[[nodiscard]] Result<SyntaxDiagnostic, FrontEndError> diagnostic_record_to_syntax_diagnostic(
    const DiagnosticRecord& record, std::string_view text, const TokenSpanTable& table);

// Converts every record, in order. When any fails, the result is the codes of
// all failed records, in record order.
[[nodiscard]] Result<std::vector<SyntaxDiagnostic>, std::vector<FrontEndError>>
diagnostic_records_to_syntax_diagnostics(std::span<const DiagnosticRecord> records,
                                         std::string_view text, const TokenSpanTable& table);

}  // namespace nuxo::ql
