/*
 * Moves the cursor over stretches of tokens without explaining them. token_run repeats
 * skip_element, which tries a whole bracketed group before a single token, and a group or run that
 * fails puts the cursor back.
 */
#include "ql/parser/diagnostic/token_runs.h"

namespace nuxo::ql::parser {

bool skip_balanced_group(Parser& p) {
  const Parser::Mark start = p.mark();
  const std::optional<std::uint32_t> group = select_group_open(p);
  if (!group) return false;
  // An opener without its closer is given back, so skip_element can still take it as a single
  // token.
  if (!take_group_contents(p, *group)) {
    p.rewind(start);
    return false;
  }
  return true;
}

bool skip_element(Parser& p, const StopSet& stop) {
  if (skip_balanced_group(p)) return true;
  const std::optional<TokenRef> taken = p.next_if([&](TokenRef t) { return !stop.contains(t); });
  if (!taken) return false;
  // A name after ".", ":" or AS is a key, a label or an alias, never a stop
  // word ("n.match", "AS limit").
  const bool introduces_name =
      taken->is_punct(PunctKind::Dot) || taken->is_punct(PunctKind::Colon) || taken->is_keyword(KeywordId::As);
  if (introduces_name && p.peek() && p.peek()->is_name()) p.seek(p.pos() + 1);
  return true;
}

std::optional<TokenRange> token_run(Parser& p, const StopSet& stop, std::size_t min) {
  const Parser::Mark start = p.mark();
  std::size_t count = 0;
  while (skip_element(p, stop)) ++count;
  // With the default min of 0 this never fails, which lets query_part_sequence dereference the
  // result unchecked; an empty run has equal start and end.
  if (count < min) {
    p.rewind(start);
    return std::nullopt;
  }
  return TokenRange{start.pos, p.pos()};
}

TokenRange take_rest(Parser& p) {
  const std::size_t start = p.pos();
  p.seek(p.size());
  return {start, p.size()};
}

}  // namespace nuxo::ql::parser
