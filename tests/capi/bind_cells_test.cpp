// Host cell grids bound as tables and read by scripts through BIND.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuxo.h"
#include "script_results.h"

namespace NUXO_FILE_LOCAL {

using nuxo::testing::capi::json_rows_on;
using nuxo::testing::capi::take_error;

// Hands small grids of typed cells to the engine under a name, for the whole database or for one
// transaction, and reads them back through scripts to check values, scope and refusals. The
// helpers build views and cells that only point at the caller's characters, so the tests pass
// string literals or arrays that outlive the bind call. Each test binds first, then runs scripts
// that name the grid, and compares their answers as text. Failed calls leave a message in `err`,
// which `take_error` turns into a string.
NuxoTextView tv(const char* s) { return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)}; }
NuxoResultCell int_cell(int64_t v) { return NuxoResultCell{NUXO_CELL_INT, v, 0.0, nullptr, 0}; }
NuxoResultCell bool_cell(bool v) { return NuxoResultCell{NUXO_CELL_BOOL, v ? 1 : 0, 0.0, nullptr, 0}; }
NuxoResultCell null_cell() { return NuxoResultCell{NUXO_CELL_NULL, 0, 0.0, nullptr, 0}; }
NuxoResultCell text_cell(const char* s) {
  return NuxoResultCell{NUXO_CELL_TEXT, 0, 0.0, reinterpret_cast<const uint8_t*>(s), std::strlen(s)};
}
// Differs from a text cell only in its kind, which is what makes the bind call check the bytes as
// JSON and scripts see a list or map instead of a string.
NuxoResultCell json_cell(const char* s) {
  return NuxoResultCell{NUXO_CELL_JSON, 0, 0.0, reinterpret_cast<const uint8_t*>(s), std::strlen(s)};
}

// The inherited `json_rows` answers as a JSON array of row arrays; `rows` answers as plain text
// with `|` between rows, or as "error: " and the message, which suits the refusal checks.
class BindCells : public nuxo::testing::capi::ScriptTest {
 protected:
  // Binds people(name, age, ok, doc) with two rows; Bob has no age.
  void bind_people() {
    const NuxoTextView names[] = {tv("name"), tv("age"), tv("ok"), tv("doc")};
    // Cells lie row after row in one flat array: with 4 columns, Bob's age is cell 1 * 4 + 1 = 5.
    // The call takes the row count, 2, not the cell count, 8.
    const NuxoResultCell cells[] = {
        text_cell("Ann"), int_cell(41), bool_cell(true), json_cell(R"({"k":[1,2]})"),  //
        text_cell("Bob"), null_cell(),  bool_cell(false), json_cell("[1, \"x\"]"),
    };
    char* err = nullptr;
    // A fatal assertion returns from this helper only, so after a failed bind the calling test
    // still goes on.
    ASSERT_EQ(nuxo_bind_cells(db_, "people", names, 4, cells, 2, &err), NUXO_OK) << take_error(err);
  }
};

TEST_F(BindCells, ScriptsReadBoundRows) {
  bind_people();
  // A column the grid lacks reads as null, just like Bob's null age, and is no error.
  EXPECT_EQ(json_rows("UNWIND BIND('people') AS p RETURN p.name, p.age, p.ok, p.doc, p.missing"),
            R"([["Ann",41,true,{"k":[1,2]},null],["Bob",null,false,[1,"x"],null]])");
  // A string literal names a bound source too; rows come in bound order.
  EXPECT_EQ(json_rows("UNWIND 'people' AS p RETURN p.name"), R"([["Ann"],["Bob"]])");
  // Bound rows feed writes.
  char* err = nullptr;
  ASSERT_EQ(nuxo_run(db_, "UNWIND BIND('people') AS p CREATE (:P {name: p.name, age: p.age})", &err), NUXO_OK)
      << take_error(err);
  EXPECT_EQ(json_rows("MATCH (n:P) RETURN n.name, n.age ORDER BY n.name"), R"([["Ann",41],["Bob",null]])");

  // Binding the name again replaces the rows; an empty grid needs no cells.
  const NuxoTextView two[] = {tv("a"), tv("b")};
  // Null cells pass here because the row count is 0; with one row the same pointer is refused as
  // "null cells".
  ASSERT_EQ(nuxo_bind_cells(db_, "people", two, 2, nullptr, 0, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(json_rows("UNWIND BIND('people') AS p RETURN p.a"), "[]");
}

// A name reaches only rows the host bound: stored tables, SQLite's schema
// and the engine's own tables are refused in one message that names nothing
// else, and a string that is a value (a parameter) is a value.
TEST_F(BindCells, OnlyBoundRowsAreReachable) {
  bind_people();
  // The one stored node: the count of 1 after the loop shows that the refused `:Copy` write
  // created nothing.
  ASSERT_EQ(nuxo_run(db_, "CREATE (:Secret {code: 'x'})", nullptr), NUXO_OK);
  nuxo_query_params* params = nuxo_query_params_new();
  // The value is JSON text, so its inner quotes make it a string.
  const std::string name = "p", table = "\"node_property\"";
  ASSERT_EQ(nuxo_query_params_set_json(params, nuxo::testing::capi::text_view(name),
                                       nuxo::testing::capi::text_view(table), nullptr),
            NUXO_OK);
  // The options keep the bare `params` pointer, so the parameters are freed only after the last
  // query that uses them.
  const NuxoExecOptions with_p{0, 0, params};
  struct Case {
    const char* script;
    const char* answer;
  };
  // The control character U+0001 is echoed as a visible three-byte symbol. Its literal is split
  // before `b` because C++ would otherwise read that letter as another digit of the hex escape.
  const Case cases[] = {
      {"UNWIND BIND('nope') AS r RETURN r.x", "error: no bound rows named 'nope'"},
      {"UNWIND BIND('node_property') AS r RETURN r", "error: no bound rows named 'node_property'"},
      {"UNWIND 'sqlite_master' AS x RETURN x.sql", "error: no bound rows named 'sqlite_master'"},
      {"UNWIND 'node' AS x RETURN count(*)", "error: no bound rows named 'node'"},
      {"UNWIND 'a\\u0001b' AS x RETURN x", "error: no bound rows named 'a\xE2\x90\x81" "b'"},
      // The fast write road over bound rows refuses alike, writing nothing.
      {"UNWIND BIND('node') AS r CREATE (:Copy {id: r.id})", "error: no bound rows named 'node'"},
      {"UNWIND BIND('__nuxo_param_rows') AS r RETURN r",
       "error: Invalid query: no bound rows named '__nuxo_param_rows'"},
      {"UNWIND '__nuxo_graph_shape_rows' AS r RETURN r",
       "error: Invalid query: no bound rows named '__nuxo_graph_shape_rows'"},
      {"UNWIND 'people' AS p RETURN p.name", "Ann|Bob"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.answer) << c.script;
  EXPECT_EQ(json_rows("MATCH (n) RETURN count(n)"), "[[1]]");
  // A parameter holding a table's name is a string: one row holding it.
  EXPECT_EQ(json_rows("UNWIND $p AS x RETURN x", &with_p), R"([["node_property"]])");
  // Passing the parameter through `WITH` must not turn it into a source name, unlike a literal
  // written directly after `UNWIND`.
  EXPECT_EQ(json_rows("WITH $p AS t UNWIND t AS x RETURN x", &with_p), R"([["node_property"]])");
  nuxo_query_params_free(params);
}

TEST_F(BindCells, TransactionBindingEndsWithTheTransaction) {
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  const NuxoTextView names[] = {tv("v")};
  const NuxoResultCell cells[] = {int_cell(1), int_cell(2)};
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_bind_cells(tx, "t", names, 1, cells, 2, &err), NUXO_OK) << take_error(err);
  nuxo_table* table = nullptr;
  ASSERT_EQ(nuxo_tx_run(tx, "UNWIND BIND('t') AS r CREATE (:T {v: r.v})", &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);
  (void)table;
  // The sum 1 + 2 = 3 shows that the rows written from the binding outlive it.
  EXPECT_EQ(json_rows("MATCH (n:T) RETURN sum(n.v)"), "[[3]]");
  EXPECT_EQ(rows("UNWIND BIND('t') AS r RETURN r.v"), "error: no bound rows named 't'");
}

// A rollback to a savepoint brings back the binding the savepoint saw; the
// transaction goes on and commits.
TEST_F(BindCells, RollbackToASavepointRestoresTheEarlierBinding) {
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  const NuxoTextView names[] = {tv("v")};
  const NuxoResultCell first[] = {int_cell(1), int_cell(2)};
  const NuxoResultCell second[] = {int_cell(10), int_cell(20), int_cell(30)};
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_bind_cells(tx, "t", names, 1, first, 2, &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:Before)", &err), NUXO_OK) << take_error(err);
  nuxo_sp* sp = nullptr;
  ASSERT_EQ(nuxo_tx_savepoint_named(tx, "s", &sp, &err), NUXO_OK) << take_error(err);
  // Rebinding the same name inside the savepoint hides the first grid until the rollback.
  ASSERT_EQ(nuxo_tx_bind_cells(tx, "t", names, 1, second, 3, &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(nuxo_tx_run(tx, "UNWIND BIND('t') AS r CREATE (:Gone {v: r.v})", &err), NUXO_OK) << take_error(err);
  // Must undo both the three `:Gone` nodes and the second binding; otherwise the next write would
  // make three `:U` nodes summing to 60.
  ASSERT_EQ(nuxo_tx_rollback_to(tx, "s", &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(nuxo_tx_run(tx, "UNWIND BIND('t') AS r CREATE (:U {v: r.v})", &err), NUXO_OK) << take_error(err);
  nuxo_sp_close(sp);
  ASSERT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);
  // `:Before` has no `v`, so its sum is 0; `:U` has two nodes with 1 + 2 = 3, and no `:Gone` group
  // appears.
  EXPECT_EQ(json_rows("MATCH (n) RETURN labels(n)[0] AS l, count(*), sum(n.v) ORDER BY l"),
            R"([["Before",1,0],["U",2,3]])");
  EXPECT_EQ(rows("UNWIND BIND('t') AS r RETURN r.v"), "error: no bound rows named 't'");
}

TEST_F(BindCells, ArgumentFailures) {
  const NuxoTextView one[] = {tv("a")};
  const NuxoResultCell bad_json[] = {json_cell("[1,")};
  const NuxoResultCell good_json[] = {json_cell("[1, 2]")};
  const NuxoResultCell bad_kind[] = {NuxoResultCell{6, 0, 0.0, nullptr, 0}};
  // The last byte opens a two-byte UTF-8 sequence that never gets its second byte.
  const NuxoResultCell bad_text[] = {text_cell("a\xC3")};
  const NuxoResultCell null_text[] = {NuxoResultCell{NUXO_CELL_TEXT, 0, 0.0, nullptr, 3}};
  // The length is given by hand because `tv` measures with `strlen` and would stop at the NUL,
  // giving 1 instead of 3.
  const NuxoTextView nul_name[] = {tv("a"), NuxoTextView{reinterpret_cast<const uint8_t*>("a\0b"), 3}};
  struct Case {
    const char* what;
    nuxo_db* db;
    const char* name;
    const NuxoTextView* columns;
    size_t column_count;
    const NuxoResultCell* cells;
    size_t row_count;
    int32_t status;
    std::string message;  // a prefix
  };
  // Each case spoils one argument and keeps the others valid, so the status and message can be
  // tied to it. In the overflow case SIZE_MAX * 2 does not fit in `size_t`, and the refusal must
  // come before cells are read, since the array holds just one. Column names are counted from 0 in
  // the message, so "column name 1" is the second.
  const Case cases[] = {
      {"null db", nullptr, "t", one, 1, good_json, 1, NUXO_EARG, "null db"},
      {"null name", db_, nullptr, one, 1, good_json, 1, NUXO_EARG, "null logical name"},
      {"no columns", db_, "t", one, 0, good_json, 1, NUXO_EARG, "bind cells requires at least one column"},
      {"null columns", db_, "t", nullptr, 1, good_json, 1, NUXO_EARG, "null column names"},
      {"overflow", db_, "t", one, SIZE_MAX, good_json, 2, NUXO_EARG, "bind cell count overflow"},
      {"null cells", db_, "t", one, 1, nullptr, 1, NUXO_EARG, "null cells"},
      {"name not utf-8", db_, "t\xC3", one, 1, good_json, 1, NUXO_EUTF, "logical name not utf-8"},
      {"invalid JSON", db_, "t", one, 1, bad_json, 1, NUXO_EARG, "bind cell JSON is invalid: "},
      {"invalid kind", db_, "t", one, 1, bad_kind, 1, NUXO_EARG, "bind cell kind is invalid"},
      {"text not utf-8", db_, "t", one, 1, bad_text, 1, NUXO_EUTF, "bind cell text is not utf-8"},
      {"text null pointer", db_, "t", one, 1, null_text, 1, NUXO_EARG,
       "bind cell text pointer is null with non-zero length"},
      // SQL text would end at the NUL.
      {"NUL in a column name", db_, "t", nul_name, 2, nullptr, 0, NUXO_EERR, "column name 1 holds a NUL byte"},
  };
  for (const auto& c : cases) {
    char* err = nullptr;
    EXPECT_EQ(nuxo_bind_cells(c.db, c.name, c.columns, c.column_count, c.cells, c.row_count, &err), c.status)
        << c.what;
    const std::string message = take_error(err);
    // Only the start is compared, so a case can leave out details that follow, such as the reason
    // after "bind cell JSON is invalid: ".
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what << ": " << message;
  }
  // Nothing was bound by the failures; the valid JSON array binds as its text.
  EXPECT_EQ(rows("UNWIND BIND('t') AS r RETURN r.a"), "error: no bound rows named 't'");
  ASSERT_EQ(nuxo_bind_cells(db_, "t", one, 1, good_json, 1, nullptr), NUXO_OK);
  // The outer brackets are the answer and its single row; the inner one is the bound list itself.
  EXPECT_EQ(json_rows("UNWIND BIND('t') AS r RETURN r.a"), "[[[1,2]]]");
  char* err = nullptr;
  EXPECT_EQ(nuxo_tx_bind_cells(nullptr, "t", one, 1, good_json, 1, &err), NUXO_EARG);
  EXPECT_EQ(take_error(err), "null tx");
}

}  // namespace
