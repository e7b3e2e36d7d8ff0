#pragma once
// One-line descriptions of diagnostic records and results, so that tables of
// cases can state the records they expect:
//   "MissingAfter(GraphMatchPattern after MATCH[0,1] in MatchClause)".

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "ql/diagnostics/diagnostic_record.h"
#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/syntax_context.h"
#include "ql/diagnostics/syntax_label.h"
#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/parser.h"
#include "ql/parser/token_matchers.h"
#include "ql/parser/parser_fixture.h"

namespace nuxo::ql::testing {

// Appends every part: `"literal" + std::string` trips a false -Wrestrict in
// optimised g++ 12 builds.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string s;
  ((s += parts), ...);
  return s;
}

inline std::string label_text(SyntaxLabel label) { return std::string(syntax_label_text(label)); }

inline std::string element(SyntaxLabel label, TokenRange span) {
  return cat(syntax_label_text(label), range_text(span));
}

inline std::string in(SyntaxContext context) { return cat(" in ", syntax_context_name(context), ")"); }

inline std::string describe(const DiagnosticRecord& record) {
  using R = DiagnosticRecord;
  struct V {
    std::string operator()(const R::InternalError& r) const {
      return cat("Internal(", pseudo_parser_error_name(r.code), r.span ? range_text(*r.span) : std::string(), ")");
    }
    std::string operator()(const R::DidYouMean& r) const {
      std::string s = "DidYouMean(";
      for (const std::string& w : r.suggestions) s += cat(w, " ");
      return cat(s, range_text(r.span), in(r.element));
    }
    std::string operator()(const R::MissingBefore& r) const {
      return cat("MissingBefore(", label_text(r.missing), " before ", element(r.present, r.present_span), in(r.element));
    }
    std::string operator()(const R::MissingAfter& r) const {
      return cat("MissingAfter(", label_text(r.missing), " after ", element(r.present, r.present_span), in(r.element));
    }
    std::string operator()(const R::MissingFor& r) const {
      return cat("MissingFor(", label_text(r.missing), " for ", element(r.present, r.present_span), in(r.element));
    }
    std::string operator()(const R::Leading& r) const { return cat("Leading(", element(r.delimiter, r.span), in(r.element)); }
    std::string operator()(const R::Repeating& r) const {
      return cat("Repeating(", element(r.delimiter, r.span), in(r.element));
    }
    std::string operator()(const R::Trailing& r) const {
      return cat("Trailing(", element(r.delimiter, r.span), in(r.element));
    }
    std::string operator()(const R::UnexpectedAfter& r) const {
      return cat("UnexpectedAfter(", range_text(r.unexpected_span), " after ", element(r.previous, r.previous_span),
                 in(r.element));
    }
    std::string operator()(const R::Malformed& r) const {
      return cat("Malformed(", r.label.present() ? cat(label_text(r.label), " ") : std::string(), range_text(r.span),
                 in(r.element));
    }
    std::string operator()(const R::ExpectedButGot& r) const {
      return cat("ExpectedButGot(", label_text(r.expected), " got ", range_text(r.found_span), in(r.element));
    }
    std::string operator()(const R::ExpectedAfter& r) const {
      return cat("ExpectedAfter(", label_text(r.expected), " after ", element(r.previous, r.previous_span), " got ",
                 range_text(r.unexpected_span), in(r.element));
    }
    std::string operator()(const R::WrongPositionAfter& r) const {
      return cat("WrongPositionAfter(", element(r.misplaced, r.misplaced_span), " after ",
                 element(r.reference, r.reference_span), in(r.element));
    }
    std::string operator()(const R::WrongPositionBefore& r) const {
      return cat("WrongPositionBefore(", element(r.misplaced, r.misplaced_span), " before ",
                 element(r.reference, r.reference_span), in(r.element));
    }
    std::string operator()(const R::NotSupported& r) const {
      return cat("NotSupported(", r.feature, r.advice.empty() ? std::string() : cat(": ", r.advice), " ",
                 range_text(r.span), in(r.element));
    }
    std::string operator()(const R::SuperfluousOccurrence& r) const {
      return cat("Superfluous(", label_text(r.label), range_text(r.superfluous_span), " first ",
                 range_text(r.first_span), in(r.element));
    }
  };
  return std::visit(V{}, record.value);
}

// The records joined by "; ", then, for a grouped result, " | group " and
// its description; "none" for an empty result.
inline std::string describe(const parser::DiagnosticResult& result) {
  if (result.is_none()) return "none";
  std::string s;
  for (const DiagnosticRecord& r : result.list()) {
    if (!s.empty()) s += "; ";
    s += describe(r);
  }
  if (result.is_grouped()) s += cat(" | group ", element(result.described()->label, result.described()->span));
  return s;
}

// A toy item for the generic shapes: one identifier (nothing to report) or
// "!" (reported Malformed); anything else does not match.
inline std::optional<parser::DiagnosticResult> toy_item(parser::Parser& p) {
  if (parser::expect_identifier(p)) return parser::DiagnosticResult::none();
  const std::size_t at = p.pos();
  if (!parser::expect_punct(p, PunctKind::Exclamation)) return std::nullopt;
  return parser::DiagnosticResult::from(malformed_diag(SyntaxLabel::none(), {at, at + 1}, SyntaxContext::Expression));
}

// Runs a diagnostic rule over the whole of `text`: the description of its
// result, "fail", or "stopped at N" when it left tokens unread.
template <class Rule>
std::string explain(std::string_view text, Rule&& rule) {
  const TokenList tokens = tokens_of(text);
  parser::Parser p(tokens);
  std::optional<parser::DiagnosticResult> r = rule(p);
  if (!r) return "fail";
  if (!p.at_end()) return cat("stopped at ", std::to_string(p.pos()));
  return describe(*r);
}

// A row of a table of cases: a text and what `explain` says of it.
struct ExplainCase {
  std::string_view text;
  std::string records;
};

template <class Rule>
void expect_explained(std::span<const ExplainCase> cases, Rule&& rule) {
  for (const ExplainCase& c : cases) EXPECT_EQ(explain(c.text, rule), c.records) << c.text;
}

}  // namespace nuxo::ql::testing
