// Long literal lists, which the lexer folds into one token, give the rows
// and the stored bytes the same list gives when written so that it cannot be
// folded (its last item in parentheses), on every road.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capi/storage_checks.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiLongListLiterals : public StorageTest {};

// The list of `items` as written, and its twin with the last item in
// parentheses.
struct Twins {
  std::string folded;
  std::string general;
};

Twins twins(const std::vector<std::string>& items) {
  std::string head = "[";
  for (std::size_t i = 0; i + 1 < items.size(); ++i) head += items[i] + ", ";
  return {head + items.back() + "]", head + "(" + items.back() + ")]"};
}

std::vector<std::string> cycle(const std::vector<std::string>& kinds, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(kinds[i % kinds.size()]);
  return out;
}

TEST_F(CapiLongListLiterals, RowsAndStoredBytesAreThoseOfTheGeneralForm) {
  std::vector<std::string> ints;
  for (int i = 0; i < 40; ++i) ints.push_back(std::to_string(i * 104729 % 100003));
  const std::vector<std::vector<std::string>> lists = {
      ints,
      cycle({"-9223372036854775808", "9223372036854775807", "-0", "0x7FFFFFFFFFFFFFFF", "-0o17"}, 35),
      cycle({"0.1", "-0.0", "1e-300", "1.7976931348623157e308", "-2.5", "123456789.12345679"}, 36),
      cycle({"'a'", "'\\u00e9\\n'", "\"it's\"", "''", "'\\u4E2D'"}, 40),
      cycle({"true", "FALSE"}, 33),
      cycle({"1", "2.5"}, 34),
      cycle({"'a'", "null", "3"}, 33),
      cycle({"null"}, 32),
      {"1", "2", "3"},  // short: the general form either way
  };
  int label = 0;
  for (const auto& items : lists) {
    const Twins list = twins(items);
    EXPECT_EQ(json_rows(("RETURN " + list.folded + " AS x").c_str()),
              json_rows(("RETURN " + list.general + " AS x").c_str()))
        << list.folded;
    EXPECT_EQ(json_rows(("UNWIND " + list.folded + " AS x RETURN collect(x) AS c").c_str()),
              json_rows(("UNWIND " + list.general + " AS x RETURN collect(x) AS c").c_str()))
        << list.folded;
    EXPECT_EQ(json_rows(("RETURN size(" + list.folded + ") AS n, " + list.folded + "[-1] AS last").c_str()),
              json_rows(("RETURN size(" + list.general + ") AS n, " + list.general + "[-1] AS last").c_str()))
        << list.folded;
    // Written as a literal property and through WITH.
    const std::string a = "A" + std::to_string(label), b = "B" + std::to_string(label);
    const std::string c = "C" + std::to_string(label), d = "D" + std::to_string(label);
    ++label;
    const std::string written[] = {
        run("CREATE (:" + a + " {k: " + list.folded + "})"),
        run("CREATE (:" + b + " {k: " + list.general + "})"),
        run("WITH " + list.folded + " AS x CREATE (:" + c + " {k: x})"),
        run("WITH " + list.general + " AS x CREATE (:" + d + " {k: x})"),
    };
    EXPECT_EQ(written[0], written[1]) << list.folded;
    EXPECT_EQ(written[2], written[3]) << list.folded;
    EXPECT_EQ(stored(a, "k"), stored(b, "k")) << list.folded;
    EXPECT_EQ(stored(c, "k"), stored(d, "k")) << list.folded;
  }
  expect_statistics_exact("long lists written");
}

// Lists whose stored form is long enough to be bound to the SQL rather than
// written into it, one of each typed kind, each with a prefix short enough to
// be written as literals.
struct LongList {
  std::string list;
  std::string prefix;
  std::size_t size;
};

std::vector<LongList> long_lists() {
  std::vector<std::string> ints, floats, texts, bools;
  for (int i = 0; i < 600; ++i) {
    ints.push_back(i % 7 == 3 ? "-9223372036854775808" : std::to_string((i * 104729) % 100003 - 50000));
    floats.push_back(i % 5 == 0 ? "-0.0" : i % 5 == 1 ? "1e-300" : std::to_string(i) + ".25");
    texts.push_back(i % 3 == 0 ? "'it\\'s \\u00e9 " + std::to_string(i) + "'" : "\"\\n" + std::to_string(i) + "\"");
  }
  for (int i = 0; i < 40000; ++i) bools.push_back(i % 3 == 0 ? "true" : "false");
  std::vector<LongList> out;
  const std::pair<const std::vector<std::string>*, std::size_t> kinds[] = {
      {&ints, 300}, {&floats, 300}, {&texts, 100}, {&bools, 20000}};
  for (const auto& [items, short_size] : kinds) {
    std::string list = "[";
    std::string prefix;
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (i == short_size) prefix = list + "]";
      list += (i ? "," : "") + (*items)[i];
    }
    out.push_back(LongList{list + "]", prefix, items->size()});
  }
  return out;
}

// Every write road stores a long constant list as the bytes of the same list
// built at run time (collected from an UNWIND), and MERGE finds it again.
TEST_F(CapiLongListLiterals, EveryWriteRoadStoresTheBytesOfTheListBuiltAtRunTime) {
  const std::string edge_value =
      "SELECT quote(ep.value) FROM edge e JOIN edge_type t ON t.id = e.type_id AND t.type = '{}' "
      "JOIN edge_property ep ON ep.edge_id = e.id ORDER BY e.id";
  const auto stored_on_edge = [&](const std::string& type) {
    std::string q = edge_value;
    q.replace(q.find("{}"), 2, type);
    return sql(q);
  };
  for (const auto& [list, prefix, size] : long_lists()) {
    ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
    ASSERT_EQ(run("UNWIND " + list + " AS i WITH collect(i) AS x CREATE (:Twin {k: x})"), "ok");
    const std::string twin = stored("Twin", "k");
    ASSERT_EQ(twin.substr(0, 2), "X'") << list.substr(0, 40);
    const std::string head = list.substr(0, 40);

    EXPECT_EQ(run("CREATE (:Lit {k: " + list + ", j: " + list + "})"), "ok");
    EXPECT_EQ(stored("Lit", "k"), twin) << head;
    EXPECT_EQ(stored("Lit", "j"), twin) << head;
    EXPECT_EQ(run("WITH " + list + " AS x CREATE (:With {k: x})"), "ok");
    EXPECT_EQ(stored("With", "k"), twin) << head;
    // Carried on through a MATCH, on every row, beside values to canonicalise,
    // and onto relationships; the rows keep their order.
    EXPECT_EQ(run("CREATE (:Row {i: 1}), (:Row {i: 2})"), "ok");
    EXPECT_EQ(run("UNWIND [2, 1] AS j WITH j, " + list +
                  " AS x MATCH (a:Row), (b:Row) CREATE (:WithMatch {j: j, a: a.i, b: b.i, k: x})"),
              "ok");
    std::string twins = twin;
    for (int i = 1; i < 8; ++i) twins += "|" + twin;
    EXPECT_EQ(stored("WithMatch", "k"), twins) << head;
    EXPECT_EQ(json_rows("MATCH (n:WithMatch) RETURN n.j, n.a, n.b ORDER BY id(n)"),
              "[[2,1,1],[2,1,2],[2,2,1],[2,2,2],[1,1,1],[1,1,2],[1,2,1],[1,2,2]]")
        << head;
    EXPECT_EQ(run("WITH " + list + " AS x CREATE (:Mixed {k: x, j: [x[0], 1.5], h: x})"), "ok");
    EXPECT_EQ(stored("Mixed", "k") + "|" + stored("Mixed", "h"), twin + "|" + twin) << head;
    EXPECT_EQ(run("WITH " + list + " AS x MATCH (a:Row {i: 1}), (b:Row {i: 2}) CREATE (a)-[:With {k: x}]->(b)"), "ok");
    EXPECT_EQ(stored_on_edge("With"), twin) << head;
    EXPECT_EQ(run("MATCH (n:Row) DETACH DELETE n"), "ok");
    EXPECT_EQ(run("CREATE (:Set), (:Set)"), "ok");
    EXPECT_EQ(run("MATCH (n:Set) SET n.k = " + list), "ok");
    EXPECT_EQ(stored("Set", "k"), twin + "|" + twin) << head;
    // The second MERGE matches the node the first created.
    EXPECT_EQ(run("MERGE (:Merge {k: " + list + "})"), "ok");
    EXPECT_EQ(run("MERGE (:Merge {k: " + list + "})"), "ok");
    EXPECT_EQ(stored("Merge", "k"), twin) << head;
    EXPECT_EQ(json_rows(("MERGE (n:Lit {k: " + list + "}) RETURN count(*) AS c").c_str()), "[[1]]") << head;
    EXPECT_EQ(run("CREATE (:End)-[:Lit {k: " + list + "}]->(:End)"), "ok");
    EXPECT_EQ(stored_on_edge("Lit"), twin) << head;
    EXPECT_EQ(run("MATCH (a:End)-->(b:End) MERGE (a)-[:Merge {k: " + list + "}]->(b)"), "ok");
    EXPECT_EQ(run("MATCH (a:End)-->(b:End) MERGE (a)-[:Merge {k: " + list + "}]->(b)"), "ok");
    EXPECT_EQ(stored_on_edge("Merge"), twin) << head;
    // A bound WITH value reads as the list it is.
    EXPECT_EQ(json_rows(("WITH " + list + " AS x UNWIND x AS i WITH x, collect(i) AS c "
                         "RETURN size(x) AS n, x[7] AS s, x[-1] AS l, c = x AS same").c_str()),
              json_rows(("RETURN size(" + list + ") AS n, " + list + "[7] AS s, " + list + "[-1] AS l, true AS same")
                            .c_str()))
        << head;
    // UNWIND gives the rows of the list in order: its prefix's as written
    // with literals, then the rest.
    EXPECT_EQ(run("UNWIND " + list + " AS i CREATE (:Long {i: i})"), "ok");
    EXPECT_EQ(run("UNWIND " + prefix + " AS i CREATE (:Prefix {i: i})"), "ok");
    const std::string rows = stored("Long", "i");
    const std::string prefix_rows = stored("Prefix", "i");
    EXPECT_EQ(rows.substr(0, prefix_rows.size() + 1), prefix_rows + "|") << head;
    EXPECT_EQ(json_rows("MATCH (n:Long) RETURN count(n) AS c"), "[[" + std::to_string(size) + "]]") << head;
    EXPECT_EQ(json_rows(("UNWIND " + list + " AS i RETURN collect(i) AS c").c_str()),
              json_rows(("RETURN " + list + " AS c").c_str()))
        << head;
    expect_statistics_exact(head);
  }
}

// `statement` with every "{L}" replaced by `list`.
std::string with_list(std::string statement, const std::string& list) {
  for (std::size_t at = statement.find("{L}"); at != std::string::npos; at = statement.find("{L}", at + list.size())) {
    statement.replace(at, 3, list);
  }
  return statement;
}

// The roads of SET and MERGE store a long constant list, alone or inside a
// larger value, as the bytes its twin stores, the twin's last item written
// in parentheses so that it is no constant: a computed value on the general
// road. MERGE finds and groups by the bound key as by the computed one.
TEST_F(CapiLongListLiterals, SetAndMergeStoreTheBytesOfTheGeneralForm) {
  struct Write {
    std::string setup;      // run first, with {T} the label
    std::string statement;  // {L} the list
  };
  const std::vector<Write> writes = {
      {"CREATE (:{T} {i: 1}), (:{T} {i: 2})", "MATCH (n:{T}) SET n.k = {L}"},
      {"CREATE (:{T} {i: 1}), (:{T} {i: 2})", "MATCH (n:{T}) SET n += {k: {L}, j: 1}"},
      {"CREATE (:{T} {i: 1})", "MATCH (n:{T}) SET n = {k: {L}}"},
      // Inside a value of the row, and of the graph (row by row).
      {"CREATE (:{T} {i: 1}), (:{T} {i: 2})", "WITH 7 AS x MATCH (n:{T}) SET n.k = {L} + [x]"},
      {"CREATE (:{T} {i: 1}), (:{T} {i: 2})", "MATCH (n:{T}) SET n.k = [n.i] + {L}"},
      {"CREATE (:{T} {i: 1})-[:R]->(:{T} {i: 2})", "MATCH (:{T})-[r:R]->(:{T}) SET r.k = {L}"},
      {"", "MERGE (n:{T} {i: 1}) ON CREATE SET n.k = {L} ON MATCH SET n.k = [0]"},
      {"CREATE (:{T} {i: 1})", "MERGE (n:{T} {i: 1}) ON CREATE SET n.k = [0] ON MATCH SET n.k = {L}"},
      {"CREATE (:{T} {i: 1})", "MERGE (n:{T} {i: 1}) ON MATCH SET n.k = [n.i] + {L}, n += {j: {L}}"},
      {"", "MERGE (n:{T} {k: {L}})"},
      {"CREATE (:{T} {k: [1]})",
       "MERGE (n:{T} {k: {L}}) ON MATCH SET n.j = 1 WITH n MERGE (m:{T} {k: {L}}) ON MATCH SET m.j = 2"},
      {"", "UNWIND [2, 1, 2, 1] AS i MERGE (n:{T} {i: i, k: {L}}) ON CREATE SET n.c = i ON MATCH SET n.m = i"},
      {"", "UNWIND [2, 1, 2] AS i WITH i, {L} AS l MERGE (n:{T} {k: l}) ON CREATE SET n.c = i ON MATCH SET n.m = i"},
      {"", "WITH {L} AS l MERGE (n:{T} {k: l}) WITH l MERGE (m:{T} {k: l})"},
      {"CREATE (:{T} {i: 2, k: [1]})",
       "UNWIND [2, 1, 2, 1] AS i WITH i, {L} AS l MERGE (n:{T} {i: i, k: l}) ON CREATE SET n.c = i ON MATCH SET n.m = i"},
      // Relationships: a literal key, through WITH, grouped over rows, and
      // undirected over an existing relationship of another key.
      {"CREATE (:{T} {i: 1}), (:{T} {i: 2})", "MATCH (a:{T} {i: 1}), (b:{T} {i: 2}) MERGE (a)-[r:R {k: {L}}]->(b)"},
      {"CREATE (:{T} {i: 1}), (:{T} {i: 2})",
       "WITH {L} AS l MATCH (a:{T} {i: 1}), (b:{T} {i: 2}) MERGE (a)-[r:R {k: l}]->(b) "
       "WITH a, b, l MERGE (a)-[s:R {k: l}]->(b) ON MATCH SET s.j = 1"},
      {"CREATE (:{T} {i: 1}), (:{T} {i: 2})",
       "UNWIND [2, 1, 2, 1] AS i MATCH (a:{T} {i: 1}), (b:{T} {i: i}) WITH a, b, i, {L} AS l "
       "MERGE (a)-[r:R {k: l}]->(b) ON CREATE SET r.c = i ON MATCH SET r.m = i"},
      {"CREATE (:{T} {i: 1})-[:R {k: [1]}]->(:{T} {i: 2})",
       "UNWIND [1, 2] AS i MATCH (a:{T} {i: 2}), (b:{T} {i: 1}) MERGE (a)-[r:R {k: {L}, i: i}]-(b) "
       "ON CREATE SET r.c = i"},
  };
  const std::string reads =
      "MATCH (n:{T}) RETURN n.i AS i, n.j AS j, n.c AS c, n.m AS m, size(n.k) AS s, n.k[-1] AS l ORDER BY i, c";
  const std::string on_edges =
      "SELECT quote(ep.value) FROM edge e JOIN edge_type t ON t.id = e.type_id AND t.type = 'R' "
      "JOIN edge_property ep ON ep.edge_id = e.id JOIN key_dict k ON k.id = ep.key_id ORDER BY e.id, k.name";
  const auto with_label = [](std::string text, const std::string& label) {
    for (std::size_t at = text.find("{T}"); at != std::string::npos; at = text.find("{T}", at)) text.replace(at, 3, label);
    return text;
  };
  int label = 0;
  const std::vector<LongList> lists = long_lists();
  for (const LongList* long_list : {&lists[0], &lists[2]}) {  // integers, texts
    const std::string& list = long_list->list;
    // The twin of `list`: its last item in parentheses.
    const std::size_t last = list.rfind(',') + 1;
    const std::string general = list.substr(0, last) + "(" + list.substr(last, list.size() - last - 1) + ")]";
    for (const auto& [setup, statement] : writes) {
      ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
      const std::string bound = "B" + std::to_string(label), twin = "G" + std::to_string(label);
      ++label;
      const std::string head = with_list(statement, list.substr(0, 40));
      for (const auto& [name, value] : {std::pair{bound, list}, std::pair{twin, general}}) {
        if (!setup.empty()) {
          ASSERT_EQ(run(with_label(setup, name)), "ok") << head;
        }
        ASSERT_EQ(run(with_list(with_label(statement, name), value)), "ok") << head;
      }
      const std::string stored_bound = stored(bound, "k") + "|" + stored(bound, "j");
      EXPECT_EQ(stored_bound, stored(twin, "k") + "|" + stored(twin, "j")) << head;
      EXPECT_EQ(json_rows(with_label(reads, bound).c_str()), json_rows(with_label(reads, twin).c_str())) << head;
      // The bound relationship's value, then the twin's.
      const std::string edges = sql(on_edges);
      EXPECT_EQ(edges.substr(0, edges.size() / 2), edges.substr(edges.size() - edges.size() / 2)) << head;
      EXPECT_NE((stored_bound + edges).find("X'"), std::string::npos) << head;
    }
    expect_statistics_exact(list.substr(0, 40));
  }
}

// MERGE groups its rows by their whole keys: long lists that differ in one
// inner item, from the rows or from nodes' properties, give a node or a
// relationship each, created in the order of their first rows, and the rows
// with equal lists share one.
TEST_F(CapiLongListLiterals, MergeGroupsRowsByTheirWholeLongKeys) {
  // 100 items, all 0 but item 50, which is i.
  const std::string list = "[x IN range(1, 100) | CASE WHEN x = 50 THEN i ELSE 0 END]";
  const std::string rows = "UNWIND [3, 1, 3, 2, 1] AS i ";
  ASSERT_EQ(run(rows + "CREATE (:S {i: i, v: " + list + "})"), "ok");
  ASSERT_EQ(run("CREATE (:A), (:B)"), "ok");
  struct Case {
    std::string merge;
    std::string read;
    std::string expected;
    std::string again;  // after the same MERGE again, where every row matches
  };
  const Case cases[] = {
      {rows + "WITH i, " + list + " AS l MERGE (n:N {k: l}) ON CREATE SET n.c = i ON MATCH SET n.m = i",
       "MATCH (n:N) RETURN n.k[49], n.c, n.m ORDER BY id(n)", "[[3,3,3],[1,1,1],[2,2,null]]",
       "[[3,3,3],[1,1,1],[2,2,2]]"},
      {rows + "MATCH (a:A), (b:B) WITH a, b, i, " + list +
           " AS l MERGE (a)-[r:R {k: l}]->(b) ON CREATE SET r.c = i ON MATCH SET r.m = i",
       "MATCH ()-[r:R]->() RETURN r.k[49], r.c, r.m ORDER BY id(r)", "[[3,3,3],[1,1,1],[2,2,null]]",
       "[[3,3,3],[1,1,1],[2,2,2]]"},
      // Keys read from the nodes' properties, two joins over each row.
      {"MATCH (s:S) MERGE (p:P {k: s.v})", "MATCH (p:P) RETURN count(p), count(DISTINCT p.k)", "[[3,3]]", "[[3,3]]"},
      {"MATCH (s:S), (t:S) WHERE t.i = s.i MERGE (p:Q {k: s.v, j: t.v, i: s.i})",
       "MATCH (p:Q) RETURN count(p), count(DISTINCT p.k)", "[[3,3]]", "[[3,3]]"},
      {"MATCH (s:S), (t:S), (a:A), (b:B) WHERE t.i = s.i MERGE (a)-[r:T {k: s.v, j: t.v}]->(b)",
       "MATCH ()-[r:T]->() RETURN count(r), count(DISTINCT r.k)", "[[3,3]]", "[[3,3]]"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.merge), "ok") << c.merge;
    EXPECT_EQ(json_rows(c.read.c_str()), c.expected) << c.merge;
    ASSERT_EQ(run(c.merge), "ok") << c.merge;
    EXPECT_EQ(json_rows(c.read.c_str()), c.again) << c.merge;
  }
  expect_statistics_exact("long keys grouped");
}

// On the roads of SET and MERGE, a long list is bound: the SQL the trace
// shows holds no copy of it, while its literal would be written there more
// than once.
TEST_F(CapiLongListLiterals, SetAndMergeBindTheirLongLists) {
  std::string list = "[";
  for (int i = 0; i < 20000; ++i) list += (i ? ", " : "") + std::to_string(i * 7919 % 100003);
  list += "]";
  ASSERT_EQ(run("CREATE (:N {i: 1})-[:R]->(:N {i: 2})"), "ok");
  for (const char* statement : {
           "MATCH (n:N) SET n.k = {L}",
           "MATCH (n:N) SET n.k = [n.i] + {L}",
           "MATCH (n:N) SET n += {k: {L}}",
           "MATCH ()-[r:R]->() SET r.k = {L}",
           "MERGE (n:N {i: 1}) ON MATCH SET n.k = {L}",
           "MERGE (n:N {i: 3}) ON CREATE SET n.k = [n.i] + {L}",
           "MERGE (n:N {k: {L}})",
           "UNWIND [1, 2] AS i MERGE (n:N {i: i, k: {L}})",
       }) {
    const std::string script = "EXPLAIN " + with_list(statement, list);
    const std::string trace = compact_explain_on(db_, script);
    ASSERT_EQ(trace.rfind("error", 0), std::string::npos) << trace.substr(0, 300);
    EXPECT_LT(trace.size(), script.size() + script.size() / 2) << statement;
  }
}

// A long list of scalar literals of differing kinds is held as one constant;
// its twin, whose last item is computed (head([item])), keeps the general
// form of an expression per item. Both give the same rows, errors and stored
// bytes on every road.
TEST_F(CapiLongListLiterals, MixedListsGiveWhatTheirItemsWrittenOneByOneGive) {
  ASSERT_EQ(run("CREATE (:Seed {v: 2.5}), (:Seed {v: 's1'}), (:Seed {v: 7})"), "ok");
  const std::vector<std::string> kinds = {"1",     "'s1'", "-0.0",  "null",  "true", "-9223372036854775808",
                                          "2.5",   "''",   "1e-300", "false", "2.0",  "'\\u00e9\\t\\\"q'",
                                          "0.30000000000000004", "1.7976931348623157e308", "'\\u4E2D'", "7"};
  std::vector<std::string> ints_then_text(40, "3");
  ints_then_text.back() = "'late'";
  const std::vector<std::vector<std::string>> lists = {
      cycle(kinds, 48),
      cycle({"null", "'a'", "1"}, 33),
      ints_then_text,
      cycle({"null"}, 32),
      cycle({"1", "2.5"}, 34),
      cycle({"'x'", "null", "'y'"}, 33),  // stored as a string list with nulls
      cycle({"'x'", "-1", "true", "0.5"}, 36),
  };
  const std::vector<std::string> reads = {
      "RETURN {L} AS x",
      "WITH 1 AS z RETURN {L} AS x",
      "MATCH (n:Seed) RETURN n.v AS v, {L} AS x ORDER BY toString(v)",
      "UNWIND {L} AS x RETURN collect(x) AS c, count(*) AS n, count(x) AS m",
      "RETURN size({L}) AS n, {L}[1] AS a, {L}[-1] AS b, {L}[3..6] AS s, head({L}) AS h, last({L}) AS l, "
      "reverse({L})[0] AS r, 's1' IN {L} AS i, 2.5 IN {L} AS j, 99 IN {L} AS k, "
      "[x IN {L} WHERE x IS NOT NULL][0..4] AS c, {L} + [5] AS p, {L} = {L} AS e",
      "WITH {L} AS l RETURN l[2] AS e, size(l) AS n, l[1..3] AS s, tail(l)[0] AS t",
      "MATCH (n:Seed) WHERE n.v IN {L} RETURN n.v AS v ORDER BY toString(v)",
      "UNWIND {L} AS x WITH x WHERE x IS NOT NULL RETURN x ORDER BY toString(x) LIMIT 3",
      "UNWIND {L} AS x RETURN x * 2 AS y",
      "UNWIND ['a'] AS k RETURN {L}[k] AS x",
  };
  int label = 0;
  for (const auto& items : lists) {
    std::string head = "[";
    for (std::size_t i = 0; i + 1 < items.size(); ++i) head += items[i] + ", ";
    const std::string compact = head + items.back() + "]";
    const std::string general = head + "head([" + items.back() + "])]";
    for (const std::string& read : reads) {
      EXPECT_EQ(json_rows(with_list(read, compact).c_str()), json_rows(with_list(read, general).c_str()))
          << with_list(read, compact);
    }
    // Stored through a literal property, WITH, SET and MERGE.
    const std::string n = std::to_string(label++);
    const std::vector<std::pair<std::string, std::string>> writes = {
        {"CREATE (:A" + n + " {k: {L}})", "A"},
        {"WITH {L} AS x CREATE (:W" + n + " {k: x})", "W"},
        {"MERGE (:M" + n + " {k: {L}})", "M"},
        {"CREATE (s:S" + n + ") SET s.k = {L}", "S"},
        {"CREATE (:N" + n + " {k: [{L}, [1]]})", "N"},
    };
    for (const auto& [write, prefix] : writes) {
      ASSERT_EQ(run(with_list(write, compact)), "ok") << write;
      ASSERT_EQ(run("MATCH (x:" + prefix + n + ") SET x:C" + prefix + n + " REMOVE x:" + prefix + n), "ok");
      ASSERT_EQ(run(with_list(write, general)), "ok") << write;
      const std::string stored_compact = stored("C" + prefix + n, "k");
      EXPECT_EQ(stored_compact, stored(prefix + n, "k")) << with_list(write, compact);
      EXPECT_EQ(stored_compact.substr(0, 2), "X'") << stored_compact.substr(0, 40);
    }
    // The stored list compared with the list, on the read road and after WITH.
    for (const std::string& compare : {"MATCH (x:CA" + n + ") WHERE x.k = {L} RETURN count(x) AS c",
                                       "MATCH (x:CA" + n + ") WHERE x.k <> {L} RETURN count(x) AS c",
                                       "MATCH (x:CA" + n + ") RETURN x.k = {L} AS e, {L} = x.k AS f",
                                       "MATCH (x:CA" + n + ") WITH x WHERE x.k = {L} RETURN count(x) AS c"}) {
      EXPECT_EQ(json_rows(with_list(compare, compact).c_str()), json_rows(with_list(compare, general).c_str()))
          << with_list(compare, compact);
    }
  }
  expect_statistics_exact("mixed lists written");
}

TEST_F(CapiLongListLiterals, AnItemRefusedIsReportedWhereItIsWritten) {
  std::vector<std::string> items(40, "1");
  items[33] = "9223372036854775808";
  const std::string script = "RETURN " + twins(items).folded + " AS x";
  const std::string error = json_rows(script.c_str());
  const std::string at = "1:" + std::to_string(script.find("9223372036854775808") + 1);
  EXPECT_EQ(error.substr(0, 7), "error: ");
  EXPECT_NE(error.find(at), std::string::npos) << error;
}

// A list written twice over the same items: as Cypher and as JSON.
struct Spelled {
  std::string cypher;
  std::string json;
};

// `n` items from `cypher` and `json` in turn, joined into lists.
Spelled spelled(const std::vector<std::pair<std::string, std::string>>& items, std::size_t n) {
  Spelled out{"[", "["};
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      out.cypher += ", ";
      out.json += ",";
    }
    out.cypher += items[i % items.size()].first;
    out.json += items[i % items.size()].second;
  }
  out.cypher += "]";
  out.json += "]";
  return out;
}

// Lists long enough to be bound as SQL parameters of a RETURN without MATCH,
// one per kind of typed list, and two general lists as controls.
std::vector<Spelled> spelled_long_lists() {
  return {
      spelled({{"1", "1"}, {"-9223372036854775808", "-9223372036854775808"}, {"42", "42"}, {"-0", "0"}}, 900),
      spelled({{"0.1", "0.1"}, {"-0.0", "-0.0"}, {"1e-300", "1e-300"}, {"1.7976931348623157e308", "1.7976931348623157e308"},
               {"2.0", "2.0"}},
              900),
      spelled({{"'a'", "\"a\""}, {"'\\u00e9\\n'", "\"\\u00e9\\n\""}, {"\"it's\"", "\"it's\""}, {"''", "\"\""}}, 900),
      spelled({{"true", "true"}, {"false", "false"}}, 1000),
      spelled({{"1", "1"}, {"2.5", "2.5"}}, 2000),
      spelled({{"'a'", "\"a\""}, {"null", "null"}}, 2000),
  };
}

// Through the bound parameter, the list gives the rows it gives written as
// SQL text (through WITH) and as a JSON parameter; UNWIND reads the literal
// and the parameter alike, and the same items stored from a parameter and
// from the literal give the same bytes.
TEST_F(CapiLongListLiterals, LongConstantsBoundGiveTheRowsOfTheirText) {
  std::unique_ptr<nuxo_query_params, void (*)(nuxo_query_params*)> params(nuxo_query_params_new(),
                                                                          nuxo_query_params_free);
  const NuxoExecOptions with{0, 0, params.get()};
  int label = 0;
  for (const Spelled& list : spelled_long_lists()) {
    ASSERT_GT(list.json.size(), 5000u);
    ASSERT_EQ(nuxo_query_params_set_json(params.get(), text_view("p"), text_view(list.json), nullptr), NUXO_OK);
    const std::string bound = "RETURN " + list.cypher + " AS x";
    const std::string expected = json_rows(("WITH " + list.cypher + " AS y RETURN y AS x").c_str());
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
    EXPECT_EQ(json_rows(bound.c_str()), expected) << list.json.substr(0, 60);
    EXPECT_EQ(json_rows("RETURN $p AS x", &with), expected) << list.json.substr(0, 60);
    EXPECT_EQ(rows(bound.c_str()), rows(("WITH " + list.cypher + " AS y RETURN y AS x").c_str()));
    EXPECT_EQ(json_rows("UNWIND $p AS y RETURN collect(y) AS x", &with),
              json_rows(("UNWIND " + list.cypher + " AS y RETURN collect(y) AS x").c_str()));
    // The same list twice and under a function: each occurrence is its own
    // parameter.
    const std::string twice = "RETURN size(" + list.cypher + ") AS n, " + list.cypher + "[-1] AS last, " +
                              list.cypher + " AS x";
    EXPECT_EQ(json_rows(twice.c_str()),
              json_rows(("WITH " + list.cypher + " AS y RETURN size(y) AS n, y[-1] AS last, y AS x").c_str()));
    EXPECT_EQ(json_rows("RETURN size($p) AS n, $p[-1] AS last, $p AS x", &with), json_rows(twice.c_str()));
    EXPECT_EQ(json_rows(("WITH " + list.cypher + " AS y RETURN size(y + [[1, [2]], {a: [3]}, '[', null]) AS n").c_str()),
              json_rows(("RETURN size(" + list.cypher + " + [[1, [2]], {a: [3]}, '[', null]) AS n").c_str()));

    const std::string a = "P" + std::to_string(label), b = "L" + std::to_string(label);
    ++label;
    char* err = nullptr;
    EXPECT_EQ(nuxo_run_with_options(db_, ("CREATE (:" + a + " {k: $p})").c_str(), &with, &err), NUXO_OK)
        << take_error(err);
    EXPECT_EQ(run("CREATE (:" + b + " {k: " + list.cypher + "})"), "ok");
    EXPECT_EQ(stored(a, "k"), stored(b, "k")) << list.json.substr(0, 60);
  }
  expect_statistics_exact("long lists from parameters");
}

// A bound list stays with every run of a cached script, including the runs
// that reuse its kept plan, and with a table read after later statements ran.
TEST_F(CapiLongListLiterals, BoundConstantsLiveAsLongAsTheirPlanAndTable) {
  const Spelled list = spelled_long_lists()[0];
  const std::string script = "RETURN " + list.cypher + " AS x";
  const std::string first = json_rows(script.c_str());
  ASSERT_EQ(first, "[[" + list.json + "]]");
  for (int run = 0; run < 3; ++run) EXPECT_EQ(json_rows(script.c_str()), first) << "run " << run;

  nuxo_table* table = nullptr;
  char* err = nullptr;
  ASSERT_EQ(nuxo_exec_one(db_, script.c_str(), &table, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(run("CREATE (:Later)"), "ok");
  EXPECT_EQ(json_rows(script.c_str()), first);
  uint8_t* ptr = nullptr;
  size_t len = 0;
  ASSERT_EQ(nuxo_table_json_rows_malloc(table, 1, &ptr, &len, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr), len), first);
  nuxo_free(ptr, len);
  nuxo_table_close(table);
}

// A branch of a UNION or an EXISTS body is SQL inside other SQL, which binds
// nothing: its long lists are written there as text again.
TEST_F(CapiLongListLiterals, BoundListsInsideOtherSqlAreWrittenAsText) {
  ASSERT_EQ(run("CREATE (:U {k: 1})"), "ok");
  for (const Spelled& list : spelled_long_lists()) {
    const std::string other = " UNION RETURN ['?1', \"?2\", 'it\\'s ?1'] AS x";
    const std::string expected = json_rows(("WITH " + list.cypher + " AS y RETURN y AS x" + other).c_str());
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected.substr(0, 200);
    ASSERT_GT(expected.size(), list.json.size() / 2) << expected.substr(0, 200);
    EXPECT_EQ(json_rows(("RETURN " + list.cypher + " AS x" + other).c_str()), expected) << list.json.substr(0, 60);
    EXPECT_EQ(json_rows(("MATCH (u:U) WHERE EXISTS { RETURN " + list.cypher + " AS x } RETURN u.k AS k").c_str()),
              "[[1]]");
  }
}

// EXPLAIN shows a bound list as its parameter and a short list as its text;
// EXPLAIN ANALYZE runs it.
TEST_F(CapiLongListLiterals, ExplainShowsABoundListAsItsParameter) {
  const std::string script = "EXPLAIN RETURN " + spelled_long_lists()[0].cypher + " AS x";
  for (ExplainEntry explain : {ExplainEntry(nuxo_explain), ExplainEntry(nuxo_explain_analyze)}) {
    const std::string plan = compact_explain_on(db_, script, explain);
    EXPECT_NE(plan.find("?1 AS \"x\""), std::string::npos) << plan.substr(0, 2000);
    EXPECT_EQ(plan.find("X'03'"), std::string::npos) << plan.substr(0, 2000);
  }
  const std::string short_plan = compact_explain_on(db_, "EXPLAIN RETURN [1, 2, 3] AS x");
  EXPECT_NE(short_plan.find("CAST((X'03' || CAST(('[1,2,3]') AS BLOB)) AS BLOB) AS \"x\""), std::string::npos)
      << short_plan;
}

}  // namespace NUXO_FILE_LOCAL
