// Quoting of names and rendering of constants, checked both as text and by
// what SQLite makes of the text.
#include "core/backends/default/sql/sql_text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/backends/default/sql/runtime_tags.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

// An input and the exact SQL text it must become.
struct TextCase {
  std::string input;
  std::string expected;
};

// Names are quoted without exception, so a keyword such as select can serve as a name. A quote
// inside is doubled, which keeps the DROP TABLE text within one identifier.
TEST(SqlTextTest, IdentifierQuoting) {
  const std::vector<TextCase> cases = {
      {"name", "\"name\""},
      {"", "\"\""},
      {"my \"odd\" name", "\"my \"\"odd\"\" name\""},
      {"\"", "\"\"\"\""},
      {"select", "\"select\""},
      {"it's", "\"it's\""},
      {"a\nb", "\"a\nb\""},
      {"x\"); DROP TABLE node; --", "\"x\"\"); DROP TABLE node; --\""},
  };
  // Both functions must agree on every row, as must the two literal functions in the next test.
  for (const auto& c : cases) {
    EXPECT_EQ(sql_quote_ident(c.input), c.expected) << c.input;
    EXPECT_EQ(quote_sql_ident(c.input), c.expected) << c.input;
  }
}

// Only the apostrophe is doubled: two of them become four, plus the outer pair makes six.
// Backslash and newline stay as they are, since SQLite has no backslash escapes. Text with a NUL
// goes through hex: the six bytes give 6E756C006227, cast back to TEXT.
TEST(SqlTextTest, StringLiterals) {
  const std::vector<TextCase> cases = {
      {"O'Brien", "'O''Brien'"},
      {"", "''"},
      {"''", "''''''"},
      {"back\\slash\nnew line", "'back\\slash\nnew line'"},
      {std::string("nul\0b'", 6), "CAST(X'6E756C006227' AS TEXT)"},
      {"x'); DROP TABLE node; --", "'x''); DROP TABLE node; --'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sql_string_literal(c.input), c.expected) << c.input;
    EXPECT_EQ(sql_string_literal_of(c.input), c.expected) << c.input;
  }
}

TEST(SqlTextTest, QuotedTextReadsBackUnchangedInSqlite) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  for (std::string text : {"O'Brien", "''", "a \"b\" c", "x'); DROP TABLE t; --", "\xc3\xa9t\xc3\xa9", ""}) {
    // Tests both kinds of quoting in one statement: the text comes back as the value, the name as
    // the column's name. The suffix keeps the name from being empty in the last case.
    auto stmt = conn->prepare("SELECT " + sql_string_literal(text) + " AS " + sql_quote_ident(text + "_col"));
    ASSERT_TRUE(stmt) << text;
    // A failed step counts as having no row.
    ASSERT_TRUE(stmt->step().value_or(false));
    EXPECT_EQ(stmt->column_text(0), text);
    EXPECT_EQ(sqlite3_column_name(stmt->get(), 0), text + "_col");
  }
}

// A NUL byte would end the statement at SQLite's tokenizer; the text
// literal keeps the whole text and the statement its shape.
TEST(SqlTextTest, TextWithNulReadsBackWhole) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  // The length is passed because construction from the bare literal would stop at the NUL.
  const std::string text("a\0'); DROP TABLE t; --", 20);
  auto stmt = conn->prepare("SELECT " + sql_string_literal(text) + ", 2");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value_or(false));
  EXPECT_EQ(stmt->column_text(0), text);
  // The second column shows that SQLite went on parsing after the literal.
  EXPECT_EQ(sqlite3_column_count(stmt->get()), 2);
}

TEST(SqlTextTest, IntegerLiterals) {
  EXPECT_EQ(int_sql_literal(0), "0");
  EXPECT_EQ(int_sql_literal(42), "42");
  EXPECT_EQ(int_sql_literal(-7), "-7");
  EXPECT_EQ(int_sql_literal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(int_sql_literal(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
}

// Whole values get ".0" so that SQLite reads them as REAL and not as integers. Finite values are
// written without an exponent, so 1e-7 becomes 0.0000001. NaN has no numeric literal in SQLite and
// is written as a blob.
TEST(SqlTextTest, FloatLiterals) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1.0, "1.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {-2.0, "-2.0"},
      {1e20, "100000000000000000000.0"},
      {9223372036854775808.0, "9223372036854775808.0"},
      {18446744073709551616.0, "18446744073709551616.0"},
      {1e-7, "0.0000001"},
      {123.456, "123.456"},
      {std::numeric_limits<double>::infinity(), "9e999"},
      {-std::numeric_limits<double>::infinity(), "-9e999"},
      {std::numeric_limits<double>::quiet_NaN(), "X'83'"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_sql_literal(c.value), c.text) << c.value;
}

// Every literal must come back from SQLite as a REAL holding the same double,
// also where SQLite's decimal reading misses the nearest double (1e-300 and
// about one double in six drawn over all bit patterns).
TEST(SqlTextTest, FloatLiteralsReadBackAsTheSameReal) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  // Hand-picked edges: both zero-adjacent extremes, the largest finite double, values around
  // 1e-300 that need special care, and the infinities.
  std::vector<double> values = {1.0, -0.0, 0.1, 1e20, 1.7976931348623157e308, 4.9406564584124654e-324,
                                2.2250738585072014e-308, -123456.789, 9007199254740993.0, 1e-300, 1.5e-300,
                                -1.5e-300, 1.8711618304708076e+263, std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  // The fixed seed makes every run draw the same values.
  std::mt19937_64 bits(29);
  while (values.size() < 3000) {
    // Drawing bit patterns instead of a numeric range covers all exponents evenly. Infinities and
    // NaNs can turn up and are skipped, so the loop may draw more often than it adds.
    const double v = std::bit_cast<double>(bits());
    if (std::isfinite(v)) values.push_back(v);
  }
  for (double v : values) {
    std::string lit = float_sql_literal(v);
    // The infinities are left out because their literal, 9e999, does contain an exponent.
    if (std::isfinite(v)) {
      EXPECT_EQ(lit.find_first_of("eE"), std::string::npos) << lit;
    }
    auto stmt = conn->prepare("SELECT typeof(" + lit + "), " + lit);
    ASSERT_TRUE(stmt) << lit;
    ASSERT_TRUE(stmt->step().value_or(false));
    // Checked apart from the bits, since column_double would also convert an integer and hide a
    // wrong type.
    EXPECT_EQ(stmt->column_text(0), "real") << lit;
    double back = stmt->column_double(1);
    // Compares bits, because == would take 0.0 for -0.0.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << lit;
  }
  // A value SQLite reads exactly keeps its plain text.
  EXPECT_EQ(float_sql_literal(0.30000000000000004), "0.30000000000000004");
}

TEST(SqlTextTest, RuntimeValueBlobSql) {
  // The operator || yields text, so the outer CAST is needed to make the result a blob again.
  EXPECT_EQ(runtime_value_blob_sql(NODE_REF_BLOB_TAG, "n.id"), "CAST((X'80' || CAST((n.id) AS BLOB)) AS BLOB)");
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  auto stmt = conn->prepare("SELECT hex(" + runtime_value_blob_sql(NODE_JSON_BLOB_TAG, "json_object('a', 1)") + ")");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value_or(false));
  // One tag byte, 33, is followed by the bytes of the JSON text {"a":1}, which are 7B2261223A317D.
  EXPECT_EQ(stmt->column_text(0), "337B2261223A317D");
}

}  // namespace
}  // namespace nuxo::core
