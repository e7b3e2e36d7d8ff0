// Arrow C data arrays bound as nuxo_bind_arrow tables: the SQLite value each
// Arrow type reads as, chunk lookup, conversion failures, import checks and
// the release of taken-over arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arrow/c_arrays.h"
#include "core/arrow/arrow_c_import.h"
#include "core/bound/bound_tables.h"
#include "core/database/database.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

namespace ta = nuxo::testing::arrow;
using ta::CCol;

// Each test gets its own in-memory database. bind() sends columns through the same schema and
// array import a host would use, and rows() reads the resulting temp.t back through SQL.
class ArrowBind : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(*opened);
  }

  // Binds one column per chunk list as temp.t; "" or the failure.
  std::string bind(const std::vector<std::string>& names, const std::vector<std::vector<CCol>>& columns) {
    // The outer index is the column and the inner one the chunk, in the order the rows are to be
    // read.
    std::vector<std::vector<ArrowArrayView>> chunks;
    for (const auto& column : columns) {
      std::vector<ArrowArrayView> views;
      for (const CCol& c : column) {
        ta::Exported e(c);
        // The schema goes first because the array import consumes the type it yields. The prefix
        // on the returned error tells which of the two steps refused the column.
        auto type = import_arrow_c_schema(e.schema);
        if (!type) return "schema: " + type.error();
        auto view = import_arrow_c_array(std::move(*type), e.array);
        if (!view) return "array: " + view.error();
        views.push_back(std::move(*view));
      }
      chunks.push_back(std::move(views));
    }
    // Binding always uses the name t, so a second bind in the same test replaces the table of the
    // first.
    auto r = bind_arrow_vtab_owned(*db_, "t", names, std::move(chunks), ArrowColumnsForm::Chunks);
    return r ? "" : r.error();
  }
  std::string bind1(const CCol& c) { return bind({"x"}, {{c}}); }

  // quote() of every cell of `sql`, rows joined by "|"; or "error: ...".
  std::string rows(const std::string& sql) {
    auto stmt = db_->connection().prepare(sql);
    if (!stmt) return "error: " + storage_error_to_text(stmt.error());
    std::string out;
    while (true) {
      auto row = stmt->step();
      // An error part-way discards the rows already collected, so a test sees either the full
      // result or the error alone.
      if (!row) return "error: " + storage_error_to_text(row.error());
      if (!*row) return out;
      if (!out.empty()) out += "|";
      for (int c = 0; c < stmt->column_count(); ++c) {
        if (c > 0) out += ",";
        // Cells are read as plain text; quoting comes from the SQL. With quote(x) a null reads as
        // NULL, while a bare column of text reads without quotes.
        out += stmt->column_text(c);
      }
    }
  }

  std::unique_ptr<Database> db_;
};

using I32 = std::optional<std::int32_t>;
using I64 = std::optional<std::int64_t>;
using U64 = std::optional<std::uint64_t>;
using F64 = std::optional<double>;
using Str = std::optional<std::string>;

// Checks quote() together with typeof(), so a value that prints correctly but has the wrong
// storage class still fails.
TEST_F(ArrowBind, EachTypeReadsAsItsSqliteValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    CCol column;
    const char* expected;  // quote(x), typeof(x) per row
  };
  // A UInt64 above 9223372036854775807 does not fit SQLite's signed integer and becomes a real,
  // while 5 and the limit itself stay integers. In List<Int32> the offsets 0, 3, 3 give the second
  // slot no elements, but it reads as NULL because its validity is false. The second map slot is
  // also empty but valid, so it reads as a blob.
  const Case cases[] = {
      {"Int64", ta::fixed<std::int64_t>("l", {I64(-7), std::nullopt}), "-7,integer|NULL,null"},
      {"Int8", ta::fixed<std::int8_t>("c", {std::optional<std::int8_t>(-128)}), "-128,integer"},
      {"UInt32", ta::fixed<std::uint32_t>("I", {std::optional<std::uint32_t>(4294967295u)}), "4294967295,integer"},
      {"UInt64 beyond Int64 reads as a float",
       ta::fixed<std::uint64_t>("L", {U64(18446744073709551615ull), U64(5), U64(9223372036854775807ull)}),
       "1.844674407370955162e+19,real|5,integer|9223372036854775807,integer"},
      {"Float64, a NaN handed over as the run-time NaN", ta::fixed<double>("g", {F64(2.5), F64(nan)}),
       "2.5,real|X'83',blob"},
      {"Float32", ta::fixed<float>("f", {std::optional<float>(0.5f)}), "0.5,real"},
      {"Boolean", ta::booleans({true, false, std::nullopt}), "X'01',blob|X'00',blob|NULL,null"},
      {"Utf8", ta::texts("u", {Str("é"), Str(""), std::nullopt}), "'é',text|'',text|NULL,null"},
      {"Binary, in the storage form of bytes", ta::texts("z", {Str("\x01\x02"), Str("")}), "X'020102',blob|X'02',blob"},
      {"Null", ta::ccol("n", 2), "NULL,null|NULL,null"},
      // List<Int32> [1, null, 3]: the integer list form with one null element.
      {"List<Int32>",
       ta::nested("+l", ta::fixed<std::int32_t>("i", {I32(1), std::nullopt, I32(3)}), {0, 3, 3}, {true, false}),
       "X'37030000000100000005010000000000000000000000000000000300000000000000',blob|NULL,null"},
      {"List<Utf8>", ta::nested("+l", ta::texts("u", {Str("a")}), {0, 1}, {true}), "X'315B2261225D',blob"},
      // Struct fields b then a: members sorted by key.
      {"Struct",
       ta::structure({ta::named(ta::fixed<std::int32_t>("i", {I32(1)}), "b"), ta::named(ta::texts("u", {Str("x")}), "a")}, 1),
       "X'327B2261223A2278222C2262223A317D',blob"},
      {"Struct with a repeated field name keeps the later one",
       ta::structure({ta::named(ta::fixed<std::int32_t>("i", {I32(1)}), "a"), ta::named(ta::fixed<std::int32_t>("i", {I32(2)}), "a")}, 1),
       "X'327B2261223A327D',blob"},
      {"Map<Utf8, Float64>",
       ta::nested("+m",
                  ta::named(ta::structure({ta::named(ta::texts("u", {Str("z"), Str("a")}), "key"),
                                           ta::named(ta::fixed<double>("g", {F64(1.5), std::nullopt}), "value")},
                                          2),
                            "entries"),
                  {0, 2, 2}, {true, true}),
       "X'327B2261223A6E756C6C2C227A223A312E357D',blob|X'327B7D',blob"},
      // Unsupported types read their null slots only.
      {"Timestamp null slot", ta::fixed<std::int64_t>("tsu:", {std::nullopt}), "NULL,null"},
  };
  for (const Case& c : cases) {
    // A failed bind must stop the test here, because temp.t could still be the table of the
    // previous case.
    ASSERT_EQ(bind1(c.column), "") << c.what;
    EXPECT_EQ(rows("SELECT quote(x), typeof(x) FROM temp.t"), c.expected) << c.what;
  }
}

// Binding succeeds in each of these cases. The conversion runs when a cell is read, so the error
// comes from the SELECT and not from the bind.
TEST_F(ArrowBind, ConversionFailuresFailTheReadingStatement) {
  // An Arrow map is laid out as a list whose child is a struct of key and value. This builds a
  // single map row, and the offsets say how many entries it spans: {0, 1} takes one and {0, 2}
  // takes two.
  auto map_of = [](CCol keys, CCol values, std::vector<std::int32_t> offsets) {
    // The length is taken before keys is moved into the struct.
    const std::int64_t n = keys.length;
    return ta::nested("+m", ta::named(ta::structure({ta::named(std::move(keys), "key"), ta::named(std::move(values), "value")}, n), "entries"),
                      std::move(offsets), {true});
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    CCol column;
    const char* message;
  };
  // Several of these values are accepted at the top level and refused only when nested. A NaN or
  // an oversized UInt64 in a plain column has a storage form of its own, but inside a map, struct
  // or list it is an error. 1ull << 63 is 9223372036854775808, one more than the signed maximum.
  // The offsets {0, 5} claim five elements from a child that has one.
  const Case cases[] = {
      {"NaN inside a map", map_of(ta::texts("u", {Str("k")}), ta::fixed<double>("g", {F64(nan)}), {0, 1}),
       "non-finite Arrow float values cannot be bound inside a map"},
      {"duplicate map key", map_of(ta::texts("u", {Str("k"), Str("k")}), ta::fixed<std::int32_t>("i", {I32(1), I32(2)}), {0, 2}),
       "duplicate Arrow map key for Nuxo bind: k"},
      {"non-string map key", map_of(ta::fixed<std::int32_t>("i", {I32(1)}), ta::fixed<std::int32_t>("i", {I32(1)}), {0, 1}),
       "Arrow map keys for Nuxo bind must be strings, got Int32"},
      {"null map key", map_of(ta::texts("u", {std::nullopt}), ta::fixed<std::int32_t>("i", {I32(1)}), {0, 1}),
       "Arrow map keys cannot be null"},
      {"UInt64 beyond Int64 inside a struct",
       ta::structure({ta::named(ta::fixed<std::uint64_t>("L", {U64(18446744073709551615ull)}), "u")}, 1),
       "Arrow UInt64 value exceeds Nuxo integer range"},
      {"UInt64 beyond Int64 inside a list", ta::nested("+l", ta::fixed<std::uint64_t>("L", {U64(1ull << 63)}), {0, 1}, {true}),
       "Arrow UInt64 list value exceeds Nuxo integer range"},
      {"List<Struct>", ta::nested("+l", ta::structure({ta::named(ta::fixed<std::int32_t>("i", {I32(1)}), "a")}, 1), {0, 1}, {true}),
       "unsupported Arrow list child type for Nuxo bind: Struct"},
      {"Timestamp value", ta::fixed<std::int64_t>("tsu:", {I64(1)}), "unsupported Arrow type for Nuxo bind: Timestamp"},
      {"Timestamp inside a struct", ta::structure({ta::named(ta::fixed<std::int64_t>("tsu:", {I64(1)}), "t")}, 1),
       "unsupported nested Arrow type for Nuxo bind: Timestamp"},
      {"list offsets past the child", ta::nested("+l", ta::fixed<std::int32_t>("i", {I32(1)}), {0, 5}, {true}),
       "Arrow offsets point outside their child array"},
      {"Utf8 that is not UTF-8", ta::texts("u", {Str("\xff")}), "Arrow Utf8 value is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(bind1(c.column), "") << c.what;
    // The prefix names the bound table and the column, so it depends on the names t and x that
    // bind1() uses.
    EXPECT_EQ(rows("SELECT quote(x) FROM temp.t"), std::string("error: Arrow input 't' column 'x': ") + c.message)
        << c.what;
  }
}

TEST_F(ArrowBind, ChunksAreFoundByTheirEndOffsets) {
  // Chunk lengths 2 and 3 beside a single array of 5.
  ASSERT_EQ(bind({"c", "s"},
                 {{ta::fixed<std::int64_t>("l", {I64(10), I64(11)}), ta::fixed<std::int64_t>("l", {I64(12), I64(13), I64(14)})},
                  {ta::texts("u", {Str("a"), Str("b"), Str("c"), Str("d"), Str("e")})}}),
            "");
  // The first column's chunks end at rows 2 and 5. Zero-based row 2 is therefore the first one
  // past the first chunk and must read 12, while the second column finds the same row in its only
  // array.
  EXPECT_EQ(rows("SELECT rowid, c, s FROM temp.t"), "1,10,a|2,11,b|3,12,c|4,13,d|5,14,e");
  // An empty middle chunk is skipped.
  ASSERT_EQ(bind({"c"}, {{ta::fixed<std::int64_t>("l", {I64(1)}), ta::fixed<std::int64_t>("l", {}),
                          ta::fixed<std::int64_t>("l", {I64(2)})}}),
            "");
  // The chunk ends are 1, 1 and 2, so row 1 has to pass the empty chunk that also ends at 1 and
  // read from the third.
  EXPECT_EQ(rows("SELECT c FROM temp.t"), "1|2");
  // Sliced arrays read from their offset.
  CCol sliced = ta::fixed<std::int64_t>("l", {I64(1), std::nullopt, I64(3), I64(4)});
  // The buffers still hold four slots; only the window changes. Offset 1 with length 3 covers
  // slots 1 to 3, so the offset has to apply to the validity bits as well as to the values, or the
  // NULL would turn up in the wrong row.
  sliced.offset = 1;
  sliced.length = 3;
  ASSERT_EQ(bind1(sliced), "");
  EXPECT_EQ(rows("SELECT quote(x) FROM temp.t"), "NULL|3|4");
  // All columns must have the same total length. The first column sets it, here 1, and the number
  // in the message is zero-based.
  EXPECT_EQ(bind({"a", "b"}, {{ta::fixed<std::int64_t>("l", {I64(1)})}, {ta::fixed<std::int64_t>("l", {I64(1), I64(2)})}}),
            "bind_arrow_chunks: column 1 total len 2 != 1");
}

// These arrays are refused at import, before any table exists. Each starts from a well-formed
// column and breaks one property, so the message can be tied to that property.
TEST_F(ArrowBind, ImportRefusesArraysThatDoNotMatchTheirFormat) {
  struct Case {
    const char* what;
    CCol column;
    const char* message;
  };
  // A Utf8 array has three buffers: validity, offsets and data. Removing the last leaves the two
  // that the message reports.
  CCol two_buffers_utf8 = ta::texts("u", {Str("a")});
  two_buffers_utf8.buffers.pop_back();
  CCol negative = ta::fixed<std::int64_t>("l", {I64(1)});
  negative.length = -1;
  CCol negative_offset = ta::fixed<std::int64_t>("l", {I64(1)});
  negative_offset.offset = -3;
  // Buffer 0 is the validity bitmap, which Arrow allows to be absent. Buffer 1 holds the values
  // and may not be null while the array has a row.
  CCol null_values = ta::fixed<std::int64_t>("l", {I64(1)});
  null_values.buffers[1] = std::nullopt;
  // The child is removed from the schema too, so the schema import reports it and the array is
  // never looked at.
  CCol childless_list = ta::nested("+l", ta::fixed<std::int32_t>("i", {}), {0}, {});
  childless_list.children.clear();
  // The struct claims two rows while its only child has one, so reading the second row would run
  // past the child.
  CCol short_struct_child = ta::structure({ta::named(ta::fixed<std::int32_t>("i", {I32(1)}), "a")}, 2);
  const Case cases[] = {
      {"buffer count", two_buffers_utf8, "array: Arrow array of Utf8 has 2 buffers"},
      {"negative length", negative, "array: Arrow array length, offset or counts are negative"},
      {"negative offset", negative_offset, "array: Arrow array length, offset or counts are negative"},
      {"null data buffer", null_values, "array: Arrow array of Int64 has a null data buffer"},
      {"list without child", childless_list, "schema: Arrow schema of List has 0 children"},
      {"unknown format", ta::ccol("?", 0), "schema: unknown Arrow format string: ?"},
      {"struct child shorter than the struct", short_struct_child, "array: Arrow struct child is shorter than its parent"},
  };
  for (const Case& c : cases) EXPECT_EQ(bind1(c.column), c.message) << c.what;
}

TEST_F(ArrowBind, TakenOverArraysAreReleasedWithTheirTable) {
  // The counter is shared by the whole test program, so only the difference from this starting
  // value has a meaning.
  const int before = ta::array_releases();
  {
    // The exported structs, the type and the view all end with this block. Whatever keeps the
    // array alive afterwards must be the bound table.
    ta::Exported e(ta::fixed<std::int64_t>("l", {I64(1)}));
    auto type = import_arrow_c_schema(e.schema);
    ASSERT_TRUE(type.ok());
    auto view = import_arrow_c_array(std::move(*type), e.array);
    ASSERT_TRUE(view.ok());
    // In the Arrow C data interface a null release callback marks a struct whose contents have
    // moved elsewhere, so the host will not release the array a second time.
    EXPECT_EQ(e.array.release, nullptr) << "the host's struct is moved from";
    ASSERT_TRUE(bind_arrow_vtab_owned(*db_, "t", {"x"}, {{std::move(*view)}}, ArrowColumnsForm::Arrays).ok());
  }
  EXPECT_EQ(ta::array_releases(), before) << "the table still reads it";
  // Binding the name again drops the old table and its arrays.
  ASSERT_EQ(bind1(ta::fixed<std::int64_t>("l", {I64(2)})), "");
  // Only the first array has been released here; the second belongs to the table that replaced it.
  EXPECT_EQ(ta::array_releases(), before + 1);
  EXPECT_EQ(rows("SELECT x FROM temp.t"), "2");
  // Closing the database releases the array of the table that is still bound.
  db_.reset();
  EXPECT_EQ(ta::array_releases(), before + 2);
}

TEST_F(ArrowBind, ModuleTakesNoRawAddressFromSql) {
  // A live binding exists while the statements below run, so they are refused with a table
  // registered and not merely because there is none.
  ASSERT_EQ(bind1(ta::fixed<std::int64_t>("l", {I64(1)})), "");
  struct Case {
    const char* sql;
    const char* message;
  };
  // The value after ptr= is looked up among the registered bindings and not used as a memory
  // address, so an arbitrary number is unknown. The last case expects 0x1 to find the table bound
  // above, which has one column where two are asked for. The main schema is refused even with that
  // same number.
  const Case cases[] = {
      {"CREATE VIRTUAL TABLE temp.x USING nuxo_bind_arrow(a, ptr=0x41414141)", "nuxo_bind_arrow: unknown ptr=<addr> in USING(...)"},
      {"CREATE VIRTUAL TABLE main.x USING nuxo_bind_arrow(a, ptr=0x1)", "nuxo_bind_arrow: bound tables live in the temp schema only"},
      {"CREATE VIRTUAL TABLE temp.x USING nuxo_bind_arrow(a)", "missing ptr=<addr> in USING(...)"},
      {"CREATE VIRTUAL TABLE temp.x USING nuxo_bind_arrow(a, b, ptr=0x1)", "nuxo_bind_arrow: more columns requested than backing provides"},
  };
  for (const Case& c : cases) {
    auto r = db_->connection().exec(c.sql);
    ASSERT_FALSE(r.ok()) << c.sql;
    // The message is searched for and not compared whole, since the storage error text may hold
    // more than the module's own words.
    EXPECT_NE(storage_error_to_text(r.error()).find(c.message), std::string::npos) << storage_error_to_text(r.error());
  }
}

}  // namespace
}  // namespace nuxo::core
