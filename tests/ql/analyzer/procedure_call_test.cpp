/*
 * Checks how CALL of the four index search procedures is analysed, by comparing the printed
 * statement, its warnings or its errors with expected text. A call becomes a FulltextQueryNodes or
 * VectorQueryNodes clause, with a target telling nodes from relationships. Standing alone it also
 * gains a Return of its two outputs, while inside a query the outputs are variables for the
 * clauses that follow. A call outside the supported forms must be refused with a message that
 * names what is accepted.
 */
#include "ql/analyzer/procedure_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/analysis_fixture.h"

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {

using testing::analyse_statement;
using S = std::vector<std::string>;

// Without YIELD the outputs take the procedure's own names, node and score. The added Return lists
// the same two names as node_var and score_var, so a change to one must be made in the other.
TEST(ProcedureCall, StandaloneCallReturnsEntityAndScore) {
  auto a = analyse_statement("CALL db.index.fulltext.queryNodes('idx', 'text')");
  EXPECT_EQ(a.statement,
            R"(Query { clauses: [FulltextQueryNodes { target: Node, index_name: ValueE(StringV("idx")), query: )"
            R"(ValueE(StringV("text")), limit: None, node_var: "node", score_var: "score", where_: None }, Return { )"
            R"(exprs: [VarE("node"), VarE("score")], distinct: false, order_by: [], skip: None, limit: None }] })");

  // YIELD aliases name the outputs; the YIELD WHERE sees them.
  auto v = analyse_statement(
      "CALL db.index.vector.queryRelationships('v', 5, $q) YIELD relationship AS r, score AS s WHERE s > 0.5");
  // The relationship procedure gives the same VectorQueryNodes clause as the node one, and only
  // the target differs. The number 5 lands in k, and $q stays a parameter.
  EXPECT_EQ(v.statement,
            R"(Query { clauses: [VectorQueryNodes { target: Relationship, index_name: ValueE(StringV("v")), k: )"
            R"(ValueE(IntV(5)), query: ParameterE("q"), node_var: "r", score_var: "s", where_: )"
            R"(Some(Where(ComparisonOpE(GreaterThan(VarE("s"), ValueE(FloatV(0.5)))))) }, Return { exprs: )"
            R"([VarE("r"), VarE("s")], distinct: false, order_by: [], skip: None, limit: None }] })");
  EXPECT_TRUE(v.warnings.empty());
}

TEST(ProcedureCall, InQueryCallDeclaresItsOutputs) {
  auto a = analyse_statement(
      "CALL db.index.vector.queryNodes('v', 5, [0.1, 0.2]) YIELD node AS n, score AS s RETURN n, s");
  EXPECT_NE(a.statement.find(R"(node_var: "n", score_var: "s")"), std::string::npos) << a.statement;
  // An unknown variable is only a warning, so a statement can be analysed even when n or s was not
  // declared. The empty list is what shows that RETURN found both names.
  EXPECT_TRUE(a.warnings.empty());
}

TEST(ProcedureCall, FulltextLimitOption) {
  EXPECT_NE(analyse_statement("CALL db.index.fulltext.queryNodes('ft', 'x', {limit: 10})")
                .statement.find("limit: Some(ValueE(IntV(10)))"),
            std::string::npos);
  // An empty options map is accepted and means the same as leaving the map out: limit None.
  EXPECT_NE(analyse_statement("CALL db.index.fulltext.queryNodes('ft', 'x', {})").statement.find("limit: None"),
            std::string::npos);
}

// Each refused call is paired with its complete error list. Procedure names and the option name
// are matched with their case, so querynodes and LIMIT are both refused.
TEST(ProcedureCall, EverythingElseIsNotSupported) {
  const std::string procedures =
      " is not supported: the procedures are db.index.vector.queryNodes, db.index.vector.queryRelationships, "
      "db.index.fulltext.queryNodes and db.index.fulltext.queryRelationships";
  // Begins with a space because each case puts the offending part in front, as in "the option
  // LIMIT" followed by this text.
  const std::string limit_only = " of db.index.fulltext.queryNodes is not supported: the one option is limit";
  const std::string vector_arity =
      "db.index.vector.queryNodes with 2 arguments is not supported: it takes an index name, a number of neighbours "
      "and a query vector";
  struct Case {
    const char* text;
    S errors;
  };
  // A repeated limit gives two errors, the duplicate key first and then the option count, since
  // {limit: 1, limit: 2} has two entries. The vector arity message is expected both for a
  // standalone call and after MATCH.
  const Case cases[] = {
      {"CALL db.index.fulltext.queryNodes('ft', 'x', {limit: 10, fuzzy: true})", {"more than one option" + limit_only}},
      {"CALL db.index.fulltext.queryNodes('ft', 'x', {limit: 1, limit: 2})",
       {"Duplicate map key", "more than one option" + limit_only}},
      {"CALL db.index.fulltext.queryNodes('ft', 'x', {LIMIT: 1})", {"the option LIMIT" + limit_only}},
      {"CALL db.index.fulltext.queryNodes('ft', 'x', 10)",
       {"a third argument of db.index.fulltext.queryNodes other than a map is not supported: write {limit: n}"}},
      {"CALL db.index.fulltext.queryNodes('ft')",
       {"db.index.fulltext.queryNodes with 1 argument is not supported: it takes an index name, a query text and an "
        "optional map {limit: n}"}},
      {"CALL db.index.vector.queryNodes('v', 1)", {vector_arity}},
      {"CALL DB.INDEX.FULLTEXT.queryNodes('ft', 'x')", {"the procedure DB.INDEX.FULLTEXT.queryNodes" + procedures}},
      {"CALL db.index.fulltext.querynodes('ft', 'x')", {"the procedure db.index.fulltext.querynodes" + procedures}},
      {"CALL db.labels()", {"the procedure db.labels" + procedures}},
      {"CALL db.index.fulltext.queryRelationships('ft', 'x') YIELD node",
       {"YIELD node from db.index.fulltext.queryRelationships is not supported: it yields relationship and score"}},
      {"CALL db.index.fulltext.queryNodes",
       {"a procedure call without an argument list is not supported: write its arguments in parentheses"}},
      {"MATCH (n) CALL db.index.vector.queryNodes('v', 5) YIELD node RETURN node", {vector_arity}},
  };
  // Whole lists are compared, so an extra, missing or reordered error fails the case.
  for (const auto& c : cases) EXPECT_EQ(analyse_statement(c.text).errors, c.errors) << c.text;
}

}  // namespace
}  // namespace nuxo::ql::analyzer
