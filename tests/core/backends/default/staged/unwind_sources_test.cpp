// UNWIND sources of the binding stage: constant lists as row sources with
// their positions, JSON texts of nested constants, and the classes of range
// bounds.
#include "core/backends/default/staged/unwind_sources.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using E = IRExprIdT;

E c(PrimV v) { return E::Const{std::move(v)}; }
E list(std::vector<E> items) { return E::List{std::move(items)}; }
// This builds one constant that holds all the integers, while list builds a node with an
// expression per item. Both forms are lists to UNWIND, and the tests below use each of them.
E ints(std::vector<std::int64_t> v) { return c(IntListV{std::move(v)}); }

std::string literal(const E& e) {
  std::vector<BoundBlob> blobs;
  // The result has two layers: the outer one is an error, and the inner one is empty when the list
  // is not made of constants alone. The helper turns the three outcomes into three kinds of
  // string.
  auto sql = unwind_literal_list_sql(e, blobs);
  if (!sql) return "error: " + query_error_to_text(sql.error());
  return *sql ? **sql : "not literal";
}

TEST(UnwindLiteralList, ProgressionsRowsAndEmpty) {
  // Evenly spaced integers become a recursive query of start, step and last value, so its text
  // does not grow with the list. Here the step is 1 and the recursion ends after 3, because 3 + 1
  // is past the bound 3. The sign of the step picks the comparison, and a step of 0 would satisfy
  // the ELSE branch forever.
  EXPECT_EQ(literal(ints({1, 2, 3})),
            "(\nWITH RECURSIVE \"__range\"(value, ord) AS (\n    SELECT 1 AS value, 0 AS ord\n    UNION ALL\n"
            "    SELECT value + (1), ord + 1\n    FROM \"__range\"\n    WHERE CASE\n        WHEN (1) > 0 THEN value + (1) <= (3)\n"
            "        ELSE value + (1) >= (3)\n    END\n)\nSELECT value, ord FROM \"__range\"\n)");
  EXPECT_NE(literal(ints({10, 7, 4, 1})).find("SELECT 10 AS value, 0 AS ord"), std::string::npos);
  // Downwards the step is -3 and the bound 1 is reached from above: 4 - 3 = 1 still passes, 1 - 3
  // = -2 does not.
  EXPECT_NE(literal(ints({10, 7, 4, 1})).find("value + (-3) >= (1)"), std::string::npos);
  // The differences are 1 and then 2, so the rows are written out, each with its position counted
  // from 0.
  EXPECT_EQ(literal(ints({1, 2, 4})), "(SELECT column1 AS value, column2 AS ord FROM (VALUES\n  (1, 0),\n  (2, 1),\n  (4, 2)))");
  EXPECT_EQ(literal(ints({5})), "(SELECT column1 AS value, column2 AS ord FROM (VALUES\n  (5, 0)))");
  // A step of 0 is no progression.
  EXPECT_EQ(literal(ints({3, 3})), "(SELECT column1 AS value, column2 AS ord FROM (VALUES\n  (3, 0),\n  (3, 1)))");
  // Differences that overflow are no progression either.
  EXPECT_EQ(literal(ints({std::numeric_limits<std::int64_t>::min(), 0, std::numeric_limits<std::int64_t>::max()}))
                .find("__range"),
            std::string::npos);
  // SQL has no VALUES list without rows, so an empty list becomes a SELECT whose WHERE 0 yields
  // none while keeping both column names.
  EXPECT_EQ(literal(list({})), "(SELECT NULL AS value, 0 AS ord WHERE 0)");
  // A null item still produces a row and takes a position, unlike an empty list.
  EXPECT_EQ(literal(list({c(IntV{1}), c(StringV{"a"}), c(NullV{})})),
            "(SELECT column1 AS value, column2 AS ord FROM (VALUES\n  (1, 0),\n  ('a', 1),\n  (NULL, 2)))");
}

TEST(UnwindLiteralList, NestedValuesAreJson) {
  // The apostrophe needs no escape in JSON, but the JSON text sits in an SQL string literal, so it
  // comes out doubled there.
  E::Map map{{{"k", c(StringV{"it's"})}}};
  EXPECT_EQ(literal(list({ints({1, 2}), E(map)})),
            "(SELECT column1 AS value, column2 AS ord FROM (VALUES\n  (CAST((X'03' || CAST((json('[1,2]')) AS BLOB)) AS BLOB), 0),\n"
            "  (CAST((X'03' || CAST((json('{\"k\":\"it''s\"}')) AS BLOB)) AS BLOB), 1)))");
  // 3.0 keeps its decimal part so that it reads back as a float and not as the integer 3.
  EXPECT_EQ(literal_json_text(list({c(FloatV{3.0}), c(BoolV{true}), c(StringV{"a\tb\"c"})})).value(),
            "[3.0,true,\"a\\tb\\\"c\"]");
  // The y'z keeps its single apostrophe here, because this function returns bare JSON text that
  // has not been put into an SQL literal yet.
  EXPECT_EQ(literal_json_text(list({c(BoolListV{{true, false}}), c(IntListV{{}}), c(FloatListV{{0.5, -2.0}}),
                                   c(StringListV{{"x", "y'z"}}), list({list({})})}))
                .value(),
            "[[true,false],[],[0.5,-2.0],[\"x\",\"y'z\"],[[]]]");
  const double inf = std::numeric_limits<double>::infinity();
  // JSON has no way to write infinity, so a nested one is refused whether it is a single constant
  // or part of a float list. At the top level it can be written as 9e999, which SQLite reads as
  // infinity.
  EXPECT_EQ(literal(list({list({c(FloatV{inf})})})), "error: Invalid query: not supported in the reading clauses before a write: non-finite float literal");
  EXPECT_EQ(literal(list({c(FloatListV{{1.0, inf}})})),
            "error: Invalid query: not supported in the reading clauses before a write: non-finite float literal");
  // A top-level float is a plain SQL value.
  EXPECT_EQ(literal(list({c(FloatV{inf})})), "(SELECT column1 AS value, column2 AS ord FROM (VALUES\n  (9e999, 0)))");
  // Anything computed makes the list dynamic.
  EXPECT_EQ(literal(list({E::Var{0}})), "not literal");
  // One variable at any depth is enough to make the whole list dynamic, and that is an empty
  // result and not an error.
  EXPECT_EQ(literal(list({list({E::Var{0}})})), "not literal");
  // A constant that is not a list unwinds to one row holding it.
  EXPECT_EQ(literal(c(IntV{1})), "(SELECT column1 AS value, column2 AS ord FROM (VALUES\n  (1, 0)))");
}

TEST(UnwindRangeBounds, IncomingRowOnly) {
  // A Var number is an index into this list, so 0 is a and 1 is x. Only a has SQL in the seed map,
  // which makes x a known name that cannot be read at this stage, while 7 and -1 name nothing.
  const std::vector<std::string> scalars = {"a", "x"};
  const BindsValueMap seed = {{"a", "s.\"a\""}};
  const BindsRowNames names(seed, scalars, BindsRowReader::BindingStage);
  EXPECT_EQ(unwind_range_bound_sql(E::Var{0}, names).value(), "s.\"a\"");
  const auto error = [&](const E& e) { return query_error_to_text(unwind_range_bound_sql(e, names).error()); };
  EXPECT_EQ(error(E::Var{1}), "Invalid query: range() in an UNWIND before a write cannot read 'x' here");
  EXPECT_EQ(error(E::Var{-1}),
            "Invalid query: not supported in the reading clauses before a write: dynamic UNWIND range does not support negative scalar env ids");
  EXPECT_EQ(error(E::Var{7}), "Invalid query: not supported in the reading clauses before a write: dynamic UNWIND range var id out of bounds");
  EXPECT_EQ(error(ints({1})), "Invalid query: not supported in the reading clauses before a write: dynamic UNWIND range only supports scalar bounds");
  // The operands are fine on their own, but a comparison gives a boolean, which cannot serve as a
  // bound.
  EXPECT_EQ(error(E::Binary{IRBinOp::Eq, E::Var{0}, c(IntV{1})}),
            "Invalid query: not supported in the reading clauses before a write: dynamic UNWIND range only supports arithmetic scalar bounds");
  EXPECT_EQ(error(E::RuntimeNan{}),
            "Invalid query: not supported in the reading clauses before a write: dynamic UNWIND range does not support internal runtime values");
}

TEST(UnwindSources, ComputedListsExpandPerRow) {
  const std::vector<std::string> scalars = {"l", "y"};
  // The value of l is found under the key l__value and not under its plain name. y has no entry,
  // which the last case of this test relies on.
  const BindsValueMap values = {{"l__value", "s.\"l__value\""}};
  const PlanDictionaryIds ids;
  const MatchFilterScope row{{}, {}, scalars, values, ids};
  // DynamicUnwind takes the address of the expression, so the expression has to be a named
  // variable that outlives the call.
  const E var_list = E::Var{0};
  auto sql = unwind_sources_sql({DynamicUnwind{&var_list, "y"}}, values, row);
  ASSERT_TRUE(sql.ok()) << query_error_to_text(sql.error());
  // A null list is replaced by an empty JSON array, so the join gives no rows for it.
  EXPECT_EQ(sql->joins.rfind("CROSS JOIN nuxo_list_each((CASE\n            WHEN (s.\"l__value\") IS NULL THEN json_array()", 0), 0u)
      << sql->joins;
  EXPECT_NE(sql->joins.find(") \"u_y\"\n"), std::string::npos);
  EXPECT_EQ(sql->bound.at("y"), "\"u_y\".value");

  const E pair = list({E::Var{0}, c(IntV{5})});
  auto listed = unwind_sources_sql({DynamicUnwind{&pair, "y"}}, values, row);
  ASSERT_TRUE(listed.ok());
  // The join runs over the positions 0 and 1 instead of the values, and the CASE below picks the
  // item's SQL by position. Each item thus keeps its own SQL value without passing through JSON:
  // position 1 gives 5.
  EXPECT_EQ(listed->joins, "CROSS JOIN json_each(json_array(0, 1)) \"u_y\"\n");
  EXPECT_EQ(listed->bound.at("y"), "(CASE CAST((\"u_y\".value) AS INTEGER) WHEN 0 THEN s.\"l__value\" WHEN 1 THEN 5 ELSE NULL END)");

  const E unknown = E::Var{1};
  EXPECT_EQ(query_error_to_text(unwind_sources_sql({DynamicUnwind{&unknown, "z"}}, values, row).error()),
            "Invalid query: an UNWIND expression before a write cannot read 'y' here");
}

}  // namespace
}  // namespace nuxo::core
