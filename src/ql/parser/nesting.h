#pragma once
// How deep the expression being parsed nests, counted as the analyzer counts
// it (ql/syntax/expression_cost.h) over the levels the parser already knows
// to lie above the tokens it reads: the constructs whose contents it is
// inside, the prefix operators before an operand and the operator before a
// right operand. Levels it learns of only later (operators after an
// operand, the other links of a chain of operators) are left to the
// analyzer, so the count never exceeds what the analysis finds and a parse
// stops only where the analysis would refuse.
//
// Parentheses build nothing and the analyzer never sees them, so they take
// no share of the budget; they are counted on their own, and the parse stops
// where more of them nest than the budget allows levels of the cheapest form.
//
// When a level would take the count past the budget the parse stops there:
// from then on every recursive rule fails at once, so nesting past the
// budget costs no more than the levels up to it.

#include <cstddef>
#include <optional>

#include "ql/lexer/token_range.h"

namespace nuxo::ql::parser {

// Where the parse stopped: the construct whose level passed the budget (its
// tokens as far as they are known when it is entered, counted in the
// script's token list) and how many levels lie above it.
struct NestingStop {
  TokenRange span;
  std::size_t levels = 0;
  friend bool operator==(const NestingStop&, const NestingStop&) = default;
};

// The levels entered so far by one parse and the inputs nested in it.
class NestingCount {
 public:
  explicit NestingCount(std::size_t budget) : budget_(budget) {}

  // Enters a level costing `cost` for the construct over `span`; fails, and
  // stops the parse there, when the levels would then cost more than the
  // budget. Once stopped it fails and keeps the first stop.
  bool enter(std::size_t cost, TokenRange span) {
    if (stop_) return false;
    if (cost_ + cost > budget_) {
      stop_ = NestingStop{span, levels_};
      return false;
    }
    cost_ += cost;
    ++levels_;
    return true;
  }
  // Leaves `count` levels entered with `cost` together.
  void leave(std::size_t cost, std::size_t count) {
    cost_ -= cost;
    levels_ -= count;
  }

  // Enters a pair of parentheses over `span`; fails, and stops the parse
  // there, when the parentheses would then nest past the budget.
  bool enter_parentheses(TokenRange span) {
    if (stop_) return false;
    if (parentheses_ == budget_) {
      stop_ = NestingStop{span, parentheses_};
      return false;
    }
    ++parentheses_;
    return true;
  }
  void leave_parentheses(std::size_t count) { parentheses_ -= count; }

  bool stopped() const { return stop_.has_value(); }
  const std::optional<NestingStop>& stop() const { return stop_; }

 private:
  std::size_t budget_;
  std::size_t cost_ = 0;
  std::size_t levels_ = 0;
  std::size_t parentheses_ = 0;
  std::optional<NestingStop> stop_;
};

}  // namespace nuxo::ql::parser
