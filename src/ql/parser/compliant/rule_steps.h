#pragma once
// Small steps shared by the compliant rules: separators, the ".." of ranges
// and slices, optional WHERE parts, names as tree names, and the explicit
// instantiation of a rule in both modes. Internal to the compliant grammar.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "ql/parser/combinators.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/name_chains.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser::compliant_detail {

// Compiles `rule` for both modes; one line per rule at the end of the file
// that defines it.
#define NUXO_COMPLIANT_RULE_INSTANCES(rule, T)                           \
  template Parsed<ParseMode::Emit, T> rule<ParseMode::Emit>(Parser & p); \
  template Parsed<ParseMode::Check, T> rule<ParseMode::Check>(Parser & p)

inline std::optional<TokenRef> comma(Parser& p) { return expect_punct(p, PunctKind::Comma); }

// An optional keyword (OPTIONAL, DETACH, DISTINCT): whether it was taken. A
// token that is not the word with its spacing is recorded and left.
inline bool optional_keyword(Parser& p, KeywordId id, Spacing spacing = Spacing::Any) {
  return maybe(p, [&](Parser& p) { return expect_kw(p, id, spacing); }).has_value();
}

// ".." as two dot tokens that touch each other; whitespace may stand before
// the first and after the second.
inline std::optional<Checked> range_dots(Parser& p) {
  if (!expect_punct(p, PunctKind::Dot, Spacing::NoneAfter)) return std::nullopt;
  if (!expect_punct(p, PunctKind::Dot, Spacing::NoneBefore)) return std::nullopt;
  return Checked{};
}

// A name with its failure replaced by SymbolicNameString, as a tree name.
template <ParseMode M>
Parsed<M, syntax::Name> tree_name(Parser& p) {
  const std::optional<NameRef> name = expect_symbolic_name(p);
  if (!name) return std::nullopt;
  return emit<M>([&] { return to_syntax_name(*name); });
}

// [AS name]: the alias of a projection or YIELD item. AS without a name
// after it is given back.
template <ParseMode M>
Parsed<M, syntax::Name> optional_alias(Parser& p) {
  return maybe(p, [](Parser& p) -> Parsed<M, syntax::Name> {
    if (!expect_kw(p, KeywordId::As, Spacing::Around)) return std::nullopt;
    return tree_name<M>(p);
  });
}

// Tree names of a collected name chain.
inline std::vector<syntax::Name> tree_names(const std::vector<NameRef>& names) {
  std::vector<syntax::Name> out;
  out.reserve(names.size());
  for (const NameRef& n : names) out.push_back(to_syntax_name(n));
  return out;
}

// An optional boxed expression: absent, or what `part` yields.
using OptionalExpression = std::optional<Box<syntax::Expression>>;

template <ParseMode M>
OptionalExpression boxed(Parsed<M, syntax::Expression>& e) {
  if constexpr (M == ParseMode::Emit) {
    if (e) return box(std::move(*e));
  }
  return std::nullopt;
}

// Moves a parsed expression into a box, out of line: the move is not on the
// frame of boxed_expression.
[[gnu::noinline]] inline Box<syntax::Expression> box_parsed(std::optional<syntax::Expression>& e) {
  return box(std::move(*e));
}

// The expression at the cursor, boxed in emit mode. Out of line: a rule that
// holds one expression while it parses the next keeps a pointer on its
// frame, not the expression, under the whole depth of the next.
template <ParseMode M>
[[gnu::noinline]] Parsed<M, Box<syntax::Expression>> boxed_expression(Parser& p) {
  Parsed<M, syntax::Expression> e = expression<M>(p);
  if (!e) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return box_parsed(e);
  }
}

// keyword expression, for the optional parts SKIP, LIMIT and WHERE; boxed.
template <ParseMode M>
Parsed<M, Box<syntax::Expression>> keyword_expression(Parser& p, KeywordId keyword, Spacing spacing) {
  if (!expect_kw(p, keyword, spacing)) return std::nullopt;
  return boxed_expression<M>(p);
}

// Optional part "keyword expression" labelled `rule`: a failure is wrapped
// in the label, merged into the pending alternative and given back.
template <ParseMode M>
Parsed<M, Box<syntax::Expression>> optional_keyword_expression(Parser& p, GrammarRule rule, KeywordId keyword,
                                                               Spacing spacing = Spacing::Any) {
  return maybe(p, [&](Parser& p) {
    return labelled(p, rule, [&](Parser& p) { return keyword_expression<M>(p, keyword, spacing); });
  });
}

// [WHERE expression], labelled Where.
template <ParseMode M>
Parsed<M, Box<syntax::Expression>> optional_where(Parser& p) {
  return optional_keyword_expression<M>(p, GrammarRule::Where, KeywordId::Where);
}

// Items separated by ",", at least `min`, no leading or trailing ",".
template <class F>
auto comma_list(Parser& p, Counts counts, F&& item) {
  return separated(p, counts, item, comma);
}

// The span from `start` to the cursor.
inline TokenRange since(const Parser& p, std::size_t start) { return {start, p.pos()}; }

}  // namespace nuxo::ql::parser::compliant_detail
