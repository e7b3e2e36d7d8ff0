// The single query reads its leading clauses once and shares them between
// the multi-part and the single-part form. Here the two forms are written
// out as a plain choice, each reading its own clauses, and both versions must
// accept, stop, build and fail alike on every start of every corpus query.
#include <gtest/gtest.h>

#include <string>

#include "ql/parser/combinators.h"
#include "ql/parser/compliant/grammar_fixture.h"
#include "ql/parser/compliant/query_corpus.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using namespace parser;

// Builds a reference version of the single query from ordered choices and compares it with the
// grammar's own rule. The multi-part form is tried first, then the single-part form, and each
// alternative reads its clauses from the start again. Both versions run in emit mode from every
// token of every corpus query, and a run is reduced to its printed tree, its stop and its pending
// error. The rule labels here must match the grammar's, since they show up in the error text.
template <ParseMode M>
Parsed<M, syntax::SinglePartQuery> plain_single_part(Parser& p) {
  const std::size_t start = p.pos();
  // Reads the end position when called, so it must run after the body has been parsed. The body is
  // passed on still optional, while the two clause lists are dereferenced and must hold a value.
  auto build = [&](auto& reading, auto& updating, auto& body) -> Parsed<M, syntax::SinglePartQuery> {
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::SinglePartQuery{std::move(*reading), std::move(*updating), std::move(body), {start, p.pos()}};
    }
  };
  return choice(
      p,
      [&](Parser& p) -> Parsed<M, syntax::SinglePartQuery> {
        auto reading = repeat(p, Counts{}, reading_clause<M>);
        // At least one updating clause is needed here because only then may RETURN be absent.
        // "CREATE (n)" succeeds in this alternative without a body, while "MATCH (n) RETURN n"
        // finds no updating clause and falls to the next one, where RETURN is required.
        auto updating = repeat(p, Counts::at_least(1), updating_clause<M>);
        if (!updating) return std::nullopt;
        Parsed<M, syntax::ProjectionBody> body = maybe(p, return_part<M>);
        return build(reading, updating, body);
      },
      [&](Parser& p) -> Parsed<M, syntax::SinglePartQuery> {
        auto reading = repeat(p, Counts{}, reading_clause<M>);
        Parsed<M, syntax::ProjectionBody> body = return_part<M>(p);
        if (!body) return std::nullopt;
        // An engaged but empty list, since build dereferences it; a disengaged optional would be
        // undefined behaviour there.
        std::optional<Output<M, std::vector<syntax::UpdatingClause>>> updating{
            Output<M, std::vector<syntax::UpdatingClause>>{}};
        return build(reading, updating, body);
      });
}

template <ParseMode M>
Parsed<M, syntax::MultiPartQuery> plain_multi_part(Parser& p) {
  auto parts = repeat(p, Counts::at_least(1), [](Parser& p) -> Parsed<M, syntax::WithPart> {
    auto reading = repeat(p, Counts{}, reading_clause<M>);
    auto updating = repeat(p, Counts{}, updating_clause<M>);
    Parsed<M, syntax::With> with = with_clause<M>(p);
    // The round that reads the final part's clauses ends here. In "MATCH (n) WITH n MATCH (m)
    // RETURN m" the second round reads MATCH (m), finds no WITH and fails, and the final part
    // reads MATCH (m) again.
    if (!with) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::WithPart{std::move(*reading), std::move(*updating), std::move(*with)};
    }
  });
  if (!parts) return std::nullopt;
  Parsed<M, syntax::SinglePartQuery> final_part = labelled(p, GrammarRule::SinglePartQuery, plain_single_part<M>);
  if (!final_part) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::MultiPartQuery{std::move(*parts), std::move(*final_part)};
  }
}

template <ParseMode M>
Parsed<M, syntax::SingleQuery> plain_single_query(Parser& p) {
  using Node = decltype(syntax::SingleQuery::node);
  const std::size_t start = p.pos();
  Parsed<M, Node> node = choice(
      p,
      [](Parser& p) -> Parsed<M, Node> {
        // Must come before the single-part form, which would accept the "CREATE (a)" of "CREATE
        // (a) WITH a RETURN a" and stop before WITH.
        auto multi = labelled(p, GrammarRule::MultiPartQuery, plain_multi_part<M>);
        if (!multi) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return Node{std::move(*multi)};
        }
      },
      [](Parser& p) -> Parsed<M, Node> {
        auto single = labelled(p, GrammarRule::SinglePartQuery, plain_single_part<M>);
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
    return syntax::SingleQuery{std::move(*node), {start, p.pos()}};
  }
}

struct Outcome {
  std::string tree;
  std::size_t stop = 0;
  // Compared for successful runs as well, because a failure met along the way can still become the
  // error reported by a later step.
  std::string pending;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <class T, class Rule>
Outcome run_from(const TokenList& tokens, std::size_t start, Rule rule) {
  const Parser whole(tokens);
  Parser p = Parser::nested_input(whole, {start, tokens.size()});
  Parsed<ParseMode::Emit, T> value = rule(p);
  return {value ? syntax::print_tree(*value, {.spans = true}) : "fails", p.pos(), describe(p.errors().pending())};
}

TEST(SingleQueryForms, SharedClausesChangeNothing) {
  std::size_t runs = 0;
  for (std::string_view text : kQueryCorpus) {
    const TokenList tokens = tokens_of(text);
    for (std::size_t start = 0; start < tokens.size(); ++start) {
      EXPECT_EQ(run_from<syntax::SingleQuery>(tokens, start, single_query<ParseMode::Emit>),
                run_from<syntax::SingleQuery>(tokens, start, plain_single_query<ParseMode::Emit>))
          << "from token " << start << " of " << text;
      ++runs;
    }
  }
  // Counts runs whether they match or fail, so it guards the amount of input covered, not the
  // number of successes.
  EXPECT_GT(runs, 2000u);
}

}  // namespace
}  // namespace nuxo::ql::testing
