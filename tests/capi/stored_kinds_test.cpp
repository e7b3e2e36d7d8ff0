// Values keep their kind on every road into storage, or are refused with
// nothing written: lists of temporal values built at run time, empty and
// all-null lists from Arrow columns, the sign of a float zero in an Arrow
// export, and a NaN in a bound cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "arrow/c_arrays.h"
#include "capi/storage_checks.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;
namespace ta = nuxo::testing::arrow;
using Text = std::optional<std::string>;
using I64 = std::optional<std::int64_t>;

NuxoTextView sk_tv(const char* s) { return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)}; }

class CapiStoredKinds : public StorageTest {
 protected:
  // The stored bytes of property `key` of every node labelled `label`, in
  // id order.
  std::string stored_hex(const std::string& label, const std::string& key) {
    return sql("SELECT hex(np.value) FROM node n JOIN label_group_member lgm ON lgm.group_id = n.label_group_id "
               "JOIN label_type l ON l.id = lgm.type_id AND l.type = '" + label +
               "' JOIN node_property np ON np.node_id = n.id JOIN key_dict k ON k.id = np.key_id AND k.name = '" +
               key + "' ORDER BY n.id");
  }
};

// A list holding a temporal value has no storage form: built at run time it
// is refused as the literal is, with nothing written; read, it keeps its
// elements' kind.
TEST_F(CapiStoredKinds, ListsOfTemporalValuesAreRefusedOnEveryRoad) {
  ASSERT_EQ(run("CREATE (:V {d: date('2020-01-02'), t: localtime('10:00')})"), "ok");
  // A list whose items are known when compiling is refused then, the others
  // when the value is built: the same words after the compile-time prefix.
  std::string literal = run("WITH [date('2020-01-02')] AS l CREATE (:W {l: l})");
  const std::string prefix = "error: Invalid query: ";
  ASSERT_EQ(literal.rfind(prefix, 0), 0u) << literal;
  literal = "error: " + literal.substr(prefix.size());
  // The literal's words, naming the element's kind.
  auto refusal = [&](const std::string& kind) {
    std::string text = literal;
    const std::string date = "a date";
    if (const auto at = text.find(date); at != std::string::npos) text.replace(at, date.size(), kind);
    return text;
  };
  const std::pair<const char*, const char*> statements[] = {
      {"MATCH (n:V) WITH n, collect(n.d) AS c SET n.l = c", "a date"},
      {"MATCH (n:V) SET n.l = n.d + ['x']", "a date"},
      {"MATCH (n:V) SET n.l = ['x'] + n.t", "a local time"},
      {"WITH [date('2020-01-02')] AS x MATCH (n:V) SET n.l = x", "a date"},
      {"MATCH (n:V) WITH n, [n.d] AS x SET n += {l: x}", "a date"},
      {"MATCH (n:V) WITH collect(n.d) AS c CREATE (:W {l: c})", "a date"},
      {"MATCH (n:V) WITH collect(n.d) AS c MERGE (w:W {k: 1}) ON CREATE SET w.l = c", "a date"},
      {"MATCH (n:V) WITH n, [[n.d]] AS x SET n.l = x[0]", "a date"},
      {"UNWIND [1, 2] AS i MATCH (n:V) SET n.l = [i, n.d][0..i]", "a date"},
  };
  for (const auto& [statement, kind] : statements) {
    const std::string outcome = run(statement);
    EXPECT_EQ(outcome.rfind("error: ", 0), 0u) << statement << ": " << outcome;
    EXPECT_EQ(outcome, refusal(kind)) << statement;
    EXPECT_EQ(json_rows("MATCH (n) RETURN labels(n), keys(n) ORDER BY labels(n)"),
              R"([[["V"],["d","t"]]])")
        << statement;
  }
  EXPECT_EQ(json_rows("MATCH (n:V) WITH n, collect(n.d) AS c WITH n, c + [n.t] AS c "
                      "RETURN c[0] = n.d, c[1] = n.t, c[0] + duration('P1D'), c = [n.d, n.t], "
                      "[x IN c | toString(x)], c[0] < date('2021-01-01'), n.d IN c"),
            R"([[true,true,"2020-01-03",true,["2020-01-02","10:00"],true,true]])");
  expect_statistics_exact("temporal lists");
}

// An Arrow list column of rows [], [null, null] and ['a'] (utf8) or [], [null]
// and [7] (int64) stores its lists as the literals do, so MERGE and equality
// find them.
TEST_F(CapiStoredKinds, ArrowEmptyAndNullListsStoreAsLiteralsDo) {
  ta::Exported texts(ta::nested("+l", ta::texts("u", {Text(), Text(), Text("a")}), {0, 0, 2, 3}, {true, true, true}));
  ta::Exported ints(ta::nested("+l", ta::fixed<std::int64_t>("l", {I64(), I64(7)}), {0, 0, 1, 2}, {true, true, true}));
  ta::Exported index(ta::fixed<std::int64_t>("l", {I64(0), I64(1), I64(2)}));
  ArrowSchema* schemas[] = {&texts.schema, &ints.schema, &index.schema};
  ArrowArray* arrays[] = {&texts.array, &ints.array, &index.array};
  const NuxoTextView names[] = {sk_tv("s"), sk_tv("n"), sk_tv("i")};
  char* err = nullptr;
  ASSERT_EQ(nuxo_bind_arrow(db_, "t", schemas, arrays, names, 3, &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(run("UNWIND BIND('t') AS r CREATE (:A {i: r.i, s: r.s, n: r.n})"), "ok");
  ASSERT_EQ(run("CREATE (:L {i: 0, s: [], n: []}), (:L {i: 1, s: [null, null], n: [null]}), "
                "(:L {i: 2, s: ['a'], n: [7]})"),
            "ok");
  EXPECT_EQ(stored_hex("A", "s"), stored_hex("L", "s"));
  EXPECT_EQ(stored_hex("A", "n"), stored_hex("L", "n"));
  EXPECT_EQ(json_rows("MERGE (n:A {s: []}) RETURN n.i"), "[[0]]");
  EXPECT_EQ(json_rows("MERGE (n:A {n: []}) RETURN n.i"), "[[0]]");
  EXPECT_EQ(json_rows("MATCH (n:A), (m:L) WHERE n.s = m.s AND n.n = m.n RETURN n.i, m.i ORDER BY n.i"),
            "[[0,0],[2,2]]");
  EXPECT_EQ(count("node"), 6);
  expect_statistics_exact("arrow lists");
}

// [] and [null, null] store alike whether written as literals, taken from a
// JSON parameter, from row maps or from bound cells.
TEST_F(CapiStoredKinds, EmptyAndNullListsStoreAlikeOnEveryRoad) {
  ASSERT_EQ(run("CREATE (:L {i: 0, a: []}), (:L {i: 1, a: [null, null]})"), "ok");
  nuxo_query_params* params = nuxo_query_params_new();
  char* err = nullptr;
  ASSERT_EQ(nuxo_query_params_set_json(params, sk_tv("lists"), sk_tv("[[], [null, null]]"), &err), NUXO_OK)
      << take_error(err);
  ASSERT_EQ(nuxo_query_params_set_json(params, sk_tv("rows"), sk_tv(R"([{"a": []}, {"a": [null, null]}])"), &err),
            NUXO_OK)
      << take_error(err);
  NuxoExecOptions options{0, 0, params};
  ASSERT_EQ(nuxo_run_with_options(db_, "UNWIND range(0, 1) AS i CREATE (:P {i: i, a: $lists[i]})", &options, &err),
            NUXO_OK)
      << take_error(err);
  ASSERT_EQ(nuxo_run_with_options(db_, "UNWIND $rows AS r CREATE (:R {a: r.a})", &options, &err), NUXO_OK)
      << take_error(err);
  nuxo_query_params_free(params);
  const NuxoTextView names[] = {sk_tv("a")};
  const NuxoResultCell cells[] = {NuxoResultCell{NUXO_CELL_JSON, 0, 0.0, reinterpret_cast<const uint8_t*>("[]"), 2},
                                  NuxoResultCell{NUXO_CELL_JSON, 0, 0.0,
                                                 reinterpret_cast<const uint8_t*>("[null,null]"), 11}};
  ASSERT_EQ(nuxo_bind_cells(db_, "t", names, 1, cells, 2, &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(run("UNWIND BIND('t') AS r CREATE (:C {a: r.a})"), "ok");
  for (const char* label : {"P", "R", "C"}) EXPECT_EQ(stored_hex(label, "a"), stored_hex("L", "a")) << label;
  expect_statistics_exact("list roads");
}

// A Float64 column exported as an Arrow IPC file keeps -0.0 wherever it
// stands, the file bound back reads as the table did.
TEST_F(CapiStoredKinds, ArrowExportKeepsTheSignOfZero) {
  const char* queries[] = {
      "UNWIND [1.5, -0.0] AS f RETURN f",
      "UNWIND [-0.0, 1.5] AS f RETURN f",
      "UNWIND [-0.0, null, 0.0, 2.5, -0.0] AS f RETURN f",
      "UNWIND [-0.0, 3.0, 0.5] AS f RETURN f",
  };
  for (const char* query : queries) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    ASSERT_EQ(nuxo_exec_one(db_, query, &table, &err), NUXO_OK) << take_error(err);
    uint8_t* ptr = nullptr;
    size_t len = 0;
    ASSERT_EQ(nuxo_table_ipc_file_malloc(table, &ptr, &len, &err), NUXO_OK) << take_error(err);
    nuxo_table_close(table);
    ASSERT_EQ(nuxo_bind_arrow_ipc(db_, "t", ptr, len, &err), NUXO_OK) << take_error(err);
    nuxo_free(ptr, len);
    EXPECT_EQ(json_rows("UNWIND BIND('t') AS r RETURN r.f"), json_rows(query)) << query;
  }
}

// A NaN in a bound cell is refused as an infinity is: as a property value,
// with nothing written, and as a value of a row read whole.
TEST_F(CapiStoredKinds, NanInBoundCellsIsRefusedLikeInfinity) {
  const NuxoTextView names[] = {sk_tv("x")};
  const char* statements[] = {
      "UNWIND BIND('t') AS r CREATE (:N {x: r.x})",
      "CREATE (n:N {k: 1}) WITH n UNWIND BIND('t') AS r SET n.x = r.x",
      "UNWIND BIND('t') AS r MERGE (n:N {k: 1}) ON CREATE SET n.x = r.x",
      "UNWIND BIND('t') AS r RETURN r",
  };
  std::vector<std::string> infinity;
  for (const double value : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    const NuxoResultCell cells[] = {NuxoResultCell{NUXO_CELL_FLOAT, 0, value, nullptr, 0}};
    char* err = nullptr;
    ASSERT_EQ(nuxo_bind_cells(db_, "t", names, 1, cells, 1, &err), NUXO_OK) << take_error(err);
    for (std::size_t i = 0; i < std::size(statements); ++i) {
      const std::string outcome = run(statements[i]);
      EXPECT_EQ(outcome.rfind("error: ", 0), 0u) << statements[i] << ": " << outcome;
      if (std::isinf(value)) {
        infinity.push_back(outcome);
      } else {
        EXPECT_EQ(outcome, infinity[i]) << statements[i];
      }
      EXPECT_EQ(count("node"), 0) << statements[i];
    }
  }
}

}  // namespace NUXO_FILE_LOCAL
