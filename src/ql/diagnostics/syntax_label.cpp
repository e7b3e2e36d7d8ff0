/*
 * Decodes labels packed into 64 bits and finds their display text. from_raw checks a raw number
 * before it becomes a label; the accessors then read the tag and answer only for their own kind.
 * The text lookup asks them in turn and uses the first that answers.
 */
#include "ql/diagnostics/syntax_label.h"

#include <array>

namespace nuxo::ql {
namespace {

// Indexed by NamedLabel, so the order must match the enum: raw value 39 is index 3, "ORDER BY".
constexpr std::array<std::string_view, kNamedLabelCount> kNamedTexts = {
    "Query Clause",
    "ALL | ANY | NONE | SINGLE",
    "FOR",
    "ORDER BY",
    "ORDER BY Clause",
    "Relationship Pattern",
    "MATCH or CREATE",
    "Infix Operator",
    "STARTS WITH",
    "ENDS WITH",
    "IS NOT",
    "UNION ALL",
    "Integer",
    "Function Argument",
    "Function Arguments",
    "Function Name",
    "Expression",
    "Key",
    "Value",
    "Variable Name",
    "Predicate Expression",
    "GraphPattern",
    "GraphMatchPattern",
    "Variable Name or Node Labels or Properties",
    "Node Labels or Properties",
    "Label",
    "Projection",
    "Projection Item",
    "Projection Item or *",
    "Node Pattern",
    "Identifier",
    "ProcedureInvocation",
    "Variable or Property (e.g. 'foo' or 'foo.bar')",
    "NULL or NOT NULL",
    "Query",
    "Range",
    "Properties",
    "Labels",
    "Standalone Call",
    "MATCH Clause",
    "UNWIND Clause",
    "CALL Clause",
    "CREATE Clause",
    "MERGE Clause",
    "WHERE Clause",
    "SET Clause",
    "DELETE Clause",
    "REMOVE Clause",
    "WITH Clause",
    "RETURN Clause",
    "WHERE Predicate",
    "YIELD *",
    "YIELD Items",
    "SKIP Clause",
    "LIMIT Clause",
    "Not Implemented Yet",
};

}  // namespace

std::optional<SyntaxLabel> SyntaxLabel::from_raw(std::uint64_t raw) {
  const auto tag = static_cast<std::uint32_t>(raw);
  const std::uint64_t payload = raw >> 32;
  if (tag == kNoneTag && payload == 0) return SyntaxLabel();
  // Accepts tags 0 to 91 (36 + 56 = 92), the punctuation kinds and named labels, which must leave
  // the upper half zero.
  if (payload == 0 && tag < kNamedBase + kNamedLabelCount) return SyntaxLabel(raw, 0);
  // For these two tags the upper half holds the kind: (3 << 32) | 92 is punctuation kind 3. A
  // number beyond the known kinds falls through to nullopt.
  if (tag == kPunctTag && payload < static_cast<std::uint64_t>(kPunctKindCount)) {
    return SyntaxLabel(raw, 0);
  }
  if (tag == kKeywordTag && payload < static_cast<std::uint64_t>(kKeywordCount)) {
    return SyntaxLabel(raw, 0);
  }
  return std::nullopt;
}

// A punctuation kind has two raw forms, as the tag itself or behind tag 92. Both give the same
// kind here, yet the labels compare unequal because equality looks at the raw value.
std::optional<PunctKind> SyntaxLabel::punct() const {
  if (tag() < static_cast<std::uint32_t>(kPunctKindCount)) return static_cast<PunctKind>(tag());
  if (tag() == kPunctTag) return static_cast<PunctKind>(raw_ >> 32);
  return std::nullopt;
}

std::optional<KeywordId> SyntaxLabel::keyword() const {
  if (tag() == kKeywordTag) return static_cast<KeywordId>(raw_ >> 32);
  return std::nullopt;
}

// Tag 52 gives 52 - 36 = 16, Expression.
std::optional<NamedLabel> SyntaxLabel::named() const {
  if (tag() >= kNamedBase && tag() < kNamedBase + kNamedLabelCount) {
    return static_cast<NamedLabel>(tag() - kNamedBase);
  }
  return std::nullopt;
}

std::string_view named_label_text(NamedLabel label) {
  const auto index = static_cast<std::size_t>(label);
  return index < kNamedTexts.size() ? kNamedTexts[index] : std::string_view();
}

// The none label matches no accessor and ends at the empty text.
std::string_view syntax_label_text(SyntaxLabel label) {
  if (auto p = label.punct()) return punct_symbol(*p);
  if (auto k = label.keyword()) return keyword_text(*k);
  if (auto n = label.named()) return named_label_text(*n);
  return {};
}

}  // namespace nuxo::ql
