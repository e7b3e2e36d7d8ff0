/*
 * Resolves the failing tokens and the start of the innermost rule separately, and joins the rule
 * names into one path.
 */
#include "ql/diagnostics/compliant_failure.h"

#include <utility>

namespace nuxo::ql {

Result<CompliantFailure, FrontEndError> compliant_failure_from_chain(
    std::span<const RuleFrame> chain, TokenRange failure_span, std::optional<std::string> expected,
    std::optional<std::string> found, std::string_view text, const TokenSpanTable& table) {
  CompliantFailure out;
  auto primary = resolve_span_location(failure_span, text, table);
  if (!primary) return Err(primary.error());
  // Without a location the remaining fields are still filled.
  if (*primary) out.location = (*primary)->location;

  for (std::size_t i = 0; i < chain.size(); ++i) {
    // Rules A, B and C give "A > B > C"; an empty chain adds nothing.
    if (i) out.rule_path += " > ";
    out.rule_path += grammar_rule_name(chain[i].rule);
  }
  if (!chain.empty()) {
    const RuleFrame& innermost = chain.back();
    out.rule = innermost.rule;
    auto start = resolve_span_location(innermost.span, text, table);
    // An error here discards the whole failure, even with the primary location known.
    if (!start) return Err(start.error());
    if (*start) out.rule_start = (*start)->location;
  }
  out.expected = std::move(expected);
  out.found = std::move(found);
  return out;
}

}  // namespace nuxo::ql
