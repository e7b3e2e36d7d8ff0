#pragma once
// C API tests of writes: a handle with the default front end, SQL on its
// connection, and the graph-shape statistics checked against a recount of
// the storage tables.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <sqlite3.h>

#include "capi/script_results.h"
#include "nuxo.h"

namespace nuxo::testing::capi {

class StorageTest : public ScriptTest {
 protected:
  // "ok", or "error: " and the message.
  std::string run(const std::string& script) {
    char* err = nullptr;
    if (nuxo_run(db_, script.c_str(), &err) != NUXO_OK) return "error: " + take_error(err);
    return "ok";
  }

  // The rows of an SQL query on the handle's connection: cells joined by ",",
  // rows by "|".
  std::string sql(const std::string& query) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_->db->connection().get(), query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return "sql error: " + std::string(sqlite3_errmsg(db_->db->connection().get()));
    }
    std::string out;
    bool first_row = true;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!first_row) out += "|";
      first_row = false;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) out += ",";
        const unsigned char* text = sqlite3_column_text(stmt, i);
        out += text != nullptr ? reinterpret_cast<const char*>(text) : "null";
      }
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // Every graph_shape_* table against a recount from the storage tables.
  void expect_statistics_exact(const std::string& after) {
    const std::string tag_np = "CASE WHEN typeof(np.value) = 'blob' THEN hex(substr(np.value, 1, 1)) ELSE '' END";
    const std::string tag_ep = "CASE WHEN typeof(ep.value) = 'blob' THEN hex(substr(ep.value, 1, 1)) ELSE '' END";
    const std::string edge_scope =
        "FROM edge e JOIN node sn ON sn.id = e.from_node JOIN node dn ON dn.id = e.to_node "
        "LEFT JOIN label_group_member s ON s.group_id = sn.label_group_id "
        "LEFT JOIN label_group_member d ON d.group_id = dn.label_group_id ";
    const std::pair<std::string, std::string> pairs[] = {
        {"SELECT label_id, owner_count FROM graph_shape_node_scope ORDER BY 1",
         "SELECT COALESCE(lgm.type_id, 0), count(*) FROM node n "
         "LEFT JOIN label_group_member lgm ON lgm.group_id = n.label_group_id GROUP BY 1 ORDER BY 1"},
        {"SELECT label_id, key_id, storage_class, tag, present_count FROM graph_shape_node_property ORDER BY 1, 2, 3, 4",
         "SELECT COALESCE(lgm.type_id, 0), np.key_id, typeof(np.value), " + tag_np +
             ", count(*) FROM node_property np JOIN node n ON n.id = np.node_id "
             "LEFT JOIN label_group_member lgm ON lgm.group_id = n.label_group_id GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4"},
        {"SELECT type_id, source_label_id, target_label_id, owner_count FROM graph_shape_edge_scope ORDER BY 1, 2, 3",
         "SELECT e.type_id, COALESCE(s.type_id, 0), COALESCE(d.type_id, 0), count(*) " + edge_scope +
             "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"},
        {"SELECT type_id, source_label_id, target_label_id, key_id, storage_class, tag, present_count "
         "FROM graph_shape_edge_property ORDER BY 1, 2, 3, 4, 5, 6",
         "SELECT e.type_id, COALESCE(s.type_id, 0), COALESCE(d.type_id, 0), ep.key_id, typeof(ep.value), " + tag_ep +
             ", count(*) FROM edge_property ep JOIN edge e ON e.id = ep.edge_id " + edge_scope.substr(std::string("FROM edge e ").size()) +
             "GROUP BY 1, 2, 3, 4, 5, 6 ORDER BY 1, 2, 3, 4, 5, 6"},
    };
    for (const auto& [stats, recount] : pairs) EXPECT_EQ(sql(stats), sql(recount)) << after << "\n" << stats;
  }

  // The stored value of property `key` of the only node with label `label`,
  // as an SQL literal.
  std::string stored(const std::string& label, const std::string& key) {
    return sql("SELECT quote(np.value) FROM node n JOIN label_group_member lgm ON lgm.group_id = n.label_group_id "
               "JOIN label_type l ON l.id = lgm.type_id AND l.type = '" + label +
               "' JOIN node_property np ON np.node_id = n.id JOIN key_dict k ON k.id = np.key_id AND k.name = '" + key +
               "' ORDER BY n.id");
  }

  int count(const std::string& table) { return std::stoi(sql("SELECT count(*) FROM " + table)); }
};

}  // namespace nuxo::testing::capi
