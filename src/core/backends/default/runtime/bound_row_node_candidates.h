#pragma once
// The nodes each bound row finds by a key property: a temp table of
// (__bind_rowid, node_id, label_group_id[, key_value]) filled from the row
// source `b`.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nuxo::core {

struct NodeKeyLookup {
  std::int64_t key_id = 0;
  std::string value_sql;  // the row's key over alias b; NULL finds nothing
  // The ids of the labels a node must all carry; none: any node.
  std::vector<std::int64_t> label_ids;
  // Further (key id, stored literal) equalities every found node meets.
  std::vector<std::pair<std::int64_t, std::string>> literal_filters;
  // The row's value is a node id (numbers only; key and filters unused).
  bool by_id = false;
  // Whether the table is indexed on (node_id, __bind_rowid) too.
  bool node_id_index = true;
  // Whether the table is indexed on __bind_rowid, for reads by row.
  bool bind_rowid_index = true;
  // Whether the table also holds each found node's stored key (key_value);
  // not by id.
  bool key_value = false;
};

// Drops and creates `table` (quoted), fills it and, unless the lookup says
// not, indexes it on __bind_rowid ("<table>_bind_rowid") and on
// (node_id, __bind_rowid) ("<table>_node_id"). Keys compare as Cypher values: integers and floats by
// number, texts by text, blobs by bytes; a row finds every node it equals.
// By id, a row finds the node of that id, if any.
std::string bound_row_node_candidates_sql(const std::string& table, const NodeKeyLookup& lookup);

// "CASE WHEN typeof(v) IN ('integer', 'real') THEN 'number' ELSE typeof(v) END".
std::string value_class_sql(const std::string& v);

}  // namespace nuxo::core
