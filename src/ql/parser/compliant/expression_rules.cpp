// The expression rule: twelve precedence levels from OR down to the accessor
// chain over an atom. Every infix level folds to the left; an operator whose
// right operand fails is given back to the enclosing rule. The operation of
// a right operand, a prefix operator and a bracket accessor are levels of
// nesting (nesting.h) over what they hold.
//
// The levels are climbed by one rule (level_expression): the operand is
// parsed once, then each level from the tightest up takes its operators in
// turn, the steps a rule per level would take around the one below it, so
// that a level of nesting costs one frame, not one per precedence level.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"
#include "ql/parser/groups.h"
#include "ql/syntax/expression_cost.h"

namespace nuxo::ql::parser {
namespace {

using namespace compliant_detail;
using syntax::Expression;
using syntax::InfixOperator;
using syntax::PrefixOperator;

// Stack per level of nesting. The climb over the levels is on the stack once
// per level of nesting (a parenthesis, a list), so it keeps its frame small
// while its operand recurses: the operators after the operand and the
// folding run in functions of their own, once the operand is parsed.

// left op right, into `acc`.
template <ParseMode M>
[[gnu::noinline]] void fold_infix(Parsed<M, Expression>& acc, InfixOperator code, TokenRange op_span,
                                  Parsed<M, Expression>& right) {
  if constexpr (M == ParseMode::Emit) {
    acc = syntax::fold_infix_operation(std::move(*acc), code, op_span, std::move(*right));
  }
}

// The links { operator operand } of one infix level after its first operand
// `acc`, which began at `start`, folded into it to the left; `acc` is emptied
// when the parse stops for its nesting. `op` matches one operator and yields
// its code; it fails without moving.
template <ParseMode M, class Operand, class Operator>
[[gnu::noinline]] void infix_links(Parser& p, std::size_t start, Parsed<M, Expression>& acc, Operand& operand,
                                   Operator& op) {
  for (;;) {
    const Parser::Mark before = p.mark();
    const std::optional<InfixOperator> code = op(p);
    if (!code) {
      p.rewind(before);
      return;
    }
    const TokenRange op_span = since(p, before.pos);
    EnteredLevels levels(p);
    if (!levels.enter(syntax::infix_level_cost(*code), {start, op_span.end})) {
      acc.reset();
      return;
    }
    Parsed<M, Expression> right = operand(p);
    if (!right) {
      p.rewind(before);
      return;
    }
    fold_infix<M>(acc, *code, op_span, right);
  }
}

// A keyword operator that needs whitespace on both sides.
auto spaced_keyword(KeywordId id, InfixOperator code) {
  return [id, code](Parser& p) -> std::optional<InfixOperator> {
    if (!expect_kw(p, id, Spacing::Around)) return std::nullopt;
    return code;
  };
}

// One punctuation operator of a level, picked in one step: its kinds are
// distinct single tokens, so trying them one by one would record the same
// refusal at the same token.
template <std::size_t N>
auto punct_operator(const std::pair<PunctKind, InfixOperator> (&table)[N]) {
  return [&table](Parser& p) {
    return p.next_picked([&table](TokenRef t) -> std::optional<InfixOperator> {
      for (const auto& [kind, code] : table) {
        if (t.is_punct(kind)) return code;
      }
      return std::nullopt;
    });
  };
}

constexpr std::pair<PunctKind, InfixOperator> kComparisonOperators[] = {
    {PunctKind::LessThanGreaterThan, InfixOperator::NotEqual},
    {PunctKind::LessThanEqual, InfixOperator::LessOrEqual},
    {PunctKind::LessThan, InfixOperator::LessThan},
    {PunctKind::GreaterThanEqual, InfixOperator::GreaterOrEqual},
    {PunctKind::GreaterThan, InfixOperator::GreaterThan},
    {PunctKind::Equal, InfixOperator::Equal},
};
constexpr std::pair<PunctKind, InfixOperator> kAdditiveOperators[] = {
    {PunctKind::Plus, InfixOperator::Add},
    {PunctKind::Minus, InfixOperator::Subtract},
};
constexpr std::pair<PunctKind, InfixOperator> kMultiplicativeOperators[] = {
    {PunctKind::Asterisk, InfixOperator::Multiply},
    {PunctKind::Slash, InfixOperator::Divide},
    {PunctKind::Percent, InfixOperator::Modulo},
};
constexpr std::pair<PunctKind, InfixOperator> kPowerOperator[] = {{PunctKind::Caret, InfixOperator::Power}};

// --- Accessor chain and label test ------------------------------------------

// The contents of a bracket accessor: from ".." [to] (with from), from alone
// (an index), or ".." [to]. The first two alternatives begin with the same
// expression; it is parsed once, which accepts, stops and records exactly as
// parsing it again for the second alternative would.
template <ParseMode M>
Parsed<M, decltype(syntax::Accessor::form)> bracket_contents(Parser& p) {
  using Form = decltype(syntax::Accessor::form);
  const Parser::Mark start = p.mark();
  if (Parsed<M, Expression> from = expression<M>(p)) {
    if (maybe(p, range_dots)) {
      Parsed<M, Expression> to = maybe(p, expression<M>);
      if constexpr (M == ParseMode::Check) {
        return Checked{};
      } else {
        return Form{syntax::Accessor::Slice{boxed<M>(from), boxed<M>(to)}};
      }
    }
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return Form{syntax::Accessor::Index{box(std::move(*from))}};
    }
  }
  p.rewind(start);
  if (!range_dots(p)) return std::nullopt;
  Parsed<M, Expression> to = maybe(p, expression<M>);
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return Form{syntax::Accessor::Slice{std::nullopt, boxed<M>(to)}};
  }
}

template <ParseMode M>
Parsed<M, decltype(syntax::Accessor::form)> property_accessor(Parser& p) {
  using Form = decltype(syntax::Accessor::form);
  if (!expect_punct(p, PunctKind::Dot)) return std::nullopt;
  Parsed<M, syntax::Name> name = tree_name<M>(p);
  if (!name) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return Form{syntax::Accessor::PropertyLookup{std::move(*name)}};
  }
}

// An atom as an expression.
template <ParseMode M>
[[gnu::noinline]] Parsed<M, Expression> atom_operand(Parsed<M, syntax::Atom> atom) {
  if (!atom) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::atom_expression(std::move(*atom));
  }
}

// The accessors after the base `acc` of a chain that began at `chain_start`.
template <ParseMode M>
[[gnu::noinline]] void accessor_links(Parser& p, std::size_t chain_start, Parsed<M, Expression>& acc) {
  for (;;) {
    const std::size_t start = p.pos();
    auto form = maybe(p, [chain_start](Parser& p) {
      return choice(
          p,
          [chain_start](Parser& p) {
            return delimited_group(p, GroupLevel{syntax::kIndexCost, chain_start}, PunctKind::LBracket,
                                   PunctKind::RBracket, bracket_contents<M>);
          },
          property_accessor<M>);
    });
    if (!form) return;
    if constexpr (M == ParseMode::Emit) {
      const TokenRange base_span = syntax::expr_span(*acc);
      const TokenRange accessor_span = since(p, start);
      acc = Expression{syntax::Accessor{std::move(*form), box(std::move(*acc)),
                                        syntax::span_union(base_span, accessor_span), base_span, accessor_span}};
    }
  }
}

// Out of line: the atom it holds while the atom recurses is not on the
// frame of the levels above.
template <ParseMode M>
[[gnu::noinline]] Parsed<M, Expression> accessor_chain(Parser& p) {
  const std::size_t chain_start = p.pos();
  Parsed<M, Expression> acc = atom_operand<M>(atom<M>(p));
  if (acc) accessor_links<M>(p, chain_start, acc);
  return acc;
}

// The node labels after `base`, when there are any.
template <ParseMode M>
[[gnu::noinline]] void label_suffix(Parser& p, Parsed<M, Expression>& base) {
  const std::size_t labels_start = p.pos();
  Parsed<M, std::vector<syntax::Name>> labels = maybe(p, node_labels<M>);
  if constexpr (M == ParseMode::Emit) {
    if (!labels) return;
    const TokenRange base_span = syntax::expr_span(*base);
    const TokenRange labels_span = since(p, labels_start);
    base = Expression{syntax::LabelTest{box(std::move(*base)), std::move(*labels),
                                        syntax::span_union(base_span, labels_span), labels_span, base_span}};
  }
}

template <ParseMode M>
Parsed<M, Expression> label_test_expression(Parser& p) {
  Parsed<M, Expression> base = accessor_chain<M>(p);
  if (base) label_suffix<M>(p, base);
  return base;
}

// --- Prefix levels -----------------------------------------------------------

// `operand` under the prefix operators `items`, the last innermost.
template <ParseMode M>
[[gnu::noinline]] void apply_prefix_operators(Parsed<M, Expression>& operand,
                                              std::span<const syntax::PrefixItem> items) {
  if constexpr (M == ParseMode::Emit) operand = syntax::fold_prefix_operators(items, std::move(*operand));
}

template <ParseMode M>
[[gnu::noinline]] Parsed<M, Expression> unary_expression(Parser& p) {
  const std::size_t start = p.pos();
  const std::optional<PrefixOperator> sign = maybe(p, [](Parser& p) {
    return p.next_picked([](TokenRef t) -> std::optional<PrefixOperator> {
      if (t.is_punct(PunctKind::Plus)) return PrefixOperator::Plus;
      if (t.is_punct(PunctKind::Minus)) return PrefixOperator::Minus;
      return std::nullopt;
    });
  });
  EnteredLevels levels(p);
  const bool entered = !sign || levels.enter(syntax::prefix_level_cost(*sign), {start, start + 1});
  Parsed<M, Expression> operand = entered ? label_test_expression<M>(p) : Parsed<M, Expression>{};
  if (operand && sign) {
    const syntax::PrefixItem item{*sign, {start, start + 1}};
    apply_prefix_operators<M>(operand, {&item, 1});
  }
  return operand;
}

// The precedence levels, tightest first: the operands of a level's operators
// are expressions of the level before it (NOT: its operand is a comparison).
enum class Level : std::uint8_t { Unary, Power, Multiplicative, Additive, Predicate, Comparison, Not, And, Xor, Or };

template <ParseMode M>
Parsed<M, Expression> level_expression(Parser& p, Level top);

// An expression of level `L`, as the operand of the level above it.
template <ParseMode M, Level L>
Parsed<M, Expression> level_operand(Parser& p) {
  return level_expression<M>(p, L);
}

// --- Predicate suffixes ------------------------------------------------------

// A suffix of the predicate level, applied to the expression before it.
template <ParseMode M>
struct Suffix {
  struct Infix {
    InfixOperator op;
    TokenRange op_span;
    Output<M, Expression> right;
  };
  struct Null {
    TokenRange test_span;
    bool negated;
  };
  std::variant<Infix, Null> form;
};

std::optional<InfixOperator> string_predicate_operator(Parser& p) {
  return choice(
      p,
      [](Parser& p) -> std::optional<InfixOperator> {
        if (!expect_kw(p, KeywordId::Starts, Spacing::Around) || !expect_kw(p, KeywordId::With)) return std::nullopt;
        return InfixOperator::StartsWith;
      },
      [](Parser& p) -> std::optional<InfixOperator> {
        if (!expect_kw(p, KeywordId::Ends, Spacing::Around) || !expect_kw(p, KeywordId::With)) return std::nullopt;
        return InfixOperator::EndsWith;
      },
      [](Parser& p) -> std::optional<InfixOperator> {
        if (!expect_kw(p, KeywordId::Contains, Spacing::Before)) return std::nullopt;
        return InfixOperator::Contains;
      });
}

std::optional<InfixOperator> in_operator(Parser& p) {
  if (!expect_kw(p, KeywordId::In)) return std::nullopt;
  return InfixOperator::In;
}

// IS NULL (false) or IS NOT NULL (true).
std::optional<bool> null_test(Parser& p) {
  return choice(
      p,
      [](Parser& p) -> std::optional<bool> {
        if (!expect_kw(p, KeywordId::Is, Spacing::Around) || !expect_kw(p, KeywordId::Null)) return std::nullopt;
        return false;
      },
      [](Parser& p) -> std::optional<bool> {
        if (!expect_kw(p, KeywordId::Is, Spacing::Around) || !expect_kw(p, KeywordId::Not, Spacing::After) ||
            !expect_kw(p, KeywordId::Null)) {
          return std::nullopt;
        }
        return true;
      });
}

// `left` is where the operand before the operator began.
template <ParseMode M, class Operator>
std::optional<Suffix<M>> infix_suffix(Parser& p, std::size_t left, Operator&& op) {
  const std::size_t start = p.pos();
  const std::optional<InfixOperator> code = op(p);
  if (!code) return std::nullopt;
  const TokenRange op_span = since(p, start);
  EnteredLevels levels(p);
  if (!levels.enter(syntax::infix_level_cost(*code), {left, op_span.end})) return std::nullopt;
  Parsed<M, Expression> right = level_expression<M>(p, Level::Additive);
  if (!right) return std::nullopt;
  return Suffix<M>{typename Suffix<M>::Infix{*code, op_span, std::move(*right)}};
}

template <ParseMode M>
std::optional<Suffix<M>> predicate_suffix(Parser& p, std::size_t left) {
  return choice(
      p, [left](Parser& p) { return infix_suffix<M>(p, left, string_predicate_operator); },
      [left](Parser& p) { return infix_suffix<M>(p, left, in_operator); },
      [](Parser& p) -> std::optional<Suffix<M>> {
        const std::size_t start = p.pos();
        const std::optional<bool> negated = null_test(p);
        if (!negated) return std::nullopt;
        return Suffix<M>{typename Suffix<M>::Null{since(p, start), *negated}};
      });
}

// `suffix` applied to `acc`.
template <ParseMode M>
[[gnu::noinline]] void apply_suffix(Parsed<M, Expression>& acc, Suffix<M>& suffix) {
  if constexpr (M == ParseMode::Emit) {
    if (auto* infix = std::get_if<typename Suffix<M>::Infix>(&suffix.form)) {
      acc = syntax::fold_infix_operation(std::move(*acc), infix->op, infix->op_span, std::move(infix->right));
    } else {
      const auto& null = std::get<typename Suffix<M>::Null>(suffix.form);
      const TokenRange operand_span = syntax::expr_span(*acc);
      acc = Expression{syntax::NullTest{box(std::move(*acc)), syntax::span_union(operand_span, null.test_span),
                                        null.test_span, operand_span, null.negated}};
    }
  }
}

// The suffixes after the operand `acc`, which began at `start`.
template <ParseMode M>
[[gnu::noinline]] void predicate_suffixes(Parser& p, std::size_t start, Parsed<M, Expression>& acc) {
  for (;;) {
    std::optional<Suffix<M>> suffix = maybe(p, [start](Parser& p) { return predicate_suffix<M>(p, start); });
    if (!suffix) return;
    apply_suffix<M>(acc, *suffix);
  }
}

// NOT* before the comparison level: the NOTs taken, each a level of nesting
// entered in `levels`, into `nots` (emit mode); false when one passes the
// budget.
template <ParseMode M>
bool not_prefixes(Parser& p, EnteredLevels& levels, std::vector<syntax::PrefixItem>& nots) {
  for (;;) {
    const std::size_t at = p.pos();
    if (!maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::Not); })) return true;
    if (!levels.enter(syntax::prefix_level_cost(PrefixOperator::Not), {at, at + 1})) return false;
    if constexpr (M == ParseMode::Emit) nots.push_back({PrefixOperator::Not, {at, at + 1}});
  }
}

// The operators of every level from Power up to `top` after the operand
// `acc`, which began at `start` (after the NOTs, which began at `outer`),
// tightest level first; the NOTs in `nots` and their levels are applied and
// left once the comparison level is done. `acc` is emptied when the parse
// stops for its nesting.
template <ParseMode M>
[[gnu::noinline]] void climb(Parser& p, Level top, std::size_t outer, std::size_t start, Parsed<M, Expression>& acc,
                             EnteredLevels& not_levels, std::span<const syntax::PrefixItem> nots) {
  auto power = punct_operator(kPowerOperator);
  auto multiplicative = punct_operator(kMultiplicativeOperators);
  auto additive = punct_operator(kAdditiveOperators);
  auto comparison = punct_operator(kComparisonOperators);
  auto and_operator = spaced_keyword(KeywordId::And, InfixOperator::And);
  auto xor_operator = spaced_keyword(KeywordId::Xor, InfixOperator::Xor);
  auto or_operator = spaced_keyword(KeywordId::Or, InfixOperator::Or);
  const auto up_to = [&](Level level) { return acc && top >= level; };
  if (up_to(Level::Power)) infix_links<M>(p, start, acc, level_operand<M, Level::Unary>, power);
  if (up_to(Level::Multiplicative)) infix_links<M>(p, start, acc, level_operand<M, Level::Power>, multiplicative);
  if (up_to(Level::Additive)) infix_links<M>(p, start, acc, level_operand<M, Level::Multiplicative>, additive);
  if (up_to(Level::Predicate)) predicate_suffixes<M>(p, start, acc);
  if (up_to(Level::Comparison)) infix_links<M>(p, start, acc, level_operand<M, Level::Predicate>, comparison);
  if (!acc || top < Level::Not) return;
  if (!nots.empty()) apply_prefix_operators<M>(acc, nots);
  not_levels.leave();
  if (up_to(Level::And)) infix_links<M>(p, outer, acc, level_operand<M, Level::Not>, and_operator);
  if (up_to(Level::Xor)) infix_links<M>(p, outer, acc, level_operand<M, Level::And>, xor_operator);
  if (up_to(Level::Or)) infix_links<M>(p, outer, acc, level_operand<M, Level::Xor>, or_operator);
}

// An expression of the levels up to `top`: [NOT*] a unary operand, then the
// operators of each level in turn.
template <ParseMode M>
Parsed<M, Expression> level_expression(Parser& p, Level top) {
  const std::size_t outer = p.pos();
  EnteredLevels not_levels(p);
  std::vector<syntax::PrefixItem> nots;
  const bool entered = top < Level::Not || not_prefixes<M>(p, not_levels, nots);
  const std::size_t start = p.pos();
  Parsed<M, Expression> acc = entered ? unary_expression<M>(p) : Parsed<M, Expression>{};
  if (acc && top > Level::Unary) climb<M>(p, top, outer, start, acc, not_levels, nots);
  return acc;
}

}  // namespace

template <ParseMode M>
Parsed<M, Expression> expression(Parser& p) {
  return recurse(p, level_operand<M, Level::Or>);
}

template <ParseMode M>
Parsed<M, std::vector<syntax::Name>> node_labels(Parser& p) {
  return labelled(p, GrammarRule::NodeLabels, [](Parser& p) -> Parsed<M, std::vector<syntax::Name>> {
    auto names = parse_label_chain<M>(p);
    if (!names) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return tree_names(*names);
    }
  });
}

NUXO_COMPLIANT_RULE_INSTANCES(expression, syntax::Expression);
NUXO_COMPLIANT_RULE_INSTANCES(node_labels, std::vector<syntax::Name>);

}  // namespace nuxo::ql::parser
