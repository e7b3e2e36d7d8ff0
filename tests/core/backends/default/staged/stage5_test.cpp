// The projection stage's statements: the RETURN SELECT in its plain, top-N
// and DISTINCT shapes and the WITH that fills the next binds table.
#include "core/backends/default/staged/stage5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/runtime/segment_row_cap.h"
#include "core/engine/analysed_builders.h"
#include "core/backends/default/staged/staged_plan_fixture.h"
#include "core/backends/default/staged/aggregate_items.h"
#include "core/backends/default/staged/with_aggregates.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

using ProjectionSql = staged::StagedPlanTest;

// This clause accounts for the first two statements of each plan, which create and fill __binds_1.
// A RETURN right after it is therefore at index 2, while a WITH takes indexes 2 and 3 and moves
// the RETURN to index 4.
const Clause kUnwind = unwind(ints({3, 1, 2}), "x");

TEST_F(ProjectionSql, ReturnShapes) {
  const auto plain = plan_sql({kUnwind, Clause{return_({as(add(var("x"), lit(std::int64_t{1})), "y")})}});
  ASSERT_EQ(plain.size(), 3u);
  // rfind with position 0 can match only at the start, so comparing it with 0 is a prefix test.
  EXPECT_EQ(plain[2].rfind("\nSELECT\n  ", 0), 0u) << plain[2];
  // SQL promises no row order by itself, so even a RETURN without ORDER BY sorts by the binds row
  // number to keep the incoming order.
  EXPECT_NE(plain[2].find(" AS \"y\"\nFROM \"__binds_1\" b\nORDER BY b.__rn ASC\n\n;\n"), std::string::npos) << plain[2];

  Return top = return_({as(add(var("x"), lit(std::int64_t{1})), "y")});
  // The sort names the alias y, so its expression has to be computed as __ord_key_0 before the
  // rows can be ordered. The limit sits inside __ordered, and rows with equal keys fall back to
  // __rn, which makes the top 2 the same on each run.
  top.order_by.push_back(desc(var("y")));
  top.limit = Limit{lit(std::int64_t{2})};
  const auto ordered = plan_sql({kUnwind, Clause{top}});
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[2].rfind("\nWITH __ordered AS (\n  SELECT\n    b.*,\n    ", 0), 0u) << ordered[2];
  EXPECT_NE(ordered[2].find("ORDER BY nuxo_cypher_sort_key(\"__ord_key_0\") DESC, b.__rn ASC\n  LIMIT 2\n)"),
            std::string::npos)
      << ordered[2];

  Return distinct = return_({as(var("x"), "x")});
  distinct.distinct = true;
  const auto dedup = plan_sql({kUnwind, Clause{distinct}});
  ASSERT_EQ(dedup.size(), 3u);
  // Rows with the same group key form one partition, and ordering it by __rn0 puts the earliest of
  // them first, so the first occurrence is the one that can be kept.
  EXPECT_NE(dedup[2].find("PARTITION BY nuxo_cypher_group_key(\"x\")\n        ORDER BY \"__rn0\" ASC"), std::string::npos) << dedup[2];
}

TEST_F(ProjectionSql, WithFillsTheNextTable) {
  const auto simple = plan_sql({kUnwind, Clause{with_({as(mul(var("x"), lit(std::int64_t{10})), "y")})},
                           Clause{return_({as(add(var("y"), lit(std::int64_t{1})), "z")})}});
  ASSERT_EQ(simple.size(), 5u);
  // The type of x * 10 is not known when planning, so y is declared BLOB, an affinity with which
  // SQLite stores values unconverted. Dropping the table first lets the plan run again on a
  // connection where it already exists.
  EXPECT_EQ(simple[2], "\nDROP TABLE IF EXISTS \"__binds_2\";\nCREATE TEMP TABLE \"__binds_2\"(\n  \"__rn\" INTEGER PRIMARY KEY,\n"
                       "  \"y\" BLOB\n) WITHOUT ROWID;\n");
  EXPECT_EQ(simple[3].rfind("\nINSERT INTO \"__binds_2\"(\"__rn\", \"y\")\nWITH\nproj AS (\n  SELECT\n    b.__rn AS __rn0,\n    ", 0),
            0u)
      << simple[3];
  // x * 10 may pass a reference through: it is stored as the full value.
  EXPECT_NE(simple[3].find(")\nSELECT\n  proj.\"__rn0\", (CASE\n            WHEN typeof(((proj.\"y\"))) = 'blob'"),
            std::string::npos)
      << simple[3];
  // Values that are not blobs, such as the numbers here, take the ELSE branch and are stored as
  // they are.
  EXPECT_NE(simple[3].find("ELSE (proj.\"y\")\n           END)\nFROM proj\n;\n"), std::string::npos) << simple[3];
  // The RETURN reads the WITH's table: the block binds nothing new.
  EXPECT_NE(simple[4].find("FROM \"__binds_2\" b"), std::string::npos) << simple[4];

  With paged = with_({as(var("x"), "x")});
  paged.order_by.push_back(desc(var("x")));
  paged.skip = Skip{lit(std::int64_t{1})};
  const auto ordered = plan_sql({kUnwind, Clause{paged}, Clause{return_({as(var("x"), "x")})}});
  ASSERT_EQ(ordered.size(), 5u);
  // The sort key gets its own step so that the paging step can order by a plain column while
  // proj.* still carries the projected values along.
  EXPECT_NE(ordered[3].find("ordered AS (\n  SELECT\n    proj.*,\n    nuxo_cypher_sort_key(\"x\") AS \"__ord_key_0\"\n  FROM proj\n)"),
            std::string::npos)
      << ordered[3];
  // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no limit. SKIP 1 alone
  // therefore becomes LIMIT -1 OFFSET 1, with __rn0 deciding between equal keys.
  EXPECT_NE(ordered[3].find("paged AS (\n  SELECT *\n  FROM ordered\n  ORDER BY \"__ord_key_0\" DESC, __rn0 ASC\n  LIMIT -1 OFFSET 1\n)"),
            std::string::npos)
      << ordered[3];
}

TEST_F(ProjectionSql, ReservedNamesNeverHideAUserColumn) {
  // A refused plan comes back as one "error: " element, so front() is the message. Had the plan
  // succeeded, front() would be its first statement and the comparison would fail.
  EXPECT_EQ(plan_sql({kUnwind, Clause{return_({as(var("x"), "__ob_1")})}}).front(),
            "error: Invalid query: the name '__ob_1' is reserved: names beginning with __ob_ or __agg_ cannot be RETURN or "
            "WITH columns");
  With distinct = with_({as(var("x"), "__agg_0")});
  distinct.distinct = true;
  EXPECT_EQ(plan_sql({kUnwind, Clause{distinct}, Clause{return_({as(lit(std::int64_t{1}), "one")})}}).front(),
            "error: Invalid query: the name '__agg_0' is reserved: names beginning with __ob_ or __agg_ cannot be RETURN "
            "or WITH columns");
}

// The star is passed as a variable named "*", and the planner turns the call into COUNT(1).
ExprE count_star() { return call("count", {var("*")}); }

TEST_F(ProjectionSql, WithAggregatesGroupTheBindsRows) {
  const Clause ret{return_({as(var("x"), "x")})};
  With with = with_({as(var("x"), "x"), as(count_star(), "k")});
  const auto grouped = plan_sql({kUnwind, Clause{with}, ret});
  // On a planning error the vector has one element, so printing front() shows the reason when the
  // size is wrong.
  ASSERT_EQ(grouped.size(), 5u) << grouped.front();
  // A count is an integer whatever the rows hold, so its column can be declared INTEGER, unlike
  // the BLOB used for values of unknown type.
  EXPECT_NE(grouped[2].find("\"k\" INTEGER"), std::string::npos) << grouped[2];
  // A group takes the number of its first binds row. If x ran 3, 1, 3, the group for 3 would keep
  // the number of the first row and so stay ahead of the group for 1.
  EXPECT_NE(grouped[3].find("grp AS (\n  SELECT\n    MIN(b.__rn) AS \"__rn0\",\n"), std::string::npos) << grouped[3];
  EXPECT_NE(grouped[3].find("COUNT(1) AS \"k\""), std::string::npos) << grouped[3];
  EXPECT_NE(grouped[3].find("  GROUP BY "), std::string::npos) << grouped[3];
  // The kept first-row numbers have gaps wherever a group had more than one row. Numbering again
  // in that order gives the next binds table consecutive __rn values without changing the order of
  // the groups.
  EXPECT_NE(grouped[3].find("ROW_NUMBER() OVER (ORDER BY \"__rn0\") AS \"__rn\""), std::string::npos) << grouped[3];

  // Grouping already yields one row per key: DISTINCT changes nothing.
  With distinct = with;
  distinct.distinct = true;
  // The whole plans are compared, so an added deduplication step anywhere would fail here.
  EXPECT_EQ(plan_sql({kUnwind, Clause{distinct}, ret}), grouped);

  // The WHERE filters the grouped rows, never the binds rows.
  With filtered = with;
  const ExprE more = gt(var("k"), lit(std::int64_t{1}));
  filtered.where_ = Where{more};
  const auto having = plan_sql({kUnwind, Clause{filtered}, ret});
  ASSERT_EQ(having.size(), 5u) << having.front();
  // Everything before "proj AS (" belongs to the grouping step, so cutting there lets the test
  // show that no WHERE stands ahead of the grouping.
  const std::size_t grp_end = having[3].find("proj AS (");
  EXPECT_EQ(having[3].substr(0, grp_end).find("WHERE"), std::string::npos) << having[3];
  // It reads the group's first binds row number as the row's own.
  EXPECT_NE(having[3].find("filtered AS (\n  SELECT b.\"__rn0\", b.\"x\", b.\"k\"\n"
                           "  FROM (SELECT proj.*, proj.\"__rn0\" AS \"__rn\" FROM proj) b\n"),
            std::string::npos)
      << having[3];
  EXPECT_NE(having[3].find("b.\"k\""), std::string::npos) << having[3];

  // A literal key is no result-column position; it groups by its value's key.
  const auto literal = plan_sql({kUnwind, Clause{with_({as(lit(std::int64_t{1}), "one"), as(count_star(), "k")})},
                                 Clause{return_({as(var("one"), "one")})}});
  ASSERT_EQ(literal.size(), 5u) << literal.front();
  // SQLite reads a bare GROUP BY 1 as the first result column. Inside the function call, the 1 is
  // an ordinary constant.
  EXPECT_NE(literal[3].find("GROUP BY nuxo_cypher_group_key(1)"), std::string::npos) << literal[3];
}

TEST_F(ProjectionSql, WithAggregatesNeedAnAggregate) {
  // The segment is built by hand so that has_aggregation is set while the only item is a scalar.
  // The emitter checks the items themselves and does not go by the flag alone.
  HybridSegment segment;
  segment.projection = StagedProjection{};
  segment.projection->is_with = true;
  segment.projection->has_aggregation = true;
  segment.projection->items.emplace_back(ReturnItem::Scalar{IRExprT::Const{IntV{1}}, "one", ScalarPhase::PreAgg});
  const Stage3Schema schema;
  const Stage5Context context;
  const BindsProjection scope("__binds_1", schema, segment, context);
  auto out = emit_with_aggregates_insert(scope);
  ASSERT_FALSE(out);
  EXPECT_EQ(query_error_to_text(out.error()),
            "Invalid query: not supported in RETURN or WITH after a write: WITH aggregates: expected at least one aggregate");
}

TEST_F(ProjectionSql, AggregateItemRefusals) {
  // The aggregates below take only constants and read no binds column, so an empty segment and
  // schema are enough for the scope.
  HybridSegment segment;
  const Stage3Schema schema;
  const Stage5Context context;
  const BindsProjection scope("__binds_1", schema, segment, context);
  const IRExprT one = IRExprT::Const{IntV{1}};
  const IRExprT half = IRExprT::Const{FloatV{0.5}};
  struct Case {
    AggItem agg;
    AggregateClause clause;
    const char* expected;
  };
  // An AggItem lists kind, argument, percentile, DISTINCT flag and alias. The clause matters as
  // well: sum over * is refused for RETURN but becomes nuxo_cypher_sum(1) for WITH.
  const Case cases[] = {
      {AggItem{AggKind::PercentileDisc, AggArg::Expr{one}, half, true, "p"}, AggregateClause::With,
       "error: Invalid query: not supported in RETURN or WITH after a write: DISTINCT percentile aggregates"},
      {AggItem{AggKind::PercentileCont, AggArg::Expr{one}, std::nullopt, false, "p"}, AggregateClause::Return,
       "error: Internal error: percentileCont missing percentile argument"},
      {AggItem{AggKind::Sum, AggArg::Star{}, std::nullopt, false, "s"}, AggregateClause::Return,
       "error: Invalid query: not supported in RETURN or WITH after a write: RETURN aggregates: SUM/AVG/MIN/MAX do not accept *"},
      {AggItem{AggKind::Sum, AggArg::Star{}, std::nullopt, false, "s"}, AggregateClause::With, "nuxo_cypher_sum(1)"},
      {AggItem{AggKind::Count, AggArg::Star{}, std::nullopt, false, "c"}, AggregateClause::Return, "COUNT(1)"},
      {AggItem{AggKind::Max, AggArg::Expr{one}, std::nullopt, true, "m"}, AggregateClause::Return,
       "nuxo_cypher_max(DISTINCT 1)"},
  };
  for (const Case& c : cases) {
    auto sql = staged_aggregate_sql(scope, c.agg, c.clause);
    // Success and failure are folded into one string, with "error: " in front of a failure, so one
    // table can hold both kinds of expectation.
    EXPECT_EQ(sql ? *sql : "error: " + query_error_to_text(sql.error()), c.expected) << c.agg.alias;
  }
}

TEST_F(ProjectionSql, ReturnAggregatesKeepFirstRowOrder) {
  const auto keyed = plan_sql({kUnwind, Clause{return_({as(var("x"), "x"), as(count_star(), "k")})}});
  ASSERT_EQ(keyed.size(), 3u) << keyed.front();
  EXPECT_NE(keyed[2].find("GROUP BY "), std::string::npos) << keyed[2];
  // Groups come out in the order in which their keys first appeared. The RETURN can sort by the
  // aggregate directly, since it fills no table that needs row numbers.
  EXPECT_NE(keyed[2].find("ORDER BY MIN(b.__rn) ASC\n"), std::string::npos) << keyed[2];

  // Without a key the whole binds table is one group and gives one row, so there is nothing to
  // group by and nothing to sort.
  const auto alone = plan_sql({kUnwind, Clause{return_({as(count_star(), "k")})}});
  ASSERT_EQ(alone.size(), 3u) << alone.front();
  EXPECT_EQ(alone[2].find("GROUP BY"), std::string::npos) << alone[2];
  EXPECT_EQ(alone[2].find("ORDER BY"), std::string::npos) << alone[2];

  // A value over an aggregate reads the grouped row by alias.
  const auto over = plan_sql({kUnwind, Clause{return_({as(var("x"), "x"), as(add(count_star(), lit(std::int64_t{1})), "k")})}});
  ASSERT_EQ(over.size(), 3u) << over.front();
  // count(*) + 1 takes two steps: grp computes the count per key, and the outer SELECT adds 1. The
  // first-row number is carried out of grp so that the outer SELECT can still order by it.
  EXPECT_EQ(over[2].rfind("\nWITH grp AS (\n", 0), 0u) << over[2];
  EXPECT_NE(over[2].find("FROM grp\nORDER BY \"__rn0\" ASC\n"), std::string::npos) << over[2];
}

TEST_F(ProjectionSql, WithFilterPlacement) {
  const Clause ret{return_({as(var("y"), "y")})};
  const auto plan = [&](ExprE item, ExprE where) {
    With with = with_({as(std::move(item), "y")});
    with.where_ = Where{std::move(where)};
    const auto sql = plan_sql({kUnwind, Clause{with}, ret});
    // Index 3 is the INSERT that fills the WITH's table, where the filter is placed. With any
    // other number of statements the first one is returned, which is the error text if planning
    // failed.
    return sql.size() == 5u ? sql[3] : sql.front();
  };
  // Over known numbers the plain operator; otherwise the Cypher comparison.
  const std::string numeric = plan(call("toInteger", {var("x")}), gt(var("y"), lit(std::int64_t{1})));
  EXPECT_NE(numeric.find("FROM proj AS \"__nuxo_projected_filter\"\n  WHERE ((((\"__nuxo_projected_filter\".\"y\")) > (1)))"),
            std::string::npos)
      << numeric;
  // Adding 0 does not make y a known number, because + in Cypher also joins strings and lists. The
  // comparison goes through nuxo_cypher_gt instead.
  const std::string other = plan(add(var("x"), lit(std::int64_t{0})), gt(var("y"), lit(std::int64_t{1})));
  EXPECT_NE(other.find("WHERE (nuxo_cypher_gt(((\"__nuxo_projected_filter\".\"y\")), (1)))"), std::string::npos) << other;
  // A filter that reads the binds row filters `proj` itself.
  const std::string row = plan(mul(var("x"), lit(std::int64_t{2})), gt(var("x"), lit(std::int64_t{1})));
  EXPECT_EQ(row.find("filtered AS ("), std::string::npos) << row;
  EXPECT_NE(row.find("FROM \"__binds_1\" b\n  WHERE (nuxo_cypher_gt((b.\"x\"), (1)))"), std::string::npos) << row;
  // The alias of a variable is the variable: its filter reads the binds row.
  const std::string renamed = plan(var("x"), gt(var("y"), lit(std::int64_t{1})));
  EXPECT_NE(renamed.find("FROM \"__binds_1\" b\n  WHERE (nuxo_cypher_gt((b.\"x\"), (1)))"), std::string::npos) << renamed;
}

TEST(SegmentRowCap, OnlyAWithThatKeepsTheFirstRows) {
  // Zero is a valid result and differs from no result: LIMIT 0 is a cap of no rows, while nullopt
  // means that the value gives no cap.
  EXPECT_EQ(literal_nonneg_int(IRExprT::Const{IntV{0}}), 0);
  EXPECT_EQ(literal_nonneg_int(IRExprT::Const{IntV{-1}}), std::nullopt);
  // A float is refused even when it is a whole number; only an integer constant counts.
  EXPECT_EQ(literal_nonneg_int(IRExprT::Const{FloatV{1.0}}), std::nullopt);

  HybridSegment segment;
  segment.projection = StagedProjection{};
  segment.projection->is_with = true;
  segment.projection->limit = IRExprT::Const{IntV{5}};
  EXPECT_EQ(segment_row_cap(segment), 5u);
  // Each call changes one thing in a copy of a segment whose cap is 5, so a nullopt below can come
  // only from that change.
  const auto capped_with = [&](auto change) {
    HybridSegment copy = segment;
    change(copy);
    return segment_row_cap(copy);
  };
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->is_with = false; }), std::nullopt);
  // DISTINCT may need more input than it returns. With rows 1, 1, 1, 1, 1, 2, a cap of 5 would
  // lose the value 2.
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->distinct = true; }), std::nullopt);
  // An aggregate has to see every row: counting 100 rows after a cap of 5 would give 5.
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->has_aggregation = true; }), std::nullopt);
  // SKIP 1 with LIMIT 5 needs six input rows, so the limit alone would be too small a cap.
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->skip = IRExprT::Const{IntV{1}}; }), std::nullopt);
  // After a sort the first five rows can come from anywhere in the input, so none may be left out
  // early.
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->order_by.push_back({"x", ql::analyzer::SortOrder::Asc}); }),
            std::nullopt);
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->limit = IRExprT::Const{IntV{-5}}; }), std::nullopt);
  // A filter can drop rows that the cap had already counted. Even a constant true withdraws the
  // cap, as the filter's presence is enough.
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->where_filter = ProjectionFilter::Scalar{IRExprT::Const{BoolV{true}}}; }),
            std::nullopt);
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.optional_parts.emplace_back(); }), std::nullopt);
  // A segment that writes runs over every row, whatever its WITH keeps.
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.writes.emplace_back(); }), std::nullopt);
  // A default segment has no projection at all, so there is no limit to read.
  EXPECT_EQ(segment_row_cap(HybridSegment{}), std::nullopt);
}

}  // namespace
}  // namespace nuxo::core
