#pragma once
// The parse kernel: one input (a slice of the token list with a cursor and an
// error state) and the primitive steps that read single tokens. Rules are
// plain functions `std::optional<T> rule(Parser&)`; sequences are written as
// straight-line code that returns early, and combinators.h and groups.h hold
// the steps that rewind, label, repeat, look ahead and enter groups.
//
// Conventions every step keeps:
// - A failing single-token step leaves the cursor where it was and records
//   one error at that position (ErrorState).
// - A sequence does not rewind: a rule that fails part-way leaves the cursor
//   where it stopped; choices, optional parts and repetitions rewind.
// - Positions and spans count tokens of this input, end exclusive; found
//   tokens are named by their index in the script's token list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "ql/lexer/token_list.h"
#include "ql/parser/error_state.h"
#include "ql/parser/nesting.h"
#include "ql/parser/parse_error.h"
#include "ql/parser/rule_memo.h"
#include "ql/parser/token_ref.h"
#include "ql/syntax/expression_cost.h"

namespace nuxo::ql::parser {

class Parser {
 public:
  // A parse of the script's whole token list, which must outlive the parser.
  explicit Parser(const TokenList& tokens, Recording recording = Recording::On)
      : tokens_(&tokens),
        size_(tokens.size()),
        errors_(recording),
        memo_(std::make_shared<RuleMemo>(size_)),
        nesting_(std::make_shared<NestingCount>(syntax::kExpressionDepthBudget)) {}

  // A nested input over `slice` of `outer`'s input, with positions from 0 and
  // an error state of its own, recording as the outer one does. One that
  // records nothing shares the outer input's memo. The nesting of
  // expressions is counted on from where the outer input stands, and a stop
  // stops both. Only the diagnostic parser nests inputs, through
  // parse_nested (groups.h).
  static Parser nested_input(const Parser& outer, TokenRange slice);

  Parser(Parser&&) = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  std::size_t pos() const { return pos_; }
  std::size_t size() const { return size_; }
  // The end and the tokens count as looked at (see reach()).
  bool at_end() const {
    reach_ = std::max(reach_, pos_);
    return pos_ == size_;
  }
  // REQUIRES: i < size().
  TokenRef token(std::size_t i) const {
    reach_ = std::max(reach_, i);
    return TokenRef(*tokens_, base_ + i);
  }
  std::optional<TokenRef> peek() const;

  // The furthest position steps have looked at, the size when one looked
  // for the end of the input (through at_end, peek or a step; size() alone
  // does not count, so no step of the query grammar decides on it). A rule
  // whose outcome is kept for other inputs starts its own count and then
  // folds it into the outer one.
  std::size_t reach() const { return reach_; }
  // Starts counting at `pos`; yields the count so far, for end_reach.
  std::size_t begin_reach(std::size_t pos) { return std::exchange(reach_, pos); }
  void end_reach(std::size_t before) { reach_ = std::max(reach_, before); }
  // Counts what a replayed rule looked at.
  void extend_reach(std::size_t reach) { reach_ = std::max(reach_, reach); }

  // Index of the closing token of group `group_id` when it lies in this
  // input at or after the cursor.
  std::optional<std::size_t> group_end(std::uint32_t group_id) const;

  // Where a step can be undone to: the cursor and the secondary-error count.
  struct Mark {
    std::size_t pos = 0;
    std::size_t secondary = 0;
  };
  Mark mark() const { return {pos_, errors_.secondary_count()}; }
  // Undoes everything since `m` but the pending alternative.
  void rewind(Mark m) {
    pos_ = m.pos;
    errors_.truncate_secondary_errors(m.secondary);
  }
  // Moves the cursor only. REQUIRES: pos <= size().
  void seek(std::size_t pos) { pos_ = pos; }

  ErrorState& errors() { return errors_; }
  const ErrorState& errors() const { return errors_; }

  // The outcomes of the one rule that keeps them for this input (the atom of
  // the query grammar); see rule_memo.h. Its positions are this input's
  // shifted by memo_offset(): an input that shares the memo of the one it is
  // nested in counts from that input's first token.
  RuleMemo& memo() { return *memo_; }
  std::size_t memo_offset() const { return memo_offset_; }

  // The nesting of expressions (nesting.h). Enters a level costing `cost`
  // for the construct over `span` of this input; fails, stopping the parse,
  // when that passes the budget, and always once the parse has stopped.
  bool enter_level(std::size_t cost, TokenRange span) {
    return nesting_->enter(cost, {base_ + span.start, base_ + span.end});
  }
  // Leaves `count` levels entered with `cost` together.
  void leave_levels(std::size_t cost, std::size_t count) { nesting_->leave(cost, count); }
  // Enters a pair of parentheses over `span`, counted apart from the levels.
  bool enter_parentheses(TokenRange span) {
    return nesting_->enter_parentheses({base_ + span.start, base_ + span.end});
  }
  void leave_parentheses(std::size_t count) { nesting_->leave_parentheses(count); }
  // The parse stopped at a level past the budget: every recursive rule
  // fails from now on.
  bool stopped() const { return nesting_->stopped(); }
  const std::optional<NestingStop>& nesting_stop() const { return nesting_->stop(); }

  // Single-token matcher: takes the next token when `test(token)` holds;
  // otherwise records UnspecifiedToken at the cursor (found absent and an
  // empty span at the end of the input) and fails.
  template <class Test>
  std::optional<TokenRef> next_if(Test&& test);

  // Value matcher: `pick(token)` yields an optional value; a token it refuses
  // fails exactly like next_if.
  template <class Pick>
  auto next_picked(Pick&& pick) -> std::invoke_result_t<Pick&, TokenRef>;

  // Select step: as next_picked, but the end of the input records AnyToken.
  template <class Pick>
  auto select(Pick&& pick) -> std::invoke_result_t<Pick&, TokenRef>;

  // Any one token; fails only at the end of the input, recording AnyToken.
  std::optional<TokenRef> any_token();

  // Succeeds at the end of the input; otherwise records InputEnd at the
  // cursor without moving it and fails.
  bool end_of_input();

 private:
  Parser(const TokenList& tokens, std::size_t base, std::size_t size, Recording recording,
         std::shared_ptr<RuleMemo> memo, std::size_t memo_offset, std::shared_ptr<NestingCount> nesting)
      : tokens_(&tokens),
        base_(base),
        size_(size),
        errors_(recording),
        memo_(memo ? std::move(memo) : std::make_shared<RuleMemo>(size)),
        memo_offset_(memo_offset),
        nesting_(std::move(nesting)) {}

  template <class Pick>
  auto take_picked(Pick& pick, ExpectedPattern pattern_at_end) -> std::invoke_result_t<Pick&, TokenRef>;
  // Records the refusal of the token at the cursor: UnspecifiedToken for a
  // token, `pattern_at_end` at the end of the input.
  void record_refused(ExpectedPattern pattern_at_end);

  const TokenList* tokens_;
  std::size_t base_ = 0;  // index of this input's first token in the list
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  mutable std::size_t reach_ = 0;
  ErrorState errors_;
  std::shared_ptr<RuleMemo> memo_;
  std::size_t memo_offset_ = 0;
  std::shared_ptr<NestingCount> nesting_;
};

// The result of a whole parse: the rule's value when it matched and the
// input was used up, and the errors: the secondary errors in recording
// order, then, on failure, the furthest one. A parse that stopped at a level
// of nesting past the budget has neither value nor errors, only the stop.
template <class T>
struct ParseOutcome {
  std::optional<T> value;
  std::vector<TokenParseError> errors;
  std::optional<NestingStop> too_deep;
};

// Runs `rule` over the whole token list and requires the end of the input
// after it. A failure that recorded nothing yields an empty expected list at
// the final cursor. The rule runs first without recording errors; only a
// parse that fails, or that records a secondary error, runs it again to
// collect them, so `rule` must depend on nothing but its input. A parse that
// stops for its nesting (nesting.h) is not run again.
template <class Rule>
auto parse_whole(const TokenList& tokens, Rule&& rule)
    -> ParseOutcome<typename std::invoke_result_t<Rule&, Parser&>::value_type>;

// --- Implementation ---------------------------------------------------------

inline std::optional<TokenRef> Parser::peek() const {
  if (at_end()) return std::nullopt;
  return token(pos_);
}

template <class Test>
std::optional<TokenRef> Parser::next_if(Test&& test) {
  if (!at_end()) {
    TokenRef t = token(pos_);
    if (test(t)) {
      ++pos_;
      return t;
    }
  }
  if (errors_.recording()) record_refused(ExpectedPattern::UnspecifiedToken);
  return std::nullopt;
}

template <class Pick>
auto Parser::take_picked(Pick& pick, ExpectedPattern pattern_at_end) -> std::invoke_result_t<Pick&, TokenRef> {
  if (!at_end()) {
    if (auto value = pick(token(pos_))) {
      ++pos_;
      return value;
    }
  }
  if (errors_.recording()) record_refused(pattern_at_end);
  return std::nullopt;
}

template <class Pick>
auto Parser::next_picked(Pick&& pick) -> std::invoke_result_t<Pick&, TokenRef> {
  return take_picked(pick, ExpectedPattern::UnspecifiedToken);
}

template <class Pick>
auto Parser::select(Pick&& pick) -> std::invoke_result_t<Pick&, TokenRef> {
  return take_picked(pick, ExpectedPattern::AnyToken);
}

template <class Rule>
auto parse_whole(const TokenList& tokens, Rule&& rule)
    -> ParseOutcome<typename std::invoke_result_t<Rule&, Parser&>::value_type> {
  using Outcome = ParseOutcome<typename std::invoke_result_t<Rule&, Parser&>::value_type>;
  {
    Parser quiet(tokens, Recording::Off);
    auto value = rule(quiet);
    if (quiet.stopped()) return Outcome{std::nullopt, {}, quiet.nesting_stop()};
    if (value && quiet.end_of_input() && !quiet.errors().dropped_secondary()) return Outcome{std::move(value), {}, {}};
  }
  Parser p(tokens);
  auto value = rule(p);
  if (value && !p.end_of_input()) value.reset();
  Outcome out;
  for (LocatedError& e : p.errors().take_secondary()) out.errors.push_back(std::move(e.error));
  if (!value) {
    if (std::optional<LocatedError> furthest = p.errors().take_pending()) {
      out.errors.push_back(std::move(furthest->error));
    } else {
      out.errors.push_back(empty_syntax_error(std::nullopt, {p.pos(), p.pos()}));
    }
  }
  out.value = std::move(value);
  return out;
}

}  // namespace nuxo::ql::parser
