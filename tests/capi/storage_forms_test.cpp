// Written values reach the property tables only in their storage form: a
// list is stored as the same bytes whichever road it takes to the write,
// and a value no property can hold fails the statement, leaving nothing.
#include <gtest/gtest.h>

#include <string>

#include "capi/storage_checks.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiStorageForms : public StorageTest {
 protected:
  void reopen() {
    nuxo_close(db_);
    db_ = nullptr;
    ASSERT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
  }

  // The one property value stored, node or relationship, as an SQL literal.
  std::string only_stored_value() {
    return sql("SELECT quote(value) FROM node_property UNION ALL SELECT quote(value) FROM edge_property");
  }
};

// "X'" then the tag and the bytes of `json` in upper-case hex, then "'".
std::string json_list_literal(const char* tag, const std::string& json) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out = std::string("X'") + tag;
  for (unsigned char c : json) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out + "'";
}

TEST_F(CapiStorageForms, EveryWriteRoadStoresTheLiteralBytes) {
  struct Value {
    const char* cypher;
    std::string stored;  // quote() of the stored value
    const char* json;    // read back
  };
  const Value values[] = {
      {"[]", "X'360000000000000000'", "[]"},
      {"[true, false]", "X'36020000000000000001'", "[true,false]"},
      {"['a', 'b']", json_list_literal("31", R"(["a","b"])"), R"(["a","b"])"},
      {"['a', null]", json_list_literal("31", R"(["a",null])"), R"(["a",null])"},
      // count 2, one null, validity bits 0b10, then the slots 0 and 1.
      {"[null, 1]", "X'370200000001000000020000000000000000" "0100000000000000'", "[null,1]"},
      {"[1.5, null]", "X'380200000001000000" "01" "000000000000F83F" "0000000000000000'", "[1.5,null]"},
      {"[null]", "X'3601000000010000000000'", "[null]"},
      {"[1, 2.5]", json_list_literal("30", "[1,2.5]"), "[1,2.5]"},
      {"[1, 'a', true]", json_list_literal("30", R"([1,"a",true])"), R"([1,"a",true])"},
      {"[[1, 2], [3]]", json_list_literal("30", "[[1,2],[3]]"), "[[1,2],[3]]"},
      {"[['a'], [], null]", json_list_literal("30", R"([["a"],[],null])"), R"([["a"],[],null])"},
  };
  struct Road {
    const char* name;
    const char* before;  // the script is before + value + after
    const char* after;
    const char* read;
  };
  const Road roads[] = {
      {"literal", "CREATE (:V {k: ", "})", "MATCH (n:V) RETURN n.k"},
      {"unwind", "UNWIND [", "] AS x CREATE (:V {k: x})", "MATCH (n:V) RETURN n.k"},
      {"with", "WITH ", " AS x CREATE (:V {k: x})", "MATCH (n:V) RETURN n.k"},
      {"with and unwind", "WITH [", "] AS l UNWIND l AS x CREATE (:V {k: x})", "MATCH (n:V) RETURN n.k"},
      {"create return", "CREATE (n:V {k: ", "}) RETURN n.k", "MATCH (n:V) RETURN n.k"},
      {"relationship", "CREATE (:A)-[:V {k: ", "}]->(:B)", "MATCH ()-[r:V]->() RETURN r.k"},
      {"relationship per row", "UNWIND [", "] AS x CREATE (:A)-[:V {k: x}]->(:B)", "MATCH ()-[r:V]->() RETURN r.k"},
  };
  for (const Value& value : values) {
    const std::string read_back = std::string("[[") + value.json + "]]";
    for (const Road& road : roads) {
      reopen();
      const std::string script = road.before + std::string(value.cypher) + road.after;
      if (std::string(road.name) == "create return") {
        EXPECT_EQ(json_rows(script.c_str()), read_back) << script;
      } else {
        EXPECT_EQ(run(script), "ok") << script;
      }
      EXPECT_EQ(only_stored_value(), value.stored) << script;
      EXPECT_EQ(json_rows(road.read), read_back) << script;
      expect_statistics_exact(script);
    }
  }
}

// A value without a storage form, of a kind known only when the statement
// runs, fails its statement: nothing is written and the statistics still
// match a recount. Refused while compiling where the lowered expression
// shows it, else when the row is written, with the value's error text alone
// (no SQL).
TEST_F(CapiStorageForms, ValuesWithoutAStorageFormAreRefused) {
  const std::string compiled = "error: Invalid query: ";
  const std::string started = "error: Error: InvalidPropertyType: ";
  const std::string written = "error: InvalidPropertyType: ";
  const std::string stored = " cannot be stored as a property";
  const std::string in_list = "InvalidPropertyType: a list holding ";
  const std::pair<const char*, std::string> cases[] = {
      {"CREATE (:F {m: [{a: 1}][0]})", started + "a map" + stored + ", got [{a: 1}][0]"},
      {"WITH [{a: 1}][0] AS m CREATE (:F {m: m})", written + "a map" + stored},
      {"UNWIND [{a: 1}] AS m CREATE (:F {m: m})", written + "a map" + stored},
      {"UNWIND [{a: 1}] AS m CREATE (:A)-[:R {m: m}]->(:B)", written + "a map" + stored},
      {"CREATE (:F {l: [1, [{a: 1}][0]]})", started + "a list holding a map" + stored + ", got [1, [{a: 1}][0]]"},
      {"WITH [1, [{a: 1}]] AS l CREATE (:F {l: l})", compiled + in_list + "a map" + stored},
      {"UNWIND [[{a: 1}]] AS l CREATE (:A)-[:R {l: l}]->(:B)", compiled + in_list + "a map" + stored},
      {"WITH [{a: 1}] AS l CREATE (:F {l: l})", compiled + in_list + "a map" + stored},
      {"WITH [date('2020-01-01')] AS l CREATE (:F {l: l})", compiled + in_list + "a date" + stored},
      {"WITH [date('2020-01-01')] AS l WITH l AS k CREATE (:F {l: k})", compiled + in_list + "a date" + stored},
      {"UNWIND [[date('2020-01-01')]] AS l CREATE (:F {l: l})", compiled + in_list + "a date" + stored},
      {"UNWIND [[localtime('12:00')]] AS l CREATE (:A)-[:R {l: l}]->(:B)", compiled + in_list + "a local time" + stored},
      {"WITH [1, duration('P1D')] AS l CREATE (:F {l: l})", compiled + in_list + "a duration" + stored},
      {"CREATE (:F {l: [[date('2020-01-01')][0]]})",
       started + "a list holding a date" + stored + ", got [[date('2020-01-01')][0]]"},
      {"UNWIND [2020] AS y CREATE (:F {l: [[1, [date({year: y})][0]]]})",
       started + "a list holding a date" + stored + ", got [[1, [date({year: y})][0]]]"},
      {"WITH [date('2020-01-01')][0] AS d CREATE (:F {l: [d]})", written + "a list holding a date" + stored},
      {"UNWIND [date('2020-01-01')] AS d CREATE (:F {l: [d]})", written + "a list holding a date" + stored},
      {"WITH [localdatetime('2020-01-01T12:00')][0] AS d CREATE (:F {l: [1, [d]]})",
       written + "a list holding a local datetime" + stored},
      {"UNWIND [duration('P1D')] AS d CREATE (:A)-[:R {l: [d]}]->(:B)", written + "a list holding a duration" + stored},
      {"WITH [date('2020-01-01')][0] AS d WITH d AS e CREATE (:F {l: [e] + [1]})",
       written + "a list holding a date" + stored},
      {"UNWIND [{a: 1}] AS m CREATE (:F {l: [1, m]})", written + "a list holding a map" + stored},
      {"CREATE (a:FN) CREATE (:F2 {n: [a][0]})", started + "a node" + stored + ", got [a][0]"},
      {"CREATE (a:FN) CREATE (:F2)-[:R {n: [a][0]}]->(:F3)", started + "a node" + stored + ", got [a][0]"},
      {"CREATE (a:FN) WITH [a] AS l CREATE (:F2 {n: l[0]})", written + "a node" + stored},
      {"CREATE (:FN)-[r:R]->(:FN) WITH r CREATE (:F2 {n: [r][0]})", started + "a relationship" + stored + ", got [r][0]"},
      {"CREATE (:FN)-[r:R]->(:FN) WITH [r] AS l CREATE (:F2 {n: l[0]})", written + "a relationship" + stored},
      {"CREATE (:FN)-[r:R]->(:FN) CREATE (:F2 {n: [r][0]})", started + "a relationship" + stored + ", got [r][0]"},
      {"CREATE (:FN)-[r:R]->(:FN) CREATE (:F2)-[:S {n: [[r][0]]}]->(:F3)",
       started + "a list holding a relationship" + stored + ", got [[r][0]]"},
      {"CREATE (a:FN) CREATE (:F2 {n: [[a][0]]})", started + "a list holding a node" + stored + ", got [[a][0]]"},
      {"CREATE (a:FN) WITH [a] AS l CREATE (:F2 {n: [l[0]]})", written + "a list holding a node" + stored},
  };
  for (const auto& [script, error] : cases) {
    const std::string outcome = run(script);
    EXPECT_EQ(outcome.substr(0, outcome.find('\n')), error) << script;
    EXPECT_EQ(outcome.find("SQL"), std::string::npos) << outcome;
    EXPECT_EQ(count("node") + count("edge") + count("node_property") + count("edge_property"), 0) << script;
    expect_statistics_exact(script);
  }
}

// A temporal value read from a property keeps its kind into a written list
// and is refused there; a list returned, not written, still holds it.
TEST_F(CapiStorageForms, TemporalElementsReadAtRunTimeAreRefusedInWrittenLists) {
  const std::pair<const char*, const char*> cases[] = {
      {"CREATE (n:T {d: date('2020-01-01')}) CREATE (:F {l: [n.d]})", "a date"},
      {"CREATE (n:T {t: localdatetime('2020-01-01T12:00')}) WITH n.t AS t CREATE (:F {l: [1, [t]]})",
       "a local datetime"},
      {"CREATE (n:T {d: date('2020-01-01')}) WITH n MATCH (m:T) SET m.v = [m.d]", "a date"},
      {"CREATE (n:T {d: duration('P1D')}) WITH n MATCH (m:T) SET m.v = [1, m.d]", "a duration"},
  };
  for (const auto& [script, kind] : cases) {
    const std::string outcome = run(script);
    EXPECT_EQ(outcome.substr(0, outcome.find('\n')),
              std::string("error: InvalidPropertyType: a list holding ") + kind + " cannot be stored as a property")
        << script;
    EXPECT_EQ(count("node"), 0) << script;
    expect_statistics_exact(script);
  }
  EXPECT_EQ(json_rows("WITH date('2020-01-01') AS d RETURN [d] AS l"), R"([[["2020-01-01"]]])");
}

// A temporal value carried in a map is stored as the temporal value it is:
// the bytes of the literal, on every road that writes a map member. A list of
// temporal values in a map has no storage form and is refused as outside one.
TEST_F(CapiStorageForms, TemporalValuesInMapsKeepTheirKind) {
  const std::string values[] = {"date('2020-01-02')", "localtime('12:30')",
                                "datetime('2020-01-02T03:04:05+01:00')", "duration('P1DT2H')"};
  const char* const roads[] = {
      "UNWIND [{v: $}] AS r CREATE (:V {p: r.v})",
      "WITH {v: $} AS r CREATE (:V {p: r.v})",
      "WITH $ AS d WITH {v: d, w: 1} AS r CREATE (:V {p: r.v})",
      "UNWIND [{v: $}] AS r MERGE (:V {p: r.v})",
      "CREATE (n:V) WITH n UNWIND [{v: $}] AS r SET n.p = r.v",
      "CREATE (n:V) WITH n, {p: $} AS m SET n += m",
      "UNWIND [{v: {w: $}}] AS r WITH r.v AS m CREATE (:V {p: m.w})",
      "UNWIND [{v: $}] AS r CREATE (:A)-[:V {p: r.v}]->(:B)",
  };
  for (const std::string& value : values) {
    reopen();
    ASSERT_EQ(run("CREATE (:V {p: " + value + "})"), "ok");
    const std::string literal = only_stored_value();
    const std::string read = json_rows(("MATCH (n:V) RETURN n.p, n.p = " + value).c_str());
    for (std::string road : roads) {
      road.replace(road.find('$'), 1, value);
      reopen();
      ASSERT_EQ(run(road), "ok") << road;
      EXPECT_EQ(only_stored_value(), literal) << road;
      const std::string owner = road.find("[:V") != std::string::npos ? "MATCH ()-[n:V]->()" : "MATCH (n:V)";
      EXPECT_EQ(json_rows((owner + " RETURN n.p, n.p = " + value).c_str()), read) << road;
      expect_statistics_exact(road);
    }
  }
  // Read from a map, a temporal value is one; written out, it is its text.
  EXPECT_EQ(json_rows("WITH {v: date('2020-01-02'), l: [date('2020-01-03')]} AS m "
                      "RETURN m.v = date('2020-01-02'), m.l[0] = date('2020-01-03'), m, [m.v]"),
            R"([[true,true,{"l":["2020-01-03"],"v":"2020-01-02"},["2020-01-02"]]])");
  EXPECT_EQ(json_rows("RETURN {v: date('2020-01-02')} = {v: date('2020-01-02')}, {v: date('2020-01-02')}.v = "
                      "'2020-01-02'"),
            "[[true,false]]");
  reopen();
  const std::pair<const char*, const char*> refused[] = {
      {"UNWIND [{v: [date('2020-01-02')]}] AS r CREATE (:V {p: r.v})", "a date"},
      {"WITH {v: [1, [localtime('12:30')]]} AS r CREATE (:V {p: r.v})", "a local time"},
      {"CREATE (n:V) WITH n UNWIND [{v: [duration('P1D')]}] AS r SET n.p = r.v", "a duration"},
  };
  for (const auto& [script, kind] : refused) {
    const std::string outcome = run(script);
    EXPECT_EQ(outcome.substr(0, outcome.find('\n')),
              std::string("error: InvalidPropertyType: a list holding ") + kind + " cannot be stored as a property")
        << script;
    EXPECT_EQ(count("node") + count("node_property"), 0) << script;
  }
}

}  // namespace
