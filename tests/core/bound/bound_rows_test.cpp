// Row sources read through nuxo_bind_rows tables, the module's guards, and
// the row sources a statement stream binds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "core/backends/default/runtime/stream_row_sources.h"
#include "core/bound/bind_rows_module.h"
#include "core/bound/bound_tables.h"
#include "core/bound/row_source.h"
#include "core/database/database.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using V = QueryParamValue;

// Each test runs on a fresh in-memory database, which also owns the list of backings that bound
// tables read from.
class BoundRows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(*opened);
  }
  const Connection& conn() { return db_->connection(); }

  // Every row of `sql`, cells as SQL literals (quote()), joined by "," and "|";
  // or "error: " and SQLite's message.
  std::string rows(const std::string& sql) {
    auto stmt = conn().prepare(sql);
    if (!stmt) return "error: " + storage_error_to_text(stmt.error());
    std::string out;
    while (true) {
      auto row = stmt->step();
      if (!row) return "error: " + storage_error_to_text(row.error());
      if (!*row) return out;
      if (!out.empty()) out += "|";
      for (int c = 0; c < stmt->column_count(); ++c) {
        if (c > 0) out += ",";
        // Cells are taken as plain text, so literals appear only where the SQL itself calls
        // quote(). A NULL cell read without quote() adds nothing to the output.
        out += stmt->column_text(c);
      }
    }
  }
  // This runs the statement, so a CREATE that succeeds leaves its table behind for the lines that
  // follow.
  std::string error_of(const std::string& sql) {
    auto r = conn().exec(sql);
    return r ? "<ok>" : storage_error_to_text(r.error());
  }

  std::unique_ptr<Database> db_;
};

// Two rows of four columns that cover the cell kinds: text, boolean, JSON and integer in the first
// row, and null, boolean, JSON and real in the second. Later tests rely on its four columns and
// two rows.
CellRows people() {
  CellRows grid;
  grid.columns = {"name", "ok", "doc", "age"};
  grid.rows.push_back({BindCell{BindCell::Text{"Ann"}}, BindCell{true}, BindCell{BindCell::Json{R"({"a":1})"}},
                       BindCell{std::int64_t{41}}});
  grid.rows.push_back({BindCell{}, BindCell{false}, BindCell{BindCell::Json{"[1,2]"}}, BindCell{2.5}});
  return grid;
}

TEST_F(BoundRows, CellsReadInTheirStorageForm) {
  ASSERT_TRUE(bind_cells_vtab_owned(*db_, "people", people()).ok());
  // Booleans and JSON cells come back as BLOBs, while text, numbers and null keep their plain
  // SQLite types. Row ids start at 1.
  EXPECT_EQ(rows("SELECT rowid, quote(name), quote(ok), quote(doc), quote(age) FROM temp.people"),
            "1,'Ann',X'01',X'037B2261223A317D',41|2,NULL,X'00',X'035B312C325D',2.5");
  // Rebinding the name replaces the table; other temporary objects stay.
  ASSERT_TRUE(conn().exec("CREATE TEMP VIEW __pad_people AS SELECT 1; CREATE TEMP TABLE keep(x)").ok());
  CellRows one;
  one.columns = {"x"};
  one.rows.push_back({BindCell{std::int64_t{7}}});
  ASSERT_TRUE(bind_cells_vtab_owned(*db_, "people", std::move(one)).ok());
  EXPECT_EQ(rows("SELECT x FROM temp.people"), "7");
  EXPECT_EQ(rows("SELECT name FROM sqlite_temp_master ORDER BY name"), "keep|people");
  // The first grid's backing is gone as well; a count of 2 would mean that replaced tables pile
  // up.
  EXPECT_EQ(db_->bind_backings().size(), 1u);
}

TEST_F(BoundRows, ModuleRefusesWhatBindingDidNotMake) {
  ASSERT_TRUE(bind_cells_vtab_owned(*db_, "people", people()).ok());
  // SQLite stores the CREATE statement that the binding ran, and its text is where the key of the
  // live table can be read.
  const std::string key = rows("SELECT sql FROM sqlite_temp_master WHERE name = 'people'");
  ASSERT_NE(key.find("ptr=0x"), std::string::npos) << key;
  // Skips the four characters of ptr= and stops before the closing bracket. For ptr=0x1) the
  // bracket is 7 places after the p, so 7 - 4 = 3 characters remain: 0x1.
  const std::string live = key.substr(key.find("ptr=0x") + 4, key.find(')', key.find("ptr=")) - key.find("ptr=") - 4);
  struct Case {
    std::string sql;
    std::string message;
  };
  // Only the last case uses a key that is registered, and it asks for five columns where people()
  // has four. The others fail on the schema, the unknown key, the absent key or the unreadable
  // one.
  const Case cases[] = {
      {"CREATE VIRTUAL TABLE main.x USING nuxo_bind_rows(a, ptr=0x41414141)",
       "nuxo_bind_rows: bound tables live in the temp schema only"},
      {"CREATE VIRTUAL TABLE temp.x USING nuxo_bind_rows(a, ptr=0x41414141)",
       "nuxo_bind_rows: unknown ptr=<addr> in USING(...)"},
      {"CREATE VIRTUAL TABLE temp.x USING nuxo_bind_rows(a)", "nuxo_bind_rows: missing ptr=<addr> in USING(...)"},
      {"CREATE VIRTUAL TABLE temp.x USING nuxo_bind_rows(a, ptr=zz)", "nuxo_bind_rows: invalid ptr= value in USING(...)"},
      {"CREATE VIRTUAL TABLE temp.x USING nuxo_bind_rows(a, b, c, d, e, ptr=" + live + ")",
       "nuxo_bind_rows: more columns requested than backing provides"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(error_of(c.sql).find(c.message), std::string::npos) << c.sql << ": " << error_of(c.sql);
  }
  // Fewer columns read the first ones, by position; a quoted name keeps its quotes.
  ASSERT_EQ(error_of("CREATE VIRTUAL TABLE temp.y USING nuxo_bind_rows(\"\"\"q\", ptr=" + live + ",)"), "<ok>");
  // The column reads name, the first one of the grid. Its second row is NULL and shows as empty
  // text after the bar.
  EXPECT_EQ(rows("SELECT \"\"\"q\" FROM temp.y"), "Ann|");
}

TEST_F(BoundRows, ScansAreEstimatedByRowCountAndFilteredBySqlite) {
  // The cost is the row count plus one. The row estimate is the count itself but at least 1, so an
  // empty source is still reported as one row.
  const std::pair<std::size_t, double> sizes[] = {{0, 1.0}, {1, 2.0}, {1000, 1001.0}};
  for (const auto& [n, cost] : sizes) {
    CellRows grid;
    grid.columns = {"x"};
    for (std::size_t i = 0; i < n; ++i) grid.rows.push_back({BindCell{static_cast<std::int64_t>(i)}});
    // The struct starts zeroed, so idxNum and idxStr stay 0 and null unless the estimate sets
    // them.
    sqlite3_index_info info{};
    estimate_bind_rows_scan(RowSource{std::move(grid)}, info);
    EXPECT_EQ(info.estimatedRows, n == 0 ? 1 : static_cast<sqlite3_int64>(n)) << n;
    EXPECT_EQ(info.estimatedCost, cost) << n;
    EXPECT_EQ(info.idxNum, 0) << n;
    EXPECT_EQ(info.idxStr, nullptr) << n;
  }
  // No term reaches the table: SQLite filters and orders the full scan.
  ASSERT_TRUE(bind_cells_vtab_owned(*db_, "people", people()).ok());
  EXPECT_EQ(rows("SELECT quote(name), age FROM temp.people WHERE age > 3 ORDER BY age DESC"), "'Ann',41");
  // Only the second row has a null name; its age is 2.5.
  EXPECT_EQ(rows("SELECT age FROM temp.people WHERE name IS NULL OR age < 0 ORDER BY ok"), "2.5");
}

// A backing has two kinds of user: the registry, which lets a new CREATE find it by key, and the
// tables already created over it. Clearing the first must not pull the rows away from the second.
TEST_F(BoundRows, RegistrationEndsWithTheBacking) {
  ASSERT_TRUE(bind_cells_vtab_owned(*db_, "people", people()).ok());
  const std::string sql = rows("SELECT sql FROM sqlite_temp_master WHERE name = 'people'");
  // The key has to be copied out before the registry is cleared, so that the later CREATE uses one
  // that was valid a moment ago.
  const std::string key = sql.substr(sql.find("ptr=0x") + 4, sql.find(')', sql.find("ptr=")) - sql.find("ptr=") - 4);
  const std::string again = "CREATE VIRTUAL TABLE temp.again USING nuxo_bind_rows(name, ptr=" + key + ")";
  db_->bind_backings().clear();
  // The live table keeps reading what it was created over.
  EXPECT_EQ(rows("SELECT count(*) FROM temp.people"), "2");
  EXPECT_NE(error_of(again).find("unknown ptr=<addr>"), std::string::npos) << error_of(again);
}

TEST(RowSourceValues, ParameterCellsAndTheirFailures) {
  EXPECT_EQ(*storable_param_value(V::boolean(true)), types::SqlValue(std::vector<std::uint8_t>{1}));
  EXPECT_EQ(*storable_param_value(V::string("x")), types::SqlValue(std::string("x")));
  struct Case {
    V value;
    std::string error;
  };
  // Maps cannot be stored, neither on their own nor inside a list. The third case puts one two
  // levels down, so the check has to descend into nested lists.
  const Case failing[] = {
      {V::map({{"a", V::integer(1)}}), "query parameter row source map value is not storable"},
      {V::list({V::map({})}), "query parameter row source list value is not storable"},
      {V::list({V::list({V::map({})})}), "query parameter row source list value is not storable"},
  };
  for (const auto& c : failing) EXPECT_EQ(storable_param_value(c.value).error(), c.error);
  // Typed lists, a generic list and an empty list all encode as BLOBs.
  for (const V& list : {V::list({}), V::list({V::integer(1), V::floating(2.0)}),
                        V::list({V::list({V::integer(1)}), V::list({V::string("a")})})}) {
    auto encoded = storable_param_value(list);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    // Only the storage class is checked here, not the bytes, so each list may use its own
    // encoding.
    EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(*encoded));
  }
}

TEST(RowSourceValues, BatchColumnsByName) {
  auto batch = std::make_shared<RowBatch>();
  batch->columns = {"a", "b"};
  batch->rows.push_back({V::integer(1), std::nullopt});
  batch->rows.push_back({V::integer(2), V::string("x")});
  // Columns follow the requested order and not that of the batch: 0 is b, 1 is a name the batch
  // lacks, and 2 is a. The unknown name reads as NULL in each row instead of failing.
  RowSource source = batch_row_source(batch, {"b", "missing", "a"});
  EXPECT_EQ(source.row_count(), 2u);
  EXPECT_EQ(*bind_rows_value_at(source, 0, 0), types::SqlValue());
  EXPECT_EQ(*bind_rows_value_at(source, 1, 0), types::SqlValue(std::string("x")));
  EXPECT_EQ(*bind_rows_value_at(source, 1, 1), types::SqlValue());
  EXPECT_EQ(*bind_rows_value_at(source, 1, 2), types::SqlValue(std::int64_t{2}));
  // Valid rows are 0 and 1 and valid columns 0 to 2, so both calls ask for the first index past
  // the end.
  EXPECT_EQ(bind_rows_value_at(source, 2, 0).error(), "row index out of range");
  EXPECT_EQ(bind_rows_value_at(source, 0, 3).error(), "column index out of range");
}

// Statements that SQLite starts on the connection, by their text.
int count_statements(unsigned, void* out, void* stmt, void*) {
  // The context pointer is the vector handed to sqlite3_trace_v2, and for a statement event the
  // next argument is the prepared statement. sqlite3_sql returns the text with its placeholders
  // unexpanded, which the count of row groups in the test below depends on.
  auto* texts = static_cast<std::vector<std::string>*>(out);
  texts->emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

TEST_F(BoundRows, StreamMaterialisesInChunksAndDropsAtTheEnd) {
  auto batch = std::make_shared<RowBatch>();
  batch->columns = {"a", "b\"q", "c"};
  // The values are chosen for the totals checked later: a runs from 0 to 999, the second column is
  // constant and c is always null.
  for (int i = 0; i < 1000; ++i) batch->rows.push_back({V::integer(i), V::string("s"), std::nullopt});
  std::vector<BindBacking> bound;
  std::vector<std::string> texts;
  // Tracing is on only while the source is copied, so texts holds the statements of that one call.
  sqlite3_trace_v2(conn().get(), SQLITE_TRACE_STMT, count_statements, &texts);
  ASSERT_TRUE(bind_rows_materialized_source(conn(), bound, Op::BindRowsMaterializedSource{"r\"s", batch}).ok());
  // An empty mask and a null callback switch tracing off, so later statements on this connection
  // are no longer recorded.
  sqlite3_trace_v2(conn().get(), 0, nullptr, nullptr);
  std::vector<std::size_t> inserted;
  for (const auto& t : texts) {
    // The table name r"s contains a quote, which SQL doubles inside a quoted name. The column b"q
    // tests the same rule.
    if (t.starts_with("INSERT INTO temp.\"r\"\"s\"")) {
      std::size_t groups = 0;
      // Each inserted row opens its own group of placeholders with "(?", so the number of matches
      // is the number of rows in that statement.
      for (std::size_t at = t.find("(?"); at != std::string::npos; at = t.find("(?", at + 1)) ++groups;
      inserted.push_back(groups);
    }
  }
  // Seven full chunks take 7 * 128 = 896 rows and the last one takes the remaining 104. The trace
  // reports each run of a statement, so a prepared INSERT that is used again is counted each time.
  EXPECT_EQ(inserted, (std::vector<std::size_t>{128, 128, 128, 128, 128, 128, 128, 104}));
  // The sum of 0 to 999 is 999 * 1000 / 2 = 499500. count(c) is 0 because count skips nulls, which
  // shows that the missing cells arrived as NULL.
  EXPECT_EQ(rows("SELECT count(*), sum(a), min(\"b\"\"q\"), count(c) FROM temp.\"r\"\"s\""), "1000,499500,s,0");

  // This source joins the materialised one in the same list, so the drop below has both kinds to
  // remove.
  ASSERT_TRUE(bind_rows_source(conn(), bound, Op::BindRowsSource{"v", batch}).ok());
  EXPECT_EQ(rows("SELECT count(*) FROM temp.v"), "1000");
  drop_stream_bind_objects(conn(), bound);
  EXPECT_TRUE(bound.empty());
  EXPECT_EQ(rows("SELECT count(*) FROM sqlite_temp_master"), "0");

  // A batch without columns cannot become a table, so both ways of binding refuse it, each naming
  // its own operation.
  auto empty = std::make_shared<RowBatch>();
  EXPECT_EQ(bind_rows_source(conn(), bound, Op::BindRowsSource{"v", empty}).error(),
            "BindRowsSource requires at least one column");
  EXPECT_EQ(bind_rows_materialized_source(conn(), bound, Op::BindRowsMaterializedSource{"v", empty}).error(),
            "BindRowsMaterializedSource requires at least one column");
}

}  // namespace
}  // namespace nuxo::core
