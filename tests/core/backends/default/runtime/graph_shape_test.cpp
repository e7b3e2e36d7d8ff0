/*
 * Checks the SQL that carries signed count changes from temporary delta tables into the permanent
 * graph_shape_* tables. The tests fill the delta tables by hand, run a flush and read the counts
 * back. A flush drops the delta tables, so the fixture creates them before each test and a test
 * that flushes again has to recreate them first. The other tests cover the direct change of a
 * single edge-property count, the lookup of an edge's shape keys, and the helpers that build label
 * lists and tag text.
 */
#include "core/backends/default/runtime/graph_shape.h"

#include <gtest/gtest.h>

#include "core/backends/default/storage_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::exec_ok;
using testing::open_storage;
using testing::query_int;
using testing::query_text;

// Selects all four kinds of count. The first flag stands for node scope, as NodeScopeFlushRules
// shows by setting it alone.
constexpr GraphShapeFlushKinds kAll{true, true, true, true};

class GraphShape : public ::testing::Test {
 protected:
  void SetUp() override { create_delta_tables(); }

  // Dropping first lets this run whether or not a flush has already removed the tables, and also
  // empties them. They have no unique key, so one key may occur in many rows whose deltas are
  // added up.
  void create_delta_tables() {
    exec_ok(conn_,
            "DROP TABLE IF EXISTS __nuxo_gs_node_scope_delta; DROP TABLE IF EXISTS __nuxo_gs_node_property_delta;"
            "DROP TABLE IF EXISTS __nuxo_gs_edge_scope_delta; DROP TABLE IF EXISTS __nuxo_gs_edge_property_delta;"
            "CREATE TEMP TABLE __nuxo_gs_node_scope_delta(label_id INTEGER NOT NULL, delta INTEGER NOT NULL);"
            "CREATE TEMP TABLE __nuxo_gs_node_property_delta(label_id INTEGER NOT NULL, key_id INTEGER NOT NULL,"
            " storage_class TEXT NOT NULL, tag TEXT NOT NULL, delta INTEGER NOT NULL);"
            "CREATE TEMP TABLE __nuxo_gs_edge_scope_delta(type_id INTEGER NOT NULL, source_label_id INTEGER NOT "
            "NULL, target_label_id INTEGER NOT NULL, delta INTEGER NOT NULL);"
            "CREATE TEMP TABLE __nuxo_gs_edge_property_delta(type_id INTEGER NOT NULL, source_label_id INTEGER NOT "
            "NULL, target_label_id INTEGER NOT NULL, key_id INTEGER NOT NULL, storage_class TEXT NOT NULL,"
            " tag TEXT NOT NULL, delta INTEGER NOT NULL);");
  }

  // "label:count" rows of graph_shape_node_scope, ascending.
  std::string node_scope() {
    // group_concat over no rows gives NULL, which ifnull turns into empty text. The sorted
    // subquery makes the order of the labels predictable.
    return query_text(conn_, "SELECT ifnull(group_concat(label_id || ':' || owner_count, ' '), '') FROM "
                             "(SELECT * FROM graph_shape_node_scope ORDER BY label_id)");
  }

  // Opened before SetUp runs, which needs it. Each test gets its own fixture object and with it a
  // fresh connection.
  Connection conn_ = open_storage();
};

TEST_F(GraphShape, NodeScopeFlushRules) {
  struct Case {
    const char* name;
    const char* existing;  // rows of graph_shape_node_scope
    const char* deltas;    // rows of the node-scope delta table
    // When false, a flush changes existing rows but adds none: in the third case label 1 goes from
    // 5 to 7 while the delta of label 2 is lost.
    bool insert_new;
    const char* expected;
  };
  // The sum per label decides, not the single rows. For label 2, 1 and -1 give 0 and no row
  // appears; a stored 1 with -1 reaches 0 and its row is removed. A negative sum without a stored
  // row is ignored, since inserting it would break the count's CHECK.
  const Case cases[] = {
      {"create and delete of one node cancel out", "(1, 5)", "(1, 1), (1, -1), (2, 1), (2, -1)", true, "1:5"},
      {"first node of a new label", "(1, 5)", "(2, 1)", true, "1:5 2:1"},
      {"no-insert form drops a new key", "(1, 5)", "(2, 1), (1, 2)", false, "1:7"},
      {"last node of a label removes its row", "(1, 5), (2, 1)", "(2, -1)", true, "1:5"},
      {"negative delta without a row changes nothing", "", "(3, -1)", true, ""},
      {"a zero row does not hide the sum", "", "(7, 1), (7, 0)", true, "7:1"},
      {"unlabelled nodes count under 0", "", "(0, 1), (0, 1)", true, "0:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec_ok(conn_, "DELETE FROM graph_shape_node_scope;");
    // An empty list is skipped because VALUES with nothing after it is a syntax error.
    if (*c.existing) exec_ok(conn_, std::string("INSERT INTO graph_shape_node_scope VALUES ") + c.existing + ";");
    // The flush of the previous case dropped these tables, so they must exist again before the
    // deltas go in.
    create_delta_tables();
    exec_ok(conn_, std::string("INSERT INTO __nuxo_gs_node_scope_delta VALUES ") + c.deltas + ";");
    exec_ok(conn_, graph_shape_flush_sql({true, false, false, false}, c.insert_new, false));
    EXPECT_EQ(node_scope(), c.expected);
  }
}

TEST_F(GraphShape, FlushesEveryKindAndDropsItsTables) {
  exec_ok(conn_, "INSERT INTO graph_shape_node_property VALUES (1, 2, 'blob', '10', 3);"
                 "INSERT INTO graph_shape_edge_scope VALUES (1, 0, 0, 1);"
                 "INSERT INTO __nuxo_gs_node_scope_delta VALUES (1, 1), (2, 1);"
                 "INSERT INTO __nuxo_gs_node_property_delta VALUES (1, 2, 'blob', '10', 1), (2, 2, 'blob', '10', 1),"
                 " (1, 2, 'text', '', 1);"
                 "INSERT INTO __nuxo_gs_edge_scope_delta VALUES (1, 0, 0, -1), (1, 1, 2, 1);"
                 "INSERT INTO __nuxo_gs_edge_property_delta VALUES (1, 1, 2, 3, 'integer', '', 2);"
                 "CREATE TEMP TABLE __nuxo_gs_node_scope_grouped(x);"  // leftover of a failed statement
                 "CREATE TEMP TRIGGER __nuxo_gs_node_insert AFTER INSERT ON node BEGIN SELECT 1; END;");
  // The last argument asks for the triggers to be dropped too. The leftover grouped table must not
  // stop the flush, although a plain CREATE under that name would fail.
  exec_ok(conn_, graph_shape_flush_sql(kAll, true, true));

  EXPECT_EQ(node_scope(), "1:1 2:1");
  // The stored blob count of label 1 goes from 3 to 4, and the other two keys are new rows holding
  // their delta.
  EXPECT_EQ(query_text(conn_, "SELECT group_concat(label_id || ',' || key_id || ',' || storage_class || ',' || tag "
                              "|| ':' || present_count, ' ') FROM (SELECT * FROM graph_shape_node_property ORDER BY "
                              "label_id, storage_class)"),
            "1,2,blob,10:4 1,2,text,:1 2,2,blob,10:1");
  // Key 1,0,0 falls from 1 to 0 and loses its row, so only the newly inserted key is left.
  EXPECT_EQ(query_text(conn_, "SELECT group_concat(type_id || ',' || source_label_id || ',' || target_label_id || "
                              "':' || owner_count, ' ') FROM graph_shape_edge_scope"),
            "1,1,2:1");
  EXPECT_EQ(query_int(conn_, "SELECT present_count FROM graph_shape_edge_property WHERE type_id = 1 AND "
                             "source_label_id = 1 AND target_label_id = 2 AND key_id = 3"),
            2);
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM sqlite_temp_master"), 0);
}

TEST_F(GraphShape, FlushKeepsTriggersUnlessAskedAndAlwaysDropsDeltaTables) {
  exec_ok(conn_, "CREATE TEMP TRIGGER __nuxo_gs_edge_delete AFTER DELETE ON edge BEGIN SELECT 1; END;"
                 "INSERT INTO __nuxo_gs_node_scope_delta VALUES (1, 1);");
  exec_ok(conn_, flush_graph_shape_deltas());
  EXPECT_EQ(node_scope(), "");  // no-insert form
  // Only one delta table held a row, yet all four are gone. The trigger stays because nobody asked
  // for its removal.
  EXPECT_EQ(query_text(conn_, "SELECT group_concat(name) FROM sqlite_temp_master"), "__nuxo_gs_edge_delete");

  create_delta_tables();
  // Empty braces switch off each kind, so no counts are carried over, but the clean-up of tables
  // and triggers still runs.
  exec_ok(conn_, graph_shape_flush_sql({}, true, true));
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM sqlite_temp_master"), 0);
}

TEST_F(GraphShape, CountBelowZeroFailsTheFlush) {
  exec_ok(conn_, "INSERT INTO graph_shape_node_scope VALUES (1, 1);"
                 "INSERT INTO __nuxo_gs_node_scope_delta VALUES (1, -2);");
  // The stored 1 plus -2 gives -1, which the table's CHECK refuses. The flush must report that
  // error instead of clamping the count or dropping the row.
  auto r = conn_.exec(graph_shape_flush_sql(kAll, true, false));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(storage_error_to_text(r.error()), "CHECK constraint failed: owner_count >= 0");
}

TEST_F(GraphShape, EdgePropertyDelta) {
  EdgePropertyShapeKey key{1, 0, 2, 3, "blob", "10"};
  auto apply = [&](std::int64_t delta) {
    auto r = apply_edge_property_shape_delta(conn_, key, delta);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : storage_error_to_text(r.error()));
  };
  // The first call creates the row with 2 and the second raises it to 3, hence one row with sum 3.
  // Then 0 changes nothing and -1 leaves 2.
  apply(2);
  apply(1);
  EXPECT_EQ(query_text(conn_, "SELECT count(*) || '/' || sum(present_count) FROM graph_shape_edge_property"), "1/3");
  apply(0);
  apply(-1);
  EXPECT_EQ(query_text(conn_, "SELECT count(*) || '/' || sum(present_count) FROM graph_shape_edge_property"), "1/2");
  // 2 - 5 would give -3, so the call fails and the count stays at 2. That is why the following -2
  // lands exactly on 0 and removes the row.
  auto below = apply_edge_property_shape_delta(conn_, key, -5);
  ASSERT_FALSE(below.ok());
  EXPECT_EQ(storage_error_to_text(below.error()), "CHECK constraint failed: present_count >= 0");
  apply(-2);
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM graph_shape_edge_property"), 0);
  apply(-1);  // a missing row stays missing
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM graph_shape_edge_property"), 0);
}

TEST_F(GraphShape, EdgeShapeKeysPairEveryEndLabel) {
  // The member rows expect the new groups to get ids 2 and 3, so group 1 must already exist. Node
  // 1 then has labels 1 and 2, node 2 has label 3, and node 3 sits in group 1, to which no labels
  // are added here.
  exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('A'), ('B'), ('C');"
                 "INSERT INTO label_group(signature, labels_json) VALUES ('1,2', '[]'), ('3', '[]');"
                 "INSERT INTO label_group_member VALUES (2, 1, 0), (2, 2, 1), (3, 3, 0);"
                 "INSERT INTO edge_type(type) VALUES ('T');"
                 "INSERT INTO node(label_group_id) VALUES (2), (3), (1);"
                 "INSERT INTO edge(from_node, to_node, type_id) VALUES (1, 2, 1), (3, 3, 1);");
  struct Case {
    std::int64_t edge;
    std::vector<EdgeShapeKey> expected;
  };
  // Edge 1 pairs two source labels with one target label, giving two keys. Edge 2 loops on the
  // unlabelled node, where 0 stands in at both ends. An unknown edge gives an empty list, not an
  // error.
  const Case cases[] = {{1, {{1, 1, 3}, {1, 2, 3}}}, {2, {{1, 0, 0}}}, {99, {}}};
  for (const Case& c : cases) {
    auto keys = edge_shape_key_lookup(conn_, c.edge);
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(*keys, c.expected) << "edge " << c.edge;
  }
}

TEST_F(GraphShape, LabelIdsValuesSource) {
  struct Case {
    std::vector<std::int64_t> ids;
    const char* rows;
  };
  // The source keeps order and duplicates, and an empty list must still be valid SQL with a
  // label_id column.
  const Case cases[] = {{{4}, "4"}, {{}, ""}, {{4, 2, 4}, "4,2,4"}};
  for (const Case& c : cases) {
    std::string source = label_ids_values_sql(c.ids);
    EXPECT_EQ(query_text(conn_, "SELECT ifnull(group_concat(label_id), '') FROM " + source + " AS s"), c.rows)
        << source;
    // 'null', 'real' and 'text' sort after 'integer', so max would bring up such a value. The
    // fallback covers the empty list, where max gives NULL.
    EXPECT_EQ(query_text(conn_, "SELECT ifnull(max(typeof(label_id)), 'integer') FROM " + source), "integer");
  }
  // Only the first SELECT needs the alias, because a UNION ALL takes its column names from there.
  EXPECT_EQ(label_ids_values_sql(std::vector<std::int64_t>{4, 2}), "(\nSELECT 4 AS \"label_id\"\nUNION ALL\nSELECT 2\n)");
}

// Values below 0x10 get a leading zero, so 1 gives "01" and 0 gives "00". The tag columns hold
// text, where "2a" and "2A" would be different keys, so the case of the digits matters.
TEST(GraphShapeTag, TwoUpperCaseHexDigits) {
  const std::pair<std::uint8_t, const char*> cases[] = {{0x10, "10"}, {0x01, "01"}, {0x2a, "2A"}, {0xff, "FF"}, {0, "00"}};
  for (const auto& [tag, text] : cases) EXPECT_EQ(shape_tag_text(tag), text);
}

}  // namespace
}  // namespace nuxo::core
