/*
 * Gives the SQL texts for adding persons one at a time, and the helpers to run them and count the
 * result. The text of kDictionary has to run first: the script for one person finds its label,
 * keys and label group by SELECT, and a SELECT that finds no row inserts nothing. exec_sql can run
 * either text, and node_count then reads the total through the connection inside the handle.
 */
#pragma once
// Hand-written SQL that stores :Person nodes with keys id and name, their
// label group and their statistics, as a write of Nuxo would store them.

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "capi/handles.h"
#include "nuxo.h"

namespace nuxo::bench {

// The dictionary rows and the label group of :Person with keys id and name.
inline constexpr const char* kDictionary =
    "INSERT OR IGNORE INTO label_type(type) VALUES ('Person');\n"
    "INSERT OR IGNORE INTO key_dict(name) VALUES ('id'), ('name');\n"
    "INSERT OR IGNORE INTO label_group(signature, labels_json)\n"
    "  SELECT CAST(id AS TEXT), '[\"Person\"]' FROM label_type WHERE type = 'Person';\n"
    "INSERT OR IGNORE INTO label_group_member(group_id, type_id, ordinal)\n"
    "  SELECT g.id, l.id, 0 FROM label_group g JOIN label_type l ON g.signature = CAST(l.id AS TEXT);\n";

// One transaction for one person: k = 7 stores id 7 and name 'p7'. The first property takes its
// node from last_insert_rowid(), which that insert may itself move on, so the second takes max(id)
// instead; BEGIN IMMEDIATE keeps other writers from adding a node in between. The statistics rows
// start at 1 and count up on conflict.
inline std::string single_handwritten(int k) {
  return "BEGIN IMMEDIATE;\n"
         "INSERT INTO node(label_group_id) SELECT id FROM label_group WHERE labels_json = '[\"Person\"]';\n"
         "INSERT INTO node_property(node_id, key_id, value)\n"
         "  SELECT last_insert_rowid(), id, " + std::to_string(k) + " FROM key_dict WHERE name = 'id';\n"
         "INSERT INTO node_property(node_id, key_id, value)\n"
         "  SELECT (SELECT max(id) FROM node), id, 'p" + std::to_string(k) + "' FROM key_dict WHERE name = 'name';\n"
         "INSERT INTO graph_shape_node_scope(label_id, owner_count)\n"
         "  SELECT id, 1 FROM label_type WHERE type = 'Person'\n"
         "  ON CONFLICT(label_id) DO UPDATE SET owner_count = owner_count + 1;\n"
         "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count)\n"
         "  SELECT l.id, k.id, CASE k.name WHEN 'id' THEN 'integer' ELSE 'text' END, '', 1\n"
         "  FROM label_type l, key_dict k WHERE l.type = 'Person' AND k.name IN ('id', 'name')\n"
         "  ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE SET present_count = present_count + 1;\n"
         "COMMIT;\n";
}

inline bool exec_sql(sqlite3* conn, const std::string& sql) {
  // Stops at the first statement that fails, so after false the earlier ones of a script may have
  // run.
  return sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

inline std::int64_t node_count(nuxo_db* db) {
  sqlite3_stmt* stmt = nullptr;
  // Stays -1 if the prepare or the step fails, which tells a failure from an empty table's 0.
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db->db->connection().get(), "SELECT count(*) FROM node", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return n;
}

}  // namespace nuxo::bench
