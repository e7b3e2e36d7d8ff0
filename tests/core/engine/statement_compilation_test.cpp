/*
 * Compiles query texts and checks how neighbouring clauses are merged. Consecutive MATCH clauses
 * become one Match, with an empty pattern as separator where needed and their conditions joined
 * with AND; consecutive CREATE clauses become one Create. An OPTIONAL MATCH or a SET in between
 * keeps the clauses apart. The same merging is checked inside UNION branches and EXPLAIN, while
 * statements without a clause list pass through unchanged.
 */
#include "core/engine/statement_compilation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/compiled_text.h"
#include "ql/analyzer/debug_print.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

namespace qa = ql::analyzer;
using S = std::vector<std::string>;

using testing::compiled_text::clauses_of;
using testing::compiled_text::compiled;

// The patterns of a Match, printed as "a", "a-r->b" and "|" for a separator.
S shape(const qa::Clause& c) {
  S out;
  // The clause must hold a Match, since std::get throws for any other alternative.
  for (const auto& p : std::get<qa::Match>(c.node).pattern) {
    if (p.is_group_separator()) {
      out.push_back("|");
      continue;
    }
    std::string s;
    for (const auto& e : p.pattern) {
      if (const auto* n = std::get_if<qa::NodePattern>(&e.node)) s += n->var.value_or("");
      // The arrow is printed for every relationship whatever its direction, so this text shows
      // which elements are there but not which way they point.
      if (const auto* r = std::get_if<qa::RelationPattern>(&e.node)) s += "-" + r->var.value_or("") + "->";
    }
    out.push_back(s);
  }
  return out;
}

// In these cases a separator is placed before a further MATCH once an earlier pattern holds a
// relationship. After (a) alone none is needed, so (a) followed by (c)-[s]->(d) has no "|", while
// (a)-[r]->(b) followed by (c) does.
TEST(StatementCompilation, MatchRunsMergeWithGroupSeparators) {
  struct Case {
    const char* text;
    S patterns;
  };
  const Case cases[] = {
      {"MATCH (a) MATCH (b) RETURN a", {"a", "b"}},
      {"MATCH (a)-[r]->(b) MATCH (c)-[s]->(d) MATCH (e) RETURN a", {"a-r->b", "|", "c-s->d", "|", "e"}},
      {"MATCH (a) MATCH (c)-[s]->(d) RETURN a", {"a", "c-s->d"}},
      {"MATCH (a), (b)-[r]->(c) MATCH (d) RETURN a", {"a", "b-r->c", "|", "d"}},
      {"MATCH (a)-[r]->(b) RETURN a", {"a-r->b"}},
  };
  for (const auto& c : cases) {
    const auto out = clauses_of(c.text);
    // The two clauses are the merged Match and the RETURN. Stopping here on a mismatch keeps
    // out[0] below from being read out of an empty list.
    ASSERT_EQ(out.size(), 2u) << c.text;
    EXPECT_EQ(shape(out[0]), c.patterns) << c.text;
  }
  // The separator is an empty pattern without a path variable.
  const auto out = clauses_of("MATCH (a)-[r]->(b) MATCH (c) RETURN a");
  EXPECT_EQ(ql::debug_text(std::get<qa::Match>(out.at(0).node).pattern.at(1)), "Pattern { var: None, pattern: [] }");
}

TEST(StatementCompilation, WheresJoinToTheLeft) {
  const auto out = clauses_of(
      "MATCH (a) WHERE a.x = 1 MATCH (b) MATCH (c) WHERE c.y = 2 MATCH (d) WHERE d.z = 3 RETURN a");
  // Four MATCH clauses become one, next to the RETURN.
  ASSERT_EQ(out.size(), 2u);
  const auto& where = std::get<qa::Match>(out[0].node).where_;
  ASSERT_TRUE(where);
  // Gives the debug text of one equality, so eq("a", "x", 1) stands for a.x = 1.
  auto eq = [](const std::string& v, const std::string& k, int n) {
    return "ComparisonOpE(Equals(GeneralOpE(PropertyAccess(VarE(\"" + v + "\"), VarE(\"" + k + "\"))), ValueE(IntV(" +
           std::to_string(n) + "))))";
  };
  // The grouping is (a.x = 1 AND c.y = 2) AND d.z = 3. The MATCH of b has no condition and adds
  // nothing to the chain.
  EXPECT_EQ(ql::debug_text(*where), "Where(BooleanOpE(And(BooleanOpE(And(" + eq("a", "x", 1) + ", " + eq("c", "y", 2) +
                                        ")), " + eq("d", "z", 3) + ")))");

  // When none of the merged clauses has a condition, the result has no WHERE at all, not an empty
  // one.
  EXPECT_FALSE(std::get<qa::Match>(clauses_of("MATCH (a) MATCH (b) RETURN a").at(0).node).where_);
}

TEST(StatementCompilation, OnlyAdjacentRunsMerge) {
  const auto kept = clauses_of("MATCH (a) OPTIONAL MATCH (b) MATCH (c) RETURN a");
  // Nothing is merged: the two MATCH clauses stay on either side of the optional one, and the
  // RETURN is the fourth clause.
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<qa::Match>(kept[0].node));
  EXPECT_TRUE(std::holds_alternative<qa::OptionalMatch>(kept[1].node));
  EXPECT_TRUE(std::holds_alternative<qa::Match>(kept[2].node));

  // One Create, no separators.
  const auto created = clauses_of("CREATE (a) CREATE (b)-[:T]->(c) CREATE (d) RETURN a");
  ASSERT_EQ(created.size(), 2u);
  const auto& patterns = std::get<qa::Create>(created[0].node).patterns;
  // One pattern for each CREATE, in source order. The second is (b)-[:T]->(c), whose three
  // elements are node, relationship and node, as checked next.
  ASSERT_EQ(patterns.size(), 3u);
  EXPECT_EQ(patterns[1].pattern.size(), 3u);

  // b is created after the SET, and merging the two CREATE clauses would change that order.
  const auto split = clauses_of("CREATE (a) SET a.x = 1 CREATE (b)");
  ASSERT_EQ(split.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<qa::Create>(split[0].node));
  EXPECT_TRUE(std::holds_alternative<qa::Set>(split[1].node));
  EXPECT_TRUE(std::holds_alternative<qa::Create>(split[2].node));
}

TEST(StatementCompilation, EveryClauseListOfAStatement) {
  const auto u = compiled("MATCH (a) MATCH (b) RETURN a UNION ALL MATCH (a) MATCH (b) RETURN a UNION ALL MATCH (c) RETURN c AS a");
  ASSERT_EQ(u.size(), 1u);
  const auto& cu = std::get<qa::Union>(u[0].node);
  // The first query is kept apart from the later ones, so three queries joined by UNION give one
  // first list and two branches. In each list counted here the two MATCH clauses have become one,
  // leaving Match and RETURN.
  EXPECT_EQ(cu.first.size(), 2u);
  ASSERT_EQ(cu.branches.size(), 2u);
  EXPECT_EQ(cu.branches[0].clauses.size(), 2u);
  // The flag belongs to the branch that follows the UNION, so each joint has its own; the plain
  // UNION below gives false.
  EXPECT_TRUE(cu.branches[0].all);
  EXPECT_TRUE(cu.branches[1].all);
  const auto d = compiled("MATCH (a) RETURN a UNION MATCH (c) RETURN c AS a");
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(std::get<qa::Union>(d[0].node).branches.size(), 1u);
  EXPECT_FALSE(std::get<qa::Union>(d[0].node).branches[0].all);

  const auto explain = compiled("EXPLAIN ANALYZE MATCH (a) MATCH (b) RETURN a");
  ASSERT_EQ(explain.size(), 1u);
  // The clause list inside EXPLAIN is merged like that of a plain query, and the ANALYZE flag is
  // kept beside it.
  EXPECT_EQ(std::get<qa::Explain>(explain[0].node).clauses.size(), 2u);
  EXPECT_TRUE(std::get<qa::Explain>(explain[0].node).analyze);

  const auto untouched = compiled("PRAGMA x = 1; CREATE INDEX i FOR (n:L) ON (n.p)");
  ASSERT_EQ(untouched.size(), 2u);
  // Comparing the whole statement shows that both the name and the integer value come through
  // compilation unchanged.
  EXPECT_EQ(untouched[0], (qa::AnalyzedStatement{qa::Pragma{"x", std::int64_t{1}}}));
  EXPECT_TRUE(std::holds_alternative<qa::CreateIndex>(untouched[1].node));
}

}  // namespace
}  // namespace nuxo::core
