// The special SQL forms of a read segment (the count form and the star)
// answer exactly the rows of the general form, which a test hook forces; the
// shapes they do not fit decline to the general form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "capi/script_results.h"
#include "core/backends/default/sql/read_segment_emitter.h"
#include "core/engine/compiled_text.h"
#include "core/engine/ir/read_lowering/read_lowering.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::testing::capi;
using nuxo::core::testing::compiled_text::clauses_of;

constexpr const char* kCountForm = "WITH incident(node_id, rel_id)";
constexpr const char* kStar = "_expand\" AS (";

// Multi-edges, a self-loop, labelled and unlabelled nodes.
constexpr const char* kGraph =
    "CREATE (a:L {name: 'A'}), (b {name: 'B'}), (c:L {name: 'C'}), (d:M {name: 'D'}), (e:M {name: 'E'}), "
    "(a)-[:E {w: 1}]->(b), (a)-[:E {w: 2}]->(b), (b)-[:E {w: 3}]->(c), (c)-[:E {w: 4}]->(c), (c)-[:F {w: 5}]->(a), "
    "(d)-[:E {w: 6}]->(a)";

class CapiSpecialForms : public ScriptTest {
 protected:
  void TearDown() override {
    set_special_read_forms_enabled(true);
    ScriptTest::TearDown();
  }

  void create(const char* script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, script, &err), NUXO_OK) << script << ": " << take_error(err);
  }

  std::string sql_of(const char* script) {
    auto plan = lower_return_only_ir(*db_->db, clauses_of(script));
    if (!plan) return "error: " + plan.error().message;
    for (const auto& op : plan->ops) {
      if (const auto* yield = std::get_if<Op::YieldSelect>(&op.kind)) return yield->select_sql;
    }
    return "no YieldSelect";
  }

  // The rows, sorted unless the query fixes their order.
  std::string rows_of(const char* script) {
    std::string all = rows(script);
    if (std::string_view(script).find("ORDER BY") != std::string_view::npos || all.starts_with("error: ")) return all;
    std::vector<std::string> lines;
    for (std::size_t at = 0; !all.empty();) {
      const std::size_t bar = all.find('|', at);
      lines.push_back(all.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "|") + line;
    return out;
  }

  // The special form marked by `marker` takes the query (none: every form
  // declines), and its rows are those of the general form.
  void same_rows(const char* script, const char* marker) {
    const std::string special_sql = sql_of(script);
    for (const char* m : {kCountForm, kStar}) {
      const bool expected = marker != nullptr && std::string_view(marker) == m;
      EXPECT_EQ(special_sql.find(m) != std::string::npos, expected) << script << "\n" << special_sql;
    }
    const std::string special = rows_of(script);
    set_special_read_forms_enabled(false);
    const std::string general_sql = sql_of(script);
    const std::string general = rows_of(script);
    set_special_read_forms_enabled(true);
    EXPECT_EQ(general_sql.find("_expand\""), std::string::npos) << general_sql;
    EXPECT_EQ(general_sql.find("incident("), std::string::npos) << general_sql;
    EXPECT_FALSE(special.starts_with("error")) << script << ": " << special;
    EXPECT_EQ(special, general) << script;
  }
};

TEST_F(CapiSpecialForms, CountFormSql) {
  create("CREATE (a {name:'A'}), (b {name:'B'}), (c {name:'C'}), (a)-[:E]->(b), (b)-[:E]->(c), (c)-[:E]->(c)");
  const char* query = "MATCH (a)-[*1..2]-(b) RETURN count(*) AS c";
  EXPECT_EQ(sql_of(query),
            "WITH incident(node_id, rel_id) AS (\n  SELECT from_node AS node_id, id AS rel_id FROM edge\n  UNION ALL\n"
            "  SELECT to_node AS node_id, id AS rel_id FROM edge WHERE from_node <> to_node\n),\n"
            "degree_by_node(node_id, degree) AS (\n  SELECT node_id, COUNT(*) AS degree FROM incident GROUP BY node_id\n)\n"
            "SELECT ((SELECT COUNT(*) FROM incident) + (SELECT COALESCE(SUM(degree * (degree - 1)), 0) FROM "
            "degree_by_node)) AS \"c\"\n");
  const std::string two = sql_of("MATCH (a)-[*2..2]-(b) RETURN count(*) AS c");
  EXPECT_TRUE(two.ends_with("SELECT ((SELECT COALESCE(SUM(degree * (degree - 1)), 0) FROM degree_by_node)) AS \"c\"\n"))
      << two;
  const std::string one = sql_of("MATCH (a)-[*1..1]-(b) RETURN count(*) AS c");
  EXPECT_TRUE(one.ends_with("SELECT ((SELECT COUNT(*) FROM incident)) AS \"c\"\n")) << one;
  // 5 one-hop walks (the self-loop once), 4 of two distinct relationships.
  EXPECT_EQ(rows(query), "9");
  same_rows(query, kCountForm);
}

// The count form and the star against the general form, on multi-edges and
// self-loops; the shapes either form does not fit decline.
TEST_F(CapiSpecialForms, EqualTheGeneralForm) {
  create(kGraph);
  const struct {
    const char* script;
    const char* marker;
  } cases[] = {
      {"MATCH (a)-[*1..2]-(b) RETURN count(*) AS c", kCountForm},
      {"MATCH (a)-[*1..1]-(b) RETURN count(*) AS c", kCountForm},
      {"MATCH (a)-[*2..2]-(b) RETURN count(*) AS c", kCountForm},
      {"MATCH (a)-[*1]-(b) RETURN count(*) AS c", kCountForm},
      // The count form declines these.
      {"MATCH (a)-[*1..2]->(b) RETURN count(*) AS c", nullptr},
      {"MATCH (a:L)-[*1..2]-(b) RETURN count(*) AS c", nullptr},
      {"MATCH (a)-[:E*1..2]-(b) RETURN count(*) AS c", nullptr},
      {"MATCH (a)-[*1..3]-(b) RETURN count(*) AS c", nullptr},
      {"MATCH (a)-[*0..2]-(b) RETURN count(*) AS c", nullptr},
      {"MATCH (a)-[*1..2]-(b) RETURN count(DISTINCT b) AS c", nullptr},
      {"MATCH (a)-[*1..2]-(b) RETURN DISTINCT count(*) AS c", nullptr},
      {"MATCH (a)-[*1..2]-(b) RETURN count(*) AS c LIMIT 1", nullptr},
      {"MATCH (a)-[*1..2]-(a) RETURN count(*) AS c", nullptr},
      // Stars: one filtered anchor, every direction, labelled and unlabelled
      // neighbours, the self-loop.
      {"MATCH (a:L {name: 'C'})-[r]-(b) RETURN b.name, r.w", kStar},
      {"MATCH (b)-[r]->(a {name: 'B'}) RETURN b.name, type(r), r.w", kStar},
      {"MATCH (a {name: 'A'})-[r:E]-(b) RETURN b.name, r.w", kStar},
      {"MATCH (a {name: 'A'})-[r:E|F]-(b:L) RETURN b.name, r.w", kStar},
      {"MATCH (a {name: 'A'})-[r]-(b:M) RETURN b, r", kStar},
      {"MATCH (a {name: 'A'})-[r]-(b:Never) RETURN b.name", kStar},
      {"MATCH (a:L {name: 'C'})-[r]-(b) RETURN a, r, b", kStar},
      // DISTINCT of a property compares values as Cypher does: the general form answers.
      {"MATCH (a:L {name: 'C'})-[r]-(b) RETURN DISTINCT b.name", nullptr},
      {"MATCH (a:L {name: 'C'})-[r]-(b) RETURN id(b), id(r), b.name ORDER BY r.w DESC", kStar},
      {"MATCH (a:L {name: 'C'})-[r]-(b) RETURN b ORDER BY b.name LIMIT 2", kStar},
      {"MATCH p = (a:L {name: 'C'})-[r]-(b) RETURN p, length(p), nodes(p), relationships(p)", kStar},
      // The star declines these.
      {"MATCH (a:L {name: 'C'})-[r]-(b {name: 'A'}) RETURN b.name", nullptr},
      {"MATCH (a:L)-[r]-(b) RETURN b.name, r.w", nullptr},
      {"MATCH (a:L {name: 'C'})-[r:Unknown]-(b) RETURN b.name", nullptr},
      {"MATCH (a:L {name: 'C'})-[r]-(b) RETURN count(*) AS c", nullptr},
      {"MATCH (a:L {name: 'C'})-[r]-(b) RETURN b.name + '!' AS x", nullptr},
      {"MATCH (a:L {name: 'C'})-[r {w: 4}]-(b) RETURN b.name", nullptr},
      // A directed star over a labelled, probed anchor without property maps
      // (whole entities of rows not grouped are built per row): the general
      // form joins the probe's rows straight to the relationships.
      {"MATCH (a:L {name: 'C'})-[r]->(b) RETURN b.name, r.w", nullptr},
      {"MATCH (a:L {name: 'C'})<-[r]-(b) RETURN b.name, r.w", nullptr},
      {"MATCH (a:L {name: 'C'})-[r]->(b) RETURN b, r", nullptr},
  };
  for (const auto& c : cases) same_rows(c.script, c.marker);
}

TEST_F(CapiSpecialForms, SelfLoopOnceThroughTheStar) {
  create("CREATE (a:Person {name:'Ann'})-[:LIKES]->(a), (a)-[:LIKES]->(:Person {name:'Bob'})");
  const char* query = "MATCH (a:Person)-[r:LIKES]-(b) WHERE a.name = 'Ann' RETURN b.name";
  EXPECT_NE(sql_of(query).find(kStar), std::string::npos) << sql_of(query);
  EXPECT_EQ(rows_of(query), "Ann|Bob");
  EXPECT_EQ(rows_of("MATCH (a:Person {name: 'Ann'})-[r:LIKES]-(b:Nothing) RETURN b.name"), "");
  EXPECT_NE(sql_of("MATCH (a:Person {name: 'Ann'})-[r:LIKES]-(b:Nothing) RETURN b.name").find(" ON 1=0\n"),
            std::string::npos);
}

}  // namespace
