/*
 * Checks that a literal which cannot be a boolean is refused in a boolean position, both when a
 * script is compiled and when an analyzed statement is validated again. The first test sends query
 * texts through compile_script and compares the head of the rendered error; the other two call
 * validate_compiled_statement on a tree they changed or built by hand. The expected refusals come
 * from refusal_text, so the two routes differ in their prefix: "Error: " from compilation,
 * "Invalid query: " from direct validation.
 */
#include "core/engine/statement_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/script_compilation.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

namespace qa = ql::analyzer;

// The operand is quoted as query text, so a string operand keeps its quotes: word AND with operand
// 'x' ends in "got 'x'".
std::string refusal_text(const char* word, const std::string& operand) {
  return std::string("InvalidArgumentType: ") + word + " expects boolean operands, got " + operand;
}

TEST(StatementValidation, BooleanPositions) {
  struct Case {
    const char* text;
    std::string refusal;  // empty: compiles
  };
  const Case cases[] = {
      {"MATCH (n) WHERE 1 RETURN n", refusal_text("WHERE", "1")},
      {"MATCH (n) WHERE NULL RETURN n", ""},
      {"MATCH (n) WHERE true RETURN n", ""},
      {"MATCH (n) WHERE n.flag AND 'x' RETURN n", refusal_text("AND", "\'x\'")},
      {"MATCH (n) WHERE NOT [1] RETURN n", refusal_text("NOT", "[1]")},
      // The left operand first; operands before their operator.
      {"MATCH (n) WHERE n.a = 1 OR 'x' RETURN n", refusal_text("OR", "\'x\'")},
      {"MATCH (n) WHERE (n.a XOR 2) AND 'x' RETURN n", refusal_text("XOR", "2")},
      {"MATCH (n) WHERE n.x IN [1, 2] RETURN n", ""},
      {"MATCH (n) WHERE n.a + 1 RETURN n",
       refusal_text("WHERE", "n.a + 1")},
      {"MATCH (n) WHERE {a: n.a} RETURN n",
       refusal_text("WHERE", "{a: n.a}")},
      {"MATCH (n) WHERE $p RETURN n", ""},
      {"MATCH (n) WHERE toBoolean(n.a) RETURN n", ""},
      {"RETURN toString(1 AND $p)", refusal_text("AND", "1")},
      {"MATCH (n) WITH n WHERE 2 RETURN n", refusal_text("WHERE", "2")},
      {"RETURN [x IN $l WHERE 'y' | x]", refusal_text("WHERE", "\'y\'")},
      {"MATCH (n) WHERE EXISTS { (n)-->(m) WHERE 3 } RETURN n", refusal_text("WHERE", "3")},
      {"MATCH (n) WHERE EXISTS { MATCH (m) WHERE 4 RETURN m } RETURN n", refusal_text("WHERE", "4")},
      {"MATCH (m {k: 5 AND $p}) RETURN m", refusal_text("AND", "5")},
      // Not a boolean position.
      {"RETURN CASE WHEN 1 THEN 2 END", ""},
      {"PRAGMA x = 1", ""},
      // A refusal in a later statement fails the whole script.
      {"CREATE (a); MATCH (n) WHERE 'x' RETURN n", refusal_text("WHERE", "\'x\'")},
  };
  for (const auto& c : cases) {
    // Refused at start like a syntax error: a report headed by the refusal.
    auto r = compile_script(c.text);
    // The 7 is the length of "Error: ", so the cut keeps prefix and refusal and drops the rest of
    // the report. A script that compiles gives an empty header, which a case without a refusal
    // expects; an error in such a case leaves up to 7 characters and fails the comparison.
    const std::string header = r ? std::string() : query_error_to_text(r.error()).substr(0, c.refusal.size() + 7);
    EXPECT_EQ(header, c.refusal.empty() ? "" : "Error: " + c.refusal) << c.text;
    if (!r) {
      EXPECT_EQ(r.error().kind, QueryError::Kind::ParseError) << c.text;
    }
  }
}

// The runtime validates again once parameters are literals: $p replaced by
// 5 is refused with the same text.
TEST(StatementValidation, SubstitutedParameterIsRefusedAlike) {
  auto r = compile_script("MATCH (n) WHERE $p RETURN n");
  ASSERT_TRUE(r);
  auto statement = r->at(0);
  // While $p is still a parameter its value is not known, so this first validation has to pass.
  EXPECT_TRUE(validate_compiled_statement(statement));
  // Taken by reference, because the assignment below must change the very tree that is validated
  // next.
  auto& match = std::get<qa::Match>(std::get<qa::Query>(statement.node).clauses.at(0).node);
  match.where_->expr = qa::ValueE{qa::IntV{5}};
  auto refused = validate_compiled_statement(statement);
  ASSERT_FALSE(refused);
  EXPECT_EQ(query_error_to_text(refused.error()), "Invalid query: " + refusal_text("WHERE", "5"));
}

// Aliases are stepped through to the aliased operand.
TEST(StatementValidation, AliasedOperand) {
  // The tree for RETURN NOT (1 AS a). The refusal has to name the 1, not the alias around it.
  qa::AnalyzedStatement s{qa::Query{{qa::Clause{qa::Return{{qa::operation(qa::BooleanOp::Not, qa::AliasE{qa::ValueE{qa::IntV{1}}, "a"})},
                                                           false, {}, std::nullopt, std::nullopt}}}}};
  auto refused = validate_compiled_statement(s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(query_error_to_text(refused.error()), "Invalid query: " + refusal_text("NOT", "1"));
}

}  // namespace
}  // namespace nuxo::core
