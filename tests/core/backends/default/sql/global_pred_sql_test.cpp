/*
 * Builds small filter trees by hand, turns them into WHERE text with global_pred_sql, and checks
 * either the exact SQL or error text or the node ids left when the text runs on stored rows. The
 * fixture's emit() is the one route to the emitter; sql() and error() wrap it for the outcome a
 * test expects, and kept() places sql()'s text behind a join. That join must use the aliases t0
 * and gf0 that the fixture's context promises. Tests that run a filter call store() first, because
 * the join and the label lookup read the dictionary rows it inserts.
 */
#include "core/backends/default/sql/global_pred_sql.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/backends/default/sql/sql_emitter_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using namespace ql::analyzer;
using F = IRFilterIdT;
using O = IROperandIdT;
using I = IRExprIdT;
using types::SqlValue;

// The slot is fixed at node 0, so prop("v") resolves through the join key "n:0:v", while prop("w")
// finds no join and serves as an error case.
O prop(std::string key) { return O::Prop{VarKind::Node, 0, std::move(key)}; }
// Leaving out rhs suits operators such as IsNull; the error tests also leave it out for Lt, In and
// Contains to reach the missing-operand messages.
F pred(O lhs, PropOp op, std::optional<O> rhs = std::nullopt) {
  return F(F::Pred{IRPredicateIdT{std::move(lhs), op, std::move(rhs)}});
}
// The right side is present even for IsNull, where callers pass NullV; the expected text
// "gf0.value IS NULL" shows that it leaves no trace there.
F cmp(PropOp op, PrimV value) { return pred(prop("v"), op, O::Const{std::move(value)}); }
F label(VarSlot var, std::string name, PropOp op = PropOp::Exists, std::optional<O> rhs = std::nullopt) {
  return pred(O::Label{var, std::move(name)}, op, std::move(rhs));
}
// An empty child list is allowed here and in any(); such a node emits empty text, which stands for
// "no condition".
F all(std::vector<F> children) { return F(F::And{std::move(children)}); }
F any(std::vector<F> children) { return F(F::Or{std::move(children)}); }
F negate(F child) { return F(F::Not{std::move(child)}); }

// Node 0 of the filter is joined as t0, its property v as gf0.
class GlobalPredSqlTest : public SqlEmitterTest {
 protected:
  // Slot 0 is the sole known variable and no edge is known, so label(3, ...) or an edge property
  // on slot 1 runs into the membership errors.
  std::set<VarSlot> node_ids{0};
  std::set<VarSlot> edge_ids{};
  // Keys have the form kind:slot:property. The SQL on the right must name the join alias that
  // kept() writes, so the two change together.
  GlobalFilterJoins joins{{"n:0:v", "gf0.value"}};
  NodeAliasTable aliases;
  // Holds the addresses of the members above, so the new table that emit() assigns to aliases is
  // seen here without rebuilding the context.
  GlobalFilterContext ctx{&node_ids, &edge_ids, &joins, {}, {}, &aliases};
  SubselectDictIds ids;

  Result<std::string, QueryError> emit(const F& tree) {
    // Starting from an empty table keeps the alias numbering of one tree independent of the trees
    // emitted before it in the same test.
    aliases = NodeAliasTable{};
    return global_pred_sql(tree, ctx, ids);
  }
  std::string sql(const F& tree) {
    auto out = emit(tree);
    // The streamed text is evaluated only when the expectation fails, so error() is not read from
    // a successful result.
    EXPECT_TRUE(out.ok()) << query_error_to_text(out.error());
    // EXPECT does not stop the test, so something must be returned; the placeholder equals none of
    // the expected texts.
    return out ? *out : std::string("<error>");
  }
  std::string error(const F& tree) {
    auto out = emit(tree);
    EXPECT_FALSE(out.ok()) << *out;
    // An unexpected success returns an empty string, which cannot equal a full error message, so
    // the caller's comparison fails too.
    return out ? std::string() : query_error_to_text(out.error());
  }

  // Nodes 1.. hold the given stored literals as v; node 1 also has label A.
  void store(const std::vector<std::string>& values) {
    // Key id 1 must stay equal to the gf0.key_id = 1 in kept(). Group 2 carries label A; group 1,
    // used for the other nodes, gets no member rows here.
    exec("INSERT INTO key_dict(id, name) VALUES (1, 'v');"
         "INSERT INTO label_type(id, type) VALUES (1, 'A');"
         "INSERT INTO label_group(id, signature, labels_json) VALUES (2, 'A', '[\"A\"]');"
         "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0);");
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Ids follow the position plus one, so the first value belongs to node 1 and expected id
      // lists can be read off the argument order.
      const std::string id = std::to_string(i + 1);
      exec("INSERT INTO node(id, label_group_id) VALUES (" + id + ", " + (i == 0 ? "2" : "1") + ")");
      // The bare word absent means "no property row". Values are pasted in as SQL literals, so a
      // stored text brings its own quotes and cannot be mistaken for it.
      if (values[i] != "absent") {
        exec("INSERT INTO node_property(node_id, key_id, value) VALUES (" + id + ", 1, " + values[i] + ")");
      }
    }
  }

  // The node ids the filter keeps, in id order.
  std::vector<std::int64_t> kept(const F& tree) {
    // Empty text means the filter sets no condition; the WHERE keyword is then left off, since
    // WHERE with nothing after it is a syntax error.
    const std::string where = sql(tree);
    // The LEFT JOIN keeps nodes without a stored v and gives them a NULL gf0.value; an inner join
    // would drop them before IsNull could match.
    const auto rows = query_rows(
        "SELECT t0.node_id FROM (SELECT id AS node_id FROM node) AS t0 "
        "LEFT JOIN node_property gf0 ON gf0.node_id = t0.node_id AND gf0.key_id = 1" +
        (where.empty() ? std::string() : " WHERE " + where) + " ORDER BY t0.node_id");
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) ids.push_back(std::get<std::int64_t>(row.at(0)));
    return ids;
  }
};

TEST_F(GlobalPredSqlTest, ConnectivesDropEmptyChildren) {
  const std::string gt = "nuxo_cypher_gt((gf0.value), (30))";
  EXPECT_EQ(sql(cmp(PropOp::Gt, IntV{30})), gt);
  EXPECT_EQ(sql(all({})), "");
  EXPECT_EQ(sql(all({any({}), all({})})), "");
  // With the empty child gone, the one that remains stands alone, without AND or parentheses.
  EXPECT_EQ(sql(all({all({}), cmp(PropOp::Gt, IntV{30})})), gt);
  EXPECT_EQ(sql(any({cmp(PropOp::Gt, IntV{30}), cmp(PropOp::IsNull, NullV{})})),
            "(" + gt + " OR gf0.value IS NULL)");
  // Negating "no condition" also gives empty text, because NOT () would not parse.
  EXPECT_EQ(sql(negate(all({}))), "");
  EXPECT_EQ(sql(negate(cmp(PropOp::Gt, IntV{30}))), "NOT (" + gt + ")");
}

TEST_F(GlobalPredSqlTest, ComparisonForms) {
  EXPECT_EQ(sql(cmp(PropOp::Eq, StringV{"it's"})), "nuxo_cypher_eq((gf0.value), ('it''s'))");
  EXPECT_EQ(sql(cmp(PropOp::Ne, NullV{})), "nuxo_cypher_ne((gf0.value), (NULL))");
  EXPECT_EQ(sql(cmp(PropOp::Lte, FloatV{2.5})), "nuxo_cypher_lte((gf0.value), (2.5))");
  // SQLite accepts an empty IN list and treats it as false, so no special text is needed for it.
  EXPECT_EQ(sql(cmp(PropOp::In, IntListV{{}})), "gf0.value IN ()");
  // A whole float is written without its fraction: 3.0 becomes 3.
  EXPECT_EQ(sql(cmp(PropOp::In, FloatListV{{3.0, 2.5}})), "gf0.value IN (3, 2.5)");
  EXPECT_EQ(sql(cmp(PropOp::In, StringListV{{"a'b"}})), "gf0.value IN ('a''b')");
  // Booleans appear as one-byte blobs, X'01' for true and X'00' for false, which keeps them apart
  // from the integers 1 and 0.
  EXPECT_EQ(sql(cmp(PropOp::In, BoolListV{{true, false}})), "gf0.value IN (X'01', X'00')");
  EXPECT_EQ(sql(pred(prop("v"), PropOp::Exists)), "(gf0.value) IS NOT NULL");
  EXPECT_EQ(sql(pred(prop("v"), PropOp::NotExists)), "(gf0.value) IS NULL");
  // A row field without a property reads the column "u__value"; with property x it reads "u__x".
  EXPECT_EQ(sql(pred(O::RowField{"u", std::nullopt}, PropOp::IsNotNull)), "b.\"u__value\" IS NOT NULL");
  EXPECT_EQ(sql(pred(O::RowField{"u", "x"}, PropOp::IsNotNull)), "b.\"u__x\" IS NOT NULL");
  // Names from the query are quoted, never spliced.
  EXPECT_EQ(sql(pred(O::BindCol{"c\"; DROP TABLE node; --"}, PropOp::IsNull)),
            "b.\"c\"\"; DROP TABLE node; --\" IS NULL");
  EXPECT_EQ(sql(pred(O::Expr{I(I::Const{IntV{1}})}, PropOp::Eq, O::Const{IntV{1}})), "nuxo_cypher_eq((1), (1))");
}

TEST_F(GlobalPredSqlTest, LabelTests) {
  // The lookup goes from the node to its label group, then through the group's members to the
  // label name.
  const std::string test =
      "EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm ON lgm.group_id = n_lbl.label_group_id JOIN "
      "label_type lt ON lt.id = lgm.type_id WHERE n_lbl.id = (t0.node_id) AND lt.type = 'A' LIMIT 1)";
  const std::string negated = "NOT (" + test + ")";
  EXPECT_EQ(sql(label(0, "A")), test);
  EXPECT_EQ(sql(negate(label(0, "A"))), negated);
  EXPECT_EQ(sql(label(0, "A", PropOp::NotExists)), negated);
  EXPECT_EQ(sql(label(0, "A", PropOp::Eq, O::Const{BoolV{true}})), test);
  EXPECT_EQ(sql(label(0, "A", PropOp::Eq, O::Const{BoolV{false}})), negated);
  // Two negatives cancel: "is not false" gives the plain test, and "is not true" below gives the
  // negated one.
  EXPECT_EQ(sql(label(0, "A", PropOp::Ne, O::Const{BoolV{false}})), test);
  EXPECT_EQ(sql(label(0, "A", PropOp::Ne, O::Const{BoolV{true}})), negated);
}

TEST_F(GlobalPredSqlTest, BrokenInvariantsAreInternalErrors) {
  struct Case {
    F tree;
    std::string message;
  };
  std::vector<Case> cases;
  // Slot 3 is missing from node_ids, so the label test has no node to refer to.
  cases.push_back({label(3, "A"), "global_pred_sql: Label(var=3, ...) but var not in node_ids"});
  cases.push_back({label(0, "A", PropOp::Eq), "Label Eq/Ne requires RHS"});
  cases.push_back({label(0, "A", PropOp::Eq, O::Const{IntV{1}}),
                   "global_pred_sql: Label comparison only supports Bool RHS right now"});
  cases.push_back({label(0, "A", PropOp::StartsWith), "global_pred_sql: unsupported PropOp for Label: STARTS WITH"});
  cases.push_back({pred(prop("v"), PropOp::Lt), "binary op requires rhs"});
  cases.push_back({pred(prop("v"), PropOp::In), "IN requires rhs list"});
  cases.push_back({pred(prop("v"), PropOp::In, O::BindCol{"c"}),
                   "Global IN: non-const RHS (prop/rowfield/bind/expr) not supported"});
  cases.push_back({pred(prop("v"), PropOp::Contains), "string predicate requires rhs"});
  cases.push_back({pred(O::Prop{VarKind::Edge, 1, "w"}, PropOp::IsNull),
                   "global_access_expr: edge-kind var 1 not in edge_ids for key w"});
  cases.push_back({pred(prop("w"), PropOp::IsNull), "global_access_expr: missing gf join for n:0:w"});
  cases.push_back({pred(prop("v"), PropOp::Eq, O::Label{4, "B"}),
                   "global_access_expr: Label(var=4, label=B) but var not in node_ids"});
  cases.push_back({F(F::ExistsSubquery{IRExistsSubqueryT{}}),
                   "full EXISTS subqueries must be routed to staged semi-apply before read SQL emission"});
  // The first broken child ends the whole filter.
  cases.push_back({all({cmp(PropOp::Gt, IntV{1}), any({label(9, "A")})}),
                   "global_pred_sql: Label(var=9, ...) but var not in node_ids"});
  // The table holds internal errors alone, so the prefix is added once here; the wrong IN operand
  // below is reported as an invalid query and is checked apart.
  for (const auto& c : cases) EXPECT_EQ(error(c.tree), "Internal error: " + c.message);
  EXPECT_EQ(error(cmp(PropOp::In, IntV{5})), "Invalid query: IN list must be homogeneous string/number for local filters");
}

// The filters run on stored values of every kind: only the Cypher answers.
TEST_F(GlobalPredSqlTest, AnswersOnStoredValues) {
  // Nodes 1 to 5 hold texts, 6 to 10 numbers, 11 the text '35', and 12 has no value. Only node 1
  // has label A.
  store({"'ab'", "'abc'", "'ac'", "'Ab'", "'b'", "5", "30", "35", "35.5", "40", "'35'", "absent"});
  // Matching is case-sensitive: node 4 holds 'Ab' and stays out.
  EXPECT_EQ(kept(cmp(PropOp::StartsWith, StringV{"ab"})), (std::vector<std::int64_t>{1, 2}));
  // 35 and 35.5 lie strictly between the bounds; 30 and 40 do not, and the text '35' is not
  // compared as a number.
  EXPECT_EQ(kept(all({cmp(PropOp::Gt, IntV{30}), cmp(PropOp::Lt, IntV{40})})), (std::vector<std::int64_t>{8, 9}));
  EXPECT_EQ(kept(cmp(PropOp::In, IntListV{{35, 5}})), (std::vector<std::int64_t>{6, 8}));
  EXPECT_EQ(kept(cmp(PropOp::In, IntListV{{}})), (std::vector<std::int64_t>{}));
  // Comparing with null gives null for each row, and WHERE keeps only true, so even node 12
  // without a value is dropped.
  EXPECT_EQ(kept(cmp(PropOp::Eq, NullV{})), (std::vector<std::int64_t>{}));
  EXPECT_EQ(kept(pred(prop("v"), PropOp::IsNull)), (std::vector<std::int64_t>{12}));
  EXPECT_EQ(kept(cmp(PropOp::EndsWith, StringV{"c"})), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(kept(all({label(0, "A"), cmp(PropOp::Contains, StringV{"b"})})), (std::vector<std::int64_t>{1}));
  // No node has the label Missing, so the first condition holds for all twelve and the value 40
  // alone decides.
  EXPECT_EQ(kept(all({label(0, "Missing", PropOp::Eq, O::Const{BoolV{false}}), cmp(PropOp::Eq, IntV{40})})),
            (std::vector<std::int64_t>{10}));
  // For texts, the comparison with 35 is null, null OR false is null, and NOT null is still null,
  // so they fall out. Node 12 falls out because IS NULL is true. That leaves 35, 35.5 and 40.
  EXPECT_EQ(kept(negate(any({cmp(PropOp::Lt, IntV{35}), pred(prop("v"), PropOp::IsNull)}))),
            (std::vector<std::int64_t>{8, 9, 10}));
}

// A pattern predicate correlated with node 0: (n:A), then NOT (n)-->().
TEST_F(GlobalPredSqlTest, PatternPredicates) {
  store({"1", "2", "3"});
  // The one relationship runs from node 2 to node 3, so node 2 alone has an outgoing one.
  exec("INSERT INTO edge_type(id, type) VALUES (1, 'T');"
       "INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 2, 3, 1);");
  using Elem = IRPatternElem<VarSlot>;
  // Each call makes a fresh element tied to outer slot 0, so adding a label to one pattern does
  // not change another.
  const auto n = [] {
    return Elem(Elem::Node{std::string("n"), IRPatternCorrelation<VarSlot>{"n", VarKind::Node, 0}, {}, {}});
  };
  IRExistsPattern<VarSlot> labelled{{n()}, std::nullopt};
  std::get<Elem::Node>(labelled.elements[0].node).labels.push_back("A");
  EXPECT_EQ(kept(F(F::ExistsPattern{labelled})), (std::vector<std::int64_t>{1}));
  IRExistsPattern<VarSlot> outgoing{
      {n(), Elem(Elem::Edge{std::nullopt, std::nullopt, EdgeDirection::Right, {}, std::nullopt, {}}),
       Elem(Elem::Node{std::nullopt, std::nullopt, {}, {}})},
      std::nullopt};
  // Node 2 has an outgoing relationship and is excluded; node 3 only receives one and stays.
  EXPECT_EQ(kept(negate(F(F::ExistsPattern{outgoing}))), (std::vector<std::int64_t>{1, 3}));
  // A pattern's own WHERE reads only the pattern's variables: another name
  // is refused in Cypher terms.
  IRExistsPattern<VarSlot> bad = outgoing;
  // The copy differs from the working pattern only in its WHERE, so the refusal comes from the
  // unknown name x.
  bad.where_ = Box<IRFilterT>(IRFilterT(IRFilterT::Pred{IRPredicateT{IROperandT::RowField{"x", "y"}, PropOp::IsNull,
                                                                     std::nullopt}}));
  EXPECT_EQ(error(F(F::ExistsPattern{bad})), "Invalid query: the WHERE inside a pattern (EXISTS { pattern WHERE ... }, [pattern WHERE ... | value]) "
                                        "reads only the variables its pattern names, not 'x'; EXISTS { MATCH pattern "
                                        "WHERE ... RETURN 1 } reads the enclosing query's variables");
}

}  // namespace
}  // namespace nuxo::core
