/*
 * Covers global_ir_expr_sql, which turns expressions over numbered variable slots into SQL that
 * reads rows already joined. The fixture's context points to the sets of joined node and
 * relationship slots, the property columns and the node alias table. A slot or property absent
 * from these produces an internal error instead of SQL. Most tests compare text, and the last one
 * evaluates it on a one-row table. Node aliases go out in order of first use within a test, so the
 * order of calls matters.
 */
#include "core/backends/default/sql/global_expr_sql.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/backends/default/sql/sql_emitter_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using namespace ql::analyzer;
using I = IRExprIdT;
using G = GraphRef<VarSlot>;
using types::SqlValue;

I int_i(std::int64_t v) { return I(I::Const{IntV{v}}); }
I str_i(std::string v) { return I(I::Const{StringV{std::move(v)}}); }
I null_i() { return I(I::Const{NullV{}}); }
I graph(G ref) { return I(I::Graph{std::move(ref)}); }
I node_prop(VarSlot node, std::string key) { return graph(G::Prop{VarKind::Node, node, std::move(key)}); }
I bin(IRBinOp op, I a, I b) { return I(I::Binary{op, std::move(a), std::move(b)}); }

// Nodes 0 and 1 and relationship 2 are joined; n0.age is joined as gf0.
class GlobalExprSqlTest : public SqlEmitterTest {
 protected:
  std::set<VarSlot> node_ids{0, 1};
  std::set<VarSlot> edge_ids{2};
  // Keys are built from the kind letter, the slot and the property name, and the mapped text is
  // used verbatim as the value. Node 1 is joined but has no age entry, which one of the error
  // cases relies on.
  GlobalFilterJoins joins{{"n:0:age", "gf0.value"}, {"e:2:since", "gf1.value"}};
  NodeAliasTable aliases;
  // The context holds addresses of the members above and does not own them, so they must live as
  // long as it is used.
  GlobalFilterContext ctx{&node_ids, &edge_ids, &joins, {}, {}, &aliases};

  std::string sql(const I& e) {
    auto out = global_ir_expr_sql(e, ctx);
    EXPECT_TRUE(out.ok()) << query_error_to_text(out.error());
    return out ? *out : std::string();
  }
  std::string error(const I& e) {
    auto out = global_ir_expr_sql(e, ctx);
    EXPECT_FALSE(out.ok());
    return out ? std::string() : query_error_to_text(out.error());
  }
};

TEST_F(GlobalExprSqlTest, GraphAccessReadsJoinedRowsAndAssignsAliasesInOrder) {
  // A property read is a lookup in joins and takes no node alias. That is why node 1 can still be
  // the first to get one further down.
  EXPECT_EQ(sql(node_prop(0, "age")), "gf0.value");
  EXPECT_EQ(sql(graph(G::Prop{VarKind::Edge, 2, "since"})), "gf1.value");
  // Operands left to right: node 1 is referenced first and takes t0.
  EXPECT_EQ(sql(bin(IRBinOp::Concat, graph(G::NodeId{1}), graph(G::NodeId{0}))), "(t0.node_id || t1.node_id)");
  // Relationship aliases come straight from the slot number: slot 2 is e2, and its type row is
  // e2t, whatever was referenced before.
  EXPECT_EQ(sql(graph(G::EdgeId{2})), "e2.id");
  EXPECT_EQ(sql(graph(G::EdgeType{2})), "e2t.type");
  EXPECT_EQ(sql(graph(G::StartNodeId{2})), "e2.from_node");
  // The row name and the field are joined by two underscores into one quoted column, so u and x
  // become u__x.
  EXPECT_EQ(sql(I(I::RowField{"u", "x"})), "b.\"u__x\"");
}

TEST_F(GlobalExprSqlTest, OperatorForms) {
  EXPECT_EQ(sql(I(I::IsNull{node_prop(0, "age")})), "(CASE WHEN (gf0.value) IS NULL THEN X'01' ELSE X'00' END)");
  // A literal NULL is not folded to a constant; the CASE is written out as it is for a column.
  EXPECT_EQ(sql(I(I::IsNotNull{null_i()})), "(CASE WHEN (NULL) IS NOT NULL THEN X'01' ELSE X'00' END)");
  EXPECT_EQ(sql(I(I::IfNull{node_prop(0, "age"), int_i(3)})), "COALESCE(gf0.value, 3)");
  // Adding two operands writes a CASE that handles NULL first. With three operands, as in (age +
  // 1) + 2 below, the nested additions are flattened into one call that takes gf0.value, 1 and 2
  // in that order.
  const std::string pair = sql(bin(IRBinOp::Add, node_prop(0, "age"), int_i(1)));
  EXPECT_TRUE(pair.starts_with("(CASE\n            WHEN (gf0.value) IS NULL OR (1) IS NULL THEN NULL")) << pair;
  const std::string chain = sql(bin(IRBinOp::Add, bin(IRBinOp::Add, node_prop(0, "age"), int_i(1)), int_i(2)));
  EXPECT_NE(chain.find("nuxo_cypher_plus_chain(gf0.value, 1, 2)"), std::string::npos) << chain;
}

TEST_F(GlobalExprSqlTest, PatternCountsAreCorrelatedSubqueries) {
  using Elem = IRPatternElem<VarSlot>;
  // This is (n)-[r]->() with the start tied to outer node 1 and the relationship to outer
  // relationship 2. The end node is left free.
  IRExistsPattern<VarSlot> p{
      {Elem(Elem::Node{std::string("n"), IRPatternCorrelation<VarSlot>{"n", VarKind::Node, 1}, {}, {}}),
       Elem(Elem::Edge{std::nullopt, IRPatternCorrelation<VarSlot>{"r", VarKind::Edge, 2}, EdgeDirection::Right, {},
                       std::nullopt, {}}),
       Elem(Elem::Node{std::nullopt, std::nullopt, {}, {}})},
      std::nullopt};
  // Each tie becomes an equality with the outer id, and the Right direction puts the start on
  // from_node. If the outer node is NULL, no row passes the WHERE and the count is 0 rather than
  // NULL.
  EXPECT_EQ(sql(I(I::PatternCount{p})),
            "(\n  SELECT COUNT(*)\n  FROM edge \"e_pp_0\"\n  WHERE (t0.node_id) IS NOT NULL\n"
            "    AND \"e_pp_0\".from_node = (t0.node_id) AND \"e_pp_0\".id = (e2.id)\n"
            "    AND (\"e_pp_0\".to_node) IS NOT NULL\n)");
}

TEST_F(GlobalExprSqlTest, FormsWithoutSqlAreInternalErrors) {
  struct Case {
    I expr;
    std::string message;
  };
  // Slots are checked against the set for their own kind: 0 is a joined node, yet
  // RuntimeEdgeRef{0} fails because it is no joined relationship. The last case passes the slot
  // check for node 1 and fails at the property lookup.
  const std::vector<Case> cases = {
      {I(I::Var{7}), "global_ir_expr_sql: scalar Var(7) is not supported in read/global filter SQL"},
      {I(I::RuntimeNodeRef{5}), "global_ir_expr_sql: NodeId(5) not in node_ids"},
      {I(I::RuntimeEdgeRef{0}), "global_ir_expr_sql: EdgeId(0) not in edge_ids"},
      {graph(G::NodeId{5}), "global_ir_expr_sql: NodeId(5) not in node_ids"},
      {graph(G::HasLabel{3, "A"}), "global_ir_expr_sql: HasLabel(3,A) not in node_ids"},
      {graph(G::EndNodeProp{0, "name"}), "global_ir_expr_sql: EndNodeProp(0,name) not in edge_ids"},
      {graph(G::Keys{VarKind::Edge, 4}), "global_ir_expr_sql: Keys(edge,4) not in edge_ids"},
      {node_prop(3, "age"), "global_ir_expr_sql: node-kind var 3 not in node_ids for key age"},
      {graph(G::Prop{VarKind::Edge, 0, "w"}), "global_ir_expr_sql: edge-kind var 0 not in edge_ids for key w"},
      {node_prop(1, "age"), "global_ir_expr_sql: missing gf join for n:1:age"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.expr), "Internal error: " + c.message);
  // A broken operand deep inside an allowed form still fails the whole text.
  EXPECT_EQ(error(bin(IRBinOp::In, int_i(1), I(I::Var{2}))),
            "Internal error: global_ir_expr_sql: scalar Var(2) is not supported in read/global filter SQL");
}

// The filter operands run against a joined property row: In and the string
// predicates give NULL for NULL or non-text operands, X'01'/X'00' otherwise.
TEST_F(GlobalExprSqlTest, OperandsAnswerOnJoinedRows) {
  // The column has no declared type, so numbers and texts are stored as given. The checks on
  // non-text operands depend on that.
  exec("CREATE TABLE gf(value)");
  // The stored argument is SQL source, so texts bring their own quotes. The table is emptied first
  // to leave exactly one row, and its alias gf0 has to match the column text in joins.
  const auto value_on = [&](const std::string& stored, const I& e) {
    exec("DELETE FROM gf; INSERT INTO gf VALUES (" + stored + ")");
    auto rows = query_rows("SELECT " + sql(e) + " FROM gf AS gf0");
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : text("no row");
  };
  const SqlValue yes = blob_value({0x01});
  const SqlValue no = blob_value({0x00});
  const auto starts = [](I rhs) { return bin(IRBinOp::StartsWith, node_prop(0, "age"), std::move(rhs)); };
  EXPECT_EQ(value_on("'abc'", starts(str_i("ab"))), yes);
  // The prefix test is case-sensitive.
  EXPECT_EQ(value_on("'Abc'", starts(str_i("ab"))), no);
  // The integer 5 is not converted to text, so the answer is NULL even though its digits would
  // match.
  EXPECT_EQ(value_on("5", starts(str_i("5"))), null_value());
  EXPECT_EQ(value_on("NULL", starts(str_i("a"))), null_value());
  const I in_list = bin(IRBinOp::In, node_prop(0, "age"), I(I::Const{IntListV{{30, 35}}}));
  EXPECT_EQ(value_on("35", in_list), yes);
  EXPECT_EQ(value_on("36", in_list), no);
  // A comparison or connective as an operand is a value of three-valued logic.
  const I at_least = bin(IRBinOp::Gte, node_prop(0, "age"), int_i(30));
  EXPECT_EQ(value_on("35", at_least), yes);
  EXPECT_EQ(value_on("20", at_least), no);
  // A NULL operand leaves the comparison unknown: the result is NULL, whereas 20 gives a definite
  // false.
  EXPECT_EQ(value_on("NULL", at_least), null_value());
  // Xor with true negates its other operand. For 35, at_least is true and the result false; for
  // NULL, it stays NULL.
  const I flipped = bin(IRBinOp::Xor, at_least, I(I::Const{BoolV{true}}));
  EXPECT_EQ(value_on("35", flipped), no);
  EXPECT_EQ(value_on("NULL", flipped), null_value());
  EXPECT_EQ(value_on("NULL", in_list), null_value());
  EXPECT_EQ(value_on("41", bin(IRBinOp::Sub, node_prop(0, "age"), int_i(1))), int_value(40));
  // Applied to a text, Size counts its characters, so 'ab' gives 2.
  EXPECT_EQ(value_on("'ab'", I(I::Size{node_prop(0, "age")})), int_value(2));
}

}  // namespace
}  // namespace nuxo::core
