/*
 * Fills a ReadAheadRows cell by cell, closes each row with end_row, and reads rows back by index
 * through load_row. Cells go in by column order, and texts must survive both later appends and
 * changes to the string they came from. The row count comes from end_row, so it holds even when a
 * row has no cells.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/runtime/result_table.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using types::CellKind;
using types::CellValue;

// The text argument is used for the two owned kinds only. For the others the caller sets the
// borrowed, integer, real or boolean field afterwards.
CellValue cell(CellKind kind, std::string text = {}) {
  CellValue c;
  c.kind = kind;
  if (kind == CellKind::OwnedText || kind == CellKind::OwnedJson) {
    c.owned = std::move(text);
  } else {
    c.owned = "stale";  // never read for the other kinds
  }
  return c;
}

// Texts are copied once and stay where they are while rows are added after
// them; owned and borrowed texts come back borrowed, scalars as they were.
TEST(ReadAheadRows, CellsComeBackAndTextsNeverMove) {
  ReadAheadRows rows(3);
  std::string borrowed_source = "borrowed text";
  std::vector<CellValue> loaded;
  std::vector<const char*> first_texts;
  // 3 << 20 is 3,145,728 bytes. It is appended at row 1500, so many small texts are stored both
  // before and after it.
  const std::string big(3 << 20, 'b');
  for (int r = 0; r < 3000; ++r) {
    // The length cycles through 0 to 96 filler letters and the row number keeps each text
    // distinct: row 98 gives "o|98".
    CellValue a = cell(r % 2 == 0 ? CellKind::OwnedText : CellKind::OwnedJson, std::string(r % 97, 'o') + "|" +
                                                                                       std::to_string(r));
    CellValue b = cell(CellKind::BorrowedText);
    b.borrowed = r == 1500 ? std::string_view(big) : std::string_view(borrowed_source);
    // Row 4 holds the integer -4, row 5 the float 2.5, row 6 the boolean true and row 7 null.
    CellValue c = cell(r % 4 == 0 ? CellKind::Integer : r % 4 == 1 ? CellKind::Float : r % 4 == 2 ? CellKind::Bool
                                                                                                   : CellKind::Null);
    c.integer = c.kind == CellKind::Integer ? -r : 0;
    c.real = c.kind == CellKind::Float ? r * 0.5 : 0.0;
    c.boolean = c.kind == CellKind::Bool;
    rows.append(a);
    rows.append(b);
    rows.append(c);
    rows.end_row();
    if (r == 0) {
      // Remembers where the first row's texts lie while it is the only row; the same addresses are
      // expected after 2999 more rows.
      rows.load_row(0, loaded);
      first_texts = {loaded[0].borrowed.data(), loaded[1].borrowed.data()};
    }
  }
  // The new content has the same length, so it overwrites the characters in place, and a row that
  // kept a view would now read '#'.
  borrowed_source.assign(borrowed_source.size(), '#');  // the rows hold their own copy

  ASSERT_EQ(rows.row_count(), 3000u);
  for (std::size_t r = 0; r < rows.row_count(); ++r) {
    rows.load_row(r, loaded);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].kind, r % 2 == 0 ? CellKind::BorrowedText : CellKind::BorrowedJson);
    EXPECT_EQ(loaded[0].text(), std::string(r % 97, 'o') + "|" + std::to_string(r));
    EXPECT_EQ(loaded[1].kind, CellKind::BorrowedText);
    EXPECT_EQ(loaded[1].text(), r == 1500 ? std::string_view(big) : std::string_view("borrowed text"));
    const CellValue& c = loaded[2];
    EXPECT_EQ(c.kind, r % 4 == 0 ? CellKind::Integer : r % 4 == 1 ? CellKind::Float
                                                 : r % 4 == 2 ? CellKind::Bool : CellKind::Null);
    // Here r is unsigned, so it is cast before the negation; negating it directly would wrap
    // around.
    EXPECT_EQ(c.integer, c.kind == CellKind::Integer ? -static_cast<std::int64_t>(r) : 0);
    EXPECT_EQ(c.real, c.kind == CellKind::Float ? static_cast<double>(r) * 0.5 : 0.0);
    EXPECT_EQ(c.boolean, c.kind == CellKind::Bool);
    // Catches the "stale" text of the source cell if it is carried along with a scalar.
    EXPECT_TRUE(c.owned.empty() && c.borrowed.empty());
    if (r == 0) {
      EXPECT_EQ(loaded[0].borrowed.data(), first_texts[0]);
      EXPECT_EQ(loaded[1].borrowed.data(), first_texts[1]);
    }
  }
}

TEST(ReadAheadRows, RowsWithoutColumnsAreCounted) {
  ReadAheadRows rows(0);
  rows.end_row();
  rows.end_row();
  // Starts with two cells to show that load_row shrinks the vector to the column count, here zero.
  std::vector<CellValue> loaded(2);
  rows.load_row(1, loaded);
  EXPECT_EQ(rows.row_count(), 2u);
  EXPECT_TRUE(loaded.empty());
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::core
