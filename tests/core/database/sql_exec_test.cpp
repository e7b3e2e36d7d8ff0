/*
 * Checks the error text of exec_sql_batch and the two rollback helpers that must keep the Catalog
 * in step with SQLite. The rollback tests insert a label with plain SQL, look it up so that the
 * Catalog caches it, roll back, and look it up again. A name that still resolves after its row is
 * gone means a stale cache entry.
 */
#include "core/database/sql_exec.h"

#include <gtest/gtest.h>

#include "core/database/database.h"
#include "core/database/transaction.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

TEST(ExecSqlBatch, FailureQuotesTheSqlCutToItsLimit) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  const Connection& conn = (*db)->connection();
  auto r = exec_sql_batch(conn, "SELECT 1; SELECT nope;");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "SQLite execute_batch failed: no such column: nope\n--- SQL ---\nSELECT 1; SELECT nope;\n-----------");

  // The statement has 12 bytes and the padding 40000, hence the total of 40012 in the message, of
  // which the first 32768 are quoted.
  std::string long_sql = "SELECT nope;" + std::string(40000, ' ');
  auto cut = exec_sql_batch(conn, long_sql);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "SQLite execute_batch failed: no such column: nope\n--- SQL ---\n" + long_sql.substr(0, 32768) +
                             "\n-- [truncated: 40012 bytes total] --\n-----------");
  EXPECT_TRUE(exec_sql_batch(conn, "CREATE TABLE a(x); INSERT INTO a VALUES (1);").ok());
}

// A rollback the Catalog's snapshots do not see must not leave a cached name
// whose id SQLite hands out again to another name.
class UnseenRollback : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(std::nullopt);
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
  }
  const Connection& conn() { return db_->connection(); }
  std::optional<std::int64_t> cached(const std::string& name) {
    auto id = db_->catalog().cached_label_id(conn(), name);
    EXPECT_TRUE(id.ok());
    return *id;
  }
  // Goes straight to SQLite, so the Catalog learns of the row only through a later lookup.
  void insert_label(const std::string& name) {
    ASSERT_TRUE(conn().exec("INSERT INTO label_type(type) VALUES ('" + name + "')").ok());
  }
  std::unique_ptr<Database> db_;
};

TEST_F(UnseenRollback, StatementRollbackForgetsCachedRows) {
  ASSERT_TRUE(conn().exec("BEGIN IMMEDIATE").ok());
  insert_label("Gone");
  auto gone_id = cached("Gone");
  ASSERT_TRUE(gone_id.has_value());

  bool caller_tx_flag = true;
  // With the caller's transaction in charge, neither SQLite's transaction nor the flag may change;
  // the second call, with false, has to end the one and clear the other.
  rollback_statement_transaction(conn(), db_->catalog(), /*in_caller_transaction=*/true, caller_tx_flag);
  EXPECT_TRUE(conn().in_transaction()) << "a host transaction's statement leaves it alone";
  EXPECT_TRUE(caller_tx_flag);

  bool open = true;
  rollback_statement_transaction(conn(), db_->catalog(), false, open);
  EXPECT_FALSE(open);
  EXPECT_FALSE(conn().in_transaction());

  insert_label("Other");  // takes the id that "Gone" had
  // Equal ids are what makes a stale entry harmful: if "Gone" were still cached, both names would
  // resolve to the same row.
  EXPECT_EQ(cached("Other"), gone_id);
  EXPECT_FALSE(cached("Gone").has_value());
}

TEST_F(UnseenRollback, ExplainSavepointRollbackKeepsTheHostSnapshot) {
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(conn().exec("SAVEPOINT __nuxo_explain_sp_1").ok());
  insert_label("Explained");
  ASSERT_TRUE(cached("Explained").has_value());
  ASSERT_TRUE(rollback_explain_savepoint(conn(), db_->catalog(), "__nuxo_explain_sp_1").ok());
  EXPECT_FALSE(cached("Explained").has_value());
  // Only the savepoint's work is forgotten. The snapshot belongs to the host transaction, which is
  // still open and ends with the commit below.
  EXPECT_TRUE(db_->catalog().holds_transaction_snapshot());
  EXPECT_TRUE(tx_commit(std::move(*tx)).ok());
}

}  // namespace
}  // namespace nuxo::core
