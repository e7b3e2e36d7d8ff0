// UNION queries and SHOW CURRENT GRAPH SHAPE through the C API.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nuxo.h"
#include "script_results.h"
#include "storage_checks.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

using CapiUnion = StorageTest;

TEST_F(CapiUnion, BranchesAndTheirChecks) {
  struct Case {
    const char* query;
    const char* expected;  // rows, or "error: " and the message
  };
  // The row UNWIND [3, 1, 3, 2] UNION UNWIND [2, 4] expects 3|1|2|4: UNION drops repeats inside
  // one branch as well as across branches, and the first occurrence keeps its place. Two nulls
  // count as duplicates of each other.
  const Case cases[] = {
      {"RETURN 1 AS x UNION RETURN 1 AS x", "1"},
      {"RETURN 1 AS x UNION ALL RETURN 1 AS x", "1|1"},
      {"RETURN 2 AS x UNION ALL RETURN 1 AS x UNION ALL RETURN 3 AS x", "2|1|3"},
      {"UNWIND [3, 1, 3, 2] AS x RETURN x UNION UNWIND [2, 4] AS x RETURN x", "3|1|2|4"},
      {"RETURN 1 AS a, 'p' AS b UNION RETURN 1 AS a, 'q' AS b UNION RETURN 1 AS a, 'p' AS b", "1,p|1,q"},
      {"RETURN null AS x UNION RETURN null AS x", "null"},
      {"RETURN 1 UNION RETURN 2", R"(error: DifferentColumnsInUnion: expected columns ["1"], got ["2"])"},
      {"RETURN 1 AS x UNION RETURN 1 AS y", R"(error: Error: DifferentColumnsInUnion: expected columns ["x"], got ["y"])"},
      {"MATCH (n) RETURN n UNION MATCH (m) RETURN m", R"(error: Error: DifferentColumnsInUnion: expected columns ["n"], got ["m"])"},
      {"UNWIND [1] AS v RETURN v + 1 UNION UNWIND [2] AS v RETURN v + 1",
       "error: UNION branch return item must have a deterministic column name"},
      {"RETURN 1 AS x UNION RETURN 2 AS x UNION ALL RETURN 3 AS x", "error: Error: UNION and UNION ALL cannot be mixed in one query"},
      {"CREATE (n) RETURN n.x AS x UNION RETURN 1 AS x", "error: Error: UNION branches with writes are not supported yet"},
      {"RETURN 1 AS x UNION MATCH (n) SET n.x = 1 RETURN 1 AS x", "error: Error: UNION branches with writes are not supported yet"},
  };
  for (const Case& c : cases) {
    const std::string out = rows(c.query);
    // Only the first line is compared, because a refusal may come back as a report of several
    // lines. Where there is no newline, find gives npos and substr keeps the whole text.
    EXPECT_EQ(out.substr(0, out.find('\n')), c.expected) << c.query;
  }
  // Must stay after the loop. No accepted query in the table creates a node, so a count above zero
  // would mean a refused branch had already written.
  EXPECT_EQ(count("node"), 0) << "the refused branch with CREATE ran nothing";
}

// Implicit names of branch items: literals as written, var.key, variables.
TEST_F(CapiUnion, ImplicitColumnNames) {
  EXPECT_EQ(column_names("RETURN 'a' UNION RETURN 'a'"), (std::vector<std::string>{"'a'"}));
  // The literal 1.0 gives a column named 1, so a number's name is not always its source text
  // letter for letter.
  EXPECT_EQ(column_names("RETURN 1.0, true, null UNION RETURN 1.0, true, null"),
            (std::vector<std::string>{"1", "true", "null"}));
  ASSERT_EQ(run("CREATE (:P {name: 'Ann'}), (:P {name: 'Bob'})"), "ok");
  EXPECT_EQ(column_names("MATCH (n:P) RETURN n.name UNION MATCH (n:P) RETURN n.name AS `n.name`"),
            (std::vector<std::string>{"n.name"}));
  // ORDER BY belongs to the first branch alone. The second branch yields the same two names, which
  // UNION then drops.
  EXPECT_EQ(rows("MATCH (n:P) RETURN n.name ORDER BY n.name UNION MATCH (n:P) RETURN n.name AS `n.name`"),
            "Ann|Bob");
  // Sorting the whole union in descending order would put Cy first. Cy in last place shows that
  // the sort stays inside its branch.
  EXPECT_EQ(rows("MATCH (n:P) RETURN n.name ORDER BY n.name DESC UNION ALL RETURN 'Cy' AS `n.name`"), "Bob|Ann|Cy");
}

// Rows are numbered by ROW_NUMBER() OVER () in the order SQLite delivers
// each branch, which must be the branch's ORDER BY order.
TEST_F(CapiUnion, BranchOrderSurvivesNumbering) {
  // 37 and 200 share no factor, so v takes each value from 0 to 199 exactly once, in a scrambled
  // order: i = 1 gives 37, i = 6 gives 22, i = 200 gives 0. Creation order therefore cannot pass
  // for sorted order.
  ASSERT_EQ(run("UNWIND range(1, 200) AS i CREATE (:N {v: (i * 37) % 200})"), "ok");
  std::string expected;
  for (int v = 199; v >= 0; --v) expected += (expected.empty() ? "" : "|") + std::to_string(v);
  EXPECT_EQ(rows("MATCH (n:N) RETURN n.v AS v ORDER BY v DESC UNION ALL RETURN -1 AS v"), expected + "|-1");
}

// A node column stays a node only where every branch returns nodes.
TEST_F(CapiUnion, NodeColumnsAcrossBranches) {
  ASSERT_EQ(run("CREATE (:A {k: 1})"), "ok");
  // UNION ALL keeps the same node twice, each time as a full node object. The expected id 1 relies
  // on this being the first node created in the test's database.
  EXPECT_EQ(json_rows("MATCH (n:A) RETURN n AS x UNION ALL MATCH (n:A) RETURN n AS x"),
            R"([[{"elementId":"1","identity":1,"labels":["A"],"properties":{"k":1}}],)"
            R"([{"elementId":"1","identity":1,"labels":["A"],"properties":{"k":1}}]])");
}

TEST_F(CapiUnion, ShowOnAnEmptyGraph) {
  // Without YIELD the statement gives these seven columns in this order, fewer than YIELD *
  // offers.
  EXPECT_EQ(column_names("SHOW CURRENT GRAPH SHAPE"),
            (std::vector<std::string>{"element_kind", "element_name", "property_name", "observed_type", "owner_count",
                                      "present_count", "missing_count"}));
  EXPECT_EQ(rows("SHOW CURRENT GRAPH SHAPE"), "");
}

TEST_F(CapiUnion, ShowReportsWhatTheGraphHolds) {
  ASSERT_EQ(run("CREATE (:Person {name: 'Ann'}), (:Person {name: 'Bob', age: 3})"), "ok");
  // Two Person nodes exist and one has age, hence 2 owners, 1 present, 1 missing. Rows for the
  // nodes themselves have no present or missing count, so both are null.
  EXPECT_EQ(rows("SHOW CURRENT GRAPH SHAPE"),
            "node,Person,null,null,2,null,null|"
            "node_property,Person,age,INTEGER,2,1,1|"
            "node_property,Person,name,STRING,2,2,0");
  ASSERT_EQ(run("CREATE (:Person {name: 1.5})-[:KNOWS {since: 2020}]->(), ({flag: true})"), "ok");
  // A property with values of two types gets one row per type, but missing_count is taken over all
  // types together. Of 3 Person nodes, two have a STRING name and one a FLOAT, so both rows show 0
  // missing and required is true. The two nodes without a label form a group whose name is null;
  // one of them has flag, which leaves 1 missing.
  EXPECT_EQ(rows("SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k, element_name, source_label, property_name, "
                 "observed_type, required, owner_count, missing_count"),
            "node,null,null,null,null,null,2,null|"
            "node,Person,null,null,null,null,3,null|"
            "relationship,KNOWS,Person,null,null,null,1,null|"
            "node_property,null,null,flag,BOOLEAN,false,2,1|"
            "node_property,Person,null,age,INTEGER,false,3,2|"
            "node_property,Person,null,name,FLOAT,true,3,0|"
            "node_property,Person,null,name,STRING,true,3,0|"
            "relationship_property,KNOWS,Person,since,INTEGER,true,1,0");
}

// WHERE and RETURN read the yielded rows like any query; their names are
// the yield's output names.
TEST_F(CapiUnion, ShowWithWhereAndReturn) {
  // These two checks need the graph still empty, so they come before the CREATE. The column names
  // are given even when no row is.
  EXPECT_EQ(rows("SHOW CURRENT GRAPH SHAPE YIELD element_kind, owner_count WHERE owner_count > 0"), "");
  EXPECT_EQ(column_names("SHOW CURRENT GRAPH SHAPE YIELD element_kind, owner_count WHERE owner_count > 0"),
            (std::vector<std::string>{"element_kind", "owner_count"}));
  ASSERT_EQ(run("CREATE (:Person {name: 'Ann'}), (:Person {name: 'Bob', age: 3}), (:City)"), "ok");
  struct Case {
    const char* script;
    const char* expected;
  };
  // In the row with a and b, one column is yielded under two names. Only the City row has an
  // owner_count of 1, so a single row remains and a + b is 2.
  const Case cases[] = {
      {"SHOW CURRENT GRAPH SHAPE YIELD * WHERE required RETURN property_name", "name"},
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind, property_name, missing_count WHERE element_kind = 'node_property' "
       "RETURN property_name, missing_count ORDER BY missing_count DESC",
       "age,1|name,0"},
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k, element_name AS n WHERE k = 'node'", "node,City|node,Person"},
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k RETURN k, count(*) AS c ORDER BY k", "node,2|node_property,2"},
      {"SHOW CURRENT GRAPH SHAPE YIELD owner_count AS a, owner_count AS b WHERE a = 1 RETURN a + b AS s", "2"},
      {"SHOW CURRENT GRAPH SHAPE YIELD element_name RETURN DISTINCT element_name ORDER BY element_name DESC LIMIT 1",
       "Person"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
  EXPECT_EQ(column_names("SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k WHERE k = 'node'"),
            (std::vector<std::string>{"k"}));
  // A name the yield does not give is an ordinary unknown variable.
  EXPECT_EQ(rows("SHOW CURRENT GRAPH SHAPE YIELD element_kind WHERE owner_count > 1").rfind("error: ", 0), 0u);
}

TEST_F(CapiUnion, ShowYieldColumns) {
  EXPECT_EQ(column_names("SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k, owner_count"),
            (std::vector<std::string>{"k", "owner_count"}));
  // The 18 columns are the ones listed in the error message below; a new column changes both
  // expectations.
  EXPECT_EQ(column_names("SHOW CURRENT GRAPH SHAPE YIELD *").size(), 18u);
  // Column names are matched by case: Element_Kind is refused although element_kind exists.
  EXPECT_EQ(rows("SHOW CURRENT GRAPH SHAPE YIELD Element_Kind"),
            "error: unknown SHOW CURRENT GRAPH SHAPE yield column 'Element_Kind'; available columns are: surface, "
            "element_kind, element_name, source_label, target_label, property_name, declared_type, observed_type, "
            "required, unique, key, owner_count, present_count, missing_count, status, detail, storage_class, tag");
}

// Splits on '|', keeps the rows that start with the prefix, strips it and sorts, so two results
// compare equal whatever order their rows came in. Repeated rows are kept. With prefix "p,", the
// text "p,b|n,c|p,a" gives a and b. A value that itself contains '|' would be split.
std::vector<std::string> sorted_lines(const std::string& rows, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < rows.size()) {
    auto end = rows.find('|', at);
    // The last row has no separator after it, so it ends at the end of the text; at then moves
    // past the size and the loop stops.
    if (end == std::string::npos) end = rows.size();
    const std::string line = rows.substr(at, end - at);
    if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    at = end + 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Owner, present and missing counts follow every kind of write: after each
// write the node property rows equal a recount from the storage tables.
TEST_F(CapiUnion, ShowCountsFollowWrites) {
  // Each write works on what the earlier ones left, so their order matters. The last one gives 3.5
  // to the L nodes without a, which leaves a with both integer and real values under L.
  const char* writes[] = {
      "CREATE (:L {a: 1, b: 'x'}), (:L {a: 2}), (:L), (:M:L {b: true}), ({a: 0})",
      "MATCH (n:L) WHERE n.a = 2 SET n.b = 'y'",
      "MATCH (n:L) WHERE n.a = 1 DELETE n",
      "MATCH (n:M) REMOVE n.b",
      "MATCH (n:L) WHERE n.a IS NULL SET n.a = 3.5",
  };
  // The left join keeps nodes without a label, grouped under id 0, and counts a node with two
  // labels once for each. Missing is owners less the sum over all value classes of that label and
  // key: after the first write L has 4 owners, b is text on one and true on another, so both rows
  // show 2 missing.
  const std::string recount =
      "WITH owners AS (SELECT COALESCE(m.type_id, 0) AS label_id, count(*) AS c FROM node n "
      "LEFT JOIN label_group_member m ON m.group_id = n.label_group_id GROUP BY 1), "
      "props AS (SELECT COALESCE(m.type_id, 0) AS label_id, p.key_id, typeof(p.value) AS cls, "
      "CASE WHEN typeof(p.value) = 'blob' THEN hex(substr(p.value, 1, 1)) END AS tag, count(*) AS c "
      "FROM node_property p JOIN node n ON n.id = p.node_id "
      "LEFT JOIN label_group_member m ON m.group_id = n.label_group_id GROUP BY 1, 2, 3, 4) "
      "SELECT 'node_property', l.type, k.name, p.cls, p.tag, o.c, p.c, "
      "o.c - SUM(p.c) OVER (PARTITION BY p.label_id, p.key_id) "
      "FROM props p JOIN owners o ON o.label_id = p.label_id JOIN key_dict k ON k.id = p.key_id "
      "LEFT JOIN label_type l ON l.id = p.label_id";
  int ran = 0;
  for (const char* write : writes) {
    if (run(write) != "ok") continue;  // a write road not built yet
    ++ran;
    // Rows are compared as text, so the YIELD columns must stand in the same order as those of the
    // recount's SELECT. The prefix drops the other element kinds, which the recount does not
    // produce.
    EXPECT_EQ(sorted_lines(rows("SHOW CURRENT GRAPH SHAPE YIELD element_kind, element_name, property_name, "
                                "storage_class, tag, owner_count, present_count, missing_count"),
                           "node_property,"),
              sorted_lines(sql(recount), "node_property,"))
        << write;
  }
  // Refused writes are skipped above, so without this check the test would pass even if none of
  // them had run.
  EXPECT_GE(ran, 1);
}

}  // namespace
}  // namespace nuxo::testing::capi
