#include "core/engine/statement_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/script_compilation.h"

namespace nuxo::core {
namespace {

using namespace analysed_builders;

// The error text, or "" when the statement passes.
std::string refusal(const qa::AnalyzedStatement& s) {
  auto r = validate_compiled_statement(s);
  return r ? "" : query_error_to_text(r.error());
}

// MATCH (n) WHERE <where> RETURN n
qa::AnalyzedStatement where_of(qa::ExprE where) { return query({match({path("n")}, std::move(where)), ret({var("n")})}); }

qa::ExprE op(qa::BooleanOp o, qa::ExprE a, qa::ExprE b) { return qa::operation(o, std::move(a), std::move(b)); }
qa::ExprE op(qa::BooleanOp o, qa::ExprE a) { return qa::operation(o, std::move(a)); }

TEST(StatementValidation, BooleanPositions) {
  struct Case {
    const char* written;
    qa::AnalyzedStatement statement;
    std::string refusal;
  };
  std::vector<Case> cases;
  auto add = [&](const char* w, qa::AnalyzedStatement s, std::string r = "") {
    cases.push_back({w, std::move(s), std::move(r)});
  };
  add("WHERE 1", where_of(integer(1)),
      "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got ValueE(IntV(1))");
  add("WHERE NULL", where_of(null()));
  add("WHERE true", where_of(boolean(true)));
  add("WHERE n.flag AND 'x'", where_of(op(qa::BooleanOp::And, property(var("n"), "flag"), text("x"))),
      R"(Invalid query: InvalidArgumentType: AND expects boolean operands, got ValueE(StringV("x")))");
  add("WHERE NOT [1]", where_of(op(qa::BooleanOp::Not, qa::ValueE{qa::IntListV{{1}}})),
      "Invalid query: InvalidArgumentType: NOT expects boolean operands, got ValueE(IntListV([1]))");
  add("WHERE 1 OR 'x': the left operand first", where_of(op(qa::BooleanOp::Or, integer(1), text("x"))),
      "Invalid query: InvalidArgumentType: OR expects boolean operands, got ValueE(IntV(1))");
  add("WHERE (1 XOR 2) AND 'x': operands before their operator",
      where_of(op(qa::BooleanOp::And, op(qa::BooleanOp::Xor, integer(1), integer(2)), text("x"))),
      "Invalid query: InvalidArgumentType: XOR expects boolean operands, got ValueE(IntV(1))");
  add("WHERE x IN [1, 2]", where_of(op(qa::BooleanOp::In, var("x"), qa::ValueE{qa::IntListV{{1, 2}}})));
  add("WHERE n.a + 1", where_of(qa::operation(qa::ArithmeticOp::Plus, property(var("n"), "a"), integer(1))),
      R"(Invalid query: InvalidArgumentType: WHERE expects boolean operands, got ArithmeticE(Plus(GeneralOpE()"
      R"(PropertyAccess(VarE("n"), VarE("a"))), ValueE(IntV(1)))))");
  add("WHERE {a: 1}", where_of(qa::MapE{}), "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got MapE([])");
  add("WHERE $p", where_of(param("p")));
  add("WHERE f(x)", where_of(qa::FunctionE{"f", {}, false}));
  add("RETURN f(1 AND 2)",
      query({ret({qa::FunctionE{"f", {op(qa::BooleanOp::And, integer(1), integer(2))}, false}})}),
      "Invalid query: InvalidArgumentType: AND expects boolean operands, got ValueE(IntV(1))");
  add("RETURN NOT (1 AS a)", query({ret({op(qa::BooleanOp::Not, qa::AliasE{integer(1), "a"})})}),
      "Invalid query: InvalidArgumentType: NOT expects boolean operands, got ValueE(IntV(1))");
  {
    qa::With with{{var("n")}, false, qa::Where{integer(2)}, {}, std::nullopt, std::nullopt};
    add("WITH n WHERE 2", query({qa::Clause{std::move(with)}}),
        "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got ValueE(IntV(2))");
  }
  add("[x IN l WHERE 'y' | x]",
      query({ret({qa::ListComprehensionE{qa::Iterator{"x", var("l")}, qa::ExprE(text("y")), qa::ExprE(var("x"))}})}),
      R"(Invalid query: InvalidArgumentType: WHERE expects boolean operands, got ValueE(StringV("y")))");
  {
    qa::ExistentialPatternWhere exists{{path("m")}, qa::Where{integer(3)}};
    add("EXISTS { (m) WHERE 3 }", where_of(qa::ExistentialSubqueryE{qa::ExistentialSubquery{std::move(exists)}}),
        "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got ValueE(IntV(3))");
  }
  {
    qa::RegularQuery body{{match({path("m")}, integer(4))}};
    add("EXISTS { MATCH (m) WHERE 4 }", where_of(qa::ExistentialSubqueryE{qa::ExistentialSubquery{std::move(body)}}),
        "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got ValueE(IntV(4))");
  }
  {
    qa::NodePattern n{"m", {}, {}};
    n.properties.push_back({"k", op(qa::BooleanOp::And, integer(5), boolean(true))});
    add("MATCH (m {k: 5 AND true})", query({match({qa::Pattern{std::nullopt, {{std::move(n)}}}})}),
        "Invalid query: InvalidArgumentType: AND expects boolean operands, got ValueE(IntV(5))");
  }
  add("CASE WHEN 1 THEN 2 END is not a boolean position",
      query({ret({qa::CaseE{qa::GCase{{qa::When{integer(1), integer(2)}}, null()}}})}));
  add("PRAGMA", {qa::Pragma{"x", std::nullopt}});

  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.statement), c.refusal) << c.written;
  }
}

// The runtime validates again once parameters are literals.
TEST(StatementValidation, SubstitutedParameterIsRefusedAlike) {
  EXPECT_EQ(refusal(where_of(param("p"))), "");
  EXPECT_EQ(refusal(where_of(integer(5))),
            "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got ValueE(IntV(5))");
}

TEST(ScriptCompilation, OneRefusedStatementFailsTheScript) {
  std::vector<qa::AnalyzedStatement> script{query({create({path("a")}), create({path("b")})}), where_of(integer(1))};
  auto compiled = compile_statements(script);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error().kind, QueryError::Kind::InvalidQuery);

  script.pop_back();
  auto ok = compile_statements(script);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::get<qa::Query>(ok->at(0).node).clauses.size(), 1u);  // the CREATEs merged
}

}  // namespace
}  // namespace nuxo::core
