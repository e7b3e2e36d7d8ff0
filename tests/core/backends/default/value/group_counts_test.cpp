// nuxo_cypher_group_counts and nuxo_cypher_groups: counts summed per value in
// a hash table give the groups, sums and order of SQLite's GROUP BY of the
// group key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sql_function_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::SqlFunctionTest;
using types::SqlValue;

struct GroupRow {
  SqlValue value;
  std::int64_t count = 0;
};

class GroupCountsTest : public SqlFunctionTest {
 protected:
  // The base SetUp comes first because exec uses conn_. Column v has no declared type, so SQLite
  // converts nothing on insert: 1, 1.0 and '1' stay an integer, a real and a text.
  void SetUp() override {
    SqlFunctionTest::SetUp();
    exec("CREATE TABLE t(v, c INTEGER)");
  }

  void exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(conn_.get(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
  }

  // The value is pasted in as an SQL expression, so a text brings its own quotes, as in add("'x'",
  // 5).
  void add(const std::string& value, std::int64_t count) {
    exec("INSERT INTO t VALUES (" + value + ", " + std::to_string(count) + ")");
  }

  // The query must give the value in column 0 and the count in column 1. Failures use EXPECT
  // because ASSERT needs a function that returns void. If the prepare fails, stmt stays null, the
  // step returns an error code and the result is empty.
  std::vector<GroupRow> rows(const std::string& sql) {
    std::vector<GroupRow> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(conn_.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(conn_.get());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) out.push_back({column_value(stmt), sqlite3_column_int64(stmt, 1)});
    EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(conn_.get());
    sqlite3_finalize(stmt);
    return out;
  }

  // The aggregate packs all groups into one value, which the table function unpacks into rows.
  // There is no ORDER BY, so the order seen is the one the functions produce.
  std::vector<GroupRow> hashed() {
    return rows("SELECT value, count FROM nuxo_cypher_groups((SELECT nuxo_cypher_group_counts(v, c) FROM t))");
  }

  // The reference result. v is a bare column here, so SQLite takes it from some row of the group;
  // expect_same_groups therefore compares group keys, not values.
  std::vector<GroupRow> sorted() {
    return rows("SELECT v, SUM(c) FROM t GROUP BY nuxo_cypher_group_key(v)");
  }

  static SqlValue column_value(sqlite3_stmt* stmt) {
    switch (sqlite3_column_type(stmt, 0)) {
      case SQLITE_INTEGER: return SqlValue(std::int64_t{sqlite3_column_int64(stmt, 0)});
      case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(stmt, 0));
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        return SqlValue(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0))));
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0));
        return SqlValue(std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt, 0)));
      }
      default: return SqlValue();
    }
  }

  // Both ways give the same groups in the same order: equal counts, and
  // values of one group (which of its values stands for it may differ).
  void expect_same_groups() {
    const std::vector<GroupRow> h = hashed();
    const std::vector<GroupRow> s = sorted();
    // Stops on a size mismatch, since s[i] below could run past the end.
    ASSERT_EQ(h.size(), s.size());
    for (std::size_t i = 0; i < h.size(); ++i) {
      EXPECT_EQ(h[i].count, s[i].count) << "group " << i;
      // IS gives 1 or 0 even when a key is NULL, where = would give NULL.
      const std::string same = "nuxo_cypher_group_key(" + literal(h[i].value) + ") IS nuxo_cypher_group_key(" +
                               literal(s[i].value) + ")";
      EXPECT_EQ(value_of(same), SqlValue(std::int64_t{1})) << "group " << i << ": " << same;
    }
  }

  static std::string literal(const SqlValue& value) {
    if (const auto* real = std::get_if<double>(&value)) {
      if (std::isinf(*real)) return *real > 0 ? "9e999" : "-9e999";
      char text[64];
      // 17 significant digits are enough to read back the same double, and the CAST keeps a whole
      // number such as 2.0 a real.
      sqlite3_snprintf(sizeof text, text, "%!.17g", *real);
      return std::string("CAST(") + text + " AS REAL)";
    }
    return types::render_sql_literal(types::sql_value_ref(value));
  }
};

// Values that GROUP BY puts together or apart at the edges of each kind:
// 1 and 1.0, -0.0 and 0, integers beside reals near 2^53 and 2^63, a
// number beside its text, texts that are prefixes of others, lists equal
// in Cypher, NULL.
const char* const kEdgeValues[] = {
    "NULL",
    "1",
    "1.0",
    "0",
    "-0.0",
    "2.5",
    "-2.5",
    "9007199254740993",
    "9007199254740992",
    "CAST(9007199254740992 AS REAL)",
    "9223372036854775807",
    "CAST(9223372036854775807 AS REAL)",
    "-9223372036854775808",
    "CAST(-9223372036854775808 AS REAL)",
    "1e300",
    "-1e300",
    "9e999",
    "-9e999",
    "'1'",
    "''",
    "'a'",
    "'ab'",
    "'b'",
    "X'035B312C325D'",        // [1,2]
    "X'035B312E302C325D'",    // [1.0,2]
    "X'035B315D'",            // [1]
    "X'037B2261223A317D'",    // {"a":1}
};

TEST_F(GroupCountsTest, GroupsAndOrdersAsGroupByOfTheGroupKey) {
  // The 27 values get counts 1 to 27, then 28 to 54, so the plain NULL rows add 1 + 28 = 29 to
  // their group. The second pass feeds values whose groups already exist.
  std::int64_t count = 1;
  for (const char* value : kEdgeValues) add(value, count++);
  for (const char* value : kEdgeValues) add(value, count++);
  expect_same_groups();
}

TEST_F(GroupCountsTest, ManyRowsInShuffledOrderMatchGroupBy) {
  // Enough groups to grow the table several times, fed in a random order.
  std::mt19937 random(7);
  std::string insert;
  for (int i = 0; i < 5000; ++i) {
    const int pick = static_cast<int>(random() % 6);
    // n lies in -750 to 749, so numbers repeat: cases 0 and 1 can give 5 and 5.0, which belong to
    // one group.
    const int n = static_cast<int>(random() % 1500) - 750;
    std::string value;
    switch (pick) {
      case 0: value = std::to_string(n); break;
      case 1: value = "CAST(" + std::to_string(n) + " AS REAL)"; break;
      case 2: value = std::to_string(n) + ".5"; break;
      case 3: value = "'k" + std::to_string(n) + "'"; break;
      case 4: value = "NULL"; break;
      default: value = kEdgeValues[random() % std::size(kEdgeValues)]; break;
    }
    insert += (insert.empty() ? "" : ", ") + std::string("(") + value + ", " + std::to_string(random() % 5 + 1) + ")";
    // Sends 500 rows per statement. 5000 is a multiple of 500, so the last batch goes out at i =
    // 4999 and no row is left over.
    if (i % 500 == 499) {
      exec("INSERT INTO t VALUES " + insert);
      insert.clear();
    }
  }
  expect_same_groups();
  // Two short results could agree as well, so this makes sure that many groups were built.
  EXPECT_GT(hashed().size(), 1000u);
}

// 1.0 and 1 share a group: 2 + 3 + 6 = 11, shown as 1.0 because that came first. The two lists
// give 1 + 4 = 5 and come out last, though they were fed before the text.
TEST_F(GroupCountsTest, AGroupShowsTheFirstValueFedAndSumsEveryCount) {
  add("1.0", 2);
  add("1", 3);
  add("X'035B312E305D'", 1);  // [1.0]
  add("X'035B315D'", 4);      // [1]
  add("'x'", 5);
  add("1", 6);
  const std::vector<GroupRow> h = hashed();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].value, SqlValue(1.0));
  EXPECT_EQ(h[0].count, 11);
  EXPECT_EQ(h[1].value, SqlValue(std::string("x")));
  EXPECT_EQ(h[1].count, 5);
  EXPECT_EQ(h[2].value, testing::runtime_list("[1.0]"));
  EXPECT_EQ(h[2].count, 5);
}

TEST_F(GroupCountsTest, NoRowsGiveNoGroups) {
  // An aggregate over no rows still returns one value, and the table function must give no rows
  // for it.
  EXPECT_TRUE(hashed().empty());
  EXPECT_EQ(value_of("(SELECT count(*) FROM nuxo_cypher_groups(NULL))"), SqlValue(std::int64_t{0}));
}

TEST_F(GroupCountsTest, RefusesWhatItDidNotWrite) {
  for (const char* groups : {"X'07'", "X'01000000'", "X'0310000000000000006162'", "'text'", "1"}) {
    const auto out = eval(std::string("(SELECT count(*) FROM nuxo_cypher_groups(") + groups + "))");
    EXPECT_FALSE(out.ok) << groups;
    EXPECT_EQ(out.message, "Internal error - malformed groups") << groups;
  }
  // The aggregate itself fails when the count is a text.
  const auto out = eval("(SELECT nuxo_cypher_group_counts(1, 'x'))");
  EXPECT_FALSE(out.ok);
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::core
