// MATCH in staged blocks: after WITH or UNWIND, before CREATE, with WHERE.
// The binding stage enumerates the pattern over the graph per carried row;
// its rows must be the rows the general read road finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <sqlite3.h>

#include "capi/script_results.h"
#include "core/backends/default/runtime/native_read_selection.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/engine/compiled_text.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;
using nuxo::core::set_native_read_planners_enabled;

// Several labels, multi-edges, a self-loop, a cycle and mixed-kind values.
constexpr const char* kGraph =
    "CREATE (a:Person:Admin {name: 'Ann', age: 41, score: 1.5, tags: ['x', 'y'], ok: true}),"
    " (b:Person {name: 'Bob', age: 35, score: 2}),"
    " (c:Person {name: 'Cy', big: 9007199254740993}),"
    " (d:Robot {name: 'D2', age: 7}),"
    " (e:Person:Robot {name: 'Eve', flag: false}),"
    " (a)-[:KNOWS {since: 2001, w: 0.5}]->(b), (a)-[:KNOWS {since: 2002}]->(b), (b)-[:KNOWS]->(c),"
    " (c)-[:KNOWS {since: 1999}]->(a), (d)-[:OWNS {since: 2020}]->(d), (e)-[:OWNS]->(d),"
    " (b)-[:LIKES {stars: 5}]->(e), (e)-[:KNOWS {since: 2010}]->(a)";

// Each test fills the graph with create(), then compares query answers through run() or
// sorted_rows(). The helpers all work on the database in db_, so what one statement of a test
// writes is seen by the next.
class CapiStagedMatch : public ScriptTest {
 protected:
  // The planner switch takes no database handle, so a test that turns it off would leave it off
  // for whatever runs next in this process. Resetting it here also covers a test body that a fatal
  // assertion ended early.
  void TearDown() override {
    set_native_read_planners_enabled(true);
    ScriptTest::TearDown();
  }

  // Runs a statement whose rows don't matter. The fatal assertion returns from this helper alone:
  // the calling test is marked failed but carries on with its next line.
  void create(const char* script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, script, &err), 0) << script << ": " << take_error(err);
  }
  std::string run(const std::string& text) { return json_rows(text.c_str()); }

  // The rows of `read`, a MATCH binding x, as written, after UNWIND [0] AS z
  // and WITH 1 AS z (the binding stage), and with a SET of x before its
  // RETURN (a statement that writes).
  void expect_on_every_road(const std::string& read, const std::string& expected) {
    // The last RETURN is the query's own, and the SET goes in front of it. In "MATCH (x) RETURN
    // x.name" the match is at 9, so the prefix is "MATCH (x)" and the rest keeps its leading
    // space. The spaces on both sides are part of the search text, so a read split over several
    // literals must supply them.
    const std::size_t ret = read.rfind(" RETURN ");
    ASSERT_NE(ret, std::string::npos) << read;
    // UNWIND [0] and WITH 1 each carry exactly one row, so the expected rows are the same on every
    // road. The writing road comes last; the x.seen it sets stays in the graph for later cases, so
    // no case may depend on that key. The read has to start with a clause that can follow UNWIND
    // or WITH.
    const std::string roads[] = {read, "UNWIND [0] AS z " + read, "WITH 1 AS z " + read,
                                 read.substr(0, ret) + " SET x.seen = true" + read.substr(ret)};
    for (const std::string& text : roads) EXPECT_EQ(run(text), expected) << text;
  }

  // The rows of `text` as texts, sorted.
  std::vector<std::string> sorted_rows(const std::string& text) {
    // The row text is cut at each '|', so a query passed here must not return values that contain
    // that character.
    const std::string all = rows(text.c_str());
    std::vector<std::string> out;
    // An error comes back as a single element with its text uncut, so a caller can recognise it by
    // its "error: " prefix.
    if (all.starts_with("error: ")) return {all};
    // The bound is inclusive so that a '|' at the very end still yields a last, empty row: for
    // "a|" the second pass starts at 2, which equals the size.
    for (std::size_t start = 0; start <= all.size();) {
      const std::size_t bar = all.find('|', start);
      const std::size_t end = bar == std::string::npos ? all.size() : bar;
      // An empty piece counts as a row as long as the whole text is not empty. "a||b" gives "a",
      // "" and "b", while an empty text gives no rows at all.
      if (end > start || !all.empty()) out.push_back(all.substr(start, end - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    if (all.empty()) out.clear();
    // Sorting drops the row order but keeps duplicates, so two results are equal only if each row
    // occurs equally often in both.
    std::sort(out.begin(), out.end());
    return out;
  }

  // The rows of the binds table the last statement left in place, each as
  // "col=value,...", in __rn order.
  std::vector<std::string> binds_rows() {
    // Temp tables are visible only on the connection that made them, so this reads through the
    // database's own connection. Call it straight after the statement under test, before another
    // one can replace the table.
    sqlite3_stmt* stmt = nullptr;
    sqlite3* conn = db_->db->connection().get();
    // In LIKE a bare underscore matches any single character. The escapes make the underscores
    // literal, so only names that really start with "__binds_" are found.
    EXPECT_EQ(sqlite3_prepare_v2(conn,
                                 "SELECT name FROM sqlite_temp_master WHERE type = 'table' AND name LIKE "
                                 "'\\_\\_binds\\_%' ESCAPE '\\'",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    std::vector<std::string> tables;
    while (sqlite3_step(stmt) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // The same handle is used for the second query, so the first statement has to be finalized
    // before the pointer is overwritten.
    sqlite3_finalize(stmt);
    EXPECT_EQ(tables.size(), 1u);
    // EXPECT_EQ records the failure without returning, and a fatal assertion can't be used in a
    // function that returns a value. This return keeps front() from being called on an empty list.
    if (tables.size() != 1) return {};
    const std::string sql = "SELECT * FROM temp.\"" + tables.front() + "\" ORDER BY \"__rn\"";
    EXPECT_EQ(sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += ",";
        row += std::string(sqlite3_column_name(stmt, i)) + "=";
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row += text != nullptr ? reinterpret_cast<const char*>(text) : "null";
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }
};

TEST_F(CapiStagedMatch, MatchAfterWithAndUnwind) {
  create("CREATE (:Person {name:'Ann', age: 35}), (:Person {name:'Bob', age: 20})");
  // A carried value that finds no node drops its row: of 'Bob', 'Ann' and 'Cy', the last adds
  // nothing and the others answer in list order. A MATCH that doesn't use the carried value
  // multiplies instead: two values of u over two nodes count 4.
  const std::pair<const char*, const char*> cases[] = {
      {"WITH 'Ann' AS nm MATCH (p:Person {name: nm}) RETURN p.age", "[[35]]"},
      {"UNWIND ['Bob', 'Ann', 'Cy'] AS nm MATCH (p:Person {name: nm}) RETURN p.age", "[[20],[35]]"},
      {"UNWIND [{n: 'Ann'}] AS r MATCH (p {name: r.n}) RETURN p.age", "[[35]]"},
      {"WITH 20 AS lo MATCH (p:Person) WHERE p.age > lo RETURN p.name", R"([["Ann"]])"},
      {"UNWIND [1, 2] AS u MATCH (p:Person) RETURN u, p.name ORDER BY u, p.name",
       R"([[1,"Ann"],[1,"Bob"],[2,"Ann"],[2,"Bob"]])"},
      {"UNWIND [1, 2] AS u MATCH (n) RETURN count(*) AS c", "[[4]]"},
      // A label or key no node has: no rows, never an error.
      {"WITH 1 AS x MATCH (p:Nobody) RETURN count(*) AS c", "[[0]]"},
      {"WITH 1 AS x MATCH (p:Person {nokey: 1}) RETURN count(*) AS c", "[[0]]"},
      // The carried value must be equal, not merely alike.
      {"WITH 'ann' AS nm MATCH (p:Person {name: nm}) RETURN p.age", "[]"},
      {"WITH 35.0 AS a MATCH (p:Person {age: a}) RETURN p.name", R"([["Ann"]])"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStagedMatch, CarriedNodesAndWhereOverThem) {
  // The x values are chosen so that each comparison picks different pairs. Equality pairs a1 with
  // the B of 1 and a2 with the B of 5. "Greater than" leaves only a1 with 5, because a2 holds 5
  // itself. The only :R ends at a :B, so asking for an :A at its end counts 0.
  create("CREATE (a1:A {name:'a1', x: 1})-[:R]->(:B {x: 5}), (a2:A {name:'a2', x: 5}), (:B {x: 1})");
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:A) WITH a MATCH (a)-[:R]->(b) RETURN a.name, b.x", R"([["a1",5]])"},
      {"MATCH (a:A) WITH a MATCH (b:B) WHERE b.x = a.x RETURN a.name, b.x ORDER BY a.name",
       R"([["a1",1],["a2",5]])"},
      {"MATCH (a:A) WITH a, a.x AS ax MATCH (b:B) WHERE b.x > ax RETURN a.name, b.x", R"([["a1",5]])"},
      {"MATCH (a:A) WITH a MATCH (a)-[:R]->(b:A) RETURN count(*) AS c", "[[0]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// The statements build on each other, so their order matters: the later counts and names include
// the node C made by the second create().
TEST_F(CapiStagedMatch, MatchThenCreateConnectsExistingNodes) {
  create("CREATE (:P {name: 'A', id: 1}), (:P {name: 'B', id: 2})");
  create("MATCH (a:P {name: 'A'}) CREATE (a)-[:KNOWS]->(:P {name: 'C'})");
  create("UNWIND [{a:1,b:2}] AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[:KNOWS]->(b)");
  // The order by b.name puts B before C although the relationship to C was created first. Both
  // rows start at A, which shows that CREATE connected the matched nodes and did not make new
  // ones.
  EXPECT_EQ(run("MATCH (a:P)-[:KNOWS]->(b:P) RETURN a.name, b.name ORDER BY b.name"), R"([["A","B"],["A","C"]])");
  // A, B and C. The UNWIND statement above added a relationship but no node.
  EXPECT_EQ(run("MATCH (n:P) RETURN count(*) AS c"), "[[3]]");
  // No match: nothing is created.
  create("MATCH (a:P {name: 'Z'}) CREATE (a)-[:KNOWS]->(:P {name: 'D'})");
  EXPECT_EQ(run("MATCH (n:P) RETURN count(*) AS c"), "[[3]]");
  // One relationship per matched row.
  EXPECT_EQ(run("MATCH (a:P), (b:P {name: 'C'}) WHERE a.name <> 'C' CREATE (b)-[:SEES]->(a) RETURN a.name ORDER BY a.name"),
            R"([["A"],["B"]])");
  // The statement before returned the rows A and B, so C has one SEES to each of them.
  EXPECT_EQ(run("MATCH (:P {name: 'C'})-[s:SEES]->(x) RETURN count(s) AS c"), "[[2]]");
}

TEST_F(CapiStagedMatch, RelationshipUniquenessAndUndirectedLoops) {
  // A chain 1->2->3 and a separate node with a loop. The chain shows reuse of a relationship: from
  // 1 to 2 and back to 1 would need the same one twice, so only 1,2,3 and 3,2,1 remain.
  create("CREATE (x:N {i: 1})-[:T]->(y:N {i: 2})-[:T]->(z:N {i: 3}), (l:L)-[:S]->(l)");
  // An undirected pattern finds an ordinary relationship once from each end, so the two :T
  // relationships count 4. The loop has the same node at both ends and must count 1, not 2.
  const std::pair<const char*, const char*> cases[] = {
      // One relationship is never bound twice within one pattern.
      {"UNWIND [1] AS u MATCH (a:N)-[r1]-(b)-[r2]-(c) RETURN a.i, b.i, c.i ORDER BY a.i", "[[1,2,3],[3,2,1]]"},
      {"UNWIND [1] AS u MATCH (a:N)-[r1]-(b), (b)-[r2]-(c) RETURN count(*) AS c", "[[2]]"},
      // An undirected self-loop is one row, from a bound end or not.
      {"UNWIND [1] AS u MATCH (a:L)-[r]-(b) RETURN count(*) AS c", "[[1]]"},
      {"MATCH (a:L) WITH a MATCH (a)-[r]-(b) RETURN count(*) AS c", "[[1]]"},
      {"UNWIND [1] AS u MATCH (a:N)-[r]-(b:N) RETURN count(*) AS c", "[[4]]"},
      {"UNWIND [1] AS u MATCH (a:N)<-[r:T]-(b) RETURN a.i, b.i ORDER BY a.i", "[[2,1],[3,2]]"},
      {"UNWIND [1] AS u MATCH (a)-[r:NOPE]->(b) RETURN count(*) AS c", "[[0]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStagedMatch, IdPins) {
  create("CREATE (:N {i: 1})-[:T]->(:N {i: 2})-[:T]->(:N {i: 3})");
  const std::string ids = run("MATCH (n:N) RETURN id(n) ORDER BY n.i");
  // The cases below write ids as plain numbers, so they mean something only if a fresh database
  // numbers its nodes 1, 2, 3 in creation order. The fatal assertion stops the test if that does
  // not hold.
  ASSERT_EQ(ids, "[[1],[2],[3]]");
  // Ordered by the target's i, so relationship 1 runs from node 1 to 2 and relationship 2 from
  // node 2 to 3. That is why id(r) = 2 gives the row 2,3 below.
  const std::string rels = run("MATCH ()-[r]->(n:N) RETURN id(r) ORDER BY n.i");
  ASSERT_EQ(rels, "[[1],[2]]");
  // Several pins on one element intersect: [1, 2] and [2, 3] leave 2, and two different single ids
  // leave nothing. An empty IN list must find no rows, which is different from having no pin at
  // all.
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [0] AS u MATCH (n) WHERE id(n) = 2 RETURN n.i", "[[2]]"},
      {"UNWIND [0] AS u MATCH (n) WHERE id(n) = 2 AND id(n) = 3 RETURN n.i", "[]"},
      {"UNWIND [0] AS u MATCH (n) WHERE id(n) IN [1, 2] AND id(n) IN [2, 3] RETURN n.i", "[[2]]"},
      {"UNWIND [0] AS u MATCH (n) WHERE id(n) IN [] RETURN n.i", "[]"},
      {"UNWIND [0] AS u MATCH (n) WHERE id(n) = 2 OR id(n) = 3 RETURN n.i ORDER BY n.i", "[[2],[3]]"},
      {"UNWIND [0] AS u MATCH (a)-[r]->(b) WHERE id(r) = 2 RETURN a.i, b.i", "[[2,3]]"},
      {"UNWIND [0] AS u MATCH (a)-[r]->(b) WHERE id(r) = 1 AND id(r) = 2 RETURN a.i", "[]"},
      {"UNWIND [2] AS k MATCH (n) WHERE id(n) = k RETURN n.i", "[[2]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStagedMatch, FiltersAreAppliedInFull) {
  // The values are near misses of each other: 'abx' would match 'a_x' if _ were a wildcard, and
  // 'A_X' would if case were ignored. Node 5 has no s, node 6 holds a number in it, and the :V
  // node repeats 'a_x' to show when the label test is lost.
  create("CREATE (:W {s: 'a_x', n: 1}), (:W {s: 'abx', n: 2}), (:W {s: 'x%y', n: 3}), (:W {s: 'A_X', n: 4}),"
         " (:W {n: 5}), (:W {s: 7, n: 6}), (:V {s: 'a_x', n: 7})");
  // Null drops a row even under NOT: for NOT w.s = 'abx', node 5 is missing because its s is null,
  // while node 6 stays because 7 = 'abx' is plainly false. STARTS WITH '' holds for the four texts
  // alone, neither for the number nor for the missing value.
  const std::pair<const char*, const char*> cases[] = {
      // Exact, case-sensitive text tests: _ and % are plain characters.
      {"UNWIND [0] AS u MATCH (w:W) WHERE w.s STARTS WITH 'a_' RETURN w.n", "[[1]]"},
      {"UNWIND [0] AS u MATCH (w:W) WHERE w.s ENDS WITH '_x' RETURN w.n", "[[1]]"},
      {"UNWIND [0] AS u MATCH (w:W) WHERE w.s CONTAINS '%' RETURN w.n", "[[3]]"},
      {"UNWIND [0] AS u MATCH (w:W) WHERE w.s STARTS WITH '' RETURN w.n ORDER BY w.n", "[[1],[2],[3],[4]]"},
      // Every conjunct counts, inside OR and NOT as well.
      {"UNWIND [0] AS u MATCH (w:W {s: 'a_x'}) WHERE w.n > 0 AND w.n < 2 RETURN w.n", "[[1]]"},
      {"UNWIND [0] AS u MATCH (w:W) WHERE w.n = 1 OR (w.n = 2 AND w.s = 'nope') RETURN w.n", "[[1]]"},
      {"UNWIND [0] AS u MATCH (w:W) WHERE NOT w.s = 'abx' RETURN w.n ORDER BY w.n", "[[1],[3],[4],[6]]"},
      {"UNWIND [0] AS u MATCH (w) WHERE w:V OR w.n = 2 RETURN w.n ORDER BY w.n", "[[2],[7]]"},
      // Ordered comparisons across types and equality with null are null.
      {"UNWIND [0] AS u MATCH (w:W) WHERE w.s > 'a' RETURN w.n ORDER BY w.n", "[[1],[2],[3]]"},
      {"UNWIND [0] AS u MATCH (w:W) WHERE w.s = null RETURN w.n", "[]"},
      {"UNWIND [0] AS u MATCH (w:W) WHERE w.s IS NULL RETURN w.n", "[[5]]"},
      {"UNWIND [0] AS u MATCH (w:W) WHERE w.n IN [2, 6] RETURN w.n ORDER BY w.n", "[[2],[6]]"},
      {"UNWIND ['abx'] AS t MATCH (w:W) WHERE w.s = t RETURN w.n", "[[2]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// A row value looked up by a node's own property matches as Cypher equality:
// numbers and texts through their indexes, booleans and lists as well; NULL
// finds nothing.
TEST_F(CapiStagedMatch, RowLookupsAreTyped) {
  // One key holds a boolean, a number, a text and a list, so a lookup that mixed up the kinds
  // would return the wrong n.
  create("CREATE (:F {k: true, n: 1}), (:F {k: 900, n: 2}), (:F {k: '800', n: 3}), (:F {k: [1], n: 4})");
  // 900.0 finds the integer 900, since numbers compare by value, but 800 must not find the text
  // '800'. In the last case no node has n = 0, so the row can come only from the equality inside
  // the OR.
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [900] AS v MATCH (f:F {k: v}) RETURN f.n", "[[2]]"},
      {"UNWIND [900.0] AS v MATCH (f:F {k: v}) RETURN f.n", "[[2]]"},
      {"UNWIND ['800'] AS v MATCH (f:F {k: v}) RETURN f.n", "[[3]]"},
      {"UNWIND [800] AS v MATCH (f:F {k: v}) RETURN f.n", "[]"},
      {"UNWIND [true] AS v MATCH (f:F {k: v}) RETURN f.n", "[[1]]"},
      {"UNWIND [{k: true}] AS r MATCH (f:F {k: r.k}) RETURN f.n", "[[1]]"},
      {"UNWIND [[1]] AS v MATCH (f:F {k: v}) RETURN f.n", "[[4]]"},
      {"UNWIND [false, [2]] AS v MATCH (f:F {k: v}) RETURN f.n", "[]"},
      {"UNWIND [null, 900] AS v MATCH (f:F {k: v}) RETURN f.n", "[[2]]"},
      // A WHERE equality placed on the node is a lookup as well.
      {"UNWIND [true] AS v MATCH (f:F) WHERE f.k = v RETURN f.n", "[[1]]"},
      // Any other comparison with the row value is Cypher's own.
      {"UNWIND [true] AS v MATCH (f:F) WHERE f.k = v OR f.n = 0 RETURN f.n", "[[1]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStagedMatch, BindsRowsOfOnePattern) {
  // In a fresh database Ann, Bob and Cy get the ids 1, 2 and 3, and the relationships 1 to 4 in
  // the order written. From Ann, KNOWS gives relationship 1 to Bob and 2 to Cy. The LIKES to Bob
  // has the same ends as relationship 1 and would add a third row if the type were ignored.
  create("CREATE (a:Person {name: 'Ann'}), (b:Person {name: 'Bob'}), (c {name: 'Cy'}),"
         " (a)-[:KNOWS]->(b), (a)-[:KNOWS]->(c), (b)-[:KNOWS]->(a), (a)-[:LIKES]->(b)");
  EXPECT_EQ(run("MATCH (a:Person {name:'Ann'})-[r:KNOWS]->(b) CREATE (b)-[:SEEN]->(:Z) RETURN id(r), id(a), id(b)"),
            "[[1,1,2],[2,1,3]]");
  // The table holds ids for the matched a, b and r only; the SEEN relationship and the :Z node
  // that the CREATE makes have no column in it.
  EXPECT_EQ(binds_rows(),
            (std::vector<std::string>{"__rn=1,a__id=1,b__id=2,r__id=1", "__rn=2,a__id=1,b__id=3,r__id=2"}));
}

// The plan of the base fill: the anchor lookup of a and the edge index of
// its bound end.
TEST_F(CapiStagedMatch, BaseFillUsesTheAnchorAndTheEdgeIndex) {
  create("CREATE (a:Person {name: 'Ann'}), (b:Person {name: 'Bob'}), (a)-[:KNOWS]->(b)");
  // This returns the statement's operations for the loop below to go through, so the SQL of the
  // base fill can be examined by itself.
  auto plan = nuxo::core::run_read_write_script(
      *db_->db, nuxo::core::testing::compiled_text::clauses_of(
                    "MATCH (a:Person {name:'Ann'})-[r:KNOWS]->(b) CREATE (b)-[:SEEN]->(:Z)"));
  ASSERT_TRUE(plan.ok());
  sqlite3* conn = db_->db->connection().get();
  std::string details;
  // The SQL operations before the base fill are really executed, because SQLite can't prepare a
  // statement that names a table which does not exist yet. Operations of other kinds are skipped.
  for (const nuxo::core::Op& op : plan->ops) {
    const auto* exec = std::get_if<nuxo::core::Op::Exec>(&op.kind);
    if (exec == nullptr) continue;
    // The fill is recognised by the comment written into its SQL. If that text changes, no
    // operation is explained, details stays empty and the two checks after the loop fail.
    if (exec->sql.find("-- Base binds (seed-aware)") == std::string::npos) {
      ASSERT_EQ(sqlite3_exec(conn, exec->sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << exec->sql;
      continue;
    }
    EXPECT_NE(exec->sql.find("e_r\".type_id IN ("), std::string::npos) << exec->sql;
    sqlite3_stmt* stmt = nullptr;
    // With this prefix SQLite reports its query plan and does not run the fill. The description of
    // each plan step is in column 3, which is what gets collected.
    ASSERT_EQ(sqlite3_prepare_v2(conn, ("EXPLAIN QUERY PLAN " + exec->sql).c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << exec->sql;
    while (sqlite3_step(stmt) == SQLITE_ROW) details += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))) + "\n";
    sqlite3_finalize(stmt);
    // The fill itself was not executed, so the operations after it are not run either.
    break;
  }
  EXPECT_NE(details.find("idx_edge_from_type_to_id"), std::string::npos) << details;
  EXPECT_NE(details.find("np_seed_anchor_a"), std::string::npos) << details;
}

// Reads that reach the binding stage (a MATCH after an UNWIND) find the rows
// of the general road.
TEST_F(CapiStagedMatch, SameRowsAsTheGeneralRoad) {
  create(kGraph);
  // With the planners off, the reads without a prefix serve as the reference from the general
  // road. The switch stays off until TearDown.
  set_native_read_planners_enabled(false);
  // None of these reads has an ORDER BY, and some return the same row twice: Ann KNOWS Bob through
  // two relationships, so that pair must appear twice on both sides. In the nokey case the left
  // side is null and the row depends on b.name, which counts the two relationships into Bob.
  const char* reads[] = {
      "MATCH (n:Person) RETURN n.name",
      "MATCH (n) RETURN n.name AS name, n.age, n.score, n.tags, n.ok, n.big, n.flag",
      "MATCH (n:Person:Robot) RETURN n.name",
      "MATCH (n:Person {name: 'Ann'}) RETURN n.name",
      "MATCH (n:Person) WHERE n.age > 1 RETURN n.name",
      "MATCH (a:Person)-[r:KNOWS]->(b) RETURN a.name, b.name",
      "MATCH (a)<-[r:KNOWS]-(b:Person) RETURN a.name, b.name, r.since",
      "MATCH (a)-[r]->(b) RETURN type(r), r.since, r.w, a.name AS x, b.age",
      "MATCH (a:Robot)-[r:OWNS]->(b:Robot) RETURN a.name, r.since",
      "MATCH (a)-[r]-(b) RETURN a.name, b.name",
      "MATCH (a)-[r:KNOWS|LIKES]->(b) RETURN b.name",
      "MATCH (a)-[r {since: 2001}]->(b) RETURN b.name",
      "MATCH (a)-[r:KNOWS]->(b) WHERE a.age > 1 RETURN b.name",
      "MATCH (a:Person)-[r:KNOWS]->(b:Person) WHERE a.name IN ['Ann', 'Bob'] AND b.name IN ['Bob', 'Cy'] "
      "RETURN a.name, b.name, r.since",
      "MATCH (a)-[r]->(b) WHERE a.name IN ['Ann', 'D2'] OR b.name IN ['Bob', 'D2'] RETURN a.name, b.name",
      "MATCH (a)-[r]->(b) WHERE a.nokey IN ['x'] OR b.name IN ['Bob'] RETURN count(*) AS c",
      "MATCH (a)-[r]->(b)-[s]->(c) RETURN a.name, b.name, c.name",
      "MATCH (a)-[r]->(b), (c:Robot) RETURN a.name, c.name",
      "MATCH (a)-[r]->(a) RETURN a.name",
      "MATCH (a)-[:KNOWS]->(b)-[:KNOWS]->(a) RETURN a.name, b.name",
      "MATCH (a:Person) WHERE a.score >= 1.5 OR a.flag = false RETURN a.name",
      "MATCH (a:Person) WHERE NOT a:Admin RETURN a.name",
      "MATCH (a)-[r]->(b) WHERE type(r) = 'OWNS' RETURN a.name",
      "MATCH (a)-[r]->(b) WHERE (b)-[:KNOWS]->() RETURN a.name, b.name",
  };
  for (const char* read : reads) {
    // The list has one element, so the prefix forces the staged form without changing the number
    // of rows. The name z0 must not occur in a read, and a read must not use RETURN *, which would
    // add it as a column.
    const std::string staged = std::string("UNWIND [0] AS z0 ") + read;
    EXPECT_EQ(sorted_rows(staged), sorted_rows(read)) << read;
  }
}

// A WHERE leaf that is any boolean value, not a comparison, holds when it
// is true: false and null drop the row.
TEST_F(CapiStagedMatch, BooleanValuesAsWhereLeaves) {
  create(kGraph);
  // For coalesce(r.since > 2005, x.ok), Ann's 2001 gives false and x.ok is never consulted, while
  // Bob's KNOWS has no since and Bob no ok, so the leaf is null. Both rows drop. A CASE without
  // ELSE gives null, which NOT leaves null, so its negated case has no rows.
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (x:Person) WHERE coalesce(x.ok, false) RETURN x.name", R"([["Ann"]])"},
      {"MATCH (x:Person) WHERE NOT coalesce(x.flag, true) RETURN x.name", R"([["Eve"]])"},
      {"MATCH (x) WHERE CASE WHEN x.age > 30 THEN true END RETURN x.name ORDER BY x.name", R"([["Ann"],["Bob"]])"},
      {"MATCH (x) WHERE NOT CASE WHEN x.age > 30 THEN true END RETURN x.name", "[]"},
      {"MATCH (x) WHERE CASE x.name WHEN 'Cy' THEN null WHEN 'D2' THEN false ELSE true END OR x.age = 7 "
       "RETURN x.name ORDER BY x.name",
       R"([["Ann"],["Bob"],["D2"],["Eve"]])"},
      {"MATCH (x)-[r]->(y) WHERE coalesce(r.since > 2005, x.ok) RETURN x.name, y.name ORDER BY x.name",
       R"([["D2","D2"],["Eve","Ann"]])"},
      {"MATCH (x:Person) WHERE x.age > 1 AND coalesce(x.ok, x.age < 40) RETURN x.name ORDER BY x.name",
       R"([["Ann"],["Bob"]])"},
      {"MATCH (x:Person) WHERE coalesce(x.ok, false) XOR x.age > 30 RETURN x.name", R"([["Bob"]])"},
      {"MATCH (x:Person) WHERE NOT (coalesce(x.ok, false) XOR x.age > 30) RETURN x.name", R"([["Ann"]])"},
      // In the WHERE of an EXISTS pattern and of a pattern comprehension.
      {"MATCH (x:Person) WHERE EXISTS { (x)-[r]->(y) WHERE coalesce(r.since > 2005, y.flag = false) } "
       "RETURN x.name ORDER BY x.name",
       R"([["Bob"],["Eve"]])"},
      {"MATCH (x:Person) RETURN x.name, size([(x)-->(y) WHERE CASE WHEN y.age > 40 THEN true END | y]) "
       "ORDER BY x.name",
       R"([["Ann",0],["Bob",0],["Cy",1],["Eve",1]])"},
  };
  // Every case has to bind x to a node, because the writing road sets a property on it.
  for (const auto& [read, expected] : cases) expect_on_every_road(read, expected);
}

// nodes(p), relationships(p) and length(p) of a named path in the WHERE of
// its MATCH: the pattern's own nodes and relationships, on every road.
TEST_F(CapiStagedMatch, NamedPathFunctionsInWhere) {
  create(kGraph);
  // Duplicate rows are expected where parallel relationships give separate paths. For KNOWS*2, Eve
  // reaches Bob through Ann by 2010 then 2001 and by 2010 then 2002. A zero-length path exists
  // once per node, hence 5. In the OPTIONAL MATCH a failed WHERE keeps x with a null y: Cy knows
  // Ann, but since 1999.
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH p = (x)-[:KNOWS]->(y) WHERE length(p) = 1 AND size(nodes(p)) = 2 AND size(relationships(p)) = 1 "
       "RETURN count(*)",
       "[[5]]"},
      {"MATCH p = (x:Person)-->(y) WHERE all(n IN nodes(p) WHERE n.age > 30) RETURN x.name, y.name",
       R"([["Ann","Bob"],["Ann","Bob"]])"},
      {"MATCH p = (x)-[r]->()-[s]->(y) WHERE nodes(p)[1].name = 'Bob' AND relationships(p) = [r, s] "
       "AND any(e IN relationships(p) WHERE type(e) = 'LIKES') AND length(p) = 2 RETURN x.name, y.name",
       R"([["Ann","Eve"],["Ann","Eve"]])"},
      {"MATCH p = (x)-[:OWNS]->(y) WHERE x IN nodes(p) AND NOT x IN tail(nodes(p)) AND last(nodes(p)) = y "
       "RETURN x.name ORDER BY x.name",
       R"([["Eve"]])"},
      // Variable-length parts: length(p) counts their hops; relationships(p)
      // of a path that is one walk.
      {"MATCH p = (x)-[:KNOWS*2]->(y) WHERE length(p) = 2 AND all(r IN relationships(p) WHERE r.since > 2000) "
       "RETURN x.name, y.name",
       R"([["Eve","Bob"],["Eve","Bob"]])"},
      {"MATCH p = (x)-[:KNOWS*0..1]->(y) WHERE length(p) = 0 RETURN count(*)", "[[5]]"},
      {"MATCH p = (x)-[:OWNS]->()-[*1..2]->(y) WHERE length(p) = 2 RETURN x.name, y.name", R"([["Eve","D2"]])"},
      // A path of an OPTIONAL MATCH, in its own WHERE.
      {"MATCH (x:Person) OPTIONAL MATCH p = (x)-[:KNOWS]->(y) WHERE last(nodes(p)).name = 'Ann' "
       "AND relationships(p)[0].since > 2000 AND length(p) = 1 RETURN x.name, y.name ORDER BY x.name",
       R"([["Ann",null],["Bob",null],["Cy",null],["Eve","Ann"]])"},
  };
  for (const auto& [read, expected] : cases) expect_on_every_road(read, expected);
}

// The unnamed elements of a block are its own: a later block's MATCH, after
// an UNWIND that reads the rows, never joins them with the unnamed elements
// the earlier rows hold. Each query answers as it does with every element
// named (a pattern predicate names none of its own).
TEST_F(CapiStagedMatch, UnnamedElementsOfEachBlockAreItsOwn) {
  // The :A points to a :B and never to a :C. If a later (b)-->(:C) were tied to the unnamed
  // elements of the first block, it would find nothing, where the right answer is the nodes 3 and
  // 5.
  create("CREATE (:A {n: 1})-[:R]->(:B {n: 2}), (:X {n: 3})-[:R]->(:C {n: 4}), (:X {n: 5})-[:S]->(:C {n: 6})");
  // Each pair holds the query with unnamed elements first and the same query with names second.
  // The MERGE pair describes a path that is already there, so running both forms leaves the graph
  // as it was for the cases after it.
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:A)-->() UNWIND [a.n] AS x MATCH (b)-->(:C) RETURN x, b.n",
       "MATCH (a:A)-[r1]->(m1) UNWIND [a.n] AS x MATCH (b)-[r2]->(m2:C) RETURN x, b.n"},
      {"MATCH (a:A)-->() UNWIND [a.n] AS x MATCH (b)-->() RETURN x, b.n",
       "MATCH (a:A)-[r1]->(m1) UNWIND [a.n] AS x MATCH (b)-[r2]->(m2) RETURN x, b.n"},
      {"MATCH (a:A)-->(:B) UNWIND [a.n] AS x MATCH ()-->(c:C) RETURN x, c.n",
       "MATCH (a:A)-[r1]->(m1:B) UNWIND [a.n] AS x MATCH (m2)-[r2]->(c:C) RETURN x, c.n"},
      {"MATCH (a:A)-->() UNWIND [a.n] AS x MATCH (b)-->(:C) WITH * RETURN b.n",
       "MATCH (a:A)-[r1]->(m1) UNWIND [a.n] AS x MATCH (b)-[r2]->(m2:C) WITH * RETURN b.n"},
      {"MATCH (a:A)-->() UNWIND [a.n] AS x MATCH (b)-->(:C) UNWIND [b.n] AS y MATCH (d)-->(:C) RETURN b.n, d.n",
       "MATCH (a:A)-[r1]->(m1) UNWIND [a.n] AS x MATCH (b)-[r2]->(m2:C) UNWIND [b.n] AS y "
       "MATCH (d)-[r3]->(m3:C) RETURN b.n, d.n"},
      {"MATCH p = (a:A)-->() UNWIND [a.n] AS x MATCH (b)-->(:C) RETURN nodes(p)[1].n, b.n",
       "MATCH p = (a:A)-[r1]->(m1) UNWIND [a.n] AS x MATCH (b)-[r2]->(m2:C) RETURN nodes(p)[1].n, b.n"},
      {"MATCH (a:A)-->() UNWIND [a.n] AS x MATCH q = (b)-->(:C) RETURN length(q), b.n",
       "MATCH (a:A)-[r1]->(m1) UNWIND [a.n] AS x MATCH q = (b)-[r2]->(m2:C) RETURN length(q), b.n"},
      {"MATCH (a:A)-->() UNWIND [a.n] AS x OPTIONAL MATCH (b)-->(:C) RETURN x, b.n",
       "MATCH (a:A)-[r1]->(m1) UNWIND [a.n] AS x OPTIONAL MATCH (b)-[r2]->(m2:C) RETURN x, b.n"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->() UNWIND [a.n] AS x MATCH (b:X)-->(:C) RETURN x, b.n",
       "MATCH (a:A) OPTIONAL MATCH (a)-[r1]->(m1) UNWIND [a.n] AS x MATCH (b:X)-[r2]->(m2:C) RETURN x, b.n"},
      {"MATCH (a:A)-->() UNWIND [a.n] AS x MATCH (b) WHERE (b)-->(:C) RETURN x, b.n",
       "MATCH (a:A)-[r1]->(m1) UNWIND [a.n] AS x MATCH (b) WHERE (b)-->(:C) RETURN x, b.n"},
      {"MATCH (a:A)-->() UNWIND [a.n] AS x MATCH (b:X) RETURN x, size([(b)-->(:C) | 1])",
       "MATCH (a:A)-[r1]->(m1) UNWIND [a.n] AS x MATCH (b:X) RETURN x, size([(b)-->(:C) | 1])"},
      {"MATCH (a:A)-->() UNWIND [a.n] AS x MERGE (b:X {n: 3})-[:R]->(:C {n: 4}) RETURN x, b.n",
       "MATCH (a:A)-[r1]->(m1) UNWIND [a.n] AS x MERGE (b:X {n: 3})-[r2:R]->(m2:C {n: 4}) RETURN x, b.n"},
  };
  for (const auto& [unnamed, named] : cases) {
    const std::vector<std::string> expected = sorted_rows(named);
    // Without these two checks a pair could pass because both forms were empty or both failed with
    // the same error. This one must come first, since front() needs at least one element.
    ASSERT_FALSE(expected.empty()) << named;
    ASSERT_FALSE(expected.front().starts_with("error: ")) << named << ": " << expected.front();
    EXPECT_EQ(sorted_rows(unnamed), expected) << unnamed;
  }
  // A fixed answer besides the pairwise comparison, so that a mistake shared by both forms is
  // noticed too.
  EXPECT_EQ(run("MATCH (a:A)-->() UNWIND [a.n] AS x MATCH (b)-->(:C) RETURN x, b.n ORDER BY b.n"),
            "[[1,3],[1,5]]");

  // Writes of the later block reach the rows its own MATCH found.
  EXPECT_EQ(run("MATCH (a:A)-->() UNWIND [a.n] AS x MATCH (b)-->(:C) SET b.k = x RETURN b.n ORDER BY b.n"),
            "[[3],[5]]");
  // The value written is x, taken from a.n, which is 1 for the single :A. Both nodes found by the
  // later MATCH must carry it.
  EXPECT_EQ(run("MATCH (b:X) RETURN b.n, b.k ORDER BY b.n"), "[[3,1],[5,1]]");
  // From here each write changes the graph that the next line reads. The new relationships end at
  // :Q nodes, so patterns that ask for a :C still find the same rows.
  EXPECT_EQ(run("MATCH (a:A)-->() UNWIND [a.n] AS x MATCH (b)-->(:C) CREATE (b)-[:T]->(:Q {x: x}) RETURN count(*)"),
            "[[2]]");
  EXPECT_EQ(run("MATCH (b:X)-[:T]->(q:Q) RETURN b.n, q.x ORDER BY b.n"), "[[3,1],[5,1]]");
  // Only node 5 has an :S relationship. By now it also has the :T created above, so a plain DELETE
  // would be refused and DETACH is needed.
  EXPECT_EQ(run("MATCH (a:A)-->() UNWIND [a.n] AS x MATCH (b)-[:S]->(:C) DETACH DELETE b RETURN count(*)"), "[[1]]");
  EXPECT_EQ(run("MATCH (b:X) RETURN b.n"), "[[3]]");
}

}  // namespace
