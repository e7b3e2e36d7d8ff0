// Parameters through the C API in reads and writes: values reach the
// statement exactly, pattern-property maps are stored sorted by key, a
// hostile text round-trips or is refused clearly, and a cached script runs
// with every parameter set it is given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capi/handles.h"
#include "capi/storage_checks.h"
#include "core/query_params.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;
using nuxo::core::QueryParamValue;

// One parameter set lives as long as the test. A setter called again with the same name replaces
// the value, and names set earlier stay bound for later scripts.
class CapiWriteParams : public StorageTest {
 protected:
  // The fixture created params_ and owns it, so it frees the set here before the base class tears
  // down.
  void TearDown() override {
    nuxo_query_params_free(params_);
    StorageTest::TearDown();
  }

  // ASSERT_EQ needs a void function, and a failure leaves only this helper: the calling test runs
  // on with the old value.
  void set_json(const char* name, const std::string& json) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_query_params_set_json(params_, text_view(name), text_view(json), &err), NUXO_OK)
        << take_error(err);
  }
  void set_text(const char* name, const std::string& text) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_query_params_set_text(params_, text_view(name), text_view(text), &err), NUXO_OK)
        << take_error(err);
  }
  void set_i64(const char* name, int64_t value) {
    ASSERT_EQ(nuxo_query_params_set_i64(params_, text_view(name), value, nullptr), NUXO_OK);
  }

  // Returns the rows as JSON text, or "error: " and the message, so one string comparison covers
  // both outcomes.
  std::string with_params(const char* script) {
    const NuxoExecOptions options{0, 0, params_};
    return json_rows(script, &options);
  }
  // "ok", or "error: " and the message.
  std::string run_with_params(const char* script) {
    const NuxoExecOptions options{0, 0, params_};
    char* err = nullptr;
    if (nuxo_run_with_options(db_, script, &options, &err) != NUXO_OK) return "error: " + take_error(err);
    return "ok";
  }

  // The text cell of the one row of MATCH (t:T) RETURN t.v, or what stood
  // there instead.
  std::string read_back() {
    // "<no row>" stays in place when the cursor cannot be opened or yields nothing. The text is
    // copied with its explicit length, which keeps embedded NUL bytes, and before the cursor and
    // table are closed.
    nuxo_table* table = nullptr;
    char* err = nullptr;
    if (nuxo_exec_one(db_, "MATCH (t:T) RETURN t.v", &table, &err) != NUXO_OK) return "error: " + take_error(err);
    nuxo_rows* cursor = nullptr;
    std::string out = "<no row>";
    if (nuxo_table_rows_open(table, &cursor, nullptr) == NUXO_OK) {
      NuxoResultCell cell{};
      std::uint64_t n = 0;
      if (nuxo_rows_next(cursor, &cell, 1, &n, nullptr) == 1) {
        out = cell.kind == NUXO_CELL_TEXT ? std::string(reinterpret_cast<const char*>(cell.ptr), cell.len)
                                          : "<cell kind " + std::to_string(cell.kind) + ">";
      }
      nuxo_rows_close(cursor);
    }
    nuxo_table_close(table);
    return out;
  }

  nuxo_query_params* params_ = nuxo_query_params_new();
};

TEST_F(CapiWriteParams, ValuesReachTheStatement) {
  // An unset parameter is an error that names it, not a null.
  EXPECT_NE(with_params("RETURN $x").find("missing query parameter $x"), std::string::npos);
  set_json("x", "[1, 2.5]");
  EXPECT_EQ(with_params("RETURN $x"), "[[[1,2.5]]]");

  // The map is given as b, a. The SQL reads the rows in key_id order, so "a=1,b=2" shows that a
  // also received the smaller key id.
  set_json("props", R"({"b": 2, "a": 1})");
  EXPECT_EQ(with_params("CREATE (n:P $props) RETURN properties(n)"), R"([[{"a":1,"b":2}]])");
  EXPECT_EQ(sql("SELECT group_concat(k.name || '=' || np.value, ',') FROM (SELECT * FROM node_property "
                "ORDER BY key_id) np JOIN key_dict k ON k.id = np.key_id"),
            "a=1,b=2");
  expect_statistics_exact("CREATE with a map parameter");
  // The list replaces the map under the same name. The refused CREATE must leave no node behind,
  // so the count stays at the one created above.
  set_json("props", "[1]");
  EXPECT_EQ(with_params("CREATE (n:P $props)"),
            "error: query parameter $props used as pattern properties must be a map");
  EXPECT_EQ(count("node"), 1);

  // A row batch: an absent cell leaves its column out of that row's map.
  auto batch = std::make_shared<nuxo::core::RowBatch>();
  batch->columns = {"a", "b"};
  batch->rows = {{QueryParamValue::integer(1), std::nullopt}, {std::nullopt, QueryParamValue::integer(2)}};
  // The batch is put into the core parameter set behind the handle, not through one of the C
  // setters used elsewhere in this test.
  ASSERT_TRUE(nuxo::core::query_params_set(params_->params, "rb", QueryParamValue::row_batch(std::move(batch))));
  EXPECT_EQ(with_params("UNWIND $rb AS r RETURN r"), R"([[{"a":1}],[{"b":2}]])");

  // The same text is run with $p missing, then an integer, then a boolean, so the type check has
  // to follow the current value.
  const char* where = "MATCH (n) WHERE $p RETURN n.v";
  EXPECT_NE(with_params(where).find("missing query parameter $p"), std::string::npos);
  set_i64("p", 5);
  EXPECT_EQ(with_params(where),
            "error: Invalid query: InvalidArgumentType: WHERE expects boolean operands, got 5");
  // With $p true the one stored node matches. It has a and b but no v, hence a single null.
  ASSERT_EQ(nuxo_query_params_set_bool(params_, text_view("p"), 1, nullptr), NUXO_OK);
  EXPECT_EQ(with_params(where), "[[null]]");

  // A negative and a fractional limit are both refused; 2 keeps the first two of the three rows.
  set_i64("n", -1);
  EXPECT_NE(with_params("UNWIND [1, 2, 3] AS x RETURN x LIMIT $n").find("Invalid query"), std::string::npos);
  set_json("n", "1.5");
  EXPECT_NE(with_params("UNWIND [1, 2, 3] AS x RETURN x LIMIT $n").find("Invalid query"), std::string::npos);
  set_i64("n", 2);
  EXPECT_EQ(with_params("UNWIND [1, 2, 3] AS x RETURN x LIMIT $n"), "[[1],[2]]");
}

// One compiled script serves every parameter set; a stream keeps the values
// its run started with.
TEST_F(CapiWriteParams, CachedScriptsAndStartedStreams) {
  const char* script = "CREATE (n:C {id: $id}) RETURN n.id";
  set_i64("id", 1);
  EXPECT_EQ(with_params(script), "[[1]]");
  // Read after the first run, so an unchanged count after the second shows that a new $id alone
  // compiles nothing.
  const std::uint64_t compiled = compilations();
  set_i64("id", 2);
  EXPECT_EQ(with_params(script), "[[2]]");
  EXPECT_EQ(compilations(), compiled);
  EXPECT_EQ(stored("C", "id"), "1|2");

  const NuxoExecOptions options{0, 0, params_};
  nuxo_stream* stream = nullptr;
  ASSERT_EQ(nuxo_exec_start_with_options(db_, "RETURN $id AS id", &options, &stream, nullptr), NUXO_OK);
  // The options point at the same params_, which changes to 3 after the start but before the first
  // table is fetched. The stream must still yield 2.
  set_i64("id", 3);
  nuxo_table* table = nullptr;
  int32_t has_table = 0;
  ASSERT_EQ(nuxo_stream_next_table(stream, &table, &has_table, nullptr), NUXO_OK);
  ASSERT_EQ(has_table, 1);
  uint8_t* ptr = nullptr;
  size_t len = 0;
  ASSERT_EQ(nuxo_table_json_rows_malloc(table, 1, &ptr, &len, nullptr), NUXO_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr), len), "[[2]]");
  // The JSON buffer belongs to the caller and goes back through nuxo_free with its length.
  nuxo_free(ptr, len);
  nuxo_table_close(table);
  nuxo_exec_close(stream);
}

// Texts that break naive quoting are stored and read back exactly; a text
// holding U+0000 is stored exactly or refused with a clear message.
TEST_F(CapiWriteParams, HostileTextsRoundTrip) {
  // The last text needs the explicit length 10 (3 + 1 + 6 bytes); built from the bare literal it
  // would end at the NUL and hold just "nul".
  const std::vector<std::string> texts = {"'",          "\"",          "--", ";", "a'); DROP TABLE node; --",
                                          "line\nbreak", "\u2028sep",   std::string(1 << 20, 'x'),
                                          std::string("nul\0inside", 10)};
  for (const std::string& text : texts) {
    // Each text gets a newly opened database, so read_back finds one T node and not those of
    // earlier texts.
    nuxo_close(db_);
    ASSERT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
    set_text("s", text);
    const std::string created = run_with_params("CREATE (:T {v: $s})");
    // Refusal is open only to the text with a NUL, and the message must name U+0000. If that text
    // is accepted, it has to round-trip like the others.
    if (text.find('\0') != std::string::npos && created.starts_with("error: ")) {
      EXPECT_NE(created.find("U+0000"), std::string::npos) << created;
      continue;
    }
    ASSERT_EQ(created, "ok") << text.substr(0, 40);
    EXPECT_EQ(read_back(), text) << text.substr(0, 40);
  }
}

}  // namespace
