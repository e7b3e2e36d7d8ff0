// The native read planners against the road they stand in for: a fresh handle
// per road builds the same graph, and the rows must agree; the planner hook
// names the planner that answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capi/script_results.h"
#include "core/backends/default/runtime/native_read_selection.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;
using nuxo::core::last_native_read_planner;
using nuxo::core::set_native_read_planners_enabled;

// Everything the tests compare about one run, copied into strings so it outlives the table and the
// handle. When the query itself fails, columns and rows stay empty; when a later row fails, rows
// keeps those read before it.
struct RoadResult {
  std::vector<std::string> columns;
  // One text per row: cells as "kind:bytes", joined by "|". JSON cells keep
  // their exact bytes.
  std::vector<std::string> rows;
  // Empty on success; otherwise the message from the failing execution or from the row read that
  // stopped the cursor.
  std::string error;
  // What the planner hook reported just after execution. Empty means that no native planner
  // answered, which is how the tests recognise a declined shape.
  std::string planner;
};

// Keeps the kind of a cell visible in its text, so that two roads returning equal-looking values
// of different kinds do not compare equal: integer 2 gives "2", float 2.0 gives "2f" and text 2
// gives "'2'".
std::string cell_text(const NuxoResultCell& cell) {
  switch (cell.kind) {
    case NUXO_CELL_NULL: return "null";
    case NUXO_CELL_BOOL: return cell.int_value != 0 ? "true" : "false";
    case NUXO_CELL_INT: return std::to_string(cell.int_value);
    case NUXO_CELL_FLOAT: {
      char buf[40];
      // Seventeen significant digits are enough to tell any two different doubles apart, so a
      // rounding difference between roads shows up. The suffix marks whole floats, which %g prints
      // without a point. The longest output is about 25 characters, well within the buffer.
      std::snprintf(buf, sizeof buf, "%.17gf", cell.float_value);
      return buf;
    }
    case NUXO_CELL_TEXT: return "'" + std::string(reinterpret_cast<const char*>(cell.ptr), cell.len) + "'";
    case NUXO_CELL_JSON: return "json:" + std::string(reinterpret_cast<const char*>(cell.ptr), cell.len);
    default: return "?";
  }
}

// Runs one query and drains its rows. A query error is returned as data instead of failing the
// test, so that callers can compare the errors of both roads.
RoadResult run_on(nuxo_db* db, const std::string& query) {
  RoadResult out;
  nuxo_table* table = nullptr;
  char* err = nullptr;
  if (nuxo_exec_one(db, query.c_str(), &table, &err) != NUXO_OK) {
    out.error = take_error(err);
    // The hook reports the last read, so it is sampled before anything else runs, on the failing
    // path as well as on the successful one. A query that fails can therefore still be checked for
    // the planner it used.
    out.planner = std::string(last_native_read_planner());
    return out;
  }
  out.planner = std::string(last_native_read_planner());
  // Column names arrive as pointer and length, so each string is built with its length. They are
  // collected before any row is read, which gives a result with no rows its names too.
  for (std::size_t i = 0; i < nuxo_table_column_count(table); ++i) {
    const uint8_t* ptr = nullptr;
    std::size_t len = 0;
    EXPECT_EQ(nuxo_table_column_name(table, i, &ptr, &len), NUXO_OK);
    out.columns.emplace_back(reinterpret_cast<const char*>(ptr), len);
  }
  nuxo_rows* cursor = nullptr;
  EXPECT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
  // Room for eight cells, the capacity passed on each call below. The widest RETURN in these tests
  // has seven items; a wider case needs a larger array and a larger capacity argument together.
  NuxoResultCell cells[8];
  std::uint64_t n = 0;
  int rc = 0;
  // A return of 1 means a row was delivered, 0 means the end, and any other value is an error that
  // ends the loop. The cells array is reused for each row, so its contents are turned into text
  // before the next call.
  while ((rc = nuxo_rows_next(cursor, cells, 8, &n, &err)) == 1) {
    std::string row;
    for (std::uint64_t i = 0; i < n; ++i) row += (i > 0 ? "|" : "") + cell_text(cells[i]);
    out.rows.push_back(std::move(row));
  }
  if (rc != 0) out.error = take_error(err);
  // The cursor was opened on the table, so it is closed first. Everything in the result has been
  // copied by now.
  nuxo_rows_close(cursor);
  nuxo_table_close(table);
  return out;
}

// `query` on a fresh in-memory handle holding `graph`, with the native
// planners on or off.
RoadResult run_road(bool native, const std::string& graph, const std::string& query) {
  // Each run gets its own handle, so nothing one road does to the database can reach the other,
  // and both build the graph from the same starting point. That also lets entity values with their
  // identities be compared between runs.
  nuxo_db* db = nullptr;
  EXPECT_EQ(nuxo_open(nullptr, &db, nullptr), NUXO_OK);
  // An empty graph text leaves the database empty, which suits queries that need no nodes and
  // those that test unknown names.
  if (!graph.empty()) {
    char* err = nullptr;
    EXPECT_EQ(nuxo_run(db, graph.c_str(), &err), 0) << graph << ": " << take_error(err);
  }
  // The switch takes no handle, so it is not tied to this database. It is thrown after the graph
  // is built, so that both roads create their data under the same setting and differ in the read
  // alone.
  set_native_read_planners_enabled(native);
  RoadResult out = run_on(db, query);
  // Switches the planners back on, whatever was asked for, so that an off run does not leak into
  // the next one. The helper above reports failures through EXPECT or the result and returns
  // normally, so a failing query still gets here.
  set_native_read_planners_enabled(true);
  nuxo_close(db);
  return out;
}

// Takes its argument by value, so the caller's rows keep their order. Duplicates are kept: a road
// that returns a row twice instead of once still fails the comparison.
std::vector<std::string> sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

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

struct DifferentialCase {
  const char* query;
  // An empty string states that the shape must be declined, so a planner that starts to accept it
  // fails the case even if its rows are right.
  const char* planner;  // the planner expected to answer with the switch on
  // Set for queries with ORDER BY, where the sequence of rows is part of the answer. Tied rows
  // should have the same text, since their relative order may differ between the roads: two 'Bob'
  // rows sorted by name are harmless.
  bool ordered = false;
};

// Runs each case with the planners on and then off, and uses the off run as the expected answer.
// No expected rows are written down here, so a new case needs just a query and the planner that
// should take it.
void expect_same_rows(const std::string& graph, std::span<const DifferentialCase> cases) {
  for (const DifferentialCase& c : cases) {
    SCOPED_TRACE(c.query);
    const RoadResult on = run_road(true, graph, c.query);
    const RoadResult off = run_road(false, graph, c.query);
    EXPECT_EQ(on.error, off.error);
    EXPECT_EQ(on.planner, c.planner);
    // Confirms that the second run really went the other way. Without it, a switch that did
    // nothing would compare the native planner with itself and pass.
    EXPECT_EQ(off.planner, "");
    EXPECT_EQ(on.columns, off.columns);
    if (c.ordered) {
      EXPECT_EQ(on.rows, off.rows);
    } else {
      // Without ORDER BY the roads may produce rows in different orders, so both sides are sorted
      // and compared as multisets.
      EXPECT_EQ(sorted(on.rows), sorted(off.rows));
    }
  }
}

// Checks the switch that the differential tests rely on, with stated rows. The list is out of
// numeric order on purpose for the check: 3, 1, 2 must come back in list order, not sorted.
TEST(NativeReadSwitch, OffSendsTheBlockToTheOtherRoadWithTheSameRows) {
  const RoadResult on = run_road(true, "", "UNWIND [3, 1, 2] AS x RETURN x");
  const RoadResult off = run_road(false, "", "UNWIND [3, 1, 2] AS x RETURN x");
  EXPECT_EQ(on.rows, (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ(off.rows, on.rows);
  EXPECT_EQ(on.planner, "unwind_list_read");
  EXPECT_EQ(off.planner, "");
}

TEST(NativeReads, BooleansTakenOutOfListsAreCanonical) {
  // A boolean that came back as an integer would be written "1" instead of "true" and differ from
  // the other road. The first query picks index 0 of [true] and index 1 of [false, true], so both
  // cells should be true.
  const DifferentialCase cases[] = {
      // List access is written by the general expression writer on both roads.
      {"UNWIND [1] AS x RETURN [true][0] AS b, [false, true][1] AS c", "unwind_list_read"},
      {"UNWIND [true, false] AS x RETURN x", "unwind_list_read"},
  };
  expect_same_rows("", cases);
}

TEST(NativeReads, NodeReadsAgreeWithTheGeneralRoad) {
  // The accepted shapes have at most one label and return either properties or a lone count(*)
  // with an alias; without the alias the same count is declined. Nodes lacking a property must
  // yield null, as D2 does for score, rather than drop out.
  const DifferentialCase cases[] = {
      {"MATCH (n:Person) RETURN n.name", "node_read"},
      {"MATCH (n) RETURN n.name AS name, n.age, n.score, n.tags, n.ok, n.big, n.flag", "node_read"},
      {"MATCH (n:Robot) RETURN n.name, n.name AS again", "node_read"},
      {"MATCH (n:Person) RETURN count(*) AS c", "node_read"},
      {"MATCH (n) RETURN COUNT(*) AS all", "node_read"},
      {"MATCH (n:Admin) RETURN n.nokey, n.name", "node_read"},
      // Shapes the node read leaves to the general road.
      {"MATCH (n:Person) RETURN n", ""},
      {"MATCH (n:Person) RETURN count(n)", ""},
      {"MATCH (n:Person) RETURN count(*)", ""},
      {"MATCH (n:Person) RETURN count(*) AS c, n.name", ""},
      {"MATCH (n:Person) RETURN DISTINCT n.age", ""},
      {"MATCH (n:Person) RETURN n.name ORDER BY n.name", "", true},
      {"MATCH (n:Person) WHERE n.age > 1 RETURN n.name", ""},
      {"MATCH (n:Person {name: 'Ann'}) RETURN n.name", ""},
      {"MATCH (n:Person:Robot) RETURN n.name", ""},
  };
  expect_same_rows(kGraph, cases);
}

TEST(NativeReads, SingleRelationshipReadsAgreeWithTheGeneralRoad) {
  // Type conditions are reduced to a set of types before the choice is made. IN ['LIKES', 'LIKES']
  // is one type, and IN ['LIKES', 'KNOWS'] on a KNOWS pattern leaves KNOWS, so both stay native. A
  // contradiction such as KNOWS with type(r) = 'LIKES' also stays native and finds nothing. Two
  // types left over, as in IN ['KNOWS', 'LIKES'] on an untyped pattern, are declined.
  const DifferentialCase cases[] = {
      {"MATCH (a:Person)-[r:KNOWS]->(b) RETURN a.name, b.name", "relationship_read"},
      {"MATCH (a)<-[r:KNOWS]-(b:Person) RETURN a.name, b.name, r.since", "relationship_read"},
      {"MATCH (a)-[r]->(b) RETURN type(r), r.since, r.w, a.name AS x, a.name AS y, b.age", "relationship_read"},
      {"MATCH (a:Robot)-[r:OWNS]->(b:Robot) RETURN a.name, r.since, type(r) AS t", "relationship_read"},
      {"MATCH (a)-[r:KNOWS]->(b) RETURN r.nokey, b.big", "relationship_read"},
      {"MATCH (a)-[r]->(b) RETURN count(*) AS c", "relationship_read"},
      {"MATCH (a:Person)-[r:KNOWS]->(b:Admin) RETURN COUNT(*) AS c", "relationship_read"},
      {"MATCH (a:Person)-[r:LIKES]->(b:Missing) RETURN count(*) AS c", "relationship_read"},
      {"MATCH (a:Person)-[r:NOPE]->(b) RETURN a.name", "relationship_read"},
      // A WHERE on the type alone joins the pattern's type; type names are
      // case-sensitive.
      {"MATCH (a)-[r]->(b) WHERE type(r) = 'KNOWS' RETURN a.name, b.name, type(r)", "relationship_read"},
      {"MATCH (a)-[r]->(b) WHERE 'OWNS' = type(r) RETURN count(*) AS c", "relationship_read"},
      {"MATCH (a)-[r:KNOWS]->(b) WHERE type(r) IN ['LIKES', 'KNOWS'] RETURN b.name, r.since", "relationship_read"},
      {"MATCH (a)-[r]->(b) WHERE type(r) IN ['LIKES', 'LIKES'] RETURN a.name", "relationship_read"},
      {"MATCH (a)-[r:KNOWS]->(b) WHERE type(r) = 'LIKES' RETURN b.name", "relationship_read"},
      {"MATCH (a)-[r]->(b) WHERE type(r) IN [] RETURN count(*) AS c", "relationship_read"},
      {"MATCH (a)-[r]->(b) WHERE type(r) = 'knows' RETURN a.name", "relationship_read"},
      {"MATCH (a)-[r]->(b) WHERE type(r) = 'NOPE' RETURN count(*) AS c", "relationship_read"},
      {"MATCH (a)-[r]->(b) WHERE type(r) IN ['KNOWS', 'LIKES'] RETURN a.name", ""},
      {"MATCH (a)-[r]->(b) WHERE type(r) <> 'KNOWS' RETURN a.name", ""},
      {"MATCH (a)-[r]->(b) WHERE type(r) = null RETURN a.name", ""},
      {"MATCH (a)-[r]->(b) WHERE type(r) = 'KNOWS' OR a.age > 1 RETURN a.name", ""},
      // Shapes the single relationship read leaves to the general road.
      {"MATCH (a)-[r]->(b) RETURN a", ""},
      {"MATCH (a)-[r]-(b) RETURN a.name", ""},
      {"MATCH (a)-[r:KNOWS]->(b) WHERE a.age > 1 RETURN b.name", ""},
      {"MATCH (a)-[r:KNOWS|LIKES]->(b) RETURN b.name", ""},
      {"MATCH (a)-[r {since: 2001}]->(b) RETURN b.name", ""},
      {"MATCH (a)-[r]->(b) RETURN DISTINCT b.name", ""},
      {"MATCH (a)-[r]->(b) RETURN b.name ORDER BY b.name", "", true},
  };
  expect_same_rows(kGraph, cases);
}

TEST(NativeReads, LiteralEndpointReadsAgreeWithTheGeneralRoad) {
  // The native shape is one list of strings per end, joined by a single AND or OR. Duplicates in a
  // list must not multiply rows: ['Bob', 'Bob'] with ['Ann'] counts the two KNOWS from Ann to Bob
  // as 2, not 4. The text '41' does not equal the integer age 41, so that case finds nothing. In
  // the first OR case D2's self-loop meets both conditions and still gives one row.
  const DifferentialCase cases[] = {
      {"MATCH (a:Person)-[r:KNOWS]->(b:Person) WHERE a.name IN ['Ann', 'Bob'] AND b.name IN ['Bob', 'Cy'] "
       "RETURN a.name, b.name, r.since, a.age, type(r) AS t",
       "literal_edge_read"},
      {"MATCH (a:Person)-[r:KNOWS]->(b:Person) WHERE b.name IN ['Bob', 'Bob'] AND a.name IN ['Ann'] "
       "RETURN count(*) AS c",
       "literal_edge_read"},
      // Both ends alike: one pair of tables serves both.
      {"MATCH (a:Person)-[r]->(b:Person) WHERE a.name IN ['Ann', 'Bob', 'Eve'] AND b.name IN ['Eve', 'Bob', 'Ann'] "
       "RETURN a.name, b.name",
       "literal_edge_read"},
      {"MATCH (a)-[r]->(b) WHERE a.name IN ['Ann', 'D2'] OR b.name IN ['Bob', 'D2'] RETURN a.name, b.name, r.since, "
       "b.age, a.age",
       "literal_edge_read"},
      {"MATCH (a:Person)-[r:KNOWS]->(b) WHERE a.name IN ['Ann'] OR b.name IN ['Ann', 'Bob'] RETURN count(*) AS c",
       "literal_edge_read"},
      {"MATCH (a)<-[r:KNOWS]-(b) WHERE a.name IN ['Bob'] OR b.name IN ['Eve'] RETURN a.name, b.name",
       "literal_edge_read"},
      {"MATCH (a)-[r]->(b) WHERE a.name IN [] AND b.name IN ['Bob'] RETURN count(*) AS c", "literal_edge_read"},
      {"MATCH (a)-[r]->(b) WHERE a.name IN [] AND b.name IN ['Bob'] RETURN a.name", "literal_edge_read"},
      {"MATCH (a)-[r]->(b) WHERE a.age IN ['41'] AND b.name IN ['Bob'] RETURN a.name", "literal_edge_read"},
      {"MATCH (a:Missing)-[r]->(b) WHERE a.name IN ['Ann'] OR b.name IN ['Bob'] RETURN count(*) AS c",
       "literal_edge_read"},
      // An unknown key on one side of an OR leaves the other condition to match.
      {"MATCH (a)-[r]->(b) WHERE a.nokey IN ['x'] OR b.name IN ['Bob'] RETURN count(*) AS c", ""},
      {"MATCH (a)-[r]->(b) WHERE a.name IN ['Ann', 1] AND b.name IN ['Bob'] RETURN a.name", ""},
      {"MATCH (a)-[r]->(b) WHERE a.name = 'Ann' AND b.name IN ['Bob'] RETURN a.name", ""},
      {"MATCH (a)-[r]->(b) WHERE r.since IN ['x'] AND b.name IN ['Bob'] RETURN a.name", ""},
  };
  expect_same_rows(kGraph, cases);
}

TEST(NativeReads, LiteralEndpointOrCountsEachRelationshipOnce) {
  // The relationship from x to y satisfies both sides of the OR, the one from z to y just the
  // right side. Adding up the matches of each side would give 1 + 2 = 3; the correct count is 2.
  const RoadResult r = run_road(true, "CREATE (:P {name: 'x'})-[:K]->(y:P {name: 'y'}), (:P {name: 'z'})-[:K]->(y)",
                                "MATCH (a:P)-[r:K]->(b:P) WHERE a.name IN ['x'] OR b.name IN ['y'] RETURN count(*) AS c");
  EXPECT_EQ(r.planner, "literal_edge_read");
  EXPECT_EQ(r.rows, std::vector<std::string>{"2"});
}

// The rows of the native OPTIONAL MATCH reads are stated; a declined shape
// goes to the staged road.
struct ExpectedCase {
  const char* graph;
  const char* query;
  const char* planner;
  std::vector<std::string> columns;
  std::vector<std::string> rows;  // sorted, unless the query orders them
  // The default expects success. With a non-empty text the case expects that error, and its
  // columns and rows are not compared.
  const char* error = "";         // nullptr: the other road's answer is not asserted
};

// Runs with the planners on and compares with written answers. Declined cases go through the same
// checks, so their rows are verified as well as the fact that they were declined.
void expect_rows(std::span<const ExpectedCase> cases) {
  for (const ExpectedCase& c : cases) {
    SCOPED_TRACE(c.query);
    const RoadResult r = run_road(true, c.graph, c.query);
    if (c.error != nullptr) {
      EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(r.planner, c.planner);
    if (c.error != nullptr && c.error[0] != '\0') continue;
    EXPECT_EQ(r.columns, c.columns);
    // The order check is chosen by searching the query for upper-case "ORDER BY", which also finds
    // one inside a WITH. Such cases must list their rows in result order. The others must list
    // them in byte order, where a quote sorts before the n of null: 'A'|'B' comes before 'A'|null.
    const bool ordered = std::string(c.query).find("ORDER BY") != std::string::npos;
    EXPECT_EQ(ordered ? r.rows : sorted(r.rows), c.rows);
  }
}

// Covers three situations for an optional KNOWS: A has an outgoing one, B has just an incoming
// one, and C has none.
constexpr const char* kPeople =
    "CREATE (:Person {name: 'A'})-[:KNOWS]->(:Person {name: 'B'}), (:Person {name: 'C'})";

// The cells of kPeople's nodes.
const std::string kPersonA = R"(json:{"elementId":"1","identity":1,"labels":["Person"],"properties":{"name":"A"}})";
// Identities follow creation order on a fresh handle, so changing the order of nodes in the graph
// text changes these strings. They are compared byte for byte, including the order of the JSON
// keys.
const std::string kPersonB = R"(json:{"elementId":"2","identity":2,"labels":["Person"],"properties":{"name":"B"}})";
const std::string kPersonC = R"(json:{"elementId":"3","identity":3,"labels":["Person"],"properties":{"name":"C"}})";

TEST(NativeReads, OptionalMatchReads) {
  // A failed optional part must keep its base row and fill in nulls. Its WHERE belongs to that
  // part: b.name = 'Z' turns A's match into null and does not remove A. In the last case three
  // values of a times three of c give nine rows, and just a = A with c = B satisfies the
  // condition, so eight have a null b.
  const ExpectedCase cases[] = {
      {"", "OPTIONAL MATCH (n:Missing) RETURN n.name", "standalone_optional_read", {"n.name"}, {"null"}, ""},
      {"", "OPTIONAL MATCH (n:Missing) RETURN n, n.name AS name", "standalone_optional_read", {"n", "name"},
       {"null|null"}, ""},
      {kPeople, "OPTIONAL MATCH (n:Person) RETURN n.name AS name ORDER BY name DESC", "standalone_optional_read",
       {"name"}, {"'C'", "'B'", "'A'"}, ""},
      // RETURN DISTINCT compares values as Cypher does: the staged road answers.
      {kPeople, "OPTIONAL MATCH (n:Person) RETURN DISTINCT n.name AS name ORDER BY name SKIP 1 LIMIT 1", "",
       {"name"}, {"'B'"}, ""},
      {kPeople, "MATCH (a:Person) OPTIONAL MATCH (a)-[r:KNOWS]->(b) RETURN a.name, b.name",
       "correlated_optional_read", {"a.name", "b.name"}, {"'A'|'B'", "'B'|null", "'C'|null"}, ""},
      {kPeople, "MATCH (a:Person) OPTIONAL MATCH (a)<-[r:KNOWS]-(b) RETURN type(r) AS t, a.name AS n ORDER BY n",
       "correlated_optional_read", {"t", "n"}, {"null|'A'", "'KNOWS'|'B'", "null|'C'"}, ""},
      {kPeople,
       "MATCH (a:Person) OPTIONAL MATCH (a)-[r:KNOWS]->(b) WHERE b.name = 'Z' RETURN a.name AS n, b.name AS m "
       "ORDER BY n",
       "correlated_optional_read", {"n", "m"}, {"'A'|null", "'B'|null", "'C'|null"}, ""},
      // A person with two matches gives two rows.
      {"CREATE (a:P {name: 'a'})-[:K]->(:P {name: 'b'}), (a)-[:K]->(:P {name: 'c'})",
       "MATCH (a:P {name: 'a'}) OPTIONAL MATCH (a)-[r]->(b) RETURN a.name, type(r), b.name",
       "correlated_optional_read", {"a.name", "type(r)", "b.name"}, {"'a'|'K'|'b'", "'a'|'K'|'c'"}, ""},
      // Declined: the staged road answers.
      {kPeople, "OPTIONAL MATCH (n:Person) RETURN n.name ORDER BY n.name", "", {"n.name"}, {"'A'", "'B'", "'C'"}, ""},
      {kPeople, "MATCH (a) OPTIONAL MATCH (b) RETURN a.name, b.name", "", {"a.name", "b.name"},
       {"'A'|'A'", "'A'|'B'", "'A'|'C'", "'B'|'A'", "'B'|'B'", "'B'|'C'", "'C'|'A'", "'C'|'B'", "'C'|'C'"}, ""},
      {kPeople, "MATCH (a) OPTIONAL MATCH (a)-->(b) RETURN a.name, b.name + 'x' AS x", "", {"a.name", "x"},
       {"'A'|'Bx'", "'B'|null", "'C'|null"}, ""},
      {kPeople, "MATCH (a) OPTIONAL MATCH (a)-->(b) RETURN a.name, count(b) AS c", "", {"a.name", "c"},
       {"'A'|1", "'B'|0", "'C'|0"}, ""},
      {kPeople, "MATCH (a) OPTIONAL MATCH (a)-->(b) WHERE (b)-->() RETURN a.name, b.name", "", {"a.name", "b.name"},
       {"'A'|null", "'B'|null", "'C'|null"}, ""},
      {kPeople, "MATCH (a)-[r]->(c) OPTIONAL MATCH (a)-[r]->(b) RETURN a.name, b.name", "", {"a.name", "b.name"},
       {"'A'|'B'"}, ""},
      // The optional side reads c, which only the base binds: lowered alone it
      // would have no value for c. The staged road answers it.
      {kPeople,
       "MATCH (a), (c) OPTIONAL MATCH (a)-->(b) WHERE b.name = c.name RETURN a, b",
       "",
       {"a", "b"},
       {kPersonA + "|" + kPersonB, kPersonA + "|null", kPersonA + "|null", kPersonB + "|null", kPersonB + "|null",
        kPersonB + "|null", kPersonC + "|null", kPersonC + "|null", kPersonC + "|null"}},
  };
  expect_rows(cases);
}

// Node and relationship values keep one byte form whichever road built them.
TEST(NativeReads, OptionalEntityValuesMatchTheGeneralRoadBytes) {
  // The two queries differ, yet must give the same rows: Ann has two KNOWS relationships, so the
  // optional part always matches and adds no null row.
  const RoadResult optional =
      run_road(true, kGraph, "MATCH (a:Admin) OPTIONAL MATCH (a)-[r:KNOWS]->(b) RETURN a, r, b");
  const RoadResult general = run_road(false, kGraph, "MATCH (a:Admin)-[r:KNOWS]->(b) RETURN a, r, b");
  EXPECT_EQ(optional.planner, "correlated_optional_read");
  // Stops the test unless the reference has both rows, since two empty results would also compare
  // equal.
  ASSERT_EQ(general.rows.size(), 2u);
  EXPECT_EQ(sorted(optional.rows), sorted(general.rows));
}

TEST(NativeReads, WithReads) {
  // The WITH may sort by a name it projects, such as k beside n, but sorting by n.name when it
  // projects just n is declined. DISTINCT is accepted in the WITH and declined in the RETURN. A
  // sort in the WITH must survive into the result: name DESC LIMIT 2 gives C, then B.
  const ExpectedCase cases[] = {
      {kPeople, "MATCH (n:Person) WITH n.name AS name RETURN name", "with_read", {"name"}, {"'A'", "'B'", "'C'"}, ""},
      {kPeople, "MATCH (n:Person) WITH n.name AS name ORDER BY name DESC LIMIT 2 RETURN name, 'x' + name AS y",
       "with_read", {"name", "y"}, {"'C'|'xC'", "'B'|'xB'"}, ""},
      {kPeople, "MATCH (n:Person) WITH n.name AS k, n ORDER BY k DESC RETURN n", "with_read", {"n"},
       {R"(json:{"elementId":"3","identity":3,"labels":["Person"],"properties":{"name":"C"}})",
        R"(json:{"elementId":"2","identity":2,"labels":["Person"],"properties":{"name":"B"}})",
        R"(json:{"elementId":"1","identity":1,"labels":["Person"],"properties":{"name":"A"}})"},
       ""},
      // RETURN DISTINCT compares values as Cypher does: the staged road answers.
      {kPeople, "MATCH (a)-[r:KNOWS]->(b) WITH a.name AS x, b.name AS y RETURN DISTINCT x, y", "",
       {"x", "y"}, {"'A'|'B'"}, ""},
      {kPeople, "MATCH (n:Person) WITH count(*) AS c RETURN c", "with_read", {"c"}, {"3"}, ""},
      {kPeople, "MATCH (n:Person) WITH DISTINCT n.name AS name RETURN name ORDER BY name SKIP 1", "with_read",
       {"name"}, {"'B'", "'C'"}, ""},
      {kPeople, "MATCH (n:Person) WITH n.name AS name WHERE name > 'A' RETURN name", "with_read", {"name"},
       {"'B'", "'C'"}, ""},
      // Declined: a RETURN item without native SQL, a WITH order by a column
      // it does not project. The staged road answers.
      {kPeople, "MATCH (n:Person) WITH n ORDER BY n.name RETURN n", "", {"n"},
       {R"(json:{"elementId":"1","identity":1,"labels":["Person"],"properties":{"name":"A"}})",
        R"(json:{"elementId":"2","identity":2,"labels":["Person"],"properties":{"name":"B"}})",
        R"(json:{"elementId":"3","identity":3,"labels":["Person"],"properties":{"name":"C"}})"},
       ""},
      {kPeople, "MATCH (n:Person) WITH n RETURN n.name", "", {"n.name"}, {"'A'", "'B'", "'C'"}, ""},
  };
  expect_rows(cases);
}

// A WITH's WHERE over values of every kind keeps the rows the staged road
// keeps; the shapes it cannot write go there.
TEST(NativeReads, WithFiltersAgreeWithTheStagedRoad) {
  // A filter that evaluates to null drops the row: age > 36 keeps Ann at 41 and loses Cy and Eve,
  // who have no age. For the remainder, 1.5 % 2 stays 1.5, so fractions must not be cut off. The
  // value 9007199254740993 is 2^53 + 1, which a double cannot hold, so big + 0 has to be computed
  // in integers to match.
  const DifferentialCase cases[] = {
      {"MATCH (n:Person) WITH n.name AS name, n.age AS age WHERE age > 36 RETURN name", "with_read"},
      {"MATCH (n) WITH n.name AS name, n.score AS s WHERE s % 2 = 1.5 RETURN name", "with_read"},
      {"MATCH (n) WITH n.name AS name, n.age AS age WHERE name STARTS WITH 'A' OR age < 10 RETURN name", "with_read"},
      {"MATCH (n) WITH n.name AS name, n.age AS age WHERE name CONTAINS 'o' XOR age IS NULL RETURN name", "with_read"},
      {"MATCH (n) WITH n.name AS name WHERE name IN ['Ann', 'Bob'] AND name <> 'Bob' RETURN name", "with_read"},
      {"MATCH (n) WITH n.name AS name, n.ok AS ok WHERE ok RETURN name", "with_read"},
      {"MATCH (n) WITH n.name AS name, n.big AS big WHERE big + 0 = 9007199254740993 RETURN name", "with_read"},
      {"MATCH (n) WITH n.name + '!' AS x, n.age AS age WHERE x ENDS WITH 'n!' AND age ^ 2 > 100 RETURN x",
       "with_read"},
      {"MATCH (a)-[r:KNOWS]->(b) WITH r.since AS since, type(r) AS t, id(r) AS i WHERE since >= 2002 "
       "RETURN since, t ORDER BY since",
       "with_read", true},
      {"MATCH (n) WITH n.name AS name, n.age AS age WHERE age IS NOT NULL RETURN name ORDER BY name DESC",
       "with_read", true},
      // Declined: an aggregate, DISTINCT, a node column, NOT, paging in the WITH.
      {"MATCH (n) WITH n.name AS name, count(*) AS c WHERE c > 0 RETURN name", ""},
      {"MATCH (n) WITH DISTINCT n.age AS age WHERE age > 1 RETURN age", ""},
      {"MATCH (n) WITH n, n.age AS age WHERE age > 1 RETURN n.name", ""},
      {"MATCH (n) WITH n.name AS name WHERE NOT name = 'Ann' RETURN name", ""},
      {"MATCH (n) WITH n.name AS name ORDER BY name LIMIT 3 WHERE name > 'B' RETURN name", ""},
  };
  expect_same_rows(kGraph, cases);
}

TEST(NativeReads, UnknownNamesGiveEmptyResultsWithTheColumnNames) {
  // Both answers are stated outright, because an unknown name must still give the RETURN's column
  // names. A plain read then has no rows, while count(*) has one row holding 0.
  struct Case {
    const char* query;
    std::vector<std::string> columns;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"MATCH (n:Missing) RETURN n.name", {"n.name"}, {}},
      {"MATCH (n:Missing) RETURN n.name AS a, n.age AS b", {"a", "b"}, {}},
      {"MATCH (n:Missing) RETURN count(*) AS c", {"c"}, {"0"}},
      {"MATCH (n:Person) RETURN n.nokey AS k", {"k"}, {"null", "null", "null", "null"}},
      {"MATCH (a:Missing)-[r:KNOWS]->(b) RETURN a.name, type(r)", {"a.name", "type(r)"}, {}},
      {"MATCH (a)-[r:Missing]->(b) RETURN count(*) AS c", {"c"}, {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // The names are tried against an empty database and against one that has data but lacks the
    // name.
    for (const char* graph : {"", kGraph}) {
      // The expected four nulls are one for each Person in the larger graph: Ann, Bob, Cy and Eve.
      // An empty graph has no such nodes and would give no rows, so this case is skipped there.
      if (std::string(c.query).find("nokey") != std::string::npos && graph[0] == '\0') continue;
      const RoadResult r = run_road(true, graph, c.query);
      EXPECT_EQ(r.error, "");
      EXPECT_NE(r.planner, "");
      EXPECT_EQ(r.columns, c.columns);
      EXPECT_EQ(r.rows, c.rows);
    }
  }
}

TEST(NativeReads, RelationshipReadsKeyedByUnwindRows) {
  // The first pair follows the stored relationship from 1 to 2. The second asks for 2 to 1, which
  // exists just in the opposite direction, so a single row proves that direction is respected.
  const RoadResult issue = run_road(true, "CREATE (:Person {id: 1})-[:KNOWS {since: 2020}]->(:Person {id: 2, name: 'B'})",
                                    "UNWIND [{src: 1, dst: 2}, {src: 2, dst: 1}] AS row MATCH (a:Person)-[r:KNOWS]->"
                                    "(b:Person) WHERE a.id = row.src AND b.id = row.dst RETURN r.since, b.name");
  EXPECT_EQ(issue.error, "");
  EXPECT_EQ(issue.planner, "unwind_keyed_relationship_read");
  EXPECT_EQ(issue.columns, (std::vector<std::string>{"r.since", "b.name"}));
  EXPECT_EQ(issue.rows, std::vector<std::string>{"2020|'B'"});

  // By name alone the rows find 2 + 1 + 2 + 0 + 0 = 5 relationships, as Ann has two KNOWS to Bob
  // and that pair occurs twice. Adding r.since = row.y leaves 1: the first row matches 2002, Bob's
  // relationship to Cy has no since, and the text '2002' equals no number.
  constexpr const char* kPairs = "UNWIND [{s: 'Ann', t: 'Bob', y: 2002}, {s: 'Bob', t: 'Cy', y: 2002.0},"
                                 " {s: 'Ann', t: 'Bob', y: '2002'}, {s: 'Ann'}, {s: null, t: 'Bob'}] AS row ";
  const std::string pairs(kPairs);
  const std::string keyed = "unwind_keyed_relationship_read";
  const struct {
    std::string query;
    std::string planner;
    int rows = -1;  // checked when set
    // Cleared where the two roads are known to return different rows. Errors and columns are still
    // compared, and the stated row count then carries the check: ok = true with 'Bob' finds Ann's
    // two relationships, ok = false with 'Cy' finds none.
    bool same_as_off = true;
  } cases[] = {
      // A duplicate row reads its relationships again; multi-edges give a
      // row each; a missing or null field finds nothing.
      {pairs + "MATCH (a:Person)-[r:KNOWS]->(b) WHERE a.name = row.s AND b.name = row.t RETURN a.name, r.since, b.name",
       keyed, 5},
      {pairs + "MATCH (b)<-[r:KNOWS]-(a) WHERE row.t = b.name AND a.name = row.s RETURN type(r), b.age, r.w", keyed, 5},
      // Relationship filters compare as Cypher values (2002 = 2002.0, not '2002').
      {pairs + "MATCH (a)-[r:KNOWS]->(b) WHERE a.name = row.s AND b.name = row.t AND r.since = row.y RETURN a.name, "
               "b.name, r.since",
       keyed, 1},
      {"UNWIND [{k: 41.0, ok: true, t: 'Bob'}, {k: 35, ok: false, t: 'Cy'}] AS row MATCH (a)-[r:KNOWS]->(b) "
       "WHERE a.age = row.k AND b.name = row.t RETURN a.name, b.name",
       keyed, 3},
      {"UNWIND [{k: 41.0, ok: true, t: 'Bob'}, {k: 35, ok: false, t: 'Cy'}] AS row MATCH (a)-[r:KNOWS]->(b) "
       "WHERE a.ok = row.ok AND b.name = row.t RETURN a.name, b.name",
       keyed, 2, /*same_as_off=*/false},  // the staged road finds no row for a boolean row value
      // Unknown names: no rows under the RETURN's column names.
      {pairs + "MATCH (a:Nope)-[r:KNOWS]->(b) WHERE a.name = row.s AND b.name = row.t RETURN a.name, b.name", keyed},
      {pairs + "MATCH (a)-[r:NOPE]->(b) WHERE a.name = row.s AND b.name = row.t RETURN a.name, b.name", keyed},
      {pairs + "MATCH (a)-[r:KNOWS]->(b) WHERE a.nokey = row.s AND b.name = row.t RETURN a.name", keyed},
      {pairs + "MATCH (a)-[r:KNOWS]->(b) WHERE a.name = row.s AND b.name = row.t AND r.nokey = row.y RETURN a.name",
       keyed},
      // Other shapes decline.
      {pairs + "MATCH (a)-[r:KNOWS]->(b) WHERE a.name = row.s RETURN b.name", ""},
      {pairs + "MATCH (a)-[r:KNOWS]-(b) WHERE a.name = row.s AND b.name = row.t RETURN b.name", ""},
      {pairs + "MATCH (a)-[r]->(b) WHERE a.name = row.s AND b.name = row.t RETURN b.name", ""},
      {pairs + "MATCH (a)-[r:KNOWS]->(b) WHERE a.name = row.s AND a.name = row.t AND b.name = row.t RETURN b.name", ""},
      {pairs + "MATCH (a)-[r:KNOWS]->(b) WHERE a.name = 'Ann' AND b.name = row.t RETURN b.name", ""},
      {pairs + "MATCH (a)-[r:KNOWS]->(b) WHERE a.name = row.s AND b.name = row.t RETURN count(*) AS c", ""},
      {"UNWIND [{s: ['Ann'], t: 'Bob'}] AS row MATCH (a)-[r:KNOWS]->(b) WHERE a.name = row.s AND b.name = row.t "
       "RETURN b.name",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const RoadResult on = run_road(true, kGraph, c.query);
    const RoadResult off = run_road(false, kGraph, c.query);
    EXPECT_EQ(on.error, "");
    EXPECT_EQ(on.error, off.error);
    EXPECT_EQ(on.planner, c.planner);
    // A count of -1 leaves the rows to the comparison with the other road. Stating one also
    // catches both roads being wrong in the same way.
    if (c.rows >= 0) {
      EXPECT_EQ(on.rows.size(), static_cast<std::size_t>(c.rows));
    }
    // For the unknown-name cases both roads should return no rows, so the column names are what
    // this comparison has left to tell them apart.
    EXPECT_EQ(on.columns, off.columns);
    if (c.same_as_off) {
      EXPECT_EQ(sorted(on.rows), sorted(off.rows));
    }
  }
}

}  // namespace
