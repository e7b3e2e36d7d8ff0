// The reading of decimal text as SQLite does it, checked against SQLite
// itself on shortest and fixed texts of doubles drawn over all bit patterns.
#include "core/sqlite/real_text.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

TEST(SqliteRealText, AgreesWithSqliteBitForBit) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  auto stmt = conn->prepare("SELECT CAST(?1 AS REAL)");
  ASSERT_TRUE(stmt);
  std::mt19937_64 bits(7);
  int misread = 0;
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(bits());
    if (!std::isfinite(v)) continue;
    std::array<char, 400> buf{};
    const auto end = i % 2 == 0 ? std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr
                                : std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed).ptr;
    const std::string text(buf.data(), end);
    ASSERT_TRUE(stmt->bind_text(1, text).ok());
    ASSERT_TRUE(stmt->step().value_or(false));
    const double by_sqlite = stmt->column_double(0);
    stmt->reset();
    ASSERT_EQ(std::bit_cast<std::uint64_t>(sqlite_real_of_text(text)), std::bit_cast<std::uint64_t>(by_sqlite))
        << text;
    if (by_sqlite != v) ++misread;
  }
  // The case the replica exists for: SQLite misses some nearest doubles.
  EXPECT_GT(misread, 0);
  EXPECT_EQ(sqlite_real_of_text("-0.0"), 0.0);
  EXPECT_TRUE(std::signbit(sqlite_real_of_text("-0.0")));
  EXPECT_NE(sqlite_real_of_text("1e-300"), 1e-300);
}

}  // namespace
}  // namespace nuxo::core
