/*
 * Explains a malformed map literal entry by entry. A map the compliant grammar accepts yields
 * none; otherwise the group's content goes through the delimited list, which hands over one entry
 * at a time to be split at its colon. The key and value stretches are explained as nested inputs,
 * the value by the rule the caller passes in, and the two results are merged key first.
 */
#include "ql/parser/diagnostic/map_literal_diagnosis.h"

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/delimited_list.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/name_chains.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {
namespace {

constexpr SyntaxContext kMap = SyntaxContext::MapLiteral;

// The key region: none for one key name (an identifier or a keyword, as the
// map grammar takes), Malformed for anything else, nothing at all (the entry
// fails) for a name with more after it.
std::optional<DiagnosticResult> key_region(Parser& p) {
  const Parser::Mark start = p.mark();
  if (expect_symbolic_name(p)) {
    if (!p.at_end()) return std::nullopt;
    return DiagnosticResult::none();
  }
  p.rewind(start);
  return DiagnosticResult::from(malformed_diag(SyntaxLabel(NamedLabel::Key), take_rest(p), kMap));
}

}  // namespace

std::optional<DiagnosticResult> map_literal_diagnosis(Parser& p, DiagnosticRule value,
                                                      std::optional<std::size_t> level_cost) {
  const Parser::Mark start = p.mark();
  if (map_literal<ParseMode::Check>(p)) return DiagnosticResult::none();
  p.rewind(start);
  std::optional<GroupLevel> level;
  if (level_cost) level = GroupLevel{*level_cost, start.pos};
  return group_content(p, level, PunctKind::LCurly, [value](Parser& p) -> std::optional<DiagnosticResult> {
    DelimitedListShape shape;
    shape.context = kMap;
    return delimited_list(p, shape, [value](Parser& p) { return map_entry_diagnosis(p, value); }).result;
  });
}

std::optional<DiagnosticResult> map_entry_diagnosis(Parser& p, DiagnosticRule value) {
  const TokenRange keys = *token_run(p, kStopColon);
  std::optional<DiagnosticResult> key;
  if (keys.start != keys.end) {
    key = explain_nested(p, keys, key_region);
    // A key such as `a b` fails the whole entry; the list then rewinds and stops, leaving the
    // entry unread.
    if (!key) return std::nullopt;
  }
  const std::size_t colon = p.pos();
  if (!expect_punct(p, PunctKind::Colon)) return std::nullopt;
  // Records for a missing key or value point at the colon: in `: 1` the key run is 0 to 0 and this
  // span 0 to 1.
  const TokenRange colon_span{colon, colon + 1};
  const TokenRange values = take_rest(p);
  std::optional<DiagnosticResult> explained;
  // `value` may fail on a non-empty stretch; `explained` then stays unset and a missing value is
  // reported, just as for `a:`.
  if (values.start != values.end) explained = explain_nested(p, values, value);

  DiagnosticResult out = key ? std::move(*key)
                             : DiagnosticResult::from(missing_before_diag(SyntaxLabel(PunctKind::Colon),
                                                                          SyntaxLabel(NamedLabel::Key), colon_span, kMap));
  // A well-formed value stays none through grouped_as, so the merge returns the key's result
  // alone.
  DiagnosticResult second =
      explained ? std::move(*explained).grouped_as({SyntaxLabel(NamedLabel::NotImplementedYet), values, kMap})
                : DiagnosticResult::from(missing_after_diag(SyntaxLabel(PunctKind::Colon),
                                                            SyntaxLabel(NamedLabel::Value), colon_span, kMap));
  return merge(std::move(out), std::move(second));
}

}  // namespace nuxo::ql::parser
