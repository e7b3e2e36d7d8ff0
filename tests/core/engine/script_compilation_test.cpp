// Script texts through compile_script: the front end, then statement
// compilation and validation.
#include "core/engine/script_compilation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/debug_print.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// The clauses of the first statement, in their debug form.
std::vector<std::string> clauses_of(std::string_view text) {
  auto r = compile_script(text);
  if (!r) {
    ADD_FAILURE() << text << "\n" << query_error_to_text(r.error());
    return {};
  }
  std::vector<std::string> out;
  for (const auto& c : std::get<qa::Query>(r->at(0).node).clauses) out.push_back(ql::debug_text(c));
  return out;
}

std::string node(const std::string& v) {
  return "NodePattern { var: Some(\"" + v + "\"), labels: [], properties: [] }";
}
std::string rel(const std::string& v) {
  return "RelationPattern { direction: RightD, var: Some(\"" + v + "\"), type_: [], range: None, properties: [] }";
}
std::string path(std::vector<std::string> elements) {
  std::string out = "Pattern { var: None, pattern: [";
  for (std::size_t i = 0; i < elements.size(); ++i) out += (i ? ", " : "") + elements[i];
  return out + "] }";
}

TEST(ScriptCompilation, MatchRunsMerge) {
  const std::string separator = path({});
  EXPECT_EQ(clauses_of("MATCH (a)-[r]->(b) MATCH (c)-[s]->(d) MATCH (e) RETURN a").at(0),
            "Match { pattern: [" + path({node("a"), rel("r"), node("b")}) + ", " + separator + ", " +
                path({node("c"), rel("s"), node("d")}) + ", " + separator + ", " + path({node("e")}) +
                "], where_: None }");

  const auto where = clauses_of("MATCH (a) WHERE a.x = 1 MATCH (b) WHERE b.y = 2 MATCH (c) WHERE c.z = 3 RETURN a");
  ASSERT_EQ(where.size(), 2u);
  auto eq = [](const std::string& v, const std::string& k, int n) {
    return "ComparisonOpE(Equals(GeneralOpE(PropertyAccess(VarE(\"" + v + "\"), VarE(\"" + k + "\"))), ValueE(IntV(" +
           std::to_string(n) + "))))";
  };
  EXPECT_NE(where[0].find("where_: Some(Where(BooleanOpE(And(BooleanOpE(And(" + eq("a", "x", 1) + ", " + eq("b", "y", 2) +
                          ")), " + eq("c", "z", 3) + "))))"),
            std::string::npos)
      << where[0];

  const auto kept = clauses_of("MATCH (a) OPTIONAL MATCH (b) MATCH (c) RETURN a");
  EXPECT_EQ(kept.size(), 4u);

  const auto creates = clauses_of("CREATE (a) SET a.x = 1 CREATE (b)");
  ASSERT_EQ(creates.size(), 3u);
  EXPECT_EQ(creates[0], "Create([" + path({node("a")}) + "])");
  EXPECT_EQ(creates[2], "Create([" + path({node("b")}) + "])");
  const auto merged = clauses_of("CREATE (a) CREATE (b) CREATE (c)");
  EXPECT_EQ(merged, std::vector<std::string>{"Create([" + path({node("a")}) + ", " + path({node("b")}) + ", " +
                                             path({node("c")}) + "])"});
}

TEST(ScriptCompilation, BooleanOperands) {
  struct Case {
    const char* text;
    const char* error;  // empty: compiles
  };
  const Case cases[] = {
      {"MATCH (n) WHERE 1 RETURN n",
       "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got ValueE(IntV(1))"},
      {"MATCH (n) WHERE n.flag AND 'x' RETURN n",
       R"(Invalid query: InvalidArgumentType: AND expects boolean operands, got ValueE(StringV("x")))"},
      {"MATCH (n) WHERE NOT [1] RETURN n",
       "Invalid query: InvalidArgumentType: NOT expects boolean operands, got ValueE(IntListV([1]))"},
      {"MATCH (n) WHERE n.x IN [1, 2] RETURN n", ""},
      {"MATCH (n) WHERE NULL RETURN n", ""},
      {"MATCH (n) WHERE true RETURN n", ""},
      {"MATCH (n) WHERE $p RETURN n", ""},
      {"RETURN 1; MATCH (n) WHERE 'x' RETURN n",
       R"(Invalid query: InvalidArgumentType: WHERE expects boolean operands, got ValueE(StringV("x")))"},
  };
  for (const auto& c : cases) {
    auto r = compile_script(c.text);
    EXPECT_EQ(r ? std::string() : query_error_to_text(r.error()), c.error) << c.text;
  }
}

// Nothing of a script runs unless all of it analyses: the refusal comes
// before any statement is compiled for running.
TEST(ScriptCompilation, AWholeScriptIsAnalysedFirst) {
  auto r = compile_script("CREATE (:T {v: 1}); RETURN 1 / 0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, QueryError::Kind::ParseError);
  EXPECT_NE(query_error_to_text(r.error()).find("Integer division by zero"), std::string::npos);
}

}  // namespace
}  // namespace nuxo::core
