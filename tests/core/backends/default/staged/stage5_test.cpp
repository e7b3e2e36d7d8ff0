// The projection stage's statements: the RETURN SELECT in its plain, top-N
// and DISTINCT shapes and the WITH that fills the next binds table.
#include "core/backends/default/staged/stage5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/runtime/segment_row_cap.h"
#include "core/engine/analysed_builders.h"
#include "core/backends/default/staged/staged_plan_fixture.h"

namespace nuxo::core {
namespace {

using namespace testing;

using ProjectionSql = staged::StagedPlanTest;

const Clause kUnwind = unwind(ints({3, 1, 2}), "x");

TEST_F(ProjectionSql, ReturnShapes) {
  const auto plain = plan_sql({kUnwind, Clause{return_({as(add(var("x"), lit(std::int64_t{1})), "y")})}});
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[2].rfind("\nSELECT\n  ", 0), 0u) << plain[2];
  EXPECT_NE(plain[2].find(" AS \"y\"\nFROM \"__binds_1\" b\nORDER BY b.__rn ASC\n\n;\n"), std::string::npos) << plain[2];

  Return top = return_({as(add(var("x"), lit(std::int64_t{1})), "y")});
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
  EXPECT_NE(dedup[2].find("PARTITION BY \"x\"\n        ORDER BY \"__rn0\" ASC"), std::string::npos) << dedup[2];
}

TEST_F(ProjectionSql, WithFillsTheNextTable) {
  const auto simple = plan_sql({kUnwind, Clause{with_({as(mul(var("x"), lit(std::int64_t{10})), "y")})},
                           Clause{return_({as(add(var("y"), lit(std::int64_t{1})), "z")})}});
  ASSERT_EQ(simple.size(), 5u);
  EXPECT_EQ(simple[2], "\nDROP TABLE IF EXISTS \"__binds_2\";\nCREATE TEMP TABLE \"__binds_2\"(\n  \"__rn\" INTEGER PRIMARY KEY,\n"
                       "  \"y\" BLOB\n) WITHOUT ROWID;\n");
  EXPECT_EQ(simple[3].rfind("\nINSERT INTO \"__binds_2\"(\"__rn\", \"y\")\nWITH\nproj AS (\n  SELECT\n    b.__rn AS __rn0,\n    ", 0),
            0u)
      << simple[3];
  // x * 10 may pass a reference through: it is stored as the full value.
  EXPECT_NE(simple[3].find(")\nSELECT\n  proj.\"__rn0\", (CASE\n            WHEN typeof(((proj.\"y\"))) = 'blob'"),
            std::string::npos)
      << simple[3];
  EXPECT_NE(simple[3].find("ELSE (proj.\"y\")\n           END)\nFROM proj\n;\n"), std::string::npos) << simple[3];
  // The RETURN reads the WITH's table: the block binds nothing new.
  EXPECT_NE(simple[4].find("FROM \"__binds_2\" b"), std::string::npos) << simple[4];

  With paged = with_({as(var("x"), "x")});
  paged.order_by.push_back(desc(var("x")));
  paged.skip = Skip{lit(std::int64_t{1})};
  const auto ordered = plan_sql({kUnwind, Clause{paged}, Clause{return_({as(var("x"), "x")})}});
  ASSERT_EQ(ordered.size(), 5u);
  EXPECT_NE(ordered[3].find("ordered AS (\n  SELECT\n    proj.*,\n    nuxo_cypher_sort_key(\"x\") AS \"__ord_key_0\"\n  FROM proj\n)"),
            std::string::npos)
      << ordered[3];
  EXPECT_NE(ordered[3].find("paged AS (\n  SELECT *\n  FROM ordered\n  ORDER BY \"__ord_key_0\" DESC, __rn0 ASC\n  LIMIT -1 OFFSET 1\n)"),
            std::string::npos)
      << ordered[3];
}

TEST_F(ProjectionSql, ReservedNamesNeverHideAUserColumn) {
  EXPECT_EQ(plan_sql({kUnwind, Clause{return_({as(var("x"), "__ob_1")})}}).front(),
            "error: Invalid query: the name '__ob_1' is reserved: names beginning with __ob_ or __agg_ cannot be RETURN or "
            "WITH columns");
  With distinct = with_({as(var("x"), "__agg_0")});
  distinct.distinct = true;
  EXPECT_EQ(plan_sql({kUnwind, Clause{distinct}, Clause{return_({as(lit(std::int64_t{1}), "one")})}}).front(),
            "error: Invalid query: the name '__agg_0' is reserved: names beginning with __ob_ or __agg_ cannot be RETURN "
            "or WITH columns");
}

TEST(SegmentRowCap, OnlyAWithThatKeepsTheFirstRows) {
  EXPECT_EQ(literal_nonneg_int(IRExprT::Const{IntV{0}}), 0);
  EXPECT_EQ(literal_nonneg_int(IRExprT::Const{IntV{-1}}), std::nullopt);
  EXPECT_EQ(literal_nonneg_int(IRExprT::Const{FloatV{1.0}}), std::nullopt);

  HybridSegment segment;
  segment.projection = StagedProjection{};
  segment.projection->is_with = true;
  segment.projection->limit = IRExprT::Const{IntV{5}};
  EXPECT_EQ(segment_row_cap(segment), 5u);
  const auto capped_with = [&](auto change) {
    HybridSegment copy = segment;
    change(copy);
    return segment_row_cap(copy);
  };
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->is_with = false; }), std::nullopt);
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->distinct = true; }), std::nullopt);
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->has_aggregation = true; }), std::nullopt);
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->skip = IRExprT::Const{IntV{1}}; }), std::nullopt);
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->order_by.push_back({"x", ql::analyzer::SortOrder::Asc}); }),
            std::nullopt);
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->limit = IRExprT::Const{IntV{-5}}; }), std::nullopt);
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.projection->where_filter = ProjectionFilter::Scalar{IRExprT::Const{BoolV{true}}}; }),
            std::nullopt);
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.optional_parts.emplace_back(); }), std::nullopt);
  // A segment that writes runs over every row, whatever its WITH keeps.
  EXPECT_EQ(capped_with([](HybridSegment& s) { s.writes.emplace_back(); }), std::nullopt);
  EXPECT_EQ(segment_row_cap(HybridSegment{}), std::nullopt);
}

}  // namespace
}  // namespace nuxo::core
