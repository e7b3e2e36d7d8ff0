#include "ql/analyzer/procedure_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/analysis_fixture.h"

namespace nuxo::ql::analyzer {
namespace {

using namespace syntax::builders;
using syntax::Expression;
using testing::analyse_statement;
using S = std::vector<std::string>;

syntax::Statement standalone(std::string_view name, std::vector<Expression> args,
                             std::optional<syntax::YieldItems> yield = std::nullopt) {
  syntax::StandaloneCall call{syntax::ExplicitProcedureInvocation{function_name(name), std::move(args), {}}, std::nullopt};
  if (yield) call.yield = std::move(*yield);
  return statement(syntax::Query{std::move(call), {}});
}

syntax::YieldItems yields(std::vector<syntax::YieldItem> items, std::optional<Expression> where = std::nullopt) {
  return syntax::YieldItems{std::move(items), opt(std::move(where)), {}};
}

Expression limit_map(std::vector<syntax::MapEntry> entries) { return map_of(std::move(entries)); }

TEST(ProcedureCall, StandaloneCallReturnsEntityAndScore) {
  auto a = analyse_statement(standalone("db.index.fulltext.queryNodes", vec<Expression>(str_lit("idx"), str_lit("text"))));
  EXPECT_EQ(a.statement,
            R"(Query { clauses: [FulltextQueryNodes { target: Node, index_name: ValueE(StringV("idx")), query: )"
            R"(ValueE(StringV("text")), limit: None, node_var: "node", score_var: "score", where_: None }, Return { )"
            R"(exprs: [VarE("node"), VarE("score")], distinct: false, order_by: [], skip: None, limit: None }] })");

  // YIELD aliases name the outputs; the YIELD WHERE sees them.
  auto v = analyse_statement(standalone(
      "db.index.vector.queryRelationships", vec<Expression>(str_lit("v"), int_lit(5), param("q")),
      yields(vec<syntax::YieldItem>(yield_item("relationship", "r"), yield_item("score", "s")),
             infix(syntax::InfixOperator::GreaterThan, var("s"), float_lit(0.5)))));
  EXPECT_EQ(v.statement,
            R"(Query { clauses: [VectorQueryNodes { target: Relationship, index_name: ValueE(StringV("v")), k: )"
            R"(ValueE(IntV(5)), query: ParameterE("q"), node_var: "r", score_var: "s", where_: )"
            R"(Some(Where(ComparisonOpE(GreaterThan(VarE("s"), ValueE(FloatV(0.5)))))) }, Return { exprs: )"
            R"([VarE("r"), VarE("s")], distinct: false, order_by: [], skip: None, limit: None }] })");
  EXPECT_TRUE(v.warnings.empty());
}

TEST(ProcedureCall, InQueryCallDeclaresItsOutputs) {
  // CALL db.index.vector.queryNodes('v', 5, [0.1, 0.2]) YIELD node AS n, score AS s RETURN n, s
  auto q = statement(regular_query(single_part(
      vec<syntax::ReadingClause>(call_clause(
          "db.index.vector.queryNodes",
          vec<Expression>(str_lit("v"), int_lit(5), list_of(vec<Expression>(float_lit(0.1), float_lit(0.2)))),
          yields(vec<syntax::YieldItem>(yield_item("node", "n"), yield_item("score", "s"))))),
      {}, returning(vec<syntax::ProjectionItem>(item(var("n")), item(var("s")))))));
  auto a = analyse_statement(q);
  EXPECT_NE(a.statement.find(R"(node_var: "n", score_var: "s")"), std::string::npos) << a.statement;
  EXPECT_TRUE(a.warnings.empty());
}

TEST(ProcedureCall, FulltextLimitOption) {
  auto with_third = [](Expression third) {
    return analyse_statement(standalone("db.index.fulltext.queryNodes",
                                        vec<Expression>(str_lit("ft"), str_lit("x"), std::move(third))));
  };
  EXPECT_NE(with_third(limit_map(vec<syntax::MapEntry>(entry("limit", int_lit(10))))).statement.find(
                "limit: Some(ValueE(IntV(10)))"),
            std::string::npos);
  EXPECT_NE(with_third(limit_map({})).statement.find("limit: None"), std::string::npos);
}

TEST(ProcedureCall, EverythingElseIsNotSupported) {
  struct Case {
    const char* written;
    syntax::Statement statement;
    S errors = {"Not supported yet"};
  };
  std::vector<Case> cases;
  auto add = [&](const char* written, syntax::Statement s, S errors = {"Not supported yet"}) {
    cases.push_back({written, std::move(s), std::move(errors)});
  };
  auto ft = [](std::vector<Expression> args) { return standalone("db.index.fulltext.queryNodes", std::move(args)); };
  add("{limit: 10, fuzzy: true}",
      ft(vec<Expression>(str_lit("ft"), str_lit("x"),
                         limit_map(vec<syntax::MapEntry>(entry("limit", int_lit(10)), entry("fuzzy", bool_lit(true)))))));
  add("{limit: 1, limit: 2}",
      ft(vec<Expression>(str_lit("ft"), str_lit("x"),
                         limit_map(vec<syntax::MapEntry>(entry("limit", int_lit(1)), entry("limit", int_lit(2)))))),
      {"Duplicate map key", "Not supported yet"});
  add("{LIMIT: 1}", ft(vec<Expression>(str_lit("ft"), str_lit("x"),
                                       limit_map(vec<syntax::MapEntry>(entry("LIMIT", int_lit(1)))))));
  add("third argument 10", ft(vec<Expression>(str_lit("ft"), str_lit("x"), int_lit(10))));
  add("one argument", ft(vec<Expression>(str_lit("ft"))));
  add("vector with two arguments", standalone("db.index.vector.queryNodes", vec<Expression>(str_lit("v"), int_lit(1))));
  add("DB.INDEX.FULLTEXT.queryNodes",
      standalone("DB.INDEX.FULLTEXT.queryNodes", vec<Expression>(str_lit("ft"), str_lit("x"))));
  add("db.index.fulltext.querynodes",
      standalone("db.index.fulltext.querynodes", vec<Expression>(str_lit("ft"), str_lit("x"))));
  add("db.labels()", standalone("db.labels", {}));
  add("queryRelationships YIELD node",
      standalone("db.index.fulltext.queryRelationships", vec<Expression>(str_lit("ft"), str_lit("x")),
                 yields(vec<syntax::YieldItem>(yield_item("node")))));
  {
    // CALL db.index.fulltext.queryNodes, without an argument list.
    syntax::StandaloneCall call{syntax::ImplicitProcedureInvocation{function_name("db.index.fulltext.queryNodes"), {}},
                                std::nullopt};
    add("implicit arguments", statement(syntax::Query{std::move(call), {}}));
  }
  for (const auto& c : cases) {
    EXPECT_EQ(analyse_statement(c.statement).errors, c.errors) << c.written;
  }
}

}  // namespace
}  // namespace nuxo::ql::analyzer
