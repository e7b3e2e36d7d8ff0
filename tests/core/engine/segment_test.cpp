// Query blocks: the clause-order rules and the two block rewrites.
#include "core/engine/segment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/block_expr_tests.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// The condition is optional, so the same helper builds a MATCH with or without a WHERE.
Clause match(std::vector<Pattern> patterns, std::optional<ExprE> where = std::nullopt) {
  Match m{std::move(patterns), std::nullopt};
  if (where) m.where_ = Where{std::move(*where)};
  return Clause{std::move(m)};
}
Clause optional_match(std::vector<Pattern> patterns) { return Clause{OptionalMatch{Match{std::move(patterns), std::nullopt}}}; }
Clause create(std::string v) { return Clause{Create{{node_pattern(std::move(v))}}}; }
Clause with(With w) { return Clause{std::move(w)}; }
Clause ret(Return r) { return Clause{std::move(r)}; }

// Builds (a)-[:R]->(b). The relationship has no variable, so the pattern binds just the two node
// names.
Pattern edge_pattern(std::string a, std::string b) {
  return Pattern{std::nullopt,
                 {PatternElement{NodePattern{a, {}, {}}}, PatternElement{RelationPattern{RelDirection::RightD, std::nullopt, {"R"}, std::nullopt, {}}},
                  PatternElement{NodePattern{b, {}, {}}}}};
}

// One line per block: its parts, and its WITH and RETURN items.
std::string describe(const Result<std::vector<QueryBlock>, QueryError>& blocks) {
  if (!blocks) return "error: " + query_error_to_text(blocks.error());
  std::string out;
  for (const QueryBlock& b : *blocks) {
    out += "[";
    // The number counts patterns, not clauses: both MATCH (a), (d) and two MATCH clauses with one
    // pattern each print "match2". Parts are printed in a fixed order, whatever their order in the
    // query.
    if (!b.patterns.empty()) out += "match" + std::to_string(b.patterns.size()) + " ";
    if (!b.optional_matches.empty()) out += "optional" + std::to_string(b.optional_matches.size()) + " ";
    if (!b.unwinds.empty()) out += "unwind ";
    if (!b.procedure_calls.empty()) out += "call ";
    if (!b.writes.empty()) out += "writes" + std::to_string(b.writes.size()) + " ";
    // Parts other than RETURN end in a space, so a block without RETURN prints a space before its
    // bracket, as in "[match1 with1 ]".
    if (b.where_) out += "where ";
    if (b.with_clause) {
      out += "with" + std::to_string(b.with_clause->exprs.size());
      // The limit of a WITH is shown because one rewrite below adds it. SKIP, ORDER BY, DISTINCT
      // and a limit on the RETURN are not printed.
      if (b.with_clause->limit) out += "+limit";
      out += " ";
    }
    if (b.return_clause) out += "return" + std::to_string(b.return_clause->exprs.size());
    out += "]";
  }
  return out;
}

std::string split(const std::vector<Clause>& clauses) { return describe(split_statement_blocks(clauses)); }

TEST(SplitStatementBlocks, ClauseOrderRules) {
  const Pattern a = node_pattern("a");
  // Within one block, reading clauses must come before writing ones.
  EXPECT_EQ(split({match({a}), create("b"), match({node_pattern("c")}), ret(return_({var("c")}))}),
            "error: Invalid query: MATCH cannot appear after CREATE/MERGE/SET/DELETE in a single block");
  // The same clauses are accepted once a WITH stands between the write and the next MATCH, because
  // the WITH closes the first block.
  EXPECT_EQ(split({match({a}), create("b"), with(with_({var("a")})), match({node_pattern("c")}), ret(return_({var("c")}))}),
            "[match1 writes1 with1 ][match1 return1]");
  // A SET counts as a write even when its item list is empty.
  EXPECT_EQ(split({match({a}), Clause{Set{{}}}, unwind(ints({1}), "i"), ret(return_({var("i")}))}),
            "error: Invalid query: UNWIND cannot appear after CREATE/MERGE/SET in a single block");
  EXPECT_EQ(split({match({a}), Clause{Delete{{var("a")}}}, optional_match({a})}),
            "error: Invalid query: OPTIONAL MATCH cannot appear after CREATE/MERGE/SET in a single block");
  // An OPTIONAL MATCH drives its block, as a MATCH does.
  EXPECT_EQ(split({optional_match({a})}), "[optional1 ]");
  EXPECT_EQ(split({optional_match({a}), unwind(ints({1}), "i"), ret(return_({var("i")}))}),
            "[optional1 unwind return1]");
  EXPECT_EQ(split({optional_match({a}), ret(return_({var("a")}))}), "[optional1 return1]");
  const Clause call{VectorQueryNodes{IndexTarget::Node, lit("idx"), lit(std::int64_t{3}), var("q"), "node", "score", std::nullopt}};
  // A CALL has a block to itself: it closes the block of the MATCH, and the RETURN after it opens
  // a third one.
  EXPECT_EQ(split({match({a}), call, ret(return_({var("node")}))}), "[match1 ][call ][return1]");
  // After a write the CALL is refused, although it would have started a new block anyway.
  EXPECT_EQ(split({create("a"), call}),
            "error: Invalid query: CALL cannot appear after CREATE/MERGE/SET/DELETE in a single block");
  EXPECT_EQ(split({}), "");

  // The WHERE clauses of one block are joined with AND.
  auto joined = split_statement_blocks({match({a}, eq(prop("a", "x"), lit(std::int64_t{1}))), unwind(ints({1, 2}), "i"),
                                        match({node_pattern("b")}, eq(prop("b", "y"), var("i"))),
                                        ret(return_({var("a"), var("b")}))});
  ASSERT_TRUE(joined.ok());
  // The UNWIND between the two MATCH clauses does not end the block, so both conditions land in
  // one place, in source order.
  ASSERT_EQ(joined->size(), 1u);
  EXPECT_EQ(ql::debug_text((*joined)[0].where_->expr),
            ql::debug_text(and_(eq(prop("a", "x"), lit(std::int64_t{1})), eq(prop("b", "y"), var("i")))));
}

// The statement is MATCH (a) OPTIONAL MATCH (a)-[:R]->(b) WITH a, count(b) AS c, followed by a
// RETURN. When each a forms exactly one group, taking 10 rows of a before the optional match
// yields as many results as taking 10 groups after it, and the other nodes need no counting.
TEST(SplitStatementBlocks, LimitBelowOptionalMatchAggregation) {
  auto statement = [](Pattern matched, std::vector<ExprE> items, Return r) {
    return std::vector<Clause>{match({std::move(matched)}), optional_match({edge_pattern("a", "b")}),
                               with(with_(std::move(items))), ret(std::move(r))};
  };
  Return limited = return_({var("a"), var("c")});
  limited.limit = Limit{lit(std::int64_t{10})};
  const std::vector<ExprE> grouped{var("a"), as(call("count", {var("b")}), "c")};
  // The rewrite puts an extra WITH carrying the limit after the MATCH, and the optional match with
  // its aggregation moves to a second block.
  EXPECT_EQ(split(statement(node_pattern("a"), grouped, limited)), "[match1 with1+limit ][optional1 with2 ][return2]");

  // Without a limit there is nothing to move, so the blocks stay as written.
  EXPECT_EQ(split(statement(node_pattern("a"), grouped, return_({var("a"), var("c")}))),
            "[match1 optional1 with2 ][return2]");
  Return ordered = limited;
  // Sorting by the count needs the counts of all groups before the first 10 can be chosen, so the
  // limit must stay above the aggregation.
  ordered.order_by = {asc(var("c"))};
  EXPECT_EQ(split(statement(node_pattern("a"), grouped, ordered)), "[match1 optional1 with2 ][return2]");
  // Two nodes with the same name fall into one group, so 10 nodes could give fewer than 10 groups.
  EXPECT_EQ(split(statement(node_pattern("a"), {as(prop("a", "name"), "n"), as(call("count", {var("b")}), "c")}, limited)),
            "[match1 optional1 with2 ][return2]");
  // Only when every matched row is a group of its own: a relationship in the
  // MATCH, or a matched node that is not grouped, keeps the blocks.
  EXPECT_EQ(split(statement(edge_pattern("a", "d"), grouped, limited)), "[match1 optional1 with2 ][return2]");
  // d is matched but not grouped: one a with five d nodes gives five rows but a single group, so a
  // limit on rows would cut too early.
  const std::vector<Clause> two_nodes{match({node_pattern("a"), node_pattern("d")}), optional_match({edge_pattern("a", "b")}),
                                      with(with_(grouped)), ret(limited)};
  EXPECT_EQ(split(two_nodes), "[match2 optional1 with2 ][return2]");
}

// A WITH directly before the RETURN joins its block when the RETURN merely passes the names on.
// The other cases each hold one thing that keeps the two apart.
TEST(SplitStatementBlocks, WithFusedIntoReturn) {
  const Clause m = match({node_pattern("a")});
  EXPECT_EQ(split({m, with(with_({as(prop("a", "name"), "n")})), ret(return_({var("n")}))}), "[match1 with1 return1]");
  // The RETURN computes n + 1 from the result of the WITH, so it needs a block of its own.
  EXPECT_EQ(split({m, with(with_({as(prop("a", "name"), "n")})), ret(return_({as(add(var("n"), lit(std::int64_t{1})), "m")}))}),
            "[match1 with1 ][return1]");
  Return ordered = return_({var("x")});
  // Sorting in the RETURN is enough to keep the blocks apart, even though the item itself is just
  // passed on.
  ordered.order_by = {asc(var("x"))};
  EXPECT_EQ(split({m, with(with_({as(prop("a", "x"), "x")})), ret(ordered)}), "[match1 with1 ][return1]");
  // An aggregate in the WITH keeps its own block, and percentileDisc below counts as an aggregate
  // as much as count does.
  EXPECT_EQ(split({m, with(with_({as(call("count", {var("a")}), "c")})), ret(return_({var("c")}))}), "[match1 with1 ][return1]");
  EXPECT_EQ(split({m, with(with_({as(call("percentileDisc", {prop("a", "x"), lit(0.5)}), "p")})), ret(return_({var("p")}))}),
            "[match1 with1 ][return1]");
  With distinct = with_({as(prop("a", "name"), "n")});
  // DISTINCT removes duplicate rows at the WITH, and that step stays separate from the RETURN.
  distinct.distinct = true;
  EXPECT_EQ(split({m, with(distinct), ret(return_({var("n")}))}), "[match1 with1 ][return1]");
  // Both with SKIP or LIMIT: block lowering would not fold them, so they stay apart.
  With skipped = with_({as(prop("a", "x"), "x")});
  skipped.skip = Skip{lit(std::int64_t{3})};
  Return limited = return_({var("x")});
  limited.limit = Limit{lit(std::int64_t{2})};
  EXPECT_EQ(split({m, with(skipped), ret(limited)}), "[match1 with1 ][return1]");
  // With SKIP on one side alone there is nothing to combine, and the two clauses are fused.
  EXPECT_EQ(split({m, with(skipped), ret(return_({var("x")}))}), "[match1 with1 return1]");
}

TEST(ClassifyClauseAccess, ReadsWritesAndMerge) {
  EXPECT_EQ(classify_clause_access({match({node_pattern("a")}), ret(return_({var("a")}))}), ClauseAccess::ReadOnly);
  EXPECT_EQ(classify_clause_access({create("a")}), ClauseAccess::WriteOnly);
  // Returning something after a CREATE makes the list both read and write.
  EXPECT_EQ(classify_clause_access({create("a"), ret(return_({var("a")}))}), ClauseAccess::Mixed);
  // MERGE is mixed even on its own, since it looks for the pattern before creating it.
  EXPECT_EQ(classify_clause_access({Clause{Merge{node_pattern("a"), {}, {}}}}), ClauseAccess::Mixed);
  // An empty clause list writes nothing and so counts as read-only.
  EXPECT_EQ(classify_clause_access({}), ClauseAccess::ReadOnly);
}

TEST(BlockExprTests, NamesAndAggregates) {
  // Aggregates are found at any of the depths tried here: in the source list of a comprehension
  // and in a CASE condition. The function name may be in capitals.
  EXPECT_TRUE(expr_has_aggregate_call(comprehension("x", call("collect", {var("y")}), std::nullopt, std::nullopt)));
  EXPECT_TRUE(expr_has_aggregate_call(call("PERCENTILECONT", {var("y"), lit(0.5)})));
  EXPECT_TRUE(expr_has_aggregate_call(CaseE{GCase{{When{call("count", {var("n")}), lit(std::int64_t{1})}}, null()}}));
  EXPECT_TRUE(expr_mentions_name(comprehension("y", var("x"), std::nullopt, var("x")), "x"));
  // The comprehension binds its own x, which hides the outer one, and its source list reads xs, a
  // different name. In the line above, the bound name is y, so x still refers to the outside.
  EXPECT_FALSE(expr_mentions_name(comprehension("x", var("xs"), std::nullopt, var("x")), "x"));
  // The x in n.x is a property key, not a variable.
  EXPECT_FALSE(expr_mentions_name(prop("n", "x"), "x"));
  const NameSet aliases{"a"};
  // An item that is nothing but the alias does not count as nested, even under an AS; the alias
  // has to sit inside a larger expression, as in a + 1.
  EXPECT_FALSE(expr_mentions_name_nested(as(var("a"), "b"), aliases, true));
  EXPECT_TRUE(expr_mentions_name_nested(add(var("a"), lit(std::int64_t{1})), aliases, true));
  // The a read here is the one the comprehension binds, not the alias.
  EXPECT_FALSE(expr_mentions_name_nested(comprehension("a", var("xs"), std::nullopt, var("a")), aliases, true));
  EXPECT_TRUE(expr_mentions_name_nested(CaseE{SCase{var("a"), {}, null()}}, aliases, true));
  NameSet free;
  EXPECT_TRUE(collect_free_names(comprehension("v", var("xs"), std::nullopt, add(var("v"), prop("m", "k"))), free, {}));
  // v is bound by the comprehension and k is a property key, so what remains is the source list xs
  // and the object m.
  EXPECT_EQ(free, (NameSet{"xs", "m"}));
  // A pattern predicate is answered with false, unlike the comprehension above whose names were
  // collected.
  EXPECT_FALSE(collect_free_names(PatternPredicateE{}, free, {}));
}


// A MATCH that reads what an OPTIONAL MATCH bound starts a new block, so that
// rows without the optional match are not filtered by the later MATCH.
TEST(SplitStatementBlocks, MatchAfterOptionalMatchOfItsVariables) {
  const Pattern a = node_pattern("a");
  // b is bound by the optional match alone, and the last MATCH starts from it, so that MATCH goes
  // into the second block.
  EXPECT_EQ(split({match({a}), optional_match({edge_pattern("a", "b")}), match({edge_pattern("b", "c")}),
                   ret(return_({var("c")}))}),
            "[match1 optional1 ][match1 return1]");
  // Another MATCH, or one that reads only the mandatory variables, stays.
  EXPECT_EQ(split({match({a}), optional_match({edge_pattern("a", "b")}), match({edge_pattern("a", "d")}),
                   ret(return_({var("d")}))}),
            "[match2 optional1 return1]");
  // The pattern (d) shares no variable with the optional match, but its WHERE reads b.x, and that
  // is enough to start a new block.
  EXPECT_EQ(split({match({a}), optional_match({edge_pattern("a", "b")}),
                   match({node_pattern("d")}, eq(prop("d", "x"), prop("b", "x"))), ret(return_({var("d")}))}),
            "[match1 optional1 ][match1 where return1]");
}

}  // namespace
}  // namespace nuxo::core
