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

// The clauses a query part begins with: reading clauses, then updating
// clauses. Both lists may be empty; `any_updating` tells whether the second
// is, which check mode cannot count.
template <ParseMode M>
struct LeadingClauses {
  Output<M, std::vector<syntax::ReadingClause>> reading;
  Output<M, std::vector<syntax::UpdatingClause>> updating;
  bool any_updating = false;
};

template <ParseMode M>
LeadingClauses<M> leading_clauses(Parser& p) {
  auto reading = repeat(p, Counts{}, reading_clause<M>);
  const std::size_t updating_start = p.pos();
  auto updating = repeat(p, Counts{}, updating_clause<M>);
  return {std::move(*reading), std::move(*updating), p.pos() > updating_start};
}

template <ParseMode M>
Parsed<M, syntax::WithPart> with_part(Parser& p) {
  LeadingClauses<M> clauses = leading_clauses<M>(p);
  Parsed<M, syntax::With> with = with_clause<M>(p);
  if (!with) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::WithPart{std::move(clauses.reading), std::move(clauses.updating), std::move(*with)};
  }
}

// The rest of a single-part query after its leading clauses: an optional
// RETURN after at least one updating clause, else a required RETURN. The
// Parts write this as a choice of two forms that both begin with the reading
// clauses; reading them once accepts, stops and records exactly the same. A
// failure leaves the cursor at `start`, as the choice would.
template <ParseMode M>
Parsed<M, syntax::SinglePartQuery> finish_single_part(Parser& p, Parser::Mark start, LeadingClauses<M>& clauses) {
  Parsed<M, syntax::ProjectionBody> return_body = clauses.any_updating ? maybe(p, return_part<M>) : return_part<M>(p);
  if (!clauses.any_updating && !return_body) {
    p.rewind(start);
    return std::nullopt;
  }
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::SinglePartQuery{std::move(clauses.reading), std::move(clauses.updating), std::move(return_body),
                                   since(p, start.pos)};
  }
}

// The multi-part query after its first part's leading clauses: the first
// part's WITH, further parts, then the final single-part query. The clauses
// are moved into the query only when it succeeds.
template <ParseMode M>
Parsed<M, syntax::MultiPartQuery> finish_multi_part(Parser& p, Parser::Mark start, LeadingClauses<M>& clauses) {
  Parsed<M, syntax::With> with = with_clause<M>(p);
  if (!with) {
    p.rewind(start);  // no complete part: the repetition of parts gives the first one back
    return std::nullopt;
  }
  auto more = repeat(p, Counts{}, with_part<M>);
  Parsed<M, syntax::SinglePartQuery> final_part = labelled(p, GrammarRule::SinglePartQuery, single_part_query<M>);
  if (!final_part) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    std::vector<syntax::WithPart> parts;
    parts.reserve(1 + more->size());
    parts.push_back(syntax::WithPart{std::move(clauses.reading), std::move(clauses.updating), std::move(*with)});
    for (syntax::WithPart& part : *more) parts.push_back(std::move(part));
    return syntax::MultiPartQuery{std::move(parts), std::move(*final_part)};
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

// MultiPartQuery or SinglePartQuery, each labelled. Both begin with the same
// leading clauses. They are read once, with nothing pending, and the failure
// they leave is kept: each form starts from that failure after the clauses,
// as it would had it read them itself (reading them again would record the
// same failures, which changes nothing). The multi-part form takes the
// clauses only when it succeeds.
template <ParseMode M>
Parsed<M, syntax::SingleQuery> single_query(Parser& p) {
  using Node = decltype(syntax::SingleQuery::node);
  const Parser::Mark start = p.mark();
  std::optional<LocatedError> outer = p.errors().take_pending();
  LeadingClauses<M> clauses = leading_clauses<M>(p);
  const std::optional<LocatedError> clauses_left = p.errors().take_pending();
  p.errors().restore_pending(std::move(outer));
  const std::size_t clauses_end = p.pos();
  p.rewind(start);

  Parsed<M, syntax::MultiPartQuery> multi =
      labelled(p, GrammarRule::MultiPartQuery, [&](Parser& p) -> Parsed<M, syntax::MultiPartQuery> {
        p.errors().restore_pending(clauses_left);
        p.seek(clauses_end);
        return finish_multi_part<M>(p, start, clauses);
      });
  Parsed<M, Node> node;
  if (multi) {
    if constexpr (M == ParseMode::Emit)
      node = Node{std::move(*multi)};
    else
      node = Checked{};
  } else {
    p.rewind(start);
    Parsed<M, syntax::SinglePartQuery> single =
        labelled(p, GrammarRule::SinglePartQuery, [&](Parser& p) -> Parsed<M, syntax::SinglePartQuery> {
          p.errors().restore_pending(clauses_left);
          p.seek(clauses_end);
          return finish_single_part<M>(p, start, clauses);
        });
    if (!single) {
      p.rewind(start);
      return std::nullopt;
    }
    if constexpr (M == ParseMode::Emit)
      node = Node{std::move(*single)};
    else
      node = Checked{};
  }
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::SingleQuery{std::move(*node), since(p, start.pos)};
  }
}

template <ParseMode M>
Parsed<M, syntax::MultiPartQuery> multi_part_query(Parser& p) {
  const Parser::Mark start = p.mark();
  LeadingClauses<M> clauses = leading_clauses<M>(p);
  return finish_multi_part<M>(p, start, clauses);
}

template <ParseMode M>
Parsed<M, syntax::SinglePartQuery> single_part_query(Parser& p) {
  const Parser::Mark start = p.mark();
  LeadingClauses<M> clauses = leading_clauses<M>(p);
  return finish_single_part<M>(p, start, clauses);
}

template <ParseMode M>
Parsed<M, syntax::With> with_clause(Parser& p) {
  return labelled(p, GrammarRule::With, [](Parser& p) -> Parsed<M, syntax::With> {
    const std::size_t start = p.pos();
    if (!expect_kw(p, KeywordId::With)) return std::nullopt;
    Parsed<M, syntax::ProjectionBody> body = labelled(p, GrammarRule::ProjectionBody, projection_body<M>);
    if (!body) return std::nullopt;
    Parsed<M, Box<Expression>> where = optional_where<M>(p);
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::With{std::move(*body), std::move(where), since(p, start)};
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
