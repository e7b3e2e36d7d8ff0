// Queries: the clause order of one single query (reading clauses before
// updating clauses, WITH closing a part, RETURN or updating clauses ending
// the query), UNION composition, and the standalone procedure call.

#include <optional>
#include <utility>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"

namespace nuxo::ql::parser {
namespace {

using namespace compliant_detail;
using syntax::Expression;

template <ParseMode M>
auto reading_clauses(Parser& p) {
  return repeat(p, Counts{}, reading_clause<M>);
}

template <ParseMode M>
auto updating_clauses(Parser& p, Counts counts) {
  return repeat(p, counts, updating_clause<M>);
}

template <ParseMode M>
Parsed<M, syntax::WithPart> with_part(Parser& p) {
  auto reading = reading_clauses<M>(p);
  auto updating = updating_clauses<M>(p, Counts{});
  Parsed<M, syntax::With> with = with_clause<M>(p);
  if (!with) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::WithPart{std::move(*reading), std::move(*updating), std::move(*with)};
  }
}

// UNION ALL (true) or UNION (false).
std::optional<bool> union_selector(Parser& p) {
  return choice(
      p,
      [](Parser& p) -> std::optional<bool> {
        if (!expect_kw(p, KeywordId::Union, Spacing::After) || !expect_kw(p, KeywordId::All)) return std::nullopt;
        return true;
      },
      [](Parser& p) -> std::optional<bool> {
        if (!expect_kw(p, KeywordId::Union)) return std::nullopt;
        return false;
      });
}

template <ParseMode M>
Parsed<M, syntax::UnionPart> union_part(Parser& p) {
  const std::size_t start = p.pos();
  const std::optional<bool> all = union_selector(p);
  if (!all) return std::nullopt;
  // The label of the query after UNION covers the UNION words too.
  Parsed<M, syntax::SingleQuery> query = labelled(p, GrammarRule::SingleQuery, start, single_query<M>);
  if (!query) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::UnionPart{*all, std::move(*query)};
  }
}

using Invocation = decltype(syntax::StandaloneCall::invocation);
using StandaloneYield = decltype(syntax::StandaloneCall::yield)::value_type;

template <ParseMode M>
Parsed<M, Invocation> implicit_invocation(Parser& p) {
  const std::size_t start = p.pos();
  Parsed<M, syntax::FunctionName> name = function_name<M>(p);
  if (!name) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return Invocation{syntax::ImplicitProcedureInvocation{std::move(*name), since(p, start)}};
  }
}

template <ParseMode M>
Parsed<M, StandaloneYield> standalone_yield(Parser& p) {
  if (!expect_kw(p, KeywordId::Yield, Spacing::After)) return std::nullopt;
  return choice(
      p,
      [](Parser& p) -> Parsed<M, StandaloneYield> {
        Parsed<M, syntax::YieldItems> items = labelled(p, GrammarRule::YieldItems, yield_items<M>);
        if (!items) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return StandaloneYield{std::move(*items)};
        }
      },
      [](Parser& p) -> Parsed<M, StandaloneYield> {
        if (!expect_punct(p, PunctKind::Asterisk)) return std::nullopt;
        return emit<M>([] { return StandaloneYield{syntax::YieldStar{}}; });
      });
}

}  // namespace

template <ParseMode M>
Parsed<M, syntax::Query> query(Parser& p) {
  using Node = decltype(syntax::Query::node);
  const std::size_t start = p.pos();
  Parsed<M, Node> node = choice(
      p,
      [](Parser& p) -> Parsed<M, Node> {
        Parsed<M, syntax::RegularQuery> regular = labelled(p, GrammarRule::RegularQuery, regular_query<M>);
        if (!regular) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return Node{std::move(*regular)};
        }
      },
      [](Parser& p) -> Parsed<M, Node> {
        return labelled(p, GrammarRule::StandaloneCall, [](Parser& p) -> Parsed<M, Node> {
          if (!expect_kw(p, KeywordId::Call)) return std::nullopt;
          Parsed<M, syntax::StandaloneCall> call = standalone_call_body<M>(p);
          if (!call) return std::nullopt;
          if constexpr (M == ParseMode::Check) {
            return Checked{};
          } else {
            return Node{std::move(*call)};
          }
        });
      });
  if (!node) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::Query{std::move(*node), since(p, start)};
  }
}

template <ParseMode M>
Parsed<M, syntax::RegularQuery> regular_query(Parser& p) {
  const std::size_t start = p.pos();
  Parsed<M, syntax::SingleQuery> first = labelled(p, GrammarRule::SingleQuery, single_query<M>);
  if (!first) return std::nullopt;
  auto unions = repeat(p, Counts::at_least(0).labelled(GrammarRule::Union), union_part<M>);
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::RegularQuery{std::move(*first), std::move(*unions), since(p, start)};
  }
}

template <ParseMode M>
Parsed<M, syntax::SingleQuery> single_query(Parser& p) {
  using Node = decltype(syntax::SingleQuery::node);
  const std::size_t start = p.pos();
  Parsed<M, Node> node = choice(
      p,
      [](Parser& p) -> Parsed<M, Node> {
        Parsed<M, syntax::MultiPartQuery> multi = labelled(p, GrammarRule::MultiPartQuery, multi_part_query<M>);
        if (!multi) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return Node{std::move(*multi)};
        }
      },
      [](Parser& p) -> Parsed<M, Node> {
        Parsed<M, syntax::SinglePartQuery> single = labelled(p, GrammarRule::SinglePartQuery, single_part_query<M>);
        if (!single) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return Node{std::move(*single)};
        }
      });
  if (!node) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::SingleQuery{std::move(*node), since(p, start)};
  }
}

template <ParseMode M>
Parsed<M, syntax::MultiPartQuery> multi_part_query(Parser& p) {
  auto parts = repeat(p, Counts::at_least(1), with_part<M>);
  if (!parts) return std::nullopt;
  Parsed<M, syntax::SinglePartQuery> final_part = labelled(p, GrammarRule::SinglePartQuery, single_part_query<M>);
  if (!final_part) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::MultiPartQuery{std::move(*parts), std::move(*final_part)};
  }
}

// Both forms begin with the same reading clauses, which are read once: the
// second form would read exactly the same clauses, stop at the same token and
// record the same errors again.
template <ParseMode M>
Parsed<M, syntax::SinglePartQuery> single_part_query(Parser& p) {
  const std::size_t start = p.pos();
  auto reading = reading_clauses<M>(p);
  struct Tail {
    Output<M, std::vector<syntax::UpdatingClause>> updating;
    Parsed<M, syntax::ProjectionBody> return_body;
  };
  std::optional<Tail> tail = choice(
      p,
      [](Parser& p) -> std::optional<Tail> {
        auto updating = updating_clauses<M>(p, Counts::at_least(1));
        if (!updating) return std::nullopt;
        return Tail{std::move(*updating), maybe(p, return_part<M>)};
      },
      [](Parser& p) -> std::optional<Tail> {
        Parsed<M, syntax::ProjectionBody> body = return_part<M>(p);
        if (!body) return std::nullopt;
        return Tail{Output<M, std::vector<syntax::UpdatingClause>>{}, std::move(body)};
      });
  if (!tail) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::SinglePartQuery{std::move(*reading), std::move(tail->updating), std::move(tail->return_body),
                                   since(p, start)};
  }
}

template <ParseMode M>
Parsed<M, syntax::With> with_clause(Parser& p) {
  return labelled(p, GrammarRule::With, [](Parser& p) -> Parsed<M, syntax::With> {
    const std::size_t start = p.pos();
    if (!expect_kw(p, KeywordId::With)) return std::nullopt;
    Parsed<M, syntax::ProjectionBody> body = labelled(p, GrammarRule::ProjectionBody, projection_body<M>);
    if (!body) return std::nullopt;
    Parsed<M, Expression> where = optional_where<M>(p);
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::With{std::move(*body), boxed<M>(where), since(p, start)};
    }
  });
}

template <ParseMode M>
Parsed<M, syntax::ProjectionBody> return_part(Parser& p) {
  return labelled(p, GrammarRule::Return, [](Parser& p) -> Parsed<M, syntax::ProjectionBody> {
    if (!expect_kw(p, KeywordId::Return)) return std::nullopt;
    return return_body<M>(p);
  });
}

template <ParseMode M>
Parsed<M, syntax::ProjectionBody> return_body(Parser& p) {
  return labelled(p, GrammarRule::ProjectionBody, projection_body<M>);
}

template <ParseMode M>
Parsed<M, syntax::StandaloneCall> standalone_call_body(Parser& p) {
  Parsed<M, Invocation> invocation = choice(
      p,
      [](Parser& p) -> Parsed<M, Invocation> {
        Parsed<M, syntax::ExplicitProcedureInvocation> explicit_call =
            labelled(p, GrammarRule::ExplicitProcedureInvocation, explicit_procedure_invocation<M>);
        if (!explicit_call) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return Invocation{std::move(*explicit_call)};
        }
      },
      [](Parser& p) { return labelled(p, GrammarRule::ImplicitProcedureInvocation, implicit_invocation<M>); });
  if (!invocation) return std::nullopt;
  Parsed<M, StandaloneYield> yield = maybe(p, standalone_yield<M>);
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::StandaloneCall{std::move(*invocation), std::move(yield)};
  }
}

NUXO_COMPLIANT_RULE_INSTANCES(query, syntax::Query);
NUXO_COMPLIANT_RULE_INSTANCES(regular_query, syntax::RegularQuery);
NUXO_COMPLIANT_RULE_INSTANCES(single_query, syntax::SingleQuery);
NUXO_COMPLIANT_RULE_INSTANCES(multi_part_query, syntax::MultiPartQuery);
NUXO_COMPLIANT_RULE_INSTANCES(single_part_query, syntax::SinglePartQuery);
NUXO_COMPLIANT_RULE_INSTANCES(standalone_call_body, syntax::StandaloneCall);
NUXO_COMPLIANT_RULE_INSTANCES(with_clause, syntax::With);
NUXO_COMPLIANT_RULE_INSTANCES(return_part, syntax::ProjectionBody);
NUXO_COMPLIANT_RULE_INSTANCES(return_body, syntax::ProjectionBody);

}  // namespace nuxo::ql::parser
