#pragma once
// Steps that run other steps: optional parts and ordered choice (which
// rewind), labelled and replacing steps (which rewrite the failure a rule
// leaves), repetition and separated lists, lookahead, and entry into
// recursive rules. Every step takes the parser and callables of the form
// `std::optional<T>(Parser&)`; rule function templates pass as
// `rule<ParseMode::Emit>`.

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/grammar_rule.h"
#include "ql/parser/parse_mode.h"
#include "ql/parser/parser.h"
#include "ql/support/stack_guard.h"

namespace nuxo::ql::parser {

// What a rule callable yields: std::optional of its value.
template <class F>
using RuleResult = std::invoke_result_t<F&, Parser&>;
template <class F>
using RuleValue = typename RuleResult<F>::value_type;

// Optional part: on failure rewinds to its start and yields nothing; it never
// fails. Its failure stays offered to the pending alternative.
template <class F>
RuleResult<F> maybe(Parser& p, F&& part) {
  const Parser::Mark start = p.mark();
  RuleResult<F> r = part(p);
  if (!r) p.rewind(start);
  return r;
}

// Ordered choice: tries each alternative from the same start, rewinding after
// every failure; the first success wins. Records nothing of its own.
template <class F, class... Rest>
RuleResult<F> choice(Parser& p, F&& first, Rest&&... rest) {
  static_assert((std::is_same_v<RuleResult<F>, RuleResult<Rest>> && ...),
                "alternatives of a choice yield one type");
  const Parser::Mark start = p.mark();
  RuleResult<F> r;
  auto attempt = [&](auto& alternative) {
    r = alternative(p);
    if (!r) p.rewind(start);
    return r.has_value();
  };
  (attempt(first) || ... || attempt(rest));
  return r;
}

namespace combinators_detail {

// Sets the pending alternative aside while a sub-rule runs, so that the
// error the sub-rule leaves can be looked at alone before it is recorded.
// The error state's aside floor counts the alternative while it is aside.
// Each must be finished, in the reverse order of their starts.
class PendingAside {
 public:
  explicit PendingAside(Parser& p) : p_(p), token_(p.errors().set_aside()) {}
  PendingAside(const PendingAside&) = delete;
  PendingAside& operator=(const PendingAside&) = delete;

  // Takes what the sub-rule left and puts the set-aside alternative back.
  std::optional<LocatedError> finish() { return p_.errors().put_back_aside(token_); }

 private:
  Parser& p_;
  std::size_t token_;  // from ErrorState::set_aside
};

// Every failing primitive records an error, so a failure without one is a
// fault of the grammar; it is reported rather than lost.
inline LocatedError or_empty_list_fault(std::optional<LocatedError> e, std::size_t pos) {
  if (e) return std::move(*e);
  return {pos, internal_parse_error(FrontEndError::ParserFailedWithEmptyErrorList)};
}

}  // namespace combinators_detail

namespace combinators_detail {

// labelled, replacing and lookahead set the pending alternative aside, run
// their inner rule and end in a finish_ step out of line: the errors it
// handles are not on the frame that is on the stack while the rule recurses.

[[gnu::noinline]] inline void finish_labelled(Parser& p, PendingAside& aside, GrammarRule rule, std::size_t start,
                                              bool matched) {
  std::optional<LocatedError> left = aside.finish();
  if (!matched) {
    if (!p.errors().recording()) return;
    LocatedError e = or_empty_list_fault(std::move(left), p.pos());
    if (p.errors().would_keep_custom(e.pos)) {
      p.errors().add_alternative_error(e.pos, label_parse_error(rule, {start, p.pos()}, std::move(e.error)));
    }
  } else {
    p.errors().add_alternative_error(std::move(left));
  }
}

}  // namespace combinators_detail

// Labelled step: when `inner` fails, its error is wrapped in the label of
// `rule` over [start, where inner stopped] and recorded at the inner error's
// own position; when it succeeds, the error it left is recorded unchanged.
// `start` is the cursor unless given: a rule whose label covers tokens it
// took before the labelled part passes the position where it began.
template <class F>
RuleResult<F> labelled(Parser& p, GrammarRule rule, std::size_t start, F&& inner) {
  combinators_detail::PendingAside aside(p);
  RuleResult<F> r = inner(p);
  combinators_detail::finish_labelled(p, aside, rule, start, r.has_value());
  return r;
}

template <class F>
RuleResult<F> labelled(Parser& p, GrammarRule rule, F&& inner) {
  return labelled(p, rule, p.pos(), inner);
}

// Where a replacing step's inner rule failed: its start, where it stopped and
// the position of the error it left.
struct ReplaceSite {
  std::size_t start = 0;
  std::size_t stop = 0;
  std::size_t error_pos = 0;
};

namespace combinators_detail {

template <class Make>
[[gnu::noinline]] void finish_replacing(Parser& p, PendingAside& aside, std::size_t start, bool matched, Make& make) {
  std::optional<LocatedError> left = aside.finish();
  if (!matched) {
    if (p.errors().recording()) {
      const std::size_t at = left ? left->pos : p.pos();
      p.errors().add_alternative_error(at, make(ReplaceSite{start, p.pos(), at}));
    }
  } else {
    p.errors().add_alternative_error(std::move(left));
  }
}

}  // namespace combinators_detail

// Replacing step: when `inner` fails, its error is dropped and
// `make(site)` (a TokenParseError) is recorded at the dropped error's
// position; when it succeeds, the error it left is recorded unchanged.
template <class F, class Make>
RuleResult<F> replacing(Parser& p, F&& inner, Make&& make) {
  const std::size_t start = p.pos();
  combinators_detail::PendingAside aside(p);
  RuleResult<F> r = inner(p);
  combinators_detail::finish_replacing(p, aside, start, r.has_value(), make);
  return r;
}

// The usual `make` of a replacing step: the pseudo-kind `kind` over the
// attempt, from its start to where it stopped.
//   replacing(p, expect_if_exists, replaced_by(TokenPseudoKind::Kind::IfExists))
inline auto replaced_by(TokenPseudoKind kind) {
  return [kind](const ReplaceSite& site) { return pseudo_kind_error(kind, {site.start, site.stop}); };
}
inline auto replaced_by(TokenPseudoKind::Kind kind) { return replaced_by(TokenPseudoKind::plain(kind)); }

namespace combinators_detail {

[[gnu::noinline]] inline void finish_lookahead(Parser& p, PendingAside& aside, Parser::Mark start, bool matched) {
  std::optional<LocatedError> left = aside.finish();
  if (!matched || (left && left->pos <= start.pos)) p.errors().add_alternative_error(std::move(left));
  p.rewind(start);
}

}  // namespace combinators_detail

// Lookahead: runs `rule` and puts the input back where it started. A failure
// is recorded where the rule left it; after a success only an error at or
// before the start is kept, so what the rule tried beyond it leaves no trace.
template <class F>
RuleResult<F> lookahead(Parser& p, F&& rule) {
  const Parser::Mark start = p.mark();
  combinators_detail::PendingAside aside(p);
  RuleResult<F> r = rule(p);
  combinators_detail::finish_lookahead(p, aside, start, r.has_value());
  return r;
}

// As lookahead, but a failing rule is forgiven at the end of the input: the
// step then succeeds exactly when no token is left.
template <class F>
bool lookahead_or_end(Parser& p, F&& rule) {
  if (lookahead(p, rule)) return true;
  return p.end_of_input();
}

// Counts of a repetition, and the grammar rule whose label wraps the failure
// of the item that ended it (none: the item's error stays as recorded).
//   Counts::at_least(1).labelled(GrammarRule::NodeLabel)
struct Counts {
  std::size_t min = 0;
  std::optional<std::size_t> max;
  std::optional<GrammarRule> item_label;

  static constexpr Counts at_least(std::size_t min) {
    Counts c;
    c.min = min;
    return c;
  }
  static constexpr Counts between(std::size_t min, std::size_t max) {
    Counts c = at_least(min);
    c.max = max;
    return c;
  }
  constexpr Counts labelled(GrammarRule rule) const {
    Counts c = *this;
    c.item_label = rule;
    return c;
  }
};

// Items collected by a repetition: a vector of the values in emit mode,
// nothing in check mode.
template <class T>
using Collected = std::conditional_t<std::is_same_v<T, Checked>, Checked, std::vector<T>>;

namespace combinators_detail {

template <class F>
RuleResult<F> run_item(Parser& p, const std::optional<GrammarRule>& label, F& item) {
  if (label) return labelled(p, *label, item);
  return item(p);
}

// Out of line: the growth of `out` is not on the frame that the items
// recurse under.
template <class T>
[[gnu::noinline]] void collect(Collected<T>& out, T&& value) {
  if constexpr (!std::is_same_v<T, Checked>) out.push_back(std::move(value));
}

}  // namespace combinators_detail

// Shape of a separated list: its counts, and whether one separator may stand
// before the first item or after the last.
//   ListShape(Counts::at_least(1)).trailing_allowed()
struct ListShape {
  Counts counts;
  bool allow_leading = false;
  bool allow_trailing = false;

  // Implicit: counts alone make a list that allows no extra separator.
  constexpr ListShape(Counts c) : counts(c) {}
  constexpr ListShape leading_allowed() const {
    ListShape s = *this;
    s.allow_leading = true;
    return s;
  }
  constexpr ListShape trailing_allowed() const {
    ListShape s = *this;
    s.allow_trailing = true;
    return s;
  }
};

// Separated list: item { separator item }. A separator whose item fails is
// given back (kept when a trailing separator is allowed) and ends the list;
// fails when fewer than the minimum items matched, rewound to before the
// failing item's separator. An item that matches without taking a token ends
// the list, which would otherwise never stop.
template <class F, class S>
std::optional<Collected<RuleValue<F>>> separated(Parser& p, const ListShape& shape, F&& item, S&& separator) {
  const Counts& counts = shape.counts;
  Collected<RuleValue<F>> out{};
  std::size_t count = 0;
  while (!counts.max || count < *counts.max) {
    const Parser::Mark before = p.mark();
    if (count > 0) {
      if (!separator(p)) {
        p.rewind(before);
        break;
      }
    } else if (shape.allow_leading) {
      (void)maybe(p, separator);
    }
    const Parser::Mark after_separator = p.mark();
    RuleResult<F> r = combinators_detail::run_item(p, counts.item_label, item);
    if (!r) {
      p.rewind(shape.allow_trailing && count > 0 && count >= counts.min ? after_separator : before);
      break;
    }
    combinators_detail::collect(out, std::move(*r));
    ++count;
    if (p.pos() == before.pos) break;
  }
  if (count < counts.min) return std::nullopt;
  return out;
}

// Repetition: items until one fails (it is rewound to its start) or the
// maximum is reached; fails when fewer than the minimum matched. A separated
// list whose separator is nothing.
template <class F>
std::optional<Collected<RuleValue<F>>> repeat(Parser& p, const Counts& counts, F&& item) {
  return separated(p, counts, item, [](Parser&) { return std::optional<Checked>(Checked{}); });
}

// Splits a collected list into its first item and the rest; an empty list
// records the internal fault that the repetition found no item and fails.
template <class T>
std::optional<std::pair<T, std::vector<T>>> split_first(Parser& p, std::vector<T> items) {
  if (items.empty()) {
    p.errors().add_alternative_error(
        p.pos(), internal_parse_error(FrontEndError::ParserExpectedAtLeastOneItemInCollectedRepetition));
    return std::nullopt;
  }
  T first = std::move(items.front());
  items.erase(items.begin());
  return std::pair<T, std::vector<T>>{std::move(first), std::move(items)};
}

namespace combinators_detail {

// Out of line: what the switch to a segment holds is not on the frame of
// every recursive rule.
template <class F>
[[gnu::noinline]] RuleResult<F> recurse_on_segment(Parser& p, F& rule) {
  return guarded_recursion([&]() -> RuleResult<F> { return rule(p); });
}

}  // namespace combinators_detail

// Entry into a recursive rule: runs on a fresh stack segment when little
// stack is left, so nesting depth is bounded by memory, not by the stack.
// With stack to spare the rule is called straight, adding no frame. Once the
// parse has stopped for its nesting (nesting.h) the rule fails at once.
template <class F>
RuleResult<F> recurse(Parser& p, F&& rule) {
  if (p.stopped()) return std::nullopt;
  if (std::optional<std::size_t> left = remaining_stack(); left && *left >= kStackReserve) return rule(p);
  return combinators_detail::recurse_on_segment(p, rule);
}

// The levels of nesting (nesting.h) one rule has entered, left again when it
// goes out of scope. A level is entered where the rule knows what it parses
// (the opening bracket or keyword is taken, or the operator of a right
// operand), so that alternatives tried and given up do not count.
//   EnteredLevels levels(p);
//   if (!levels.enter(kCaseCost, {start, start + 1})) return std::nullopt;
class EnteredLevels {
 public:
  explicit EnteredLevels(Parser& p) : p_(p) {}
  EnteredLevels(const EnteredLevels&) = delete;
  EnteredLevels& operator=(const EnteredLevels&) = delete;
  ~EnteredLevels() { leave(); }

  // Enters a level costing `cost` for the construct over `span`; false when
  // that passes the budget, which stops the parse.
  [[nodiscard]] bool enter(std::size_t cost, TokenRange span) {
    if (!p_.enter_level(cost, span)) return false;
    cost_ += cost;
    ++count_;
    return true;
  }
  // Enters a pair of parentheses over `span` (nesting.h); false when they
  // nest past the budget, which stops the parse.
  [[nodiscard]] bool enter_parentheses(TokenRange span) {
    if (!p_.enter_parentheses(span)) return false;
    ++parentheses_;
    return true;
  }
  // Leaves what was entered so far, before the rule ends.
  void leave() {
    p_.leave_levels(cost_, count_);
    p_.leave_parentheses(parentheses_);
    cost_ = 0;
    count_ = 0;
    parentheses_ = 0;
  }

 private:
  Parser& p_;
  std::size_t cost_ = 0;
  std::size_t count_ = 0;
  std::size_t parentheses_ = 0;
};

}  // namespace nuxo::ql::parser
