// Reading clauses: [OPTIONAL] MATCH with its WHERE, UNWIND ... AS, and the
// in-query CALL with its argument list and optional YIELD items; the
// procedure invocation and YIELD items are shared with the standalone call.

#include <optional>
#include <utility>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"
#include "ql/parser/groups.h"

namespace nuxo::ql::parser {
namespace {

using namespace compliant_detail;
using syntax::Expression;
using syntax::ReadingClause;
using ClauseNode = decltype(ReadingClause::node);

// The label surrounds the whole form, OPTIONAL included. When OPTIONAL is not followed by MATCH
// the form fails, and the choice in reading_clause gives the word back.
template <ParseMode M>
Parsed<M, ClauseNode> match_form(Parser& p) {
  return labelled(p, GrammarRule::Match, [](Parser& p) -> Parsed<M, ClauseNode> {
    const bool optional = optional_keyword(p, KeywordId::Optional, Spacing::After);
    if (!expect_kw(p, KeywordId::Match)) return std::nullopt;
    Parsed<M, syntax::Pattern> match = pattern<M>(p);
    if (!match) return std::nullopt;
    // An absent WHERE leaves this empty and the clause still succeeds.
    Parsed<M, Box<Expression>> where = optional_where<M>(p);
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return ClauseNode{ReadingClause::Match{optional, std::move(*match), std::move(where)}};
    }
  });
}

template <ParseMode M>
Parsed<M, ClauseNode> unwind_form(Parser& p) {
  return labelled(p, GrammarRule::Unwind, [](Parser& p) -> Parsed<M, ClauseNode> {
    if (!expect_kw(p, KeywordId::Unwind)) return std::nullopt;
    Parsed<M, Expression> list = expression<M>(p);
    // AS and the name are mandatory here, unlike the alias of a projection or YIELD item: "UNWIND
    // xs" alone fails.
    if (!list || !expect_kw(p, KeywordId::As, Spacing::Around)) return std::nullopt;
    Parsed<M, syntax::Name> alias = tree_name<M>(p);
    if (!alias) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return ClauseNode{ReadingClause::Unwind{box(std::move(*list)), std::move(*alias)}};
    }
  });
}

// Accepts less than the standalone call: the argument parentheses are required and "YIELD *" is
// not known. For "CALL f() YIELD *" the YIELD part fails and is given back, so the clause ends
// after the closing parenthesis.
template <ParseMode M>
Parsed<M, ClauseNode> call_form(Parser& p) {
  return labelled(p, GrammarRule::InQueryCall, [](Parser& p) -> Parsed<M, ClauseNode> {
    if (!expect_kw(p, KeywordId::Call, Spacing::After)) return std::nullopt;
    Parsed<M, syntax::ExplicitProcedureInvocation> invocation =
        labelled(p, GrammarRule::ExplicitProcedureInvocation, explicit_procedure_invocation<M>);
    if (!invocation) return std::nullopt;
    // The keyword is read inside the maybe, so that YIELD is given back together with items that
    // fail. The YieldItems label begins after the keyword.
    Parsed<M, syntax::YieldItems> yield = maybe(p, [](Parser& p) -> Parsed<M, syntax::YieldItems> {
      if (!expect_kw(p, KeywordId::Yield, Spacing::After)) return std::nullopt;
      return labelled(p, GrammarRule::YieldItems, yield_items<M>);
    });
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return ClauseNode{ReadingClause::InQueryCall{std::move(*invocation), std::move(yield)}};
    }
  });
}

}  // namespace

// The forms begin with different words, so their order does not decide which one matches. Failure
// is also the normal way for the repetition in leading_clauses to end. A lone "CALL f()" is first
// taken here as a reading clause; with no RETURN following, the regular query fails and query()
// reads the text again as a standalone call.
template <ParseMode M>
Parsed<M, ReadingClause> reading_clause(Parser& p) {
  return labelled(p, GrammarRule::ReadingClause, [](Parser& p) -> Parsed<M, ReadingClause> {
    const std::size_t start = p.pos();
    // All three forms return the same ClauseNode type, which lets one choice hold them; a new form
    // must do so too.
    Parsed<M, ClauseNode> node = choice(p, match_form<M>, unwind_form<M>, call_form<M>);
    if (!node) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return ReadingClause{std::move(*node), since(p, start)};
    }
  });
}

// The parentheses are what separates this from the implicit invocation. In standalone_call_body
// this rule is tried first, and for "CALL a.b" it fails after the name, so the implicit form then
// reads the name again.
template <ParseMode M>
Parsed<M, syntax::ExplicitProcedureInvocation> explicit_procedure_invocation(Parser& p) {
  const std::size_t start = p.pos();
  Parsed<M, syntax::FunctionName> name = function_name<M>(p);
  if (!name) return std::nullopt;
  // No minimum count, so "f()" succeeds with an empty argument list.
  auto arguments = delimited_group(p, PunctKind::LParen, PunctKind::RParen,
                                   [](Parser& p) { return comma_list(p, Counts{}, expression<M>); });
  if (!arguments) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::ExplicitProcedureInvocation{std::move(*name), std::move(*arguments), since(p, start)};
  }
}

// The callers read YIELD themselves, so the span recorded here starts at the first item. One WHERE
// follows the whole list and is not part of an item.
template <ParseMode M>
Parsed<M, syntax::YieldItems> yield_items(Parser& p) {
  const std::size_t start = p.pos();
  auto items = comma_list(p, Counts::at_least(1).labelled(GrammarRule::YieldItem), yield_item<M>);
  if (!items) return std::nullopt;
  Parsed<M, Box<Expression>> where = optional_where<M>(p);
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::YieldItems{std::move(*items), std::move(where), since(p, start)};
  }
}

// The field is a plain name, not an expression: in "YIELD a + 1" the item ends after "a". Without
// AS the alias stays empty and is not filled with the field name.
template <ParseMode M>
Parsed<M, syntax::YieldItem> yield_item(Parser& p) {
  Parsed<M, syntax::Name> field = tree_name<M>(p);
  if (!field) return std::nullopt;
  Parsed<M, syntax::Name> alias = optional_alias<M>(p);
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::YieldItem{std::move(*field), std::move(alias)};
  }
}

// The three clause forms need no line of their own, as they are local to this file and
// instantiated through reading_clause.
NUXO_COMPLIANT_RULE_INSTANCES(reading_clause, syntax::ReadingClause);
NUXO_COMPLIANT_RULE_INSTANCES(explicit_procedure_invocation, syntax::ExplicitProcedureInvocation);
NUXO_COMPLIANT_RULE_INSTANCES(yield_items, syntax::YieldItems);
NUXO_COMPLIANT_RULE_INSTANCES(yield_item, syntax::YieldItem);

}  // namespace nuxo::ql::parser
