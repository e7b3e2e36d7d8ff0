#pragma once
// RETURN of what a set-wise bound-row write made or found per row: the batch
// leaves the ids of every row's entities in a temporary table and the
// statement answers from it, in row order, instead of taking the staged road.
// A node write leaves (__bind_rowid, node_id), a node CREATE also the value
// of each key it wrote, a node MERGE the node's label group and stored key;
// a relationship write between two MATCHed endpoints (__bind_rowid,
// source_id, target_id, edge_id).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;
struct BoundRowPrefix;

// One item of the RETURN: an entity, one of its properties, or (alone) the
// count of the rows.
struct BulkReturnItem {
  enum class Kind { Entity, Property, Count } kind = Kind::Entity;
  std::string id_column;  // Entity, Property: the written table's column
  bool relationship = false;
  std::string key;     // Property
  std::string column;  // the output name
};

struct BulkReturn {
  std::vector<BulkReturnItem> items;
  bool relationship_write = false;
  // Every key a node the write creates can hold (a node CREATE whose later
  // clauses set only v.key items): its whole-node items read these keys
  // alone. None where a written node may hold others.
  std::optional<std::vector<std::string>> created_keys;
  // A node write's pattern labels (every written node holds them) and the
  // keys its clauses name: where the keys its nodes likely hold are looked up.
  std::vector<std::string> node_labels;
  std::vector<std::string> named_keys;
  // A node MERGE: its written table also holds each node's label group
  // (__bind_rowid, node_id, label_group_id) and the stored value of the
  // merge key (bulk_written_value_column_sql).
  bool written_groups = false;
  // That key, where nothing after the match may write it: the answer reads
  // its value from the written table.
  std::optional<std::string> merge_key;
  // A node CREATE with created_keys, at most kBulkWrittenValueKeys: its
  // written table also holds the value each row wrote under each key
  // (bulk_written_value_column_sql).
  bool written_values = false;
};

// The items of a RETURN over the entities of the write at
// `clauses[prefix.next]` (CREATE or MERGE of one node pattern) or after its
// two MATCHed endpoints (CREATE or MERGE of one relationship between them):
// v or v.key of a written or endpoint variable, or count(*) / count(v) alone;
// no DISTINCT, ORDER BY or paging. A key must be stored already or named by
// the write, so that the dictionary takes new names as the staged road does.
// None for any other RETURN.
std::optional<BulkReturn> bulk_row_return(Database& db, const ql::analyzer::Return& ret,
                                          std::span<const ql::analyzer::Clause> clauses,
                                          const BoundRowPrefix& prefix);

// "temp." and the quoted table the batch leaves the rows' entities in.
std::string bulk_written_table_sql();
// The quoted name alone.
std::string bulk_written_name_sql();
// The quoted column of the written table that holds the value a node CREATE
// wrote under the key `key_id`, NULL where it stored none, or a node MERGE's
// stored merge key.
std::string bulk_written_value_column_sql(std::int64_t key_id);
// Up to this many keys, a node CREATE keeps their values in the written
// table (a table has at most 2000 columns).
inline constexpr std::size_t kBulkWrittenValueKeys = 1000;

// Fills the relationship layout from `edges`, a SELECT of (__bind_rowid,
// edge_id) whose edges are the rows' relationships.
std::string bulk_written_edges_sql(std::string_view edges);

// Creates the (empty) written table after the plan's first begin, answers
// the items from it before the plan's commit and drops it.
Result<void, std::string> answer_bulk_row_return(Database& db, StatementPlan& plan, const BulkReturn& answer);

}  // namespace nuxo::core
