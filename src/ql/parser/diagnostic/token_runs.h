#pragma once
// How the diagnostic parser cuts stretches out of its input: runs of skip
// elements up to a stop word, where a bracketed group counts as one element
// whatever it holds, so a stop word inside brackets never cuts. A stretch is
// then explained as a nested input of its own (explain_nested), so the
// explanation of one stretch never consumes tokens of the next.

#include <cstddef>
#include <optional>

#include "ql/lexer/token_range.h"
#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/groups.h"
#include "ql/parser/parser.h"
#include "ql/parser/token_predicates.h"

namespace nuxo::ql::parser {

// BalancedGroup: any opening delimiter, everything up to the closer of its
// group, and that closer. Fails, taking nothing, without an opener or when
// the closer lies outside this input.
bool skip_balanced_group(Parser& p);

// SkipElement: a balanced group, else one token that is not in `stop`; a
// name after ".", ":" or AS goes with that token.
bool skip_element(Parser& p, const StopSet& stop);

// TokenRun: skip elements as long as they match; yields the tokens taken.
// Fails, taking nothing, when fewer than `min` elements match.
std::optional<TokenRange> token_run(Parser& p, const StopSet& stop, std::size_t min = 0);

// Every token left in the input (possibly none).
TokenRange take_rest(Parser& p);

// Runs `rule` over `stretch` of this input as a nested input that it must
// use up, and shifts its result to this input's positions. Errors of the
// nested parse land at the stretch's start. The cursor is not moved: the
// stretch was taken before.
template <class F>
std::optional<DiagnosticResult> explain_nested(Parser& p, TokenRange stretch, F&& rule) {
  std::optional<DiagnosticResult> r = parse_nested(p, stretch, stretch.start, rule);
  if (r) r->shift(stretch.start);
  return r;
}

// GroupContent: a group opened by `opener` whose contents are explained by
// `content` as a nested input it must use up, at `level` of nesting when
// given (groups.h); the result is shifted to this input's positions and the
// cursor stands after the closer.
template <class F>
std::optional<DiagnosticResult> group_content(Parser& p, std::optional<GroupLevel> level, PunctKind opener,
                                              F&& content) {
  std::optional<Nested<DiagnosticResult>> r = nested_group(p, level, opener, content);
  if (!r) return std::nullopt;
  r->value.shift(r->offset);
  return std::move(r->value);
}

template <class F>
std::optional<DiagnosticResult> group_content(Parser& p, PunctKind opener, F&& content) {
  return group_content(p, std::nullopt, opener, content);
}

}  // namespace nuxo::ql::parser
