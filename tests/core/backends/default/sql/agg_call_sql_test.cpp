/*
 * Exercises agg_call_sql, which writes the SQL call for one aggregate item, and agg_alias, which
 * turns a result name into a join alias. The agg() helper builds an item, and the fixture renders
 * it in a scope that knows two nodes and two relationships by position. Most checks compare the
 * text or the error; the last test runs the text in the database to see which elements collect()
 * keeps. The calls in one test share an alias table that numbers nodes in order of first use, so
 * reordering them changes the expected t0 and t1.
 */
#include "core/backends/default/sql/agg_call_sql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/sql/ir_builders.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using namespace testing::ir;

AggItem agg(AggKind kind, AggArg arg, bool distinct = false, std::string alias = "a",
            std::optional<IRExprT> percentile = std::nullopt) {
  return AggItem{kind, std::move(arg), std::move(percentile), distinct, std::move(alias)};
}

// Nodes n (0) and m (1), relationships r1 (e0) and r2 (e1).
class AggCallSqlTest : public SqlEmitterTest {
 protected:
  std::vector<std::string> nodes{"n", "m"};
  std::vector<std::string> rels{"r1", "r2"};
  NodeAliasTable aliases;
  // The initializer reads nodes and rels and takes the address of aliases. Members are built in
  // declaration order, so those three must stay above scope.
  ReadExprScope scope{nodes, rels, {}, nullptr, {}, nullptr, &aliases};

  // A failed translation records the error text and returns a placeholder, so the caller's
  // comparison fails as well and an empty result is never dereferenced.
  std::string sql(const AggItem& item) {
    auto out = agg_call_sql(item, scope);
    EXPECT_TRUE(out.ok()) << query_error_to_text(out.error());
    return out ? *out : std::string("<error>");
  }
};

TEST_F(AggCallSqlTest, CallForms) {
  EXPECT_EQ(sql(agg(AggKind::Count, AggArg::Star{})), "COUNT(*)");
  // DISTINCT has no effect on a star argument: the flag is set here, yet the text is the same as
  // without it.
  EXPECT_EQ(sql(agg(AggKind::Count, AggArg::Star{}, true)), "COUNT(*)");
  // Node 1 is the first node this test mentions, so it gets t0. Node 0 follows and gets t1, which
  // it keeps down to the last expectation, where n is counted as t1.node_id.
  EXPECT_EQ(sql(agg(AggKind::Count, AggArg::NodeId{1}, true)), "COUNT(DISTINCT t0.node_id)");
  EXPECT_EQ(sql(agg(AggKind::Max, AggArg::NodeId{0})), "nuxo_cypher_max(t1.node_id)");
  EXPECT_EQ(sql(agg(AggKind::Min, AggArg::EdgeType{1})), "nuxo_cypher_min(e1t.type)");
  // A property argument is read from the value column of a join named after the item's result
  // alias, so the call and that join must derive the name from the same text, here "total".
  EXPECT_EQ(sql(agg(AggKind::Sum, AggArg::NodeProp{0, "age"}, false, "total")),
            "nuxo_cypher_sum(" + agg_alias("total") + ".value)");
  EXPECT_EQ(sql(agg(AggKind::Avg, AggArg::Expr{int_c(2)}, true)), "nuxo_cypher_avg(DISTINCT 2)");
  EXPECT_EQ(sql(agg(AggKind::PercentileCont, AggArg::Expr{int_c(3)}, false, "p", float_c(0.9))),
            "nuxo_cypher_percentile_cont(3, 0.9)");
  const std::string collected = sql(agg(AggKind::Collect, AggArg::EdgeId{0}));
  // The entity is wrapped in a CASE that gives NULL for a NULL id. Only the start of the text is
  // compared, since the object expression after it is long.
  EXPECT_TRUE(collected.starts_with("nuxo_cypher_collect((CASE WHEN (e0.id) IS NULL THEN NULL ELSE CAST((X'34' || "))
      << collected;
  // Inside COALESCE and CASE, collect() still receives entity objects.
  const std::string coalesced = sql(agg(
      AggKind::Collect,
      AggArg::Expr{IRExprT(IRExprT::IfNull{IRExprT(IRExprT::RuntimeEdgeRef{"r1"}), IRExprT(IRExprT::RuntimeEdgeRef{"r2"})})}));
  EXPECT_TRUE(coalesced.starts_with("nuxo_cypher_collect(COALESCE(CASE WHEN (e0.id) IS NULL THEN NULL ELSE CAST((X'34'"))
      << coalesced;
  EXPECT_EQ(sql(agg(AggKind::Count, AggArg::Expr{IRExprT(IRExprT::RuntimeNodeRef{"n"})})), "COUNT(t1.node_id)");
}

TEST_F(AggCallSqlTest, PercentilesTheLoweringShouldHaveRefused) {
  // The fraction 0.5 is supplied, so DISTINCT is what gets this item refused. The second item
  // drops DISTINCT and the fraction, which leaves the missing argument as the reason.
  auto distinct = agg_call_sql(agg(AggKind::PercentileDisc, AggArg::Expr{int_c(1)}, true, "p", float_c(0.5)), scope);
  ASSERT_FALSE(distinct.ok());
  EXPECT_EQ(query_error_to_text(distinct.error()),
            "Internal error: DISTINCT percentile aggregates should be rejected during lowering");
  auto missing = agg_call_sql(agg(AggKind::PercentileDisc, AggArg::Expr{int_c(1)}), scope);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(query_error_to_text(missing.error()), "Internal error: percentile aggregate missing percentile argument");
}

TEST(AggAlias, DistinctAliasesNeverShareAJoin) {
  // Both names reduce to the readable part a_name, so the text after that prefix has to tell them
  // apart. The next line checks that equal names still give equal aliases.
  EXPECT_NE(agg_alias("a.name"), agg_alias("a_name"));
  EXPECT_EQ(agg_alias("a.name"), agg_alias("a.name"));
  EXPECT_TRUE(agg_alias("a.name").starts_with("agg_a_name_"));
  // A leading digit gets an extra underscore in front. An empty name becomes a single underscore,
  // and in the last case the quote, semicolon and space each become one, giving agg_ + ___DROP +
  // _.
  EXPECT_TRUE(agg_alias("1x").starts_with("agg__1x_"));
  EXPECT_TRUE(agg_alias("").starts_with("agg___"));
  EXPECT_TRUE(agg_alias("\"; DROP").starts_with("agg____DROP_"));
}

// collect() of an unmatched node (a NULL id, as after OPTIONAL MATCH) adds
// nothing; a matched one adds its marked object.
TEST_F(AggCallSqlTest, CollectSkipsUnmatchedEntities) {
  exec("INSERT INTO node(id, label_group_id) VALUES (7, 1)");
  // A new fixture is built for this test, so node 0 takes t0 here. The subquery in the FROM clause
  // below has to carry that same name.
  const std::string call = sql(agg(AggKind::Collect, AggArg::NodeId{0}));
  // The subquery supplies two rows, ids 7 and NULL. An array length of 1 shows that the NULL row
  // added no element, not even a JSON null.
  const auto rows = query_rows("SELECT json_array_length(nuxo_value_to_json_text(" + call +
                               ")), json_extract(nuxo_value_to_json_text(" + call +
                               "), '$[0].identity') FROM (SELECT 7 AS node_id UNION ALL SELECT NULL) AS t0");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at(0), int_value(1));
  EXPECT_EQ(rows[0].at(1), int_value(7));
}

}  // namespace
}  // namespace nuxo::core
