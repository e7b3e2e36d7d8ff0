/*
 * Converts a resolved diagnostic into the texts and locations of a labelled report.
 * render_diagnostic dispatches on the kind held in the variant, and the matching Builder overload
 * picks the wording from the message catalogue. Each result has a primary label at one location,
 * an optional header and, for some kinds, a secondary label pointing at a related place. Query
 * elements are quoted when short and replaced by their description when long, which keeps the
 * labels readable.
 */
#include "ql/diagnostics/rendered_diagnostic.h"

#include <utility>

#include "ql/diagnostics/messages.h"

namespace nuxo::ql {
namespace {

using K = DiagnosticKind;
using Labelled = RenderedDiagnostic::Labelled;

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é" adds 1.
  // The text is not validated.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Strictly resolved spans always carry an excerpt; an absent one quotes as
// the empty text.
std::string_view excerpt_of(const ResolvedSpan& span) {
  // The view points into the span's own string, so it must not outlive the span.
  return span.excerpt ? std::string_view(*span.excerpt) : std::string_view();
}

std::string element_text(const ElementText& e) {
  // With no source text to quote, the description stands in for it whatever the length.
  if (!e.span.excerpt) return std::string(syntax_label_text(e.label));
  return short_element_text(*e.span.excerpt, e.label);
}

std::string_view L(SyntaxLabel label) { return syntax_label_text(label); }

Labelled headed(std::string primary, SyntaxContext element, const SourceLocation& at) {
  // The header must be built before the return statement, which moves `primary` away; joining the
  // two would read a moved-from string.
  std::string header = msg::in_context(primary, syntax_context_name(element));
  return {std::move(primary), std::move(header), at, {}};
}

// For kinds whose header does not depend on a syntax element. nullopt leaves the report without a
// separate header, and both texts are copied into owned strings.
Labelled plain(std::string_view primary, std::optional<std::string_view> header,
               const SourceLocation& at) {
  return {std::string(primary), header ? std::optional<std::string>(*header) : std::nullopt, at, {}};
}

// Visitor with one overload per diagnostic kind. A kind added to the variant without an overload
// here stops std::visit from compiling.
struct Builder {
  Labelled operator()(const K::UnsupportedCharacters& d) const {
    return plain(msg::unsupported_characters(), std::nullopt, d.location);
  }
  Labelled operator()(const K::IntegerTooLarge& d) const {
    return plain(msg::integer_too_large(), std::nullopt, d.location);
  }
  Labelled operator()(const K::FloatTooLarge& d) const {
    return plain(msg::float_too_large(), std::nullopt, d.location);
  }
  Labelled operator()(const K::InvalidEscapeSequence& d) const {
    return plain(msg::invalid_escape_sequence(), std::nullopt, d.location);
  }
  Labelled operator()(const K::MissingEndDelimiter& d) const {
    // The label sits at the opening delimiter while the header names what is missing, since a
    // missing closer has no place of its own.
    return plain(msg::start_delimiter(), msg::missing_end_delimiter(), d.location);
  }
  Labelled operator()(const K::MissingGroupEndDelimiter& d) const {
    return plain(msg::start_delimiter(), msg::missing_group_end_delimiter(), d.location);
  }
  Labelled operator()(const K::SuperfluousGroupEndDelimiter& d) const {
    return plain(msg::superfluous_delimiter(), msg::superfluous_group_end_delimiter(), d.location);
  }
  Labelled operator()(const K::DidYouMean& d) const {
    return headed(msg::did_you_mean(d.suggestions), d.element, d.span.location);
  }
  Labelled operator()(const K::MissingBefore& d) const {
    // The location is that of the element that is present, because the missing one occupies no
    // source text.
    return headed(msg::missing_before(L(d.missing), element_text(d.present)), d.element,
                  d.present.span.location);
  }
  Labelled operator()(const K::MissingAfter& d) const {
    return headed(msg::missing_after(L(d.missing), element_text(d.present)), d.element,
                  d.present.span.location);
  }
  Labelled operator()(const K::MissingFor& d) const {
    return headed(msg::missing_for(L(d.missing), element_text(d.present)), d.element,
                  d.present.span.location);
  }
  Labelled operator()(const K::Leading& d) const {
    return headed(msg::leading(L(d.delimiter)), d.element, d.span.location);
  }
  Labelled operator()(const K::Repeating& d) const {
    return headed(msg::repeating(L(d.delimiter)), d.element, d.span.location);
  }
  Labelled operator()(const K::Trailing& d) const {
    return headed(msg::trailing(L(d.delimiter)), d.element, d.span.location);
  }
  Labelled operator()(const K::UnexpectedAfter& d) const {
    const std::string previous = element_text(d.previous);
    // Without a label the raw excerpt is the only way to name the tokens; with one, the
    // description replaces it.
    std::string primary = d.unexpected_label.is_none()
                              ? msg::unexpected_tokens_after(excerpt_of(d.unexpected), previous)
                              : msg::unexpected_after(L(d.unexpected_label), previous);
    return headed(std::move(primary), d.element, d.unexpected.location);
  }
  Labelled operator()(const K::SuperfluousOccurrence& d) const {
    Labelled out = headed(msg::superfluous_occurrence(L(d.label)), d.element, d.superfluous);
    // The primary label marks the repeated item, and this one leads back to the occurrence it
    // repeats.
    out.secondary.push_back({msg::first_occurrence(L(d.label)), d.first});
    return out;
  }
  Labelled operator()(const K::NotSupported& d) const {
    // Built by hand because the feature name already says what is meant, so no " in <element>"
    // header is added.
    return {msg::not_supported(d.feature, d.advice), std::nullopt, d.span.location, {}};
  }
  Labelled operator()(const K::SeparatorInsideGroup& d) const {
    // The primary label is at the ";" and the secondary one at the bracket it cuts off, so the
    // reader sees both ends of the problem.
    Labelled out = {std::string(msg::separator_ends_statement()), msg::separator_inside_group(d.group), d.separator, {}};
    out.secondary.push_back({std::string(msg::group_opened_here()), d.opener});
    return out;
  }
  Labelled operator()(const K::Malformed& d) const {
    // With no label the element itself is what is malformed. Going through headed() would name it
    // twice, as "malformed X in X".
    if (d.label.is_none()) {
      return {msg::malformed(syntax_context_name(d.element)), std::nullopt, d.span.location, {}};
    }
    return headed(msg::malformed(L(d.label)), d.element, d.span.location);
  }
  Labelled operator()(const K::ExpectedButGot& d) const {
    std::string primary =
        d.found.is_none()
            ? msg::expected_but_got(L(d.expected), excerpt_of(d.found_span))
            : msg::expected_but_got_labelled(L(d.expected), L(d.found), excerpt_of(d.found_span));
    return headed(std::move(primary), d.element, d.found_span.location);
  }
  Labelled operator()(const K::ExpectedAfter& d) const {
    const std::string previous = element_text(d.previous);
    Labelled out =
        headed(msg::expected_after(L(d.expected), previous), d.element, d.unexpected.location);
    // An unlabelled token run has no description to fall back on, so its excerpt is used even when
    // long. A labelled one goes through element_text and is described once it exceeds the limit.
    const std::string q = d.unexpected_label.is_none()
                              ? std::string(excerpt_of(d.unexpected))
                              : element_text({d.unexpected, d.unexpected_label});
    // Placed at the previous element, while the primary label marks the unexpected one; the two
    // labels describe the same gap from both sides.
    out.secondary.push_back({msg::unexpected_after(q, previous), d.previous.span.location});
    return out;
  }
  Labelled operator()(const K::WrongPositionAfter& d) const {
    Labelled out = headed(msg::wrong_position_of(element_text(d.misplaced)), d.element,
                          d.misplaced.span.location);
    // Marks the reference element, so the reader sees where the misplaced one belongs. The
    // overload below differs only in saying "before".
    out.secondary.push_back(
        {msg::expected_after_reference(element_text(d.reference)), d.reference.span.location});
    return out;
  }
  Labelled operator()(const K::WrongPositionBefore& d) const {
    Labelled out = headed(msg::wrong_position_of(element_text(d.misplaced)), d.element,
                          d.misplaced.span.location);
    out.secondary.push_back(
        {msg::expected_before_reference(element_text(d.reference)), d.reference.span.location});
    return out;
  }
};

}  // namespace

std::string short_element_text(std::string_view excerpt, SyntaxLabel label) {
  // Up to 20 characters are quoted as written; from 21 on the description is used. Counting
  // characters and not bytes means 20 accented letters, 40 bytes long, are still quoted.
  if (char_count(excerpt) < 21) return std::string(excerpt);
  return std::string(syntax_label_text(label));
}

RenderedDiagnostic::Labelled render_diagnostic(const DiagnosticKind& kind) {
  return std::visit(Builder{}, kind.value);
}

}  // namespace nuxo::ql
