// Reads whose MATCH falls apart into single-node parts: the product of the
// parts, one CTE per part, with the projection, the WHERE across parts,
// grouping, sorting and paging over the cross-joined rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "capi/script_results.h"
#include "core/engine/compiled_text.h"
#include "core/engine/ir/read_lowering/read_lowering.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::testing::capi;
using nuxo::core::testing::compiled_text::clauses_of;

// The script is a read run against the graph its test has built. The expected text joins the
// columns of a row with commas and the rows with '|', so "Ann,Rome|Bob,Oslo" is two rows of two
// columns.
struct Case {
  const char* script;
  const char* expected;
};

// Tests build a graph with create(), then check the rows a read returns and, through plan_of(),
// the SQL generated for it, since equal rows alone would not show how the parts were joined.
class CapiDisconnected : public ScriptTest {
 protected:
  // Goes through nuxo_run because rows() reports a statement without result tables as an error. A
  // failed ASSERT here leaves only this helper; the calling test goes on.
  void create(const char* script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, script, &err), NUXO_OK) << script << ": " << take_error(err);
  }

  // The rows in ascending text order, for reads whose order is not fixed.
  std::string sorted_rows(const char* script) {
    std::vector<std::string> lines;
    std::string all = rows(script);
    // An error is returned whole, so a '|' inside its message is not taken for a row separator.
    if (all.starts_with("error: ")) return all;
    // The condition only skips an empty result; otherwise the loop ends at the break after the
    // last row. For "Ann,Oslo|Bob,Rome" the bar is at 8, the second row starts at 9, and no
    // further bar is found.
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

  // Lowers the script without running it and returns the SQL and column kinds of the first
  // YieldSelect. Failures are recorded with ADD_FAILURE, as ASSERT macros cannot be used in a
  // function that returns a value; the caller then gets an empty pair.
  std::pair<std::string, std::vector<std::uint8_t>> plan_of(const char* script) {
    auto plan = lower_return_only_ir(*db_->db, clauses_of(script));
    if (!plan) {
      ADD_FAILURE() << script << ": " << plan.error().message;
      return {};
    }
    for (const auto& op : plan->ops) {
      if (const auto* yield = std::get_if<Op::YieldSelect>(&op.kind)) return {yield->select_sql, yield->column_kinds};
    }
    ADD_FAILURE() << script << ": no YieldSelect";
    return {};
  }

  // Two people and two cities, with a single relationship from Ann to Oslo. Ann's age is the
  // number 40 and Bob's the text '5', so a numeric comparison on age keeps Ann alone.
  void people_and_cities() {
    create(
        "CREATE (:Person {name: 'Ann', age: 40})-[:LIVES_IN]->(:City {name: 'Oslo'}), (:Person {name: 'Bob', age: "
        "'5'}), (:City {name: 'Rome'})");
  }
};

TEST_F(CapiDisconnected, EveryPairOfTwoLabels) {
  create("CREATE (:Person {name:'Ann'}), (:Person {name:'Bob'}), (:City {name:'Oslo'}), (:City {name:'Rome'})");
  const char* query = "MATCH (a:Person), (b:City) RETURN a.name, b.name";
  EXPECT_EQ(sorted_rows(query), "Ann,Oslo|Ann,Rome|Bob,Oslo|Bob,Rome");
  const auto [sql, kinds] = plan_of(query);
  // Kind 0 marks a column holding a property value; a whole node has kind 1, as the Projections
  // test shows.
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_TRUE(sql.starts_with("WITH cart_0 AS (")) << sql;
  EXPECT_NE(sql.find("),\ncart_1 AS ("), std::string::npos) << sql;
  EXPECT_NE(sql.find("FROM cart_0 CROSS JOIN cart_1\n"), std::string::npos) << sql;
  EXPECT_NE(sql.find("LEFT JOIN node_property np_aa_name"), std::string::npos) << sql;
  EXPECT_NE(sql.find("LEFT JOIN node_property np_ab_name"), std::string::npos) << sql;
  // The search starts at the join, so a WHERE inside the CTEs above it does not count. It relies
  // on the earlier check that CROSS JOIN is present: from npos, find would report nothing either
  // way.
  EXPECT_EQ(sql.find("WHERE", sql.find("CROSS JOIN")), std::string::npos) << sql;
  const auto three = plan_of("MATCH (a:Person), (b:City), (c) RETURN count(*) AS n").first;
  EXPECT_NE(three.find("FROM cart_0 CROSS JOIN cart_1 CROSS JOIN cart_2\n"), std::string::npos) << three;
  // Without a grouping key the aggregate must give one row even over an empty product, which a
  // GROUP BY would turn into no rows.
  EXPECT_EQ(three.find("GROUP BY"), std::string::npos) << three;
}

TEST_F(CapiDisconnected, Projections) {
  people_and_cities();
  // Counts are products of the part sizes: 2 * 2 = 4 for people and cities, 4 * 4 = 16 for two
  // unlabelled nodes, 2 * 2 * 2 = 8 for three parts. Paging works on the sorted pairs, so SKIP 1
  // drops Ann,Oslo and LIMIT 2 keeps the next two.
  const Case cases[] = {
      {"MATCH (a:Person), (b:City) RETURN count(*) AS c", "4"},
      {"MATCH (), () RETURN count(*) AS c", "16"},
      {"MATCH (a:Person), (b:City), (c:City) RETURN count(*) AS c", "8"},
      {"MATCH (a:Person), (b:City) RETURN a.name, b.name ORDER BY a.name, b.name SKIP 1 LIMIT 2", "Ann,Rome|Bob,Oslo"},
      {"MATCH (a:Person), (b:City) RETURN a.name ORDER BY b.name DESC, a.name", "Ann|Bob|Ann|Bob"},
      {"MATCH (a:Person), (b:City) RETURN DISTINCT a.name ORDER BY a.name", "Ann|Bob"},
      {"MATCH (a:Person), (b:City) RETURN b.name AS c, count(a) AS n, count(DISTINCT a.name) AS d ORDER BY c",
       "Oslo,2,2|Rome,2,2"},
      {"MATCH (a:Person), (b:City) RETURN a.name AS p, count(*) * 10 AS n ORDER BY p", "Ann,20|Bob,20"},
      // Pre-aggregation expressions are grouping keys.
      {"MATCH (a:Person), (b:City) RETURN b.name + '!' AS k, count(*) AS c ORDER BY k", "Oslo!,2|Rome!,2"},
      // Booleans are stored booleans, list constants tagged lists, maps sorted.
      {"MATCH (a:Person {name: 'Ann'}), (b:City {name: 'Oslo'}) "
       "RETURN a.name = 'Ann' AS t, b:City AS l, a:City AS m, head([true]) AS h, (a.age > 3) IS NULL AS n",
       "true,true,false,true,false"},
      {"MATCH (a:Person), (b:City) RETURN [1, 2] AS l LIMIT 1", "[1,2]"},
      {"MATCH (a:Person {name: 'Ann'}), (b:City {name: 'Oslo'}) RETURN properties(a) AS p, keys(a) AS k",
       R"({"age":40,"name":"Ann"},["age","name"])"},
      {"MATCH (a:Person {name: 'Ann'}), (b:City {name: 'Oslo'}) RETURN a = b AS same, id(a) < id(b) AS lower",
       "false,true"},
      {"MATCH (a:Person), (b:City) WHERE a.name = 'Zed' RETURN count(*) AS c, collect(b.name) AS l", "0,[]"},
  };
  // Rows are compared unsorted, so a case that returns several rows needs an ORDER BY that fixes
  // their text.
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
  const char* values = "MATCH (a:Person {name: 'Ann'}), (b:City {name: 'Oslo'}) RETURN a, b.name, b";
  EXPECT_EQ(plan_of(values).second, (std::vector<std::uint8_t>{1, 0, 1}));
  EXPECT_EQ(json_rows(values), R"([[{"elementId":"1","identity":1,"labels":["Person"],"properties":{"age":40,"name":"Ann"}},)"
                               R"("Oslo",{"elementId":"2","identity":2,"labels":["City"],"properties":{"name":"Oslo"}}]])");
}

TEST_F(CapiDisconnected, WhereAcrossParts) {
  people_and_cities();
  const Case cases[] = {
      {"MATCH (a:Person), (b:Person) WHERE a.name < b.name RETURN a.name, b.name", "Ann,Bob"},
      // A stored text is not greater than a number.
      {"MATCH (a:Person), (b:City) WHERE a.age > 3 OR b.name = 'x' RETURN DISTINCT a.name", "Ann"},
      {"MATCH (a:Person), (b:City) WHERE a.age > 3 AND a.age > 3 AND b.name <> 'Rome' RETURN a.name, b.name", "Ann,Oslo"},
      {"MATCH (a:Person), (b:City) WHERE (a)-[:LIVES_IN]->(b) RETURN a.name, b.name", "Ann,Oslo"},
      {"MATCH (a:Person), (b:City) WHERE NOT (a)-[:LIVES_IN]->(b) AND a.name = 'Ann' RETURN b.name", "Rome"},
      {"MATCH (a:Person), (b) WHERE b:City AND NOT a:City AND a.name STARTS WITH 'B' RETURN b.name ORDER BY b.name",
       "Oslo|Rome"},
  };
  // Most of these reads have no ORDER BY, hence the sorted comparison.
  for (const Case& c : cases) EXPECT_EQ(sorted_rows(c.script), c.expected) << c.script;
  const auto sql = plan_of("MATCH (a:Person), (b:City) WHERE a.age > 3 OR a.age < b.age RETURN b.name").first;
  std::size_t joins = 0;
  // Stepping one character past each match lets find move on to the next join. The WHERE reads
  // a.age twice and b.age once, so two joins are expected, not three.
  for (std::size_t at = 0; (at = sql.find("LEFT JOIN node_property gf_", at)) != std::string::npos; ++at) ++joins;
  EXPECT_EQ(joins, 2u) << "a.age is joined once however often the WHERE reads it\n" << sql;
}

// A filter of more than 500 alternatives is one candidate CTE of as many
// UNION terms.
TEST_F(CapiDisconnected, ManyAlternatives) {
  people_and_cities();
  std::string query = "MATCH (a:Person), (b:City) WHERE a.age = 40";
  // With the age test this makes 601 alternatives, above SQLite's default limit of 500 terms in a
  // compound SELECT. Only the age test matches, and only Ann, who pairs with both cities.
  for (int i = 0; i < 600; ++i) query += " OR a.name = 'n" + std::to_string(i) + "'";
  query += " RETURN a.name, count(*) AS c";
  EXPECT_EQ(rows(query.c_str()), "Ann,2");
}

// Names that sanitise alike get join names of their own.
TEST_F(CapiDisconnected, JoinNamesNeverCollide) {
  create("CREATE (:P {`first name`: 'x', first_name: 'y', name: 'n'}), (:C {name: 'c'})");
  // The pairs differ only in a space or dot against an underscore, or set an alias a_name beside
  // the property a.name. Distinct stored values, 'x' and 'y', reveal a column that reads the
  // other's join.
  const Case cases[] = {
      {"MATCH (a:P), (c:C) RETURN a.`first name` AS f1, a.first_name AS f2", "x,y"},
      {"MATCH (a:P), (c:C) RETURN a.name, c.name AS a_name", "n,c"},
      {"MATCH (a:P), (c:C) RETURN c.name AS k, max(a.`first name`) AS `m.x`, max(a.first_name) AS m_x", "c,x,y"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
}

}  // namespace
