/*
 * Checks how the WHERE of a pattern inside EXISTS becomes SQL, both as conditions and as plain
 * values. Filter trees are rendered through a PatternWhereScope, which maps pattern variables to
 * the SQL text of their ids and takes label, key and type ids from a separate object. Some tests
 * compare the text, and others run it against rows they insert first. A condition evaluates to the
 * integer 1 or 0, while a boolean value is a one-byte blob, so the expected results differ between
 * the two entry points.
 */
#include "core/backends/default/sql/existential_where_sql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"
#include "core/backends/default/sql/sql_messages.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using namespace ql::analyzer;
using F = IRFilterT;
using O = IROperandT;
using E = IRExprT;
using types::SqlValue;

// Leaving out rhs suits operators with one operand, such as IsNull. Nothing here checks the
// pairing, so Eq without rhs builds the malformed predicate that the refusal test needs.
F pred(O lhs, PropOp op, std::optional<O> rhs = std::nullopt) {
  return F(F::Pred{IRPredicateT{std::move(lhs), op, std::move(rhs)}});
}
O node_prop(std::string var, std::string key) { return O::Prop{VarKind::Node, std::move(var), std::move(key)}; }
O edge_prop(std::string var, std::string key) { return O::Prop{VarKind::Edge, std::move(var), std::move(key)}; }
O constant(PrimV v) { return O::Const{std::move(v)}; }
E graph(GraphRefT ref) { return E(E::Graph{std::move(ref)}); }

// Inside (a)-[r]->(b): a is bound to t0.node_id, b to "n_pp_1".node_id and r
// to "e_pp_0".id.
class ExistentialWhereSqlTest : public SqlEmitterTest {
 protected:
  // These texts are pasted into the SQL inside parentheses, exactly as written: b yields
  // np.node_id = ("n_pp_1".node_id). Quotes around an alias therefore have to be part of the
  // mapped text.
  PatternAliases nodes{{"a", "t0.node_id"}, {"b", "\"n_pp_1\".node_id"}};
  PatternAliases edges{{"r", "\"e_pp_0\".id"}};
  // This source writes a lookup by name in place of an id, so the expected texts do not depend on
  // what the dictionary tables contain. It must be declared before scope, whose initializer uses
  // it.
  SubselectDictIds ids;
  PatternWhereScope scope{nodes, edges, ids};

  std::string sql(const F& tree) {
    auto out = existential_where_pred_sql(tree, scope);
    EXPECT_TRUE(out.ok()) << query_error_to_text(out.error());
    return out ? *out : std::string("<error>");
  }
  // The streamed *out is evaluated only when the expectation fails, which is exactly when out
  // holds SQL text to show.
  std::string error(const F& tree) {
    auto out = existential_where_pred_sql(tree, scope);
    EXPECT_FALSE(out.ok()) << *out;
    return out ? std::string() : query_error_to_text(out.error());
  }
};

TEST_F(ExistentialWhereSqlTest, SupportedForms) {
  // A property is read by a scalar subselect, which gives NULL when the node lacks the key. The
  // comparison function then receives this text and the constant, each in its own parentheses.
  const std::string b_age =
      "(SELECT np.value FROM node_property np WHERE np.node_id = (\"n_pp_1\".node_id) AND np.key_id = "
      "((SELECT id FROM key_dict WHERE name = 'age')) LIMIT 1)";
  EXPECT_EQ(sql(pred(node_prop("b", "age"), PropOp::Gt, constant(IntV{3}))), "nuxo_cypher_gt((" + b_age + "), (3))");
  // An And with a single child keeps its own pair of parentheses, and the float constant keeps its
  // decimal point, so 3.0 does not turn into the integer 3.
  EXPECT_EQ(sql(F(F::And{{pred(node_prop("b", "age"), PropOp::Lte, constant(FloatV{3.0}))}})),
            "(nuxo_cypher_lte((" + b_age + "), (3.0)))");
  // The relationship type is looked up from the bound id, with a guard that answers NULL for a
  // NULL id. The line breaks belong to the expected text, so a change of layout in the emitter
  // fails this case.
  EXPECT_EQ(sql(pred(O::Expr{graph(GraphRefT::EdgeType{"r"})}, PropOp::Eq, constant(StringV{"KNOWS"}))),
            "nuxo_cypher_eq(((CASE\n  WHEN (\"e_pp_0\".id) IS NULL THEN NULL\n  ELSE (\n    SELECT et.type\n    FROM edge e\n"
            "    JOIN edge_type et ON et.id = e.type_id\n    WHERE e.id = (\"e_pp_0\".id)\n    LIMIT 1\n  )\nEND)), "
            "('KNOWS'))");
  // An absent property and a key name unknown to key_dict both leave the subselect without a row.
  // Its value is then NULL, and the test holds in either case.
  EXPECT_EQ(sql(pred(edge_prop("r", "since"), PropOp::IsNull)),
            "(((SELECT ep.value FROM edge_property ep WHERE ep.edge_id = (\"e_pp_0\".id) AND ep.key_id = ((SELECT id "
            "FROM key_dict WHERE name = 'since')) LIMIT 1)) IS NULL)");
  EXPECT_EQ(sql(F(F::Not{pred(O::Label{"a", "A"}, PropOp::Exists)})),
            "NOT ((((CASE CAST((EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm ON lgm.group_id = "
            "n_lbl.label_group_id WHERE n_lbl.id = (t0.node_id) AND lgm.type_id = (SELECT id FROM label_type WHERE "
            "type = 'A'))) AS NUMERIC) <> 0 WHEN 1 THEN X'01' WHEN 0 THEN X'00' ELSE NULL END)) IS NOT NULL))");
}

TEST_F(ExistentialWhereSqlTest, RefusalsAreInvalidQueries) {
  struct Case {
    F tree;
    std::string message;
  };
  std::vector<Case> cases;
  // A name the pattern does not bind, node, relationship or value, is
  // refused by its name.
  const auto unbound = [](std::string_view name) { return msg::exists_where_unknown_alias(false, name); };
  cases.push_back({pred(node_prop("c", "x"), PropOp::IsNull, std::nullopt), unbound("c")});
  cases.push_back({pred(edge_prop("q", "x"), PropOp::IsNull), unbound("q")});
  // The right side and the operator are valid here, so the refusal has to come from resolving the
  // left side.
  cases.push_back({pred(node_prop("c", "x"), PropOp::StartsWith, constant(StringV{"a"})), unbound("c")});
  cases.push_back({pred(O::RowField{"k", "x"}, PropOp::IsNull), unbound("k")});
  cases.push_back({pred(O::Expr{E(E::Var{"k"})}, PropOp::IsNull), unbound("k")});
  // The variable a is bound, so the name check passes and the missing right side is what gets
  // reported.
  cases.push_back({pred(node_prop("a", "x"), PropOp::Eq), "existential subquery WHERE predicate missing RHS"});
  // The EXISTS sits under an Or, which checks that an error in a child reaches the caller through
  // the connective.
  cases.push_back({F(F::Or{{F(F::ExistsSubquery{IRExistsSubqueryT{}})}}),
                   "nested existential predicates in pattern-form EXISTS WHERE are not supported yet"});
  for (const auto& c : cases) EXPECT_EQ(error(c.tree), "Invalid query: " + c.message);
}

// What a WHERE of the enclosing query computes, the pattern's WHERE computes
// over its own variables: IN, the string tests, list constants, graph
// functions.
TEST_F(ExistentialWhereSqlTest, GeneralConditions) {
  exec("INSERT INTO key_dict(id, name) VALUES (1, 'age'); INSERT INTO node(id) VALUES (7);"
       "INSERT INTO node_property(node_id, key_id, value) VALUES (7, 1, 'abc')");
  // Binding a to the literal 7 makes the generated condition self-contained: it needs no FROM
  // clause around it, so value_of can evaluate it directly.
  PatternAliases seven{{"a", "7"}};
  PatternWhereScope at_seven{seven, edges, ids};
  const auto holds = [&](const F& tree) {
    auto where = existential_where_pred_sql(tree, at_seven);
    EXPECT_TRUE(where.ok()) << query_error_to_text(where.error());
    return where ? value_of(*where) : SqlValue{};
  };
  EXPECT_EQ(holds(pred(node_prop("a", "age"), PropOp::StartsWith, constant(StringV{"ab"}))), int_value(1));
  EXPECT_EQ(holds(pred(node_prop("a", "age"), PropOp::EndsWith, constant(StringV{"x"}))), int_value(0));
  EXPECT_EQ(holds(pred(node_prop("a", "age"), PropOp::Contains, constant(StringV{"b"}))), int_value(1));
  EXPECT_EQ(holds(pred(node_prop("a", "age"), PropOp::In, constant(StringListV{{"x", "abc"}}))), int_value(1));
  // Comparing the stored text 'abc' with the list [1] is false, not NULL: values of different
  // kinds are unequal.
  EXPECT_EQ(holds(pred(node_prop("a", "age"), PropOp::Eq, constant(IntListV{{1}}))), int_value(0));
  // Node 7 has one property row, so keys(a) holds one name and its size is 1.
  EXPECT_EQ(holds(pred(O::Expr{E(E::Size{E(E::Graph{GraphRefT::Keys{VarKind::Node, "a"}})})}, PropOp::Eq,
                       constant(IntV{1}))),
            int_value(1));
}

// Expression values compare like Cypher values: a boolean expression is a
// boolean, '+' of two texts concatenates.
TEST_F(ExistentialWhereSqlTest, ExpressionValuesAreCypherValues) {
  // On failure the text NULL is evaluated instead, so the helper still has valid SQL to run after
  // the expectation has been recorded.
  const auto eval_expr = [&](const E& e) {
    auto out = existential_where_expr_sql(e, scope);
    EXPECT_TRUE(out.ok());
    return value_of(out ? *out : "NULL");
  };
  const auto c = [](PrimV v) { return E(E::Const{std::move(v)}); };
  EXPECT_EQ(eval_expr(E(E::Binary{IRBinOp::Add, c(StringV{"a"}), c(StringV{"b"})})), text("ab"));
  EXPECT_EQ(eval_expr(E(E::Binary{IRBinOp::Add, c(IntV{2}), c(IntV{3})})), int_value(5));
  // The value form of a boolean is the blob X'01', which keeps it distinct from the integer 1 that
  // the sum above could produce.
  EXPECT_EQ(eval_expr(E(E::Binary{IRBinOp::Gt, c(IntV{2}), c(IntV{1})})), blob_value({0x01}));
  EXPECT_EQ(eval_expr(E(E::Binary{IRBinOp::StartsWith, c(StringV{"abc"}), c(StringV{"ab"})})), blob_value({0x01}));
  // Testing NULL for null gives true; unlike a comparison, it does not pass the NULL on.
  EXPECT_EQ(eval_expr(E(E::IsNull{c(NullV{})})), blob_value({0x01}));
  // The remainder keeps its fraction: 7.5 less three times 2 leaves 1.5.
  EXPECT_EQ(eval_expr(E(E::Binary{IRBinOp::Mod, c(FloatV{7.5}), c(IntV{2})})), real(1.5));
  // Here the value form is nested in a condition. 2 > 1 yields the boolean blob, Eq compares it
  // with the constant true, and the outer result is the integer 1.
  auto where = existential_where_pred_sql(
      pred(O::Expr{E(E::Binary{IRBinOp::Gt, c(IntV{2}), c(IntV{1})})}, PropOp::Eq, constant(BoolV{true})), scope);
  ASSERT_TRUE(where.ok());
  EXPECT_EQ(value_of(*where), int_value(1));
}

// The cached flavour writes the ids the catalog knows, subselects the rest.
TEST_F(ExistentialWhereSqlTest, CachedDictionaryIds) {
  // The rows go in before the catalog is asked for an id, so that A and age can be resolved to 4
  // and 9.
  exec("INSERT INTO label_type(id, type) VALUES (4, 'A'); INSERT INTO key_dict(id, name) VALUES (9, 'age');");
  Catalog catalog;
  const EmitterContext ctx{&conn_, &catalog};
  const CachedDictIds cached(ctx);
  EXPECT_EQ(cached.label_id("A"), "4");
  EXPECT_EQ(cached.key_id("age"), "9");
  // Neither B nor T has a row, so the name is written as a subselect and looked up when the
  // statement runs.
  EXPECT_EQ(cached.label_id("B"), "(SELECT id FROM label_type WHERE type = 'B')");
  EXPECT_EQ(cached.edge_type_id("T"), "(SELECT id FROM edge_type WHERE type = 'T')");
  // Only the source of ids differs from the fixture's scope; the variable bindings are the same.
  PatternWhereScope cached_scope{nodes, edges, cached};
  auto where = existential_where_pred_sql(pred(O::Label{"a", "A"}, PropOp::Exists), cached_scope);
  ASSERT_TRUE(where.ok());
  // The closing parenthesis in the searched text makes sure the id ends after the 4, so an id such
  // as 42 would not match.
  EXPECT_NE(where->find("lgm.type_id = 4)"), std::string::npos) << *where;
}

}  // namespace
}  // namespace nuxo::core
