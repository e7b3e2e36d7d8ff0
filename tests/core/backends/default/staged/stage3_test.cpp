// The binding stage: the statements it writes for the drivers without a
// graph, its numbering of binds tables across statements, the dictionary
// copies and the guard over dictionary tables.
#include "core/backends/default/staged/stage3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/backends/default/staged/staged_plan_fixture.h"
#include "ql/analyzer/debug_print.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

using StagedPlans = staged::StagedPlanTest;

// WITH 1 AS a has no source of rows, yet the stages after it need one row to work on. The table
// holds nothing but the row number, since this block binds no variable.
TEST_F(StagedPlans, UnitDriverFillsOneRow) {
  const auto sql = plan_sql({Clause{with_({as(lit(std::int64_t{1}), "a")})},
                             Clause{return_({as(mul(var("a"), lit(std::int64_t{2})), "r")})}});
  ASSERT_GE(sql.size(), 2u);
  EXPECT_EQ(sql[0], "DROP TABLE IF EXISTS \"__binds_1\";\nCREATE TEMP TABLE \"__binds_1\"(\n  \"__rn\" INTEGER PRIMARY KEY\n) WITHOUT ROWID;\n");
  EXPECT_EQ(sql[1],
            "\n-- Unit driver (no MATCH/UNWIND/seed): single row to drive write-only Stage4.\nINSERT INTO \"__binds_1\"(\"__rn\")\n"
            "SELECT\n  1 AS \"__rn\"\n;\n");
}

TEST_F(StagedPlans, LiteralListsAndTheirOrder) {
  // The items fall by 3 each time, so the list is written as a recursive walk that starts at value
  // 10, position 0, instead of as four rows.
  const auto progression = plan_sql({unwind(ints({10, 7, 4, 1}), "x"), Clause{with_({as(var("x"), "x")})},
                                     Clause{return_({as(var("x"), "x")})}});
  ASSERT_GE(progression.size(), 2u);
  EXPECT_NE(progression[1].find("WITH RECURSIVE \"__range\"(value, ord) AS (\n    SELECT 10 AS value, 0 AS ord"),
            std::string::npos)
      << progression[1];
  // One list and no seed rows: the position gives the row number.
  EXPECT_NE(progression[1].find("SELECT\n  b0.\"__uw_ord_0\" + 1 AS \"__rn\""), std::string::npos) << progression[1];
  // The leading WITH supplies seed rows, and every seed row meets positions 0 and 1 again. A
  // position alone would then repeat as a row number, so a window numbers the rows by seed row
  // first and position second.
  const auto seeded = plan_sql({Clause{with_({as(lit(std::int64_t{1}), "a")})}, unwind(ints({10, 7}), "x"),
                                Clause{return_({as(add(var("x"), var("a")), "y")})}});
  // Found by its marker comment, because its index depends on how many statements the WITH before
  // it needs.
  const auto base = std::find_if(seeded.begin(), seeded.end(),
                                 [](const std::string& s) { return s.find("-- Base binds") != std::string::npos; });
  ASSERT_NE(base, seeded.end());
  EXPECT_NE(base->find("ROW_NUMBER() OVER (ORDER BY \"__seed_rn\", \"__uw_ord_0\""), std::string::npos) << *base;
  // The steps of 1, 2, 4 are uneven (1, then 2), so no walk fits and each item is written out with
  // its position: (1, 0), (2, 1), (4, 2).
  const auto rows = plan_sql({unwind(ints({1, 2, 4}), "x"), Clause{with_({as(var("x"), "x")})},
                              Clause{return_({as(var("x"), "x")})}});
  ASSERT_GE(rows.size(), 2u);
  EXPECT_NE(rows[1].find("(SELECT column1 AS value, column2 AS ord FROM (VALUES\n  (1, 0),\n  (2, 1),\n  (4, 2)))"),
            std::string::npos)
      << rows[1];
}

// A range() of constants too long to expand, without seed rows, is walked
// with its bounds written in: only the value and its position are carried.
TEST_F(StagedPlans, ConstantRangeWalk) {
  // This range has 25000 values, from 100000 down to 4. The walk tests the next value before it
  // adds it: after 4 comes 4 + (-4) = 0, which is below 1, so it stops.
  const ExprE range = call("range", {lit(std::int64_t{100000}), lit(std::int64_t{1}), lit(std::int64_t{-4})});
  const auto sql = plan_sql({unwind(range, "x"),
                             Clause{return_({as(add(var("x"), lit(std::int64_t{1})), "y")})}});
  ASSERT_GE(sql.size(), 2u);
  EXPECT_NE(sql[1].find("\"__uw_range_x\" AS (\nSELECT 100000 AS value, 0 AS \"__ord\"\nWHERE 1\n\nUNION ALL\n\n"
                        "SELECT value + (-4), \"__ord\" + 1\nFROM \"__uw_range_x\"\nWHERE value + (-4) >= 1\n)"),
            std::string::npos)
      << sql[1];
}

TEST_F(StagedPlans, NumberingSkipsLeftoverBindsTables) {
  // Numbers are compared as numbers: 10 beats 3, though "3" sorts after "10" as text. A name
  // without a number does not count, and neither does "__bindsA7", which a LIKE pattern would
  // accept if its underscores were left as wildcards.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"__binds_3", "__binds_10"}, "__binds_11"},
      {{"__binds_x"}, "__binds_1"},
      {{"__bindsA7"}, "__binds_1"},
  };
  for (const auto& [leftovers, expected] : cases) {
    // Runs the fixture's setup again for each case: the later cases expect number 1, which the
    // "__binds_10" left by the first would turn into 11.
    SetUp();
    for (const std::string& name : leftovers) {
      ASSERT_TRUE(db_->connection().exec("CREATE TEMP TABLE \"" + name + "\"(x)").ok());
    }
    // The prefix "__binds_" is eight characters long, so substr(8) leaves the digits, such as 11.
    EXPECT_EQ(first_binds_counter(db_->connection()), std::stoull(expected.substr(8)));
    const auto sql = plan_sql({unwind(ints({1}), "x"), Clause{return_({as(add(var("x"), lit(std::int64_t{1})), "y")})}});
    ASSERT_FALSE(sql.empty());
    // The quotes are part of the search, so that "__binds_1" is not found inside "__binds_11".
    EXPECT_NE(sql[0].find("\"" + expected + "\""), std::string::npos) << sql[0];
  }
}

TEST_F(StagedPlans, WithWritesTheNextTableAndCarriesItsRows) {
  // Each row of the first list (y = 30, then 10) has to meet both values of z, so the second block
  // reads the rows the WITH stored while it writes a larger set.
  const auto sql = plan_sql({unwind(ints({3, 1}), "x"), Clause{with_({as(mul(var("x"), lit(std::int64_t{10})), "y")})},
                             unwind(ints({1, 2}), "z"), Clause{return_({as(var("y"), "y"), as(var("z"), "z")})}});
  // An exact count, because the checks below address statements by fixed index.
  ASSERT_EQ(sql.size(), 8u);
  // The WITH names the next table after its own, which the next block then
  // refills from itself through "__next".
  EXPECT_NE(sql[2].find("CREATE TEMP TABLE \"__binds_2\""), std::string::npos) << sql[2];
  EXPECT_NE(sql[4].find("CREATE TEMP TABLE \"__binds_2__next\""), std::string::npos) << sql[4];
  EXPECT_NE(sql[5].find("INSERT INTO \"__binds_2__next\""), std::string::npos) << sql[5];
  // The block reads "__binds_2" as its seed rows (s) while it fills "__binds_2__next", so the rows
  // it adds never mix with those it is still reading.
  EXPECT_NE(sql[5].find("FROM \"__binds_2\" s\n"), std::string::npos) << sql[5];
  // The old table has to go first, as the rename needs its name free. Statements after this one go
  // on using "__binds_2" and see the new rows.
  EXPECT_EQ(sql[6], "\nDROP TABLE \"__binds_2\";\nALTER TABLE \"__binds_2__next\" RENAME TO \"__binds_2\";\n");
}

// A node that leads the MATCH's loops is read from its label groups' index
// ranges (merged in id order), named as the plan found them; one joined to
// another node only tests the groups, looked up as the statement runs.
TEST_F(StagedPlans, MatchedNodesLeadInIdOrder) {
  // P is type 1 and Z is type 2. Group 2 holds P alone and group 3 holds P and Z, so a P node may
  // lie in either group, but a Z node lies in group 3 only.
  ASSERT_TRUE(db_->connection()
                  .exec("INSERT INTO label_type(type) VALUES ('P'), ('Z');"
                        "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"P\"]'), ('1,2', '[\"P\",\"Z\"]');"
                        "INSERT INTO label_group_member VALUES (2, 1, 0), (3, 1, 0), (3, 2, 1);")
                  .ok());
  // Returns the statement that defines "p_seed", or an empty string if there is none; the searches
  // below then fail with a message instead of reading past the end.
  const auto base_of = [](const std::vector<std::string>& sql) {
    const auto it = std::find_if(sql.begin(), sql.end(),
                                 [](const std::string& s) { return s.find("\"p_seed\" AS") != std::string::npos; });
    return it == sql.end() ? std::string() : *it;
  };
  const std::string leading = base_of(plan_sql({Clause{Match{{part({node_el("p", {"P"})})}, std::nullopt}},
                                                Clause{with_({var("p")})}, Clause{return_({var("p")})}}));
  // A node row has one label_group_id, so it comes from at most one branch and UNION ALL gives no
  // duplicates.
  EXPECT_NE(leading.find("\"p_seed\" AS (\nSELECT n.id AS \"p__id\" FROM node n WHERE n.label_group_id = 2\nUNION ALL\n"
                         "SELECT n.id AS \"p__id\" FROM node n WHERE n.label_group_id = 3\nORDER BY 1\n)"),
            std::string::npos)
      << leading;
  EXPECT_NE(leading.find("FROM \"p_seed\" \"__sd_p\"\n"), std::string::npos) << leading;
  // The pattern is (a:Z) joined by r to (p:P). Here a leads, so p only has its groups tested. The
  // HAVING count equals the number of labels asked for, here one.
  const std::string joined =
      base_of(plan_sql({Clause{Match{{part({node_el("a", {"Z"}), rel_el("r", {"R"}), node_el("p", {"P"})})}, std::nullopt}},
                        Clause{with_({var("p")})}, Clause{return_({var("p")})}}));
  EXPECT_NE(joined.find("\"p_seed\" AS (\nSELECT n.id AS \"p__id\"\nFROM node n\nWHERE 1\n  AND n.label_group_id IN "
                        "(SELECT group_id FROM label_group_member WHERE type_id IN (1) GROUP BY group_id HAVING "
                        "COUNT(DISTINCT type_id) = 1)\n)"),
            std::string::npos)
      << joined;
  // Z is in one group only, so the leading node needs a single range, with no UNION ALL and no
  // ORDER BY.
  EXPECT_NE(joined.find("\"a_seed\" AS (\nSELECT n.id AS \"a__id\" FROM node n WHERE n.label_group_id = 3\n)"),
            std::string::npos)
      << joined;
}

// Rows of one node read in id order (one label group's index range, several
// merged, or the node table itself) are numbered by the node's id: no
// window sorts them. A relationship pattern keeps the window.
TEST_F(StagedPlans, OneNodeOfOneIndexRangeIsNumberedByItsId) {
  // One label of each kind: Z is found in group 3 alone, P in groups 2 and 3.
  ASSERT_TRUE(db_->connection()
                  .exec("INSERT INTO label_type(type) VALUES ('P'), ('Z');"
                        "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"P\"]'), ('1,2', '[\"P\",\"Z\"]');"
                        "INSERT INTO label_group_member VALUES (2, 1, 0), (3, 1, 0), (3, 2, 1);")
                  .ok());
  const auto base_of = [](const std::vector<std::string>& sql) {
    const auto it = std::find_if(sql.begin(), sql.end(),
                                 [](const std::string& s) { return s.find("\"p_seed\" AS") != std::string::npos; });
    return it == sql.end() ? std::string() : *it;
  };
  const std::string one = base_of(plan_sql({Clause{Match{{part({node_el("p", {"Z"})})}, std::nullopt}},
                                            Clause{with_({var("p")})}, Clause{return_({var("p")})}}));
  // The id serves as "__rn" because each node gives exactly one row. Row numbers are then unique
  // and ascending but may have gaps, so nothing may take "__rn" for a count.
  EXPECT_NE(one.find("SELECT\n  b0.\"p__id\" AS \"__rn\",\n  b0.\"p__id\" AS \"p__id\"\nFROM \"__base\" b0\n"),
            std::string::npos)
      << one;
  EXPECT_EQ(one.find("ROW_NUMBER()"), std::string::npos) << one;
  const std::string several = base_of(plan_sql({Clause{Match{{part({node_el("p", {"P"})})}, std::nullopt}},
                                                Clause{with_({var("p")})}, Clause{return_({var("p")})}}));
  EXPECT_NE(several.find("SELECT\n  b0.\"p__id\" AS \"__rn\",\n"), std::string::npos) << several;
  EXPECT_EQ(several.find("ROW_NUMBER()"), std::string::npos) << several;
  // Without a label the whole node table is read. NOT INDEXED keeps SQLite from scanning some
  // index of node instead, whose order need not be that of the ids.
  const std::string every = base_of(plan_sql({Clause{Match{{part({node_el("p")})}, std::nullopt}},
                                              Clause{with_({var("p")})}, Clause{return_({var("p")})}}));
  EXPECT_NE(every.find("\"p_seed\" AS (\nSELECT n.id AS \"p__id\" FROM node n NOT INDEXED\n)"), std::string::npos)
      << every;
  EXPECT_NE(every.find("SELECT\n  b0.\"p__id\" AS \"__rn\",\n"), std::string::npos) << every;
  // With a relationship the same node can occur in several rows, so its id can no longer number
  // them; the window orders by the ids of r, p and q together.
  const std::string joined =
      base_of(plan_sql({Clause{Match{{part({node_el("p", {"Z"}), rel_el("r", {"R"}), node_el("q", {"P"})})}, std::nullopt}},
                        Clause{with_({var("q")})}, Clause{return_({var("q")})}}));
  EXPECT_NE(joined.find("ROW_NUMBER() OVER (ORDER BY \"r__id\", \"p__id\", \"q__id\") AS \"__rn\""), std::string::npos)
      << joined;
}

// A value a WITH computes from rows in id order rides with its row through
// the next block's sort, which sorts one seed row at a time; from rows in
// no such order it is joined back after the sort.
TEST_F(StagedPlans, CarriedValuesRideWithSeedRowsInIdOrder) {
  ASSERT_TRUE(db_->connection()
                  .exec("INSERT INTO label_type(type) VALUES ('P');"
                        "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"P\"]');"
                        "INSERT INTO label_group_member VALUES (2, 1, 0);")
                  .ok());
  // Picks the first statement that mentions "__seed_rn", which is the block that starts from the
  // rows of the WITH.
  const auto seeded_of = [](const std::vector<std::string>& sql) {
    const auto it = std::find_if(sql.begin(), sql.end(),
                                 [](const std::string& s) { return s.find("\"__seed_rn\"") != std::string::npos; });
    return it == sql.end() ? std::string() : *it;
  };
  // Only the first MATCH differs between the two calls. What follows is the same: WITH p, p.i AS
  // k, then a MATCH from p to q, so a difference in the SQL comes from the order of the rows that
  // feed the WITH.
  const auto read_after = [&](Clause first) {
    return seeded_of(plan_sql({std::move(first), Clause{with_({var("p"), as(prop("p", "i"), "k")})},
                               Clause{Match{{part({node_el("p"), rel_el("r", {"R"}), node_el("q")})}, std::nullopt}},
                               Clause{return_({var("k"), var("q")})}}));
  };
  const std::string in_order = read_after(Clause{Match{{part({node_el("p", {"P"})})}, std::nullopt}});
  // The value k is taken from the seed row s inside the base query and passed on from "__base",
  // which is why the join back on "__seed_rn" must be absent.
  EXPECT_NE(in_order.find("  s.\"k\" AS \"k\"\n"), std::string::npos) << in_order;
  EXPECT_NE(in_order.find("  b0.\"k\" AS \"k\"\nFROM \"__base\" b0\n"), std::string::npos) << in_order;
  EXPECT_EQ(in_order.find(" s ON s.\"__rn\" = n.\"__seed_rn\""), std::string::npos) << in_order;
  // Here p is reached through a relationship, so its rows are numbered by a window and not by the
  // id of p; k is then fetched after the sort by matching "__rn" with "__seed_rn".
  const std::string numbered =
      read_after(Clause{Match{{part({node_el("a"), rel_el("x", {"R"}), node_el("p", {"P"})})}, std::nullopt}});
  EXPECT_NE(numbered.find(" s ON s.\"__rn\" = n.\"__seed_rn\""), std::string::npos) << numbered;
}

// The literal lists of a MATCHing block are stored, keyed by position, and
// lead the loops; a node right inside them is read from its one label
// group's index range (id order), one of several groups keeps the run-time
// lookup. Lists beside other sources stay in the SQL.
TEST_F(StagedPlans, StoredListsLeadTheMatchedNodes) {
  ASSERT_TRUE(db_->connection()
                  .exec("INSERT INTO label_type(type) VALUES ('P'), ('Z');"
                        "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"P\"]'), "
                        "('1,2', '[\"P\",\"Z\"]');"
                        "INSERT INTO label_group_member VALUES (2, 1, 0), (3, 1, 0), (3, 2, 1);")
                  .ok());
  // Joins all statements into one text, because the list is stored by one statement and read by
  // another.
  const auto joined = [](const std::vector<std::string>& sql) {
    std::string all;
    for (const std::string& s : sql) all += s + "\n;;\n";
    return all;
  };
  const std::string one =
      joined(plan_sql({unwind(ints({1, 2}), "k"), Clause{Match{{part({node_el("p", {"Z"})})}, std::nullopt}},
                       Clause{with_({var("p"), var("k")})}, Clause{return_({var("p"), var("k")})}}));
  // The position is the INTEGER PRIMARY KEY, so a scan of the stored list returns its items in
  // list order without a sort.
  EXPECT_NE(one.find("CREATE TEMP TABLE \"__binds_1__list_0\"(ord INTEGER PRIMARY KEY, value);\n"
                     "INSERT INTO \"__binds_1__list_0\"(ord, value)\nSELECT ord, value FROM "),
            std::string::npos)
      << one;
  // SQLite does not reorder the tables of a CROSS JOIN, so the list stays the outer loop and the
  // node the inner one.
  EXPECT_NE(one.find("FROM \"__binds_1__list_0\" \"u_k\"\nCROSS JOIN \"p_seed\" \"__sd_p\"\n"), std::string::npos)
      << one;
  EXPECT_NE(one.find("\"p_seed\" AS (\nSELECT n.id AS \"p__id\" FROM node n WHERE n.label_group_id = 3\n)"),
            std::string::npos)
      << one;
  // The MATCH is written before the UNWIND here, and the list still leads. P lies in two groups,
  // so the node keeps the lookup by label_group_member, and the merged ranges must not appear.
  const std::string several = joined(plan_sql({Clause{Match{{part({node_el("p", {"P"})})}, std::nullopt}},
                                               unwind(ints({1, 2}), "k"), Clause{with_({var("p"), var("k")})},
                                               Clause{return_({var("p"), var("k")})}}));
  EXPECT_NE(several.find("FROM \"__binds_1__list_0\" \"u_k\"\nCROSS JOIN \"p_seed\" \"__sd_p\"\n"), std::string::npos)
      << several;
  EXPECT_NE(several.find("AND n.label_group_id IN (SELECT group_id FROM label_group_member"), std::string::npos)
      << several;
  EXPECT_EQ(several.find("UNION ALL\nSELECT n.id"), std::string::npos) << several;
  const ExprE range = call("range", {lit(std::int64_t{100000}), lit(std::int64_t{1}), lit(std::int64_t{-4})});
  // The second UNWIND is a range too long to expand, so it is another source beside the list [1,
  // 2], and no list table may be created for either.
  const std::string beside = joined(plan_sql({Clause{Match{{part({node_el("p", {"Z"})})}, std::nullopt}},
                                             unwind(ints({1, 2}), "k"), unwind(range, "x"),
                                             Clause{with_({var("p"), var("k"), var("x")})},
                                             Clause{return_({var("p"), var("k")})}}));
  EXPECT_EQ(beside.find("__list_"), std::string::npos) << beside;
}

TEST(DictionaryGuard, WordsOutsideCommentsAndLiterals) {
  EXPECT_TRUE(contains_sql_word("SELECT id FROM key_dict", "key_dict"));
  // An underscore counts as part of a word, so edge_type is not found within edge_type_id; a comma
  // or a parenthesis ends a word.
  EXPECT_FALSE(contains_sql_word("SELECT edge_type_id FROM x", "edge_type"));
  EXPECT_TRUE(contains_sql_word("x,edge_type)", "edge_type"));
  // The flag tells whether the guard lets the statement pass. A doubled quote stays inside its
  // literal or name, as in 'it''s edge_type', but the text after the closing quote is inspected
  // again, so FROM label_type behind 'it''s' is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SELECT 1 FROM key_dict", false},
      // What the stages quote is a name of the query or one of their own
      // tables: they write the dictionaries bare.
      {"SELECT 1 FROM \"KEY_DICT\"", true},
      {"SELECT \"a\"\"key_dict\" FROM t", true},
      {"SELECT \"x\" FROM key_dict", false},
      {"SELECT 'edge_type' AS x", true},
      {"SELECT 'it''s edge_type' AS x", true},
      {"SELECT 'it''s' AS x FROM label_type", false},
      {"SELECT 1 -- edge_type\n", true},
      {"SELECT 1 /* label_type */ FROM t", true},
      {"SELECT edge_type_id FROM edge", true},
  };
  for (const auto& [sql, passes] : cases) {
    EXPECT_EQ(dict_table_guard(sql).ok(), passes) << sql;
  }
  // The message is the same whichever table was found, and names all three.
  EXPECT_EQ(query_error_to_text(dict_table_guard("SELECT * FROM edge_type").error()),
            "Internal error: Stage3 SQL referenced a dict table (key_dict/edge_type/label_type)");
}

TEST(DictionaryGuard, InspectsTheSqlOfEveryOpButCallbacks) {
  std::vector<Op> ops;
  ops.push_back(Op{Op::Exec{"SELECT 1"}});
  // A callback holds a function and no SQL text, so there is nothing to search and it passes.
  ops.push_back(Op{Op::Callback{[](const Connection&) -> Status<StorageError> { return {}; }}});
  EXPECT_TRUE(dict_table_guard(ops).ok());
  // The SELECT carried by an InsertSelect is searched as well, not only the text of an Exec.
  ops.push_back(Op{Op::InsertSelect{"t", {"a"}, "SELECT type FROM label_type"}});
  auto guarded = dict_table_guard(ops);
  ASSERT_FALSE(guarded.ok());
  EXPECT_EQ(query_error_to_text(guarded.error()),
            "Internal error: Stage3 SQL referenced a dict table (key_dict/edge_type/label_type)");
}

// Binding-stage expressions that read key or relationship-type names read
// the copies, refreshed before the statement that reads them; the plan
// passes the guard.
TEST_F(StagedPlans, BindingStageReadsTheCopies) {
  // IF NOT EXISTS keeps a table left by an earlier statement together with its rows, so the DELETE
  // is needed before the names are copied again. The text must be complete, as it is compared with
  // whole statements below.
  const std::string key_copy =
      "\nCREATE TEMP TABLE IF NOT EXISTS \"__nuxo_stage3_key_names\"(\n  id INTEGER PRIMARY KEY,\n  name TEXT NOT "
      "NULL\n);\nDELETE FROM \"__nuxo_stage3_key_names\";\n";
  const std::string type_copy =
      "\nCREATE TEMP TABLE IF NOT EXISTS \"__nuxo_stage3_rel_type_names\"(\n  id INTEGER PRIMARY KEY,\n  name TEXT "
      "NOT NULL\n);\nDELETE FROM \"__nuxo_stage3_rel_type_names\";\n";
  // The last case needs relationship type names and so the other copy; the first three look up
  // property keys, by keys(), by a property and by an index.
  const std::vector<std::pair<ExprE, std::string>> cases = {
      {call("keys", {var("m")}), key_copy},
      {list({prop("m", "name")}), key_copy},
      {list({at(var("m"), lit("name"))}), key_copy},
      {list({call("type", {var("m")})}), type_copy},
  };
  for (const auto& [list_expr, copy] : cases) {
    const auto sql = plan_sql({Clause{with_({as(map({{"name", lit("x")}}), "m")})}, unwind(list_expr, "v"),
                               Clause{return_({as(var("v"), "v")})}});
    const auto refresh = std::find(sql.begin(), sql.end(), copy);
    ASSERT_NE(refresh, sql.end()) << ql::debug_text(list_expr) << "\n" << sql.front();
    // The reading statement is known by two marks together: the base binds comment and json_each,
    // which takes the list apart.
    const auto reads = std::find_if(sql.begin(), sql.end(), [](const std::string& s) {
      return s.find("-- Base binds") != std::string::npos && s.find("json_each") != std::string::npos;
    });
    ASSERT_NE(reads, sql.end());
    // Both iterators point into the same vector, so comparing them compares the order of the
    // statements.
    EXPECT_LT(refresh, reads);
  }
}

TEST(DictionaryCopies, RefreshedBeforeTheStatementsThatReadThem) {
  std::vector<Op> ops;
  ops.push_back(Op{Op::Exec{"SELECT 1"}});
  // Nothing reads a copy yet, so the list has to stay as it is.
  refresh_read_dictionary_copies(ops);
  EXPECT_EQ(ops.size(), 1u);

  ops.push_back(Op{Op::Exec{"SELECT name FROM \"__nuxo_stage3_key_names\""}});
  // Two operations are added, one that creates and empties the table and one that fills it. They
  // go to the front, ahead of SELECT 1 too, which makes four in all.
  refresh_read_dictionary_copies(ops);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(std::get<Op::Exec>(ops[0].kind).sql,
            "\nCREATE TEMP TABLE IF NOT EXISTS \"__nuxo_stage3_key_names\"(\n  id INTEGER PRIMARY KEY,\n  name TEXT NOT "
            "NULL\n);\nDELETE FROM \"__nuxo_stage3_key_names\";\n");
  // The fill is a callback, which dict_table_guard() does not inspect, so reading the names from
  // the dictionary here does not break its rule.
  EXPECT_TRUE(ops[1].is<Op::Callback>());

  // On a fresh connection the copy exists and holds the current keys, and a
  // second fill starts from an empty table.
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  const Connection& conn = (*db)->connection();
  ASSERT_TRUE(conn.exec("INSERT INTO key_dict(name) VALUES ('age'), ('name')").ok());
  // The second round runs against a table that is already filled: without the DELETE in the first
  // operation the old rows would still be there when the fill runs again.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(conn.exec(std::get<Op::Exec>(ops[0].kind).sql).ok());
    ASSERT_TRUE(std::get<Op::Callback>(ops[1].kind).f(conn).ok());
  }
  // The inner ORDER BY fixes the order in which the names are joined, so the result can be
  // compared as one string.
  auto stmt = conn.prepare("SELECT group_concat(name, ',') FROM (SELECT name FROM \"__nuxo_stage3_key_names\" ORDER BY name)");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_text(0), "age,name");
}

}  // namespace
}  // namespace nuxo::core
