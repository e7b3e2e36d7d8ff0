/*
 * Checks two translators from projection expressions to SQL: one reads columns that are already
 * projected, by their quoted names, the other reads fields of a single row aliased b. Some checks
 * compare the SQL text; others append a FROM clause with one made-up row and run the result. The
 * remaining checks expect an error and compare its exact message.
 */
#include "core/backends/default/sql/projection_expr_sql.h"

#include <gtest/gtest.h>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/ir_builders.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using namespace testing::ir;
using EI = IRExprIdT;

// These builders make the expression type whose variables are slot numbers; the fixture's own
// builders make the one that uses names.
EI local_int(std::int64_t v) { return EI(EI::Const{IntV{v}}); }
EI local_bin(IRBinOp op, EI a, EI b) { return EI(EI::Binary{op, std::move(a), std::move(b)}); }
EI local_field(std::string alias, std::string field) { return EI(EI::RowField{std::move(alias), std::move(field)}); }

using ProjectionExprSqlTest = SqlEmitterTest;

TEST_F(ProjectionExprSqlTest, OuterLevelReadsProjectedColumns) {
  EXPECT_EQ(*outer_scalar_expr_sql(var("n")), "\"n\"");
  EXPECT_EQ(*outer_scalar_expr_sql(E(E::RowField{"a", "x"})), "\"a__x\"");
  // A graph reference is no error at this level; it turns into a literal NULL.
  EXPECT_EQ(*outer_scalar_expr_sql(E(E::Graph{GraphRefT::NodeId{"n"}})), "NULL");
  // Additions stay pairwise at projection level.
  EXPECT_EQ(*outer_scalar_expr_sql(bin(IRBinOp::Add, bin(IRBinOp::Add, var("a"), var("b")), var("c"))),
            plus_sql(plus_sql("\"a\"", "\"b\""), "\"c\""));
  // The appended FROM clause supplies the column v. A true result comes back as the one-byte blob
  // 01.
  EXPECT_EQ(value_of(*outer_scalar_expr_sql(un<E::IsNull>(var("v"))) + " FROM (SELECT NULL AS v)"), blob_value({0x01}));
  EXPECT_EQ(value_of(*outer_scalar_expr_sql(list({var("v"), str_c("a")})) + " FROM (SELECT 1 AS v)"),
            runtime_list("[1,\"a\"]"));
  auto refused = outer_scalar_expr_sql(comprehension("x", list({}), std::nullopt, var("x")));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "outer_scalar_expr_sql: list comprehensions should be routed to the staged pipeline");
  auto nan = outer_scalar_expr_sql(E(E::RuntimeNan{}));
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error().message, "runtime refs are only supported in the staged hybrid pipeline");
}

TEST_F(ProjectionExprSqlTest, RowLocalExpressionsReadTheBindsRowOnly) {
  // The nested (u.x + 1) + 2 is flattened into one chain of three operands, unlike the pairwise
  // additions of the outer level. With u.x = 4 it gives 4 + 1 + 2 = 7.
  const EI sum = local_bin(IRBinOp::Add, local_bin(IRBinOp::Add, local_field("u", "x"), local_int(1)), local_int(2));
  const std::string sql = *expr_sql_local_scalar(sum);
  EXPECT_EQ(sql, plus_chain_sql(std::vector<std::string>{"b.\"u__x\"", "1", "2"}));
  // The row must be aliased b, since the generated column is qualified with that name.
  EXPECT_EQ(value_of(sql + " FROM (SELECT 4 AS \"u__x\") b"), int_value(7));
  EXPECT_EQ(value_of(*expr_sql_local_scalar(EI(EI::IsNull{local_field("u", "x")})) + " FROM (SELECT NULL AS \"u__x\") b"),
            blob_value({0x01}));
  EXPECT_EQ(*expr_sql_local_scalar(EI(EI::IfNull{local_int(1), local_int(2)})), "COALESCE(1, 2)");

  // Pairs an expression that a local row cannot answer with the full message expected for it.
  struct Refusal {
    EI expr;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {EI(EI::Var{3}), "expr_sql_local_scalar: scalar Var(3) not supported in local Expr"},
      {local_bin(IRBinOp::Eq, local_int(1), local_int(1)), "expr_sql_local_scalar: unsupported binop ="},
      {EI(EI::Graph{GraphRef<VarSlot>(GraphRef<VarSlot>::NodeId{2})}),
       "expr_sql_local_scalar: Graph(NodeId { var: 2 }) not allowed in local Expr"},
      {EI(EI::RuntimeNodeRef{1}), "runtime refs are only supported in the staged hybrid pipeline"},
      {EI(EI::ListComprehension{"x", local_int(1), std::nullopt, std::nullopt}),
       "expr_sql_local_scalar: list comprehensions are not supported in local Expr"},
  };
  for (const auto& r : refusals) {
    auto out = expr_sql_local_scalar(r.expr);
    // Stops the test on an unexpected success, because the next lines read the error.
    ASSERT_FALSE(out.ok()) << r.message;
    EXPECT_EQ(out.error().kind, QueryError::Kind::Internal);
    EXPECT_EQ(out.error().message, r.message);
  }
}

}  // namespace
}  // namespace nuxo::core
