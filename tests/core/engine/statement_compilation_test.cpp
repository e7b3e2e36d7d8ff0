#include "core/engine/statement_compilation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "ql/analyzer/debug_print.h"

namespace nuxo::core {
namespace {

using namespace analysed_builders;

// The patterns of a Match, printed as "a", "a-r->b" and "|" for a separator.
std::vector<std::string> shape(const qa::Clause& c) {
  std::vector<std::string> out;
  for (const auto& p : std::get<qa::Match>(c.node).pattern) {
    if (p.is_group_separator()) {
      out.push_back("|");
      continue;
    }
    std::string s;
    for (const auto& e : p.pattern) {
      if (const auto* n = std::get_if<qa::NodePattern>(&e.node)) s += *n->var;
      if (const auto* r = std::get_if<qa::RelationPattern>(&e.node)) s += "-" + *r->var + "->";
    }
    out.push_back(s);
  }
  return out;
}

TEST(StatementCompilation, MatchRunsMergeWithGroupSeparators) {
  using S = std::vector<std::string>;
  struct Case {
    const char* written;
    std::vector<qa::Clause> clauses;
    S patterns;
  };
  std::vector<Case> cases;
  cases.push_back({"MATCH (a) MATCH (b)", {match({path("a")}), match({path("b")})}, {"a", "b"}});
  cases.push_back({"MATCH (a)-[r]->(b) MATCH (c)-[s]->(d) MATCH (e)",
                   {match({path("a", "r", "b")}), match({path("c", "s", "d")}), match({path("e")})},
                   {"a-r->b", "|", "c-s->d", "|", "e"}});
  cases.push_back({"MATCH (a) MATCH (c)-[s]->(d)", {match({path("a")}), match({path("c", "s", "d")})}, {"a", "c-s->d"}});
  cases.push_back({"MATCH (a), (b)-[r]->(c) MATCH (d)", {match({path("a"), path("b", "r", "c")}), match({path("d")})},
                   {"a", "b-r->c", "|", "d"}});
  cases.push_back({"MATCH (a)-[r]->(b)", {match({path("a", "r", "b")})}, {"a-r->b"}});
  for (auto& c : cases) {
    auto out = compile_statement(c.clauses);
    ASSERT_EQ(out.size(), 1u) << c.written;
    EXPECT_EQ(shape(out[0]), c.patterns) << c.written;
  }
}

TEST(StatementCompilation, WheresJoinToTheLeft) {
  // MATCH (a) WHERE a.x = 1 MATCH (b) MATCH (c) WHERE c.z = 3 MATCH (d) WHERE d.w = 4
  auto w = [](const char* v) { return equals(property(var(v), "k"), integer(1)); };
  auto out = compile_statement(std::vector<qa::Clause>{match({path("a")}, w("a")), match({path("b")}),
                                                       match({path("c")}, w("c")), match({path("d")}, w("d"))});
  ASSERT_EQ(out.size(), 1u);
  const auto& where = std::get<qa::Match>(out[0].node).where_;
  ASSERT_TRUE(where);
  EXPECT_EQ(ql::debug_text(where->expr), ql::debug_text(qa::operation(
                                             qa::BooleanOp::And, qa::operation(qa::BooleanOp::And, w("a"), w("c")), w("d"))));

  auto none = compile_statement(std::vector<qa::Clause>{match({path("a")}), match({path("b")})});
  EXPECT_FALSE(std::get<qa::Match>(none[0].node).where_);
}

TEST(StatementCompilation, OnlyAdjacentRunsMerge) {
  // MATCH (a) OPTIONAL MATCH (b) MATCH (c): three clauses.
  auto out = compile_statement(
      std::vector<qa::Clause>{match({path("a")}), optional_match({path("b")}), match({path("c")})});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<qa::OptionalMatch>(out[1].node));

  // CREATE (a) CREATE (b)-[:T]->(c) CREATE (d): one Create, no separators.
  auto created = compile_statement(
      std::vector<qa::Clause>{create({path("a")}), create({path("b", "t", "c")}), create({path("d")}), ret({var("a")})});
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(std::get<qa::Create>(created[0].node).patterns,
            (std::vector<qa::Pattern>{path("a"), path("b", "t", "c"), path("d")}));

  // CREATE (a) SET a.x = 1 CREATE (b): two Creates.
  auto split = compile_statement(std::vector<qa::Clause>{
      create({path("a")}), set({qa::GeneralOpE{qa::Assign{property(var("a"), "x"), integer(1)}}}), create({path("b")})});
  EXPECT_EQ(split.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<qa::Create>(split[2].node));
}

TEST(StatementCompilation, EveryClauseListOfAStatement) {
  std::vector<qa::Clause> two{match({path("a")}), match({path("b")})};
  qa::Union u{two, {qa::UnionBranch{two, true}}};
  auto compiled = compile_analyzed_statement({u});
  const auto& cu = std::get<qa::Union>(compiled.node);
  EXPECT_EQ(cu.first.size(), 1u);
  ASSERT_EQ(cu.branches.size(), 1u);
  EXPECT_EQ(cu.branches[0].clauses.size(), 1u);
  EXPECT_TRUE(cu.branches[0].all);

  auto explain = compile_analyzed_statement({qa::Explain{two, true}});
  EXPECT_EQ(std::get<qa::Explain>(explain.node).clauses.size(), 1u);
  EXPECT_TRUE(std::get<qa::Explain>(explain.node).analyze);

  qa::AnalyzedStatement pragma{qa::Pragma{"x", std::int64_t{1}}};
  EXPECT_EQ(compile_analyzed_statement(pragma), pragma);
}

}  // namespace
}  // namespace nuxo::core
