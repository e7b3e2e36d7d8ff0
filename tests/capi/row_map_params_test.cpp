// Row-map parameters in their three shapes, read back through UNWIND, and
// the keys a script needs from one.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuxo.h"
#include "script_results.h"

namespace NUXO_FILE_LOCAL {

using nuxo::testing::capi::json_rows_on;
using nuxo::testing::capi::take_error;
using nuxo::testing::capi::text_view;

// Stores lists of row maps in a query parameter set, as an entry list, a cell grid or packed
// columns, and checks what a script then sees. A fixture test fills params_ through a setter,
// often by way of call, which turns the status and error text into one comparable Outcome; unwound
// then runs a script with that set and returns its rows as JSON. A later setter under the same
// name replaces the value, so the order of calls in a test matters. The RowMapRequiredColumns
// tests open no database and ask which keys a script reads from a row.
NuxoTextView tv(const char* s) { return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)}; }

NuxoResultCell int_cell(int64_t v) { return NuxoResultCell{NUXO_CELL_INT, v, 0.0, nullptr, 0}; }
// The cell borrows the characters of s and does not copy them, so s must outlive it; the length is
// in bytes, without the terminating NUL.
NuxoResultCell text_cell(const char* s) {
  return NuxoResultCell{NUXO_CELL_TEXT, 0, 0.0, reinterpret_cast<const uint8_t*>(s), std::strlen(s)};
}
NuxoResultCell json_cell(const char* s) {
  return NuxoResultCell{NUXO_CELL_JSON, 0, 0.0, reinterpret_cast<const uint8_t*>(s), std::strlen(s)};
}

// Status and message are compared together, so a call that fails with the right code but the wrong
// text still counts as a mismatch.
struct Outcome {
  int32_t status;
  std::string message;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) { return os << o.status << " " << o.message; }

// Runs f with a fresh, null error slot. The slot is read only when the status is not NUXO_OK, so a
// successful call always yields an empty message.
template <class F>
Outcome call(F&& f) {
  char* err = nullptr;
  int32_t status = f(&err);
  return Outcome{status, status == NUXO_OK ? std::string() : take_error(err)};
}

class RowMapParams : public nuxo::testing::capi::ScriptTest {
 protected:
  void TearDown() override {
    nuxo_query_params_free(params_);
    ScriptTest::TearDown();
  }
  // The rows of `UNWIND $rows AS r RETURN r` (keys sorted), as JSON.
  std::string unwound(const char* script = "UNWIND $rows AS r RETURN r") {
    // The leading zeros switch the row limit off, so every row of the parameter comes back.
    NuxoExecOptions options{0, 0, params_};
    return json_rows_on(db_, script, &options);
  }
  // GoogleTest builds a new fixture object for each test, so each test starts with its own empty
  // set; TearDown frees it.
  nuxo_query_params* params_ = nuxo_query_params_new();
};

TEST_F(RowMapParams, EntriesBuildOneMapPerRowAndTheLaterEntryWins) {
  // Entries may come in any row order. Row 0 gets a = 1 and later a = 7, so 7 stays; row 1 gets
  // only b.
  const NuxoRowMapEntry entries[] = {
      {0, tv("a"), int_cell(1)},
      {1, tv("b"), int_cell(2)},
      {0, tv("a"), int_cell(7)},
  };
  // The first 3 is the number of rows, the second the number of entries.
  ASSERT_EQ(call([&](char** e) { return nuxo_query_params_set_row_maps(params_, tv("rows"), 3, entries, 3, e); }),
            (Outcome{NUXO_OK, ""}));
  // No entry names row 2, yet it is there as an empty map, because the row count and not the
  // entries decides how many rows exist.
  EXPECT_EQ(unwound(), R"([[{"a":7}],[{"b":2}],[{}]])");
  EXPECT_EQ(unwound("UNWIND $rows AS r RETURN r.a, r.b"), "[[7,null],[null,2],[null,null]]");
}

TEST_F(RowMapParams, GridKeepsColumnOrderMaskAndLastDuplicate) {
  const NuxoTextView names[] = {tv("id"), tv("name"), tv("id")};
  // Cells lie row by row: the cell of row r and column c is at r * 3 + c. In row 0 the second id
  // column replaces 1 with 10.
  const NuxoResultCell cells[] = {
      int_cell(1), text_cell("Ann"), int_cell(10),  //
      int_cell(2), json_cell("[1,{\"x\":2.5}]"), NuxoResultCell{99, 0, 0.0, nullptr, 0},
  };
  // The last cell has an invalid kind, but the mask leaves it absent and unchecked.
  const uint8_t present[] = {1, 1, 1, 1, 1, 0};
  ASSERT_EQ(call([&](char** e) {
              return nuxo_query_params_set_row_map_columns(params_, tv("rows"), 2, names, 3, cells, present, e);
            }),
            (Outcome{NUXO_OK, ""}));
  // In row 1 the repeated id column is absent, and an absent cell does not erase the earlier one,
  // so id stays 2. The JSON cell arrives as a real list, not as text.
  EXPECT_EQ(unwound(), R"([[{"id":10,"name":"Ann"}],[{"id":2,"name":[1,{"x":2.5}]}]])");

  // With zero rows there are no cells to read, so a null cells pointer is accepted. The call still
  // replaces the two rows stored above with an empty list.
  ASSERT_EQ(call([&](char** e) {
              return nuxo_query_params_set_row_map_columns(params_, tv("rows"), 0, names, 2, nullptr, nullptr, e);
            }),
            (Outcome{NUXO_OK, ""}));
  EXPECT_EQ(unwound(), "[]");
}

TEST_F(RowMapParams, PackedColumnsReadEachField) {
  const NuxoTextView names[] = {tv("b"), tv("i"), tv("f"), tv("t"), tv("j")};
  // Text and JSON cells share this buffer: hello takes bytes 0 to 4 and the JSON text the 12 bytes
  // from 5 to 16, 17 in all.
  const std::string bytes = "hello{\"k\":[true]}";
  // One type per cell, five cells to a row. The type picks the array a cell is read from: in row 0
  // types 1 and 2 take i64, 3 takes f64, and 4 and 5 take a byte range. Type 0 reads back as null.
  const int32_t types[] = {1, 2, 3, 4, 5, 0, 0, 0, 4, 0};
  const int64_t i64[] = {1, -5, 0, 0, 0, 0, 0, 0, 0, 0};
  const double f64[] = {0, 0, 2.5, 0, 0, 0, 0, 0, 0, 0};
  // The cell at index 8 is an empty text starting at 17, the very end of the buffer; a zero length
  // makes that offset valid.
  const uint64_t offsets[] = {0, 0, 0, 0, 5, 0, 0, 0, 17, 0};
  const uint64_t lengths[] = {0, 0, 0, 5, 12, 0, 0, 0, 0, 0};
  auto data = reinterpret_cast<const uint8_t*>(bytes.data());
  ASSERT_EQ(call([&](char** e) {
              return nuxo_query_params_set_row_map_packed_columns(params_, tv("rows"), 2, names, 5, types, i64, f64,
                                                                   offsets, lengths, data, bytes.size(), nullptr, e);
            }),
            (Outcome{NUXO_OK, ""}));
  // An empty text stays an empty text and does not turn into null, unlike its neighbours of type
  // 0.
  EXPECT_EQ(unwound("UNWIND $rows AS r RETURN r.b, r.i, r.f, r.t, r.j"),
            R"([[true,-5,2.5,"hello",{"k":[true]}],[null,null,null,"",null]])");

  // The narrow variants read the same cells.
  const uint8_t types8[] = {1, 2, 3, 4, 5, 0, 0, 0, 4, 0};
  const uint32_t offsets32[] = {0, 0, 0, 0, 5, 0, 0, 0, 17, 0};
  const uint32_t lengths32[] = {0, 0, 0, 5, 12, 0, 0, 0, 0, 0};
  ASSERT_EQ(call([&](char** e) {
              return nuxo_query_params_set_row_map_packed_columns_u8_u32(params_, tv("rows"), 2, names, 5, types8,
                                                                         i64, f64, offsets32, lengths32, data,
                                                                         bytes.size(), nullptr, e);
            }),
            (Outcome{NUXO_OK, ""}));
  // The call above replaced the value under the same name, so these rows come from the 32-bit
  // offsets and lengths. Only the two fields that use them are read.
  EXPECT_EQ(unwound("UNWIND $rows AS r RETURN r.t, r.j"), R"([["hello",{"k":[true]}],["",null]])");
}

TEST_F(RowMapParams, FailuresLeaveTheSetUnchanged) {
  // The name already holds an integer when the row-map setters run, so an accepted call has to
  // replace a value of another type.
  ASSERT_EQ(nuxo_query_params_set_i64(params_, tv("rows"), 5, nullptr), NUXO_OK);
  const NuxoTextView one[] = {tv("a")};
  const std::string bytes = "abc";
  auto data = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t bad_type[] = {6};
  const int32_t text_type[] = {4};
  const int64_t i64[] = {0};
  const double f64[] = {0};
  const uint32_t at0[] = {0};
  const uint32_t len3[] = {3};
  // The buffer holds 3 bytes from offset 0: a length of 3 ends exactly at its end and is accepted,
  // a length of 4 is refused.
  const uint32_t len4[] = {4};
  const uint64_t at1[] = {1};
  // 1 + UINT64_MAX wraps round to 0, which would look like an end inside the buffer; the sum
  // therefore has an overflow error of its own.
  const uint64_t huge[] = {UINT64_MAX};
  // Row indexes count from zero, so with a row count of 2 the index 2 is the first one outside.
  const NuxoRowMapEntry row2[] = {{2, tv("a"), int_cell(1)}};
  const NuxoResultCell bad_kind[] = {NuxoResultCell{9, 0, 0.0, nullptr, 0}};
  const NuxoResultCell bad_json[] = {json_cell("[1,")};
  // One below the smallest 64-bit integer: well-formed JSON, but no INTEGER can hold it.
  const NuxoResultCell big_json[] = {json_cell("-9223372036854775809")};
  // The byte C3 opens a two-byte UTF-8 sequence, and the text ends before its second byte.
  const NuxoResultCell bad_text[] = {text_cell("a\xC3")};
  const NuxoResultCell nan_cell[] = {NuxoResultCell{NUXO_CELL_FLOAT, 0, std::nan(""), nullptr, 0}};
  const NuxoResultCell null_text[] = {NuxoResultCell{NUXO_CELL_TEXT, 0, 0.0, nullptr, 2}};
  // One row with the single column a and no mask, so the outcome depends on the given cell alone.
  auto grid = [&](const NuxoResultCell* cells) {
    return call([&](char** e) {
      return nuxo_query_params_set_row_map_columns(params_, tv("rows"), 1, one, 1, cells, nullptr, e);
    });
  };
  auto packed = [&](const uint8_t* types, const uint32_t* lengths, uint64_t bytes_len) {
    return call([&](char** e) {
      return nuxo_query_params_set_row_map_packed_columns_u8_u32(params_, tv("rows"), 1, one, 1, types, i64, f64,
                                                                 at0, lengths, data, bytes_len, nullptr, e);
    });
  };
  const uint8_t text8[] = {4};
  struct Case {
    const char* what;
    Outcome got;
    Outcome want;
  };
  // The setters run while this array is being built, from top to bottom, and not in the loop
  // below. The one accepted case therefore stores its row before the later cases fail.
  const Case cases[] = {
      {"entry row beyond the count",
       call([&](char** e) { return nuxo_query_params_set_row_maps(params_, tv("rows"), 2, row2, 1, e); }),
       {NUXO_EARG, "query parameter row-map entry row index 2 is outside row count 2"}},
      {"entries pointer",
       call([&](char** e) { return nuxo_query_params_set_row_maps(params_, tv("rows"), 2, nullptr, 1, e); }),
       {NUXO_EARG, "query parameter row-map entries pointer is null"}},
      {"packed byte type 6", packed(bad_type, len3, 3), {NUXO_EARG, "query parameter row-map cell type is invalid"}},
      {"text range ends at the buffer end", packed(text8, len3, 3), {NUXO_OK, ""}},
      {"text range one byte beyond", packed(text8, len4, 3),
       {NUXO_EARG, "query parameter row-map text byte range is out of bounds"}},
      {"text range overflow", call([&](char** e) {
         return nuxo_query_params_set_row_map_packed_columns(params_, tv("rows"), 1, one, 1, text_type, i64, f64, at1,
                                                             huge, data, 3, nullptr, e);
       }),
       {NUXO_EARG, "query parameter row-map text byte range overflow"}},
      {"grid cell kind", grid(bad_kind), {NUXO_EARG, "query parameter row-map cell type is invalid"}},
      {"grid JSON integer beyond 64 bits", grid(big_json), {NUXO_EARG, "JSON integer does not fit Cypher INTEGER"}},
      {"grid text not UTF-8", grid(bad_text), {NUXO_EUTF, "query parameter row-map text value is not utf-8"}},
      {"grid text null pointer", grid(null_text),
       {NUXO_EARG, "query parameter row-map text value pointer is null with non-zero length"}},
      {"grid float not finite", grid(nan_cell), {NUXO_EARG, "floating point query parameters must be finite"}},
      {"cells pointer", call([&](char** e) {
         return nuxo_query_params_set_row_map_columns(params_, tv("rows"), 1, one, 1, nullptr, nullptr, e);
       }),
       {NUXO_EARG, "query parameter row-map cells pointer is null"}},
      {"cell count overflow", call([&](char** e) {
         // UINT64_MAX rows of two columns exceed 64 bits. The cells pointer is null as well, so
         // the message also shows that the count is checked before the pointer.
         return nuxo_query_params_set_row_map_columns(params_, tv("rows"), UINT64_MAX, one, 2, nullptr, nullptr, e);
       }),
       {NUXO_EARG, "query parameter row-map cell count overflow"}},
      {"column name", call([&](char** e) {
         // Names are checked even when there are no rows; the message counts columns from zero.
         const NuxoTextView bad[] = {tv("a"), NuxoTextView{nullptr, 1}};
         return nuxo_query_params_set_row_map_columns(params_, tv("rows"), 0, bad, 2, nullptr, nullptr, e);
       }),
       {NUXO_EUTF, "query parameter row-map column 1 pointer is null with non-zero length"}},
      {"packed i64 pointer", call([&](char** e) {
         // The only cell is a text and takes nothing from the i64 array, yet a null array is
         // refused whatever the cell types are.
         return nuxo_query_params_set_row_map_packed_columns_u32(params_, tv("rows"), 1, one, 1, text_type, nullptr,
                                                                 f64, at0, len3, data, 3, nullptr, e);
       }),
       {NUXO_EARG, "query parameter row-map i64 values pointer is null"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The bad JSON message is the parser's; only its status is fixed.
  EXPECT_EQ(grid(bad_json).status, NUXO_EARG);
  // Only the accepted case replaced the value: one row {a: "abc"}.
  EXPECT_EQ(unwound(), R"([[{"a":"abc"}]])");
}

TEST_F(RowMapParams, RowsFeedAWrite) {
  const NuxoTextView names[] = {tv("id"), tv("name")};
  const NuxoResultCell cells[] = {int_cell(1), text_cell("Ann"), int_cell(2), text_cell("Bob")};
  ASSERT_EQ(nuxo_query_params_set_row_map_columns(params_, tv("rows"), 2, names, 2, cells, nullptr, nullptr),
            NUXO_OK);
  NuxoExecOptions options{0, 0, params_};
  char* err = nullptr;
  // The same parameter set works for a statement that writes: each row map supplies the properties
  // of one new node.
  ASSERT_EQ(nuxo_run_with_options(db_, "UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name})", &options, &err),
            NUXO_OK)
      << take_error(err);
  EXPECT_EQ(json_rows_on(db_, "MATCH (n:P) RETURN n.id, n.name ORDER BY n.id"), R"([[1,"Ann"],[2,"Bob"]])");
}

TEST(RowMapRequiredColumns, KeysOfTheRowSource) {
  struct Case {
    const char* script;
    const char* param;
    const char* want;  // nullptr: unknown
  };
  // Keys come in order of first use and once each: r.id, r.v, r.id gives id and v. The answer is
  // unknown when the row is used whole, indexed by a parameter or rebound, when another parameter
  // feeds the rows, or when the script has a second statement. An empty list is a real answer: the
  // rows are used, but no key is read.
  const Case cases[] = {
      {"UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name})", "rows", R"(["id","name"])"},
      {"UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name})", "other", nullptr},
      {"UNWIND $rows AS r RETURN r", "rows", nullptr},
      {"UNWIND $rows AS r MATCH (n:P {id: r.id}) RETURN n, r.tags", "rows", R"(["id","tags"])"},
      {"UNWIND $rows AS r MERGE (n:P {id: r.id}) SET n.v = r.v, n.w = r.id", "rows", R"(["id","v"])"},
      {"UNWIND $rows AS r RETURN 1", "rows", "[]"},
      {"UNWIND $rows AS r RETURN r['k'], [x IN [1] | r.j]", "rows", R"(["k","j"])"},
      {"UNWIND $rows AS r WITH r.a AS a, 'k' AS key RETURN a", "rows", R"(["a"])"},
      {"UNWIND $rows AS r RETURN r[$key]", "rows", nullptr},
      {"UNWIND $rows AS r WITH 1 AS r RETURN r", "rows", nullptr},
      {"UNWIND $rows AS r MATCH (n) RETURN n.r, r.k", "rows", R"(["k"])"},
      {"UNWIND $rows AS r RETURN r.a; RETURN 1", "rows", nullptr},
      {"RETURN 1", "rows", nullptr},
      {"UNWIND [1] AS r RETURN r", "rows", nullptr},
  };
  for (const auto& c : cases) {
    // A non-null start value, so that a null result proves the call itself wrote null.
    char* out = reinterpret_cast<char*>(1);
    char* err = nullptr;
    ASSERT_EQ(nuxo_query_param_row_map_required_columns(tv(c.script), tv(c.param), &out, &err), NUXO_OK)
        << c.script << ": " << take_error(err);
    if (c.want == nullptr) {
      EXPECT_EQ(out, nullptr) << c.script;
    } else {
      EXPECT_STREQ(out, c.want) << c.script;
    }
    nuxo_string_free(out);
  }
}

TEST(RowMapRequiredColumns, Errors) {
  char* err = nullptr;
  EXPECT_EQ(nuxo_query_param_row_map_required_columns(tv("RETURN 1"), tv("rows"), nullptr, &err), NUXO_EARG);
  EXPECT_EQ(take_error(err), "out_json is null");
  char* out = reinterpret_cast<char*>(1);
  // The output is set to null on this failure too, which the value 1 stored above makes visible.
  EXPECT_EQ(nuxo_query_param_row_map_required_columns(NuxoTextView{nullptr, 3}, tv("rows"), &out, &err), NUXO_EUTF);
  EXPECT_EQ(take_error(err), "openCypher pointer is null with non-zero length");
  EXPECT_EQ(out, nullptr);
  // RETURN without an expression does not parse. The check below only requires some message, not a
  // particular wording.
  EXPECT_EQ(nuxo_query_param_row_map_required_columns(tv("UNWIND $rows AS r RETURN"), tv("rows"), &out, &err),
            NUXO_EERR);
  EXPECT_NE(take_error(err), "<none>");
  EXPECT_EQ(out, nullptr);
}

}  // namespace
