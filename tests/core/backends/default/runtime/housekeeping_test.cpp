// Per-statement housekeeping: the temporary-object cleanup, the clocks, the
// fast-path switch and the tidying of embedded SQL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/runtime/small_write_switch.h"
#include "core/backends/default/runtime/statement_clock.h"
#include "core/backends/default/runtime/statement_text.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/backends/default/storage_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::StorageTest;

// Lists what is left in the temporary schema with the type in front, so a surviving view can be
// told from a surviving table. Indexes and triggers are left out by the type filter.
class TempCleanup : public StorageTest {
 protected:
  std::vector<std::string> temp_objects() {
    // The sort is bytewise, which fixes the order that the tests expect: `__NEW_x` comes before
    // `__bindsx` because capitals sort before `_` and small letters, and `binds_1` comes last
    // because `b` sorts after `_`.
    return texts("SELECT type || ':' || name FROM sqlite_temp_master WHERE type IN ('table','view') ORDER BY name");
  }
};

TEST_F(TempCleanup, DropsReservedObjectsOnly) {
  // Four of these must go: `__binds_7`, `__union_rows`, its view and `__nuxo_native_1`. The others
  // are near misses: `__bindsx` lacks the underscore after the word, `binds_1` lacks the leading
  // ones, and `__nuxo_tx_clock` begins with `__nuxo_` but still has to survive the cleanup.
  exec("CREATE TEMP TABLE __binds_7(a); CREATE TEMP TABLE __union_rows(a);"
       "CREATE TEMP VIEW __union_rows_v AS SELECT a FROM __union_rows;"
       "CREATE TEMP TABLE __bindsx(a); CREATE TEMP TABLE binds_1(a); CREATE TEMP TABLE __NEW_x(a);"
       "CREATE TEMP TABLE __nuxo_native_1(a); CREATE TEMP TABLE __nuxo_tx_clock(epoch_millis);");
  ASSERT_TRUE(drop_reserved_temp_objects(conn_).ok());
  EXPECT_EQ(temp_objects(),
            (std::vector<std::string>{"table:__NEW_x", "table:__bindsx", "table:__nuxo_tx_clock", "table:binds_1"}));
}

// Names come from the catalog and may hold anything: they are quoted, never
// spliced, and `_` is no wildcard.
TEST_F(TempCleanup, HostileNamesAreDroppedAsNames) {
  // The first name really is `__binds_"; DROP TABLE node; --`. It starts with a reserved prefix,
  // so it must be dropped, and unless its inner quote is doubled the identifier would end early
  // and the rest would run as SQL. `__padXx` would match a LIKE pattern of `__pad_`, and `x__pad_`
  // holds the prefix in the wrong place.
  exec("CREATE TEMP TABLE \"__binds_\"\"; DROP TABLE node; --\"(a);"
       "CREATE TEMP TABLE \"__padXx\"(a); CREATE TEMP TABLE \"x__pad_\"(a);");
  ASSERT_TRUE(drop_reserved_temp_objects(conn_).ok());
  EXPECT_EQ(temp_objects(), (std::vector<std::string>{"table:__padXx", "table:x__pad_"}));
  // The table still being there shows that the statement inside the name was not run.
  EXPECT_EQ(testing::query_int(conn_, "SELECT count(*) FROM sqlite_master WHERE name = 'node'"), 1);
}

TEST(ReservedPrefix, ExactBytewisePrefixes) {
  // The size is pinned, so adding or removing a prefix has to be matched here.
  EXPECT_EQ(kReservedTempPrefixes.size(), 13u);
  // The answer is the matching prefix, not the whole name, and it is empty when none fits.
  // `__deleted_` and `__del_` share their first letters, so the closing underscore decides between
  // them. Case counts, although SQLite itself ignores ASCII case in table names.
  EXPECT_EQ(reserved_temp_prefix("__deleted_1"), "__deleted_");
  EXPECT_EQ(reserved_temp_prefix("__del_1"), "__del_");
  EXPECT_FALSE(reserved_temp_prefix("__dex_1"));
  EXPECT_FALSE(reserved_temp_prefix("__Binds_1"));
}

TEST(StatementPlanHousekeeping, CleanupFirstThenClockBeforeItsFirstReader) {
  StatementPlan plan;
  plan.ops.push_back(Op{Op::Exec{"CREATE TEMP TABLE __pad_1(a)"}});
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  plan.ops.push_back(Op{Op::YieldSelect{"SELECT '__nuxo_stmt_clock' AS literal_mention", {}}});
  plan.ops.push_back(Op{Op::Commit{}});
  prepend_temp_cleanup_op(plan);
  ASSERT_TRUE(ops_use_clock_tables(plan)) << "a mention inside a string literal counts";
  insert_statement_clock_op(plan);
  std::vector<std::size_t> tags;
  for (const auto& op : plan.ops) tags.push_back(op.tag());
  // By position: 11 is the cleanup, 5 the exec, 0 the deferred begin, 5 the inserted clock, 10 the
  // select and 2 the commit. The first reader comes after the begin op here, so the clock goes
  // directly behind the begin.
  EXPECT_EQ(tags, (std::vector<std::size_t>{11, 5, 0, 5, 10, 2}));
  EXPECT_EQ(std::get<Op::Exec>(plan.ops[3].kind).sql, kStatementClockSql);

  // A clock reader before the begin op gets its clock before it, too.
  StatementPlan early;
  early.ops.push_back(Op{Op::InsertSelect{"t", {"a"}, "SELECT epoch_millis FROM temp.__nuxo_tx_clock"}});
  early.ops.push_back(Op{Op::BeginImmediate{}});
  prepend_temp_cleanup_op(early);
  insert_statement_clock_op(early);
  // The plan is now cleanup, clock, insert, begin. Placing the clock behind the begin op, as
  // above, would fill its table only after the insert had read from it.
  EXPECT_TRUE(early.ops[1].is<Op::Exec>());
  EXPECT_TRUE(early.ops[2].is<Op::InsertSelect>());

  StatementPlan plain;
  plain.ops.push_back(Op{Op::YieldSelect{"SELECT 1", {}}});
  // A callback holds a function and no SQL text, so there is nothing to search. A plan whose only
  // clock reader is a callback therefore counts as not using the clock.
  plain.ops.push_back(Op{Op::Callback{[](const Connection&) -> Status<StorageError> { return {}; }}});
  EXPECT_FALSE(ops_use_clock_tables(plain)) << "callbacks are not inspected";
}

TEST(StatementPlanHousekeeping, ClockTableNamesAreFoundAnywhere) {
  struct Case {
    std::string_view sql;
    bool mentions;
  };
  // The test is a plain substring search over the raw SQL, with no regard to word ends. The near
  // misses each break the name in one spot: the ending is cut off, an underscore is doubled, a
  // space replaces an underscore, or the leading underscores are missing.
  const Case cases[] = {
      {"__nuxo_tx_clock", true},
      {"SELECT epoch_millis FROM temp.__nuxo_stmt_clock", true},
      {"SELECT 1 AS clock, x.__nuxo_tx_clock FROM x", true},  // an earlier "clock" is not the name
      {"__nuxo_stmt_clocks", true},                             // a substring, as written
      {"clock", false},
      {"__nuxo_tx_", false},
      {"__nuxo_tx__clock __nuxo_stmt clock", false},
      {"nuxo_tx_clock", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sql_mentions_clock_table(c.sql), c.mentions) << c.sql;
}

TEST(SmallWriteSwitch, Values) {
  struct Case {
    std::optional<std::string_view> value;
    bool enabled;
  };
  // Only a few words switch the fast path off, after outer white space is trimmed and case is
  // ignored. Unset, empty and unrecognised values leave it on: `of f` keeps its inner space and so
  // is not `off`, and the byte 0xff checks that text outside ASCII gets through the comparison.
  const Case cases[] = {
      {std::nullopt, true}, {" OFF ", false}, {"0", false},     {"False", false}, {"\tno\n", false},
      {"yes", true},        {"2", true},      {"", true},       {"of f", true},   {"\xff", true},
  };
  for (const auto& c : cases) {
    // The unset case has to be named by hand, since reading an empty optional is undefined.
    EXPECT_EQ(small_write_fast_path_setting(c.value), c.enabled) << (c.value ? *c.value : "<unset>");
  }
}

TEST(StripTrailingSemicolons, Cases) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Semicolons and white space are taken off the end in turn until neither is left, so `1 ;  ; \n`
  // shrinks to `1`. The quoted semicolon stays because the closing quote stops the stripping, and
  // the one in `a;b;` stays because `b` does. Leading blanks go as well.
  const Case cases[] = {
      {"  SELECT 1 ;  ; \n", "SELECT 1"},
      {"SELECT ';' ; ", "SELECT ';'"},
      {"a;b;", "a;b"},
      {";;", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_trailing_semicolons(c.in), c.out) << c.in;
}

TEST(SkipSqlComments, LeadingKeyword) {
  struct Case {
    std::string_view sql;
    std::string_view keyword;
  };
  const Case cases[] = {
      {"  select 1", "SELECT"},
      {"select*from t", "SELECT"},
      {"-- note\n/* a\n b */ \tWITH x AS (SELECT 1) SELECT * FROM x", "WITH"},
      {"-- no line break", ""},
      {"/* open", ""},
      {"/*/ still open", ""},
      {"1 + 1", ""},
      {"", ""},
      {"\xc3\xa9t\xc3\xa9", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(skip_sql_comments(c.sql), c.keyword) << c.sql;
}

}  // namespace
}  // namespace nuxo::core
