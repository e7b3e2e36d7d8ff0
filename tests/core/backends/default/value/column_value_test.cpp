// Stored values, SQL literals and result cells through a real SQLite database.
#include "core/backends/default/value/column_value.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "types/cell/cell_value.h"
#include "types/codec/property_codec.h"
#include "types/render/sql_literal.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using types::PropertyValue;
using types::SqlValue;

constexpr double kInf = std::numeric_limits<double>::infinity();

// GoogleTest builds a new fixture for each test, so each one starts with its own empty in-memory
// database. If an assertion in SetUp fails, the test body is skipped.
class ColumnValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = Connection::open_memory();
    ASSERT_TRUE(conn);
    conn_ = std::move(conn).value();
    // The column has no type, so SQLite converts nothing on insert and a value keeps its storage
    // class.
    ASSERT_TRUE(conn_.exec("CREATE TABLE t(value)"));
  }

  // The single value `sql` selects, copied out of the row.
  SqlValue select_one(const std::string& sql) {
    auto stmt = conn_.prepare(sql);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to return.
    EXPECT_TRUE(stmt) << sql;
    if (!stmt) return SqlValue();
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << sql;
    // For text and blobs ref only points into the current row of stmt, which ends with this
    // function, so both are copied below before returning.
    const types::SqlValueRef ref = column_value_ref(stmt->get(), 0);
    switch (ref.storage_class()) {
      case types::SqlStorageClass::Null: return SqlValue();
      case types::SqlStorageClass::Integer: return SqlValue(std::get<std::int64_t>(ref));
      case types::SqlStorageClass::Real: return SqlValue(std::get<double>(ref));
      case types::SqlStorageClass::Text: return SqlValue(std::string(std::get<std::string_view>(ref)));
      case types::SqlStorageClass::Blob: {
        const auto blob = std::get<std::span<const std::uint8_t>>(ref);
        return SqlValue(std::vector<std::uint8_t>(blob.begin(), blob.end()));
      }
    }
    return SqlValue();
  }

  Connection conn_;
};

TEST_F(ColumnValueTest, PropertyValuesRoundTripThroughATable) {
  // On this day clocks in Paris jump from 02:00 to 03:00; the value must still come back equal.
  auto zoned = types::parse_zoned_datetime("2024-03-31T02:30:00+02:00[Europe/Paris]");
  ASSERT_TRUE(zoned);
  // Edge values of several kinds. The string passes its length 4, since a C string would end at
  // the zero byte.
  const std::vector<PropertyValue> values = {
      PropertyValue(),
      PropertyValue(true),
      PropertyValue(std::numeric_limits<std::int64_t>::min()),
      PropertyValue(-0.0),
      PropertyValue(std::string("a\0b'", 4)),
      PropertyValue(types::ByteString{}),
      PropertyValue(*zoned),
      PropertyValue(types::PointValue{4326, types::Xyz{1.0, 2.0, 3.0}}),
      PropertyValue(types::ListValue(types::ListValue::Float64s{1.5, std::nullopt})),
  };
  // RETURNING hands the stored column back from the same statement, so each pass covers encode,
  // bind, store, read and decode.
  auto insert = conn_.prepare("INSERT INTO t(value) VALUES (?1) RETURNING value");
  ASSERT_TRUE(insert);
  for (const PropertyValue& value : values) {
    auto stored = types::encode_property_value(value);
    ASSERT_TRUE(stored);
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    insert->reset();
    ASSERT_TRUE(bind_sql_value(*insert, 1, types::sql_value_ref(*stored)));
    auto row = insert->step();
    ASSERT_TRUE(row && *row);
    auto back = types::decode_property_value(column_value_ref(insert->get(), 0));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, value);
    // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign.
    if (value.kind() == types::PropertyKind::Float) {
      EXPECT_TRUE(std::signbit(std::get<double>(*back)));
    }
    ASSERT_TRUE(insert->step());  // finish the statement
  }
}

TEST_F(ColumnValueTest, SqlLiteralsReadBackAsTheirValue) {
  // Values that need care as literals: 5.0 must not come back as an integer, infinity has no
  // literal of its own in SQL, a quote inside text would end it, text may hold a zero byte, and an
  // empty blob must not turn into NULL or text.
  const std::vector<SqlValue> values = {
      SqlValue(),
      SqlValue(std::numeric_limits<std::int64_t>::min()),
      SqlValue(5.0),
      SqlValue(1e-7),
      SqlValue(18446744073709551616.0),
      SqlValue(std::numeric_limits<double>::denorm_min()),
      SqlValue(kInf),
      SqlValue(-kInf),
      SqlValue(std::string("it's")),
      SqlValue(std::string("a\0'b", 4)),
      SqlValue(std::vector<std::uint8_t>{}),
      SqlValue(std::vector<std::uint8_t>{0x02, 0xDE, 0xAD}),
  };
  for (const SqlValue& value : values) {
    const std::string literal = types::render_sql_literal(types::sql_value_ref(value));
    SCOPED_TRACE(literal);
    EXPECT_EQ(select_one("SELECT " + literal), value);
  }
  // NaN has no REAL form in SQLite; it becomes the engine's NaN marker, which
  // a result cell turns back into NaN.
  const SqlValue nan = select_one("SELECT " + types::render_sql_literal(types::SqlValueRef(std::nan(""))));
  const types::CellValue cell = types::render_value_cell(types::sql_value_ref(nan));
  ASSERT_EQ(cell.kind, types::CellKind::Float);
  EXPECT_TRUE(std::isnan(cell.real));
}

TEST_F(ColumnValueTest, CellsOfValuesBuiltInSql) {
  // Column 0 is a node joined together in SQL behind its tag, 1 plain text, 2 infinity and 3 the
  // NaN marker.
  auto stmt = conn_.prepare(
      R"(SELECT CAST(X'33' || '{"__nuxo$type":"node","identity":1,"labels":["A"],"properties":{},"elementId":"1"}' AS BLOB),)"
      R"( '{"a":1}', 9e999, X'83')");
  ASSERT_TRUE(stmt);
  auto row = stmt->step();
  ASSERT_TRUE(row && *row);
  const types::CellValue node = types::render_value_cell(column_value_ref(stmt->get(), 0));
  EXPECT_EQ(node.kind, types::CellKind::OwnedJson);
  // The cell drops the type marker and lists the keys in ascending order.
  EXPECT_EQ(node.text(), R"({"elementId":"1","identity":1,"labels":["A"],"properties":{}})");
  const types::CellValue text = types::render_value_cell(column_value_ref(stmt->get(), 1));
  // Text that looks like JSON stays text. The cell borrows it from the row, so stmt must not step
  // or be reset while the cell is read.
  EXPECT_EQ(text.kind, types::CellKind::BorrowedText);
  EXPECT_EQ(text.text(), R"({"a":1})");
  const types::CellValue inf = types::render_value_cell(column_value_ref(stmt->get(), 2));
  EXPECT_EQ(inf.kind, types::CellKind::Float);
  EXPECT_EQ(inf.real, kInf);
  const types::CellValue nan = types::render_value_cell(column_value_ref(stmt->get(), 3));
  // NaN equals nothing, itself included, so the bits are compared; they also fix its sign and
  // payload.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(nan.real), 0x7FF8000000000000ULL);
}

}  // namespace
}  // namespace nuxo::core
