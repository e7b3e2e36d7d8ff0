#pragma once
// Bracket groups. Token post-processing pairs every "(", "[" and "{" with its
// closer under one group id, so a group is matched by its ids, never by
// counting brackets.
//
// Both parsers parse a group's contents in place (delimited_group): the
// closing step accepts only the partner of the opening token. The diagnostic
// parser may instead parse the contents as a nested input of their own
// (nested_group, parse_nested): a fresh error state, positions from 0, the
// contents used up, and every error moved back to the outer input at the
// group's opening token.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "ql/lexer/punct_kind.h"
#include "ql/parser/combinators.h"
#include "ql/parser/parser.h"
#include "ql/parser/token_ref.h"

namespace nuxo::ql::parser {

// True for the closing token of group `group_id`.
bool is_group_end(TokenRef token, std::uint32_t group_id);

// The bracket group at the cursor opens a list comprehension that no list
// literal reads: "[" name IN, and a "|" or WHERE among the group's own
// tokens (not those of groups nested in it). Looks at no token past the
// group's closer.
bool list_comprehension_ahead(const Parser& p);

// Opening step: takes a punctuation token of kind `opener` that opens a group
// and yields its group id. Another kind records the pseudo-kind Punct of the
// token found; a token of the kind that opens no group records the internal
// fault PunctGroupDelimiterInfoMissing. Not punctuation: UnspecifiedToken.
std::optional<std::uint32_t> open_group(Parser& p, PunctKind opener);

// Closing step: takes the closer of group `group_id`. Another kind records
// the pseudo-kind Punct of the token found, the closer of another group the
// pseudo-kind GroupEndDelimiter with `group_id`, a token that closes nothing
// the internal fault PunctGroupDelimiterInfoMissing.
bool close_group(Parser& p, PunctKind closer, std::uint32_t group_id);

// Group-open selector step: the group id of an opening token (of kind
// `opener` when given); anything else records UnspecifiedToken, the end of
// the input AnyToken.
std::optional<std::uint32_t> select_group_open(Parser& p, std::optional<PunctKind> opener = std::nullopt);

// Takes every token of group `group_id` and its closer; yields the contents
// as a slice of this input. Only a missing closer records an error, so a
// failure inside the contents, moved to the group's opening token, is not
// outbid by the walk over them.
std::optional<TokenRange> take_group_contents(Parser& p, std::uint32_t group_id);

// A group parsed in place: opener, `contents` (run with nothing of the
// group's context), closer of the same group. Yields the contents' value.
template <class F>
RuleResult<F> delimited_group(Parser& p, PunctKind opener, PunctKind closer, F&& contents) {
  const std::optional<std::uint32_t> group = open_group(p, opener);
  if (!group) return std::nullopt;
  RuleResult<F> value = contents(p);
  if (!value || !close_group(p, closer, *group)) return std::nullopt;
  return value;
}

// The tokens of a construct that begins at token `start` and ends with the
// closer of the group that opens at the cursor (up to the cursor's token
// when no group opens there in this input).
TokenRange group_span(const Parser& p, std::size_t start);

// The level of nesting (nesting.h) that a group's contents lie at: a level
// costing `cost` for the construct that begins at token `start` and ends
// with the group's closer.
struct GroupLevel {
  std::size_t cost = 0;
  std::size_t start = 0;
  // Parentheses around an expression or a pattern element: counted apart,
  // at no cost (nesting.h).
  bool parentheses = false;

  static GroupLevel parenthesized(std::size_t start) { return {0, start, true}; }

  // Enters this level in `levels` for the construct over `span`.
  [[nodiscard]] bool enter(EnteredLevels& levels, TokenRange span) const {
    return parentheses ? levels.enter_parentheses(span) : levels.enter(cost, span);
  }
};

// A group parsed in place whose contents lie one level deeper in the nesting
// of expressions; entering that level once the opener is taken may stop the
// parse (Parser::enter_level).
template <class F>
RuleResult<F> delimited_group(Parser& p, GroupLevel level, PunctKind opener, PunctKind closer, F&& contents) {
  const TokenRange construct = group_span(p, level.start);
  const std::optional<std::uint32_t> group = open_group(p, opener);
  if (!group) return std::nullopt;
  EnteredLevels levels(p);
  if (!level.enter(levels, construct)) return std::nullopt;
  RuleResult<F> value = contents(p);
  if (!value || !close_group(p, closer, *group)) return std::nullopt;
  return value;
}

// Runs `inner` over `slice` of this input as a nested input and requires it
// to use the slice up. Every error of the nested parse is moved to the outer
// input at position `anchor` (its spans stay nested positions): the
// secondary errors are appended, the furthest one competes with the outer
// pending alternative. Values keep nested positions; the caller shifts them
// by slice.start.
namespace groups_detail {

// The end of parse_nested, out of line (what it holds is not on the frame
// that the nested parse recurses under): moves the errors of `nested` to `p`
// at `anchor` and puts back the alternative set aside with `aside`.
[[gnu::noinline]] inline void move_nested_errors(Parser& p, Parser& nested, std::size_t anchor, std::size_t aside) {
  for (LocatedError& e : nested.errors().take_secondary()) p.errors().add_secondary_error(anchor, std::move(e.error));
  std::optional<LocatedError> furthest = nested.errors().take_pending();
  (void)p.errors().put_back_aside(aside);
  if (furthest) p.errors().add_alternative_error(anchor, std::move(furthest->error));
}

}  // namespace groups_detail

template <class F>
RuleResult<F> parse_nested(Parser& p, TokenRange slice, std::size_t anchor, F&& inner) {
  const std::size_t aside = p.errors().set_aside();
  Parser nested = Parser::nested_input(p, slice);
  RuleResult<F> value = inner(nested);
  if (value && !nested.end_of_input()) value.reset();
  groups_detail::move_nested_errors(p, nested, anchor, aside);
  return value;
}

// A value parsed over a nested input and the outer position of the nested
// input's first token, by which its spans are shifted.
template <class T>
struct Nested {
  T value;
  std::size_t offset = 0;
};

// Diagnostic parser: a group whose contents are parsed by `inner` as a
// nested input, one level deeper in the nesting of expressions when `level`
// is given (see the delimited group above). Errors land at the group's
// opening token.
template <class F>
std::optional<Nested<RuleValue<F>>> nested_group(Parser& p, std::optional<GroupLevel> level, PunctKind opener,
                                                 F&& inner) {
  const std::size_t start = p.pos();
  const std::optional<std::uint32_t> group = open_group(p, opener);
  if (!group) return std::nullopt;
  const std::optional<TokenRange> contents = take_group_contents(p, *group);
  if (!contents) return std::nullopt;
  EnteredLevels levels(p);
  if (level && !level->enter(levels, {level->start, p.pos()})) return std::nullopt;
  RuleResult<F> value = parse_nested(p, *contents, start, inner);
  if (!value) return std::nullopt;
  return Nested<RuleValue<F>>{std::move(*value), contents->start};
}

template <class F>
std::optional<Nested<RuleValue<F>>> nested_group(Parser& p, PunctKind opener, F&& inner) {
  return nested_group(p, std::nullopt, opener, inner);
}

}  // namespace nuxo::ql::parser
