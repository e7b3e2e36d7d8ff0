/*
 * Turns node and relationship descriptions into SQL text and runs it at once on a borrowed
 * connection. Names for labels, relationship types and property keys are first resolved to
 * dictionary ids; the owning row is then inserted, and its new id ties the property rows to it.
 * Nodes come before the relationships that use their returned ids. Failed statements are recorded
 * as non-fatal gtest failures, so a test carries on after one.
 */
#pragma once
// Writes a small graph straight into the storage tables of an open handle:
// dictionaries, label groups, nodes, relationships and their properties. The
// read tests build their graphs with it; the handle's dictionary caches pick
// the rows up on their next refresh.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/runtime/label_groups.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/sqlite/connection.h"

namespace nuxo::testing::graph_writer {

// A stored property value: integer, float, text or boolean.
using Prop = std::variant<std::int64_t, double, std::string, bool>;
using Props = std::vector<std::pair<std::string, Prop>>;

class GraphWriter {
 public:
  explicit GraphWriter(const core::Connection& conn) : conn_(conn) {}

  std::int64_t node(const std::vector<std::string>& labels, const Props& props = {}) {
    std::vector<std::int64_t> label_ids;
    for (const auto& label : labels) label_ids.push_back(dict_id("label_type", "type", label));
    // An empty label list is passed on as an empty id list, so an unlabelled node also gets its
    // group here.
    auto group = core::label_group_ensure(conn_, label_ids);
    EXPECT_TRUE(group.ok());
    const std::int64_t id = insert("INSERT INTO node (label_group_id) VALUES (" + std::to_string(group.ok() ? *group : 1) + ")");
    write_props("node_property", "node_id", id, props);
    return id;
  }

  std::int64_t edge(std::int64_t from, std::int64_t to, const std::string& type, const Props& props = {}) {
    // Resolved before the edge insert because the statement text embeds the id.
    const std::int64_t type_id = dict_id("edge_type", "type", type);
    const std::int64_t id = insert("INSERT INTO edge (from_node, to_node, type_id) VALUES (" + std::to_string(from) + ", " +
                                   std::to_string(to) + ", " + std::to_string(type_id) + ")");
    write_props("edge_property", "edge_id", id, props);
    return id;
  }

 private:
  static std::string literal(const Prop& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto* f = std::get_if<double>(&value)) return core::float_sql_literal(*f);
    // Booleans become one-byte blobs, so true is X'01' while the integer 1 is written as 1 and the
    // two stay distinct in storage.
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "X'01'" : "X'00'";
    return core::sql_string_literal(std::get<std::string>(value));
  }

  std::int64_t insert(const std::string& sql) {
    run(sql);
    // Must directly follow the insert: the value is per connection, and later dictionary or
    // property inserts would change it.
    auto stmt = conn_.prepare("SELECT last_insert_rowid()");
    EXPECT_TRUE(stmt.ok());
    if (!stmt || !stmt->step().ok()) return -1;
    return stmt->column_int64(0);
  }

  std::int64_t dict_id(const char* table, const char* column, const std::string& name) {
    const std::string quoted = core::sql_string_literal(name);
    run(std::string("INSERT OR IGNORE INTO ") + table + " (" + column + ") VALUES (" + quoted + ")");
    // Looks the id up by name, since an ignored insert leaves last_insert_rowid() at an earlier
    // row. Repeated names thus share one id.
    auto stmt = conn_.prepare(std::string("SELECT id FROM ") + table + " WHERE " + column + " = " + quoted);
    EXPECT_TRUE(stmt.ok());
    if (!stmt || !stmt->step().ok()) return -1;
    return stmt->column_int64(0);
  }

  void write_props(const char* table, const char* id_column, std::int64_t id, const Props& props) {
    for (const auto& [key, value] : props) {
      // dict_id runs while this text is being built, so the key's row exists before the property
      // row that refers to it.
      run(std::string("INSERT INTO ") + table + " (" + id_column + ", key_id, value) VALUES (" + std::to_string(id) +
          ", " + std::to_string(dict_id("key_dict", "name", key)) + ", " + literal(value) + ")");
    }
  }

  void run(const std::string& sql) {
    auto ok = conn_.exec(sql);
    EXPECT_TRUE(ok.ok()) << sql;
  }

  // Not owned; the connection must outlive the writer.
  const core::Connection& conn_;
};

}  // namespace nuxo::testing::graph_writer
