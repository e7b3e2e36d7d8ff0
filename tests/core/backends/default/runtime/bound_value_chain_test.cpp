// "+" chains over bound-row values, evaluated over a bound row per case:
// operand order, literals in their stored form, and Cypher's "+" per row.
#include "core/backends/default/runtime/bound_value_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/database/database.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using types::SqlValue;

// Each case builds a chain, runs it against the single row of b and compares type and value
// together, so 42 as integer and "42" as text would differ.
TEST(BoundValueChain, EvaluatesInOperandOrderWithCypherPlus) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  const Connection& conn = (*db)->connection();
  // Doubled quotes inside a quoted identifier stand for one, so the last column is named odd
  // "name. The BoundColumn of that case holds the plain name, and the SQL builder has to quote it
  // again.
  ASSERT_TRUE(conn.exec("CREATE TEMP TABLE b(first, last, n, \"odd \"\"name\");"
                        "INSERT INTO b VALUES ('Ann', 'Lee', 2, 'x');")
                  .ok());
  const BoundColumn first{"first"};
  const BoundColumn last{"last"};
  const BoundColumn n{"n"};
  const struct {
    const char* name;
    std::vector<BoundChainOperand> operands;
    const char* expected;  // the value as text, through typeof
  } cases[] = {
      {"columns keep their order", {first, last}, "text:AnnLee"},
      {"reversed", {last, first}, "text:LeeAnn"},
      {"a literal between columns", {first, SqlValue(std::string(" it's ")), last}, "text:Ann it's Lee"},
      {"numbers add", {n, SqlValue(std::int64_t{40})}, "integer:42"},
      {"a float literal", {n, SqlValue(0.5)}, "real:2.5"},
      {"a number then a text", {n, SqlValue(std::string("a"))}, "text:2a"},
      {"a null operand", {first, SqlValue()}, "null:"},
      {"a quoted column name", {BoundColumn{"odd \"name"}, first}, "text:xAnn"},
  };
  for (const auto& c : cases) {
    const std::string sql = plus_chain_sql_from_values(c.operands);
    // The subquery names the result v so that the chain is written once but read twice. Joining
    // NULL with || gives NULL, so coalesce turns it into empty text and a null result reads
    // "null:".
    auto stmt = conn.prepare("SELECT typeof(v) || ':' || coalesce(v, '') FROM (SELECT " + sql + " AS v FROM b AS b)");
    ASSERT_TRUE(stmt.ok()) << c.name << ": " << sql;
    auto row = stmt->step();
    ASSERT_TRUE(row.ok() && *row) << c.name << ": " << sql;
    EXPECT_EQ(stmt->column_text(0), c.expected) << c.name << ": " << sql;
  }
}

}  // namespace
}  // namespace nuxo::core
