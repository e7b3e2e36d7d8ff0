// The expression rule: twelve precedence levels from OR down to the accessor
// chain over an atom. Every infix level folds to the left; an operator whose
// right operand fails is given back to the enclosing rule.

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"
#include "ql/parser/groups.h"

namespace nuxo::ql::parser {
namespace {

using namespace compliant_detail;
using syntax::Expression;
using syntax::InfixOperator;
using syntax::PrefixOperator;

// operand { operator operand }, folded to the left. `op` matches one operator
// and yields its code; it fails without moving.
template <ParseMode M, class Operand, class Operator>
Parsed<M, Expression> infix_level(Parser& p, Operand&& operand, Operator&& op) {
  Parsed<M, Expression> acc = operand(p);
  if (!acc) return acc;
  for (;;) {
    const Parser::Mark before = p.mark();
    const std::optional<InfixOperator> code = op(p);
    if (!code) {
      p.rewind(before);
      break;
    }
    const TokenRange op_span = since(p, before.pos);
    Parsed<M, Expression> right = operand(p);
    if (!right) {
      p.rewind(before);
      break;
    }
    if constexpr (M == ParseMode::Emit) {
      acc = syntax::fold_infix_operation(std::move(*acc), *code, op_span, std::move(*right));
    }
  }
  return acc;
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

template <ParseMode M>
Parsed<M, Expression> accessor_chain(Parser& p) {
  Parsed<M, syntax::Atom> first = atom<M>(p);
  if (!first) return std::nullopt;
  Parsed<M, Expression> acc;
  if constexpr (M == ParseMode::Emit) {
    acc = syntax::atom_expression(std::move(*first));
  } else {
    acc = Checked{};
  }
  for (;;) {
    const std::size_t start = p.pos();
    auto form = maybe(p, [](Parser& p) {
      return choice(
          p,
          [](Parser& p) { return delimited_group(p, PunctKind::LBracket, PunctKind::RBracket, bracket_contents<M>); },
          property_accessor<M>);
    });
    if (!form) break;
    if constexpr (M == ParseMode::Emit) {
      const TokenRange base_span = syntax::expr_span(*acc);
      const TokenRange accessor_span = since(p, start);
      acc = Expression{syntax::Accessor{std::move(*form), box(std::move(*acc)),
                                        syntax::span_union(base_span, accessor_span), base_span, accessor_span}};
    }
  }
  return acc;
}

template <ParseMode M>
Parsed<M, Expression> label_test_expression(Parser& p) {
  Parsed<M, Expression> base = accessor_chain<M>(p);
  if (!base) return std::nullopt;
  const std::size_t labels_start = p.pos();
  Parsed<M, std::vector<syntax::Name>> labels = maybe(p, node_labels<M>);
  if (!labels) return base;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    const TokenRange base_span = syntax::expr_span(*base);
    const TokenRange labels_span = since(p, labels_start);
    return Expression{syntax::LabelTest{box(std::move(*base)), std::move(*labels),
                                        syntax::span_union(base_span, labels_span), labels_span, base_span}};
  }
}

// --- Prefix levels -----------------------------------------------------------

template <ParseMode M>
Parsed<M, Expression> unary_expression(Parser& p) {
  const std::size_t start = p.pos();
  const std::optional<PrefixOperator> sign = maybe(p, [](Parser& p) {
    return p.next_picked([](TokenRef t) -> std::optional<PrefixOperator> {
      if (t.is_punct(PunctKind::Plus)) return PrefixOperator::Plus;
      if (t.is_punct(PunctKind::Minus)) return PrefixOperator::Minus;
      return std::nullopt;
    });
  });
  Parsed<M, Expression> operand = label_test_expression<M>(p);
  if (!operand || !sign) return operand;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    const syntax::PrefixItem item{*sign, {start, start + 1}};
    return syntax::fold_prefix_operators({&item, 1}, std::move(*operand));
  }
}

template <ParseMode M>
Parsed<M, Expression> power_expression(Parser& p) {
  return infix_level<M>(p, unary_expression<M>, punct_operator(kPowerOperator));
}

template <ParseMode M>
Parsed<M, Expression> multiplicative_expression(Parser& p) {
  return infix_level<M>(p, power_expression<M>, punct_operator(kMultiplicativeOperators));
}

template <ParseMode M>
Parsed<M, Expression> additive_expression(Parser& p) {
  return infix_level<M>(p, multiplicative_expression<M>, punct_operator(kAdditiveOperators));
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

template <ParseMode M, class Operator>
std::optional<Suffix<M>> infix_suffix(Parser& p, Operator&& op) {
  const std::size_t start = p.pos();
  const std::optional<InfixOperator> code = op(p);
  if (!code) return std::nullopt;
  const TokenRange op_span = since(p, start);
  Parsed<M, Expression> right = additive_expression<M>(p);
  if (!right) return std::nullopt;
  return Suffix<M>{typename Suffix<M>::Infix{*code, op_span, std::move(*right)}};
}

template <ParseMode M>
std::optional<Suffix<M>> predicate_suffix(Parser& p) {
  return choice(
      p, [](Parser& p) { return infix_suffix<M>(p, string_predicate_operator); },
      [](Parser& p) { return infix_suffix<M>(p, in_operator); },
      [](Parser& p) -> std::optional<Suffix<M>> {
        const std::size_t start = p.pos();
        const std::optional<bool> negated = null_test(p);
        if (!negated) return std::nullopt;
        return Suffix<M>{typename Suffix<M>::Null{since(p, start), *negated}};
      });
}

template <ParseMode M>
Parsed<M, Expression> predicate_suffix_expression(Parser& p) {
  Parsed<M, Expression> acc = additive_expression<M>(p);
  if (!acc) return acc;
  for (;;) {
    std::optional<Suffix<M>> suffix = maybe(p, predicate_suffix<M>);
    if (!suffix) break;
    if constexpr (M == ParseMode::Emit) {
      if (auto* infix = std::get_if<typename Suffix<M>::Infix>(&suffix->form)) {
        acc = syntax::fold_infix_operation(std::move(*acc), infix->op, infix->op_span, std::move(infix->right));
      } else {
        const auto& null = std::get<typename Suffix<M>::Null>(suffix->form);
        const TokenRange operand_span = syntax::expr_span(*acc);
        acc = Expression{syntax::NullTest{box(std::move(*acc)), syntax::span_union(operand_span, null.test_span),
                                          null.test_span, operand_span, null.negated}};
      }
    }
  }
  return acc;
}

template <ParseMode M>
Parsed<M, Expression> comparison_expression(Parser& p) {
  return infix_level<M>(p, predicate_suffix_expression<M>, punct_operator(kComparisonOperators));
}

// NOT* comparison; the last NOT is innermost.
template <ParseMode M>
Parsed<M, Expression> not_expression(Parser& p) {
  std::vector<syntax::PrefixItem> nots;
  for (;;) {
    const std::size_t at = p.pos();
    if (!maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::Not); })) break;
    if constexpr (M == ParseMode::Emit) nots.push_back({PrefixOperator::Not, {at, at + 1}});
  }
  Parsed<M, Expression> operand = comparison_expression<M>(p);
  if (!operand) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::fold_prefix_operators(nots, std::move(*operand));
  }
}

template <ParseMode M>
Parsed<M, Expression> and_expression(Parser& p) {
  return infix_level<M>(p, not_expression<M>, spaced_keyword(KeywordId::And, InfixOperator::And));
}

template <ParseMode M>
Parsed<M, Expression> xor_expression(Parser& p) {
  return infix_level<M>(p, and_expression<M>, spaced_keyword(KeywordId::Xor, InfixOperator::Xor));
}

template <ParseMode M>
Parsed<M, Expression> or_expression(Parser& p) {
  return infix_level<M>(p, xor_expression<M>, spaced_keyword(KeywordId::Or, InfixOperator::Or));
}

}  // namespace

template <ParseMode M>
Parsed<M, Expression> expression(Parser& p) {
  return recurse(p, or_expression<M>);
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
