/*
 * Checks the parts from which native relationship reads are put together, using expression trees
 * built by hand. A recogniser takes one expression and returns a description of it, or an empty
 * optional when the shape is not one that the native read can write. For projections, the
 * described items then get their key ids, and the joins are derived from those. The other tests
 * cover the SELECT for a result known to be empty, IN conditions on text, the search for
 * aggregates and the split of a property access into variable and key.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/native_literal_edge_read.h"
#include "core/backends/default/runtime/native_read_sql.h"
#include "core/engine/query_shapes.h"
#include "ql/analyzer/grouping_check.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace ql::analyzer;

ExprE value(PrimV v) { return ExprE(ValueE{std::move(v)}); }
ExprE text(std::string s) { return value(StringV{std::move(s)}); }
ExprE var(std::string name) { return ExprE(VarE{std::move(name)}); }
ExprE call(std::string name, std::vector<ExprE> args) { return ExprE(FunctionE{std::move(name), std::move(args)}); }
// The key is an expression too, so a test can write both `n.k` and `n['k']`, and can nest one
// access inside another.
ExprE access(ExprE object, ExprE key) { return ExprE(GeneralOpE{PropertyAccess{std::move(object), std::move(key)}}); }
ExprE prop(std::string v, std::string key) { return access(var(std::move(v)), var(std::move(key))); }
ExprE list(std::vector<ExprE> items) { return ExprE(ListE{std::move(items)}); }
ExprE in(ExprE lhs, ExprE rhs) { return ExprE(BooleanOpE{BooleanOp::In, {std::move(lhs), std::move(rhs)}}); }

TEST(NativeReadSqlTest, EmptySelectHasTheColumnsAndNoRowsUnlessCounting) {
  const std::vector<std::string> names{"a", "b"};
  // `WHERE 0` keeps the column names but gives no row. A count differs: counting nothing still has
  // to give one row with 0, so that form has no WHERE.
  EXPECT_EQ(empty_select_sql(std::nullopt, names), R"(SELECT NULL AS "a", NULL AS "b" WHERE 0)");
  EXPECT_EQ(empty_select_sql(std::string("c"), {}), R"(SELECT 0 AS "c")");
  EXPECT_EQ(empty_select_sql(std::nullopt, std::vector<std::string>{"we\"ird"}), R"(SELECT NULL AS "we""ird" WHERE 0)");
  const StatementPlan plan = empty_select_plan(std::nullopt, names);
  ASSERT_EQ(plan.ops.size(), 3u);
  // The select is the middle one of three ops, and it carries one kind per column.
  EXPECT_EQ(std::get<Op::YieldSelect>(plan.ops[1].kind).column_kinds, (std::vector<std::uint8_t>{0, 0}));
}

TEST(NativeReadSqlTest, PropertyJoinsShareOneJoinPerKey) {
  const RelationshipVariables vars{"a", "b", "r"};
  std::vector<RelationshipProjectionItem> items;
  // The same property appears twice, once under an alias, to check that two output columns can
  // draw on one join.
  for (const ExprE& e : {prop("a", "name"), ExprE(AliasE{prop("a", "name"), "y"}), prop("r", "w"),
                         call("TYPE", {var("r")}), prop("b", "name")}) {
    auto item = relationship_projection_item(e, vars);
    ASSERT_TRUE(item.has_value());
    items.push_back(*item);
  }
  EXPECT_EQ(items[0].name, "a.name");
  EXPECT_EQ(items[1].name, "y");
  EXPECT_EQ(items[3].entity, RelationshipEntity::Type);
  // Recognised items carry no key id yet, so the test fills them in. The target item is left
  // without one on purpose.
  items[0].key_id = items[1].key_id = 7;
  items[2].key_id = 9;
  const auto source = property_joins_of(items, RelationshipEntity::Source, "source_np_proj");
  // Both items with key 7 fall together into one join. Numbering starts at 0 for each call, so the
  // prefix has to keep the aliases of different entities apart.
  ASSERT_EQ(source.size(), 1u);
  EXPECT_EQ(source[0].alias, "source_np_proj_0");
  EXPECT_TRUE(property_joins_of(items, RelationshipEntity::Target, "target_np_proj").empty());  // key unknown
  // The left join keeps edges that lack the property and gives NULL for them. The index is the one
  // SQLite creates by itself for a constraint of the table, with a number taken from its position,
  // so changing the constraints of `edge_property` can break this text.
  EXPECT_EQ(edge_property_joins_sql(property_joins_of(items, RelationshipEntity::Relationship, "ep_proj")),
            "LEFT JOIN edge_property AS ep_proj_0 INDEXED BY sqlite_autoindex_edge_property_1\n"
            "  ON ep_proj_0.edge_id = matched_edge.id\n AND ep_proj_0.key_id = 9\n");
  // Items the relationship read cannot write.
  for (const ExprE& e : {var("a"), prop("c", "name"), call("type", {var("a")}), call("count", {var("*")})}) {
    EXPECT_FALSE(relationship_projection_item(e, vars).has_value());
  }
}

TEST(NativeReadSqlTest, LiteralInConditions) {
  // The values come back sorted and without repeats, so y, x, y becomes x, y. The typed list
  // further down gives the same form.
  auto cond = literal_in_condition(in(prop("a", "name"), list({text("y"), text("x"), text("y")})));
  ASSERT_TRUE(cond.has_value());
  EXPECT_EQ(cond->var, "a");
  EXPECT_EQ(cond->key, "name");
  EXPECT_EQ(cond->values, (std::vector<std::string>{"x", "y"}));
  cond = literal_in_condition(in(prop("a", "name"), value(StringListV{{"b", "a"}})));
  ASSERT_TRUE(cond.has_value());
  EXPECT_EQ(cond->values, (std::vector<std::string>{"a", "b"}));
  // An empty list is still a recognised condition, one that no value can meet. It must not be
  // confused with the empty optional, which says the shape was not understood.
  EXPECT_TRUE(literal_in_condition(in(prop("a", "name"), list({})))->values.empty());
  // One integer or one property among the items refuses the whole condition, as do a left side
  // that is a bare variable and a typed list of integers.
  for (const ExprE& e : {in(prop("a", "name"), list({text("x"), value(IntV{1})})),
                         in(prop("a", "name"), list({text("x"), prop("m", "x")})),
                         in(var("a"), list({text("x")})), in(prop("a", "name"), value(IntListV{{1}}))}) {
    EXPECT_FALSE(literal_in_condition(e).has_value());
  }
}

TEST(NativeReadSqlTest, AggregatesAndPropertyPairs) {
  const auto plus = [](ExprE a, ExprE b) { return ExprE(ArithmeticE{ArithmeticOp::Plus, {std::move(a), std::move(b)}}); };
  // Aggregates are found by name in either case and at depth, such as inside a sum or a list item.
  // `size` works on a single value and so does not count.
  const std::pair<ExprE, bool> aggregates[] = {
      {plus(call("COUNT", {var("x")}), value(IntV{1})), true},
      {call("size", {var("xs")}), false},
      {list({value(IntV{1}), call("sum", {var("x")})}), true},
      {call("percentileCont", {var("x"), value(FloatV{0.5})}), true},
      {call("PERCENTILEDISC", {var("x"), value(FloatV{0.5})}), true},
  };
  for (const auto& [expr, expected] : aggregates) EXPECT_EQ(contains_aggregate(expr), expected);

  // The object has to be a plain variable. In `n.a.b` it is another property access, so there is
  // no pair to return.
  EXPECT_FALSE(variable_property_access(access(prop("n", "a"), var("b"))).has_value());
  const ExprE indexed = access(var("n"), text("k"));  // n['k']
  // The index form with a constant text gives the same pair as `n.k` would.
  auto pair = variable_property_access(indexed);
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->first, "n");
  EXPECT_EQ(pair->second, "k");
}

}  // namespace
}  // namespace nuxo::core
