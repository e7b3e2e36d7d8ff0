/*
 * Writes nodes, edges and properties one row at a time and keeps counts about them in the
 * graph_shape_* tables. An insert stores the row, then adds one owner to each label scope it falls
 * under; a property write reads the old value's storage class and tag, writes the new value, and
 * moves the counts only if that pair changed. merge_node_row() and insert_nodes_with_properties()
 * are built from these steps. Statements come from the connection's cache and are held through an
 * RwpCachedUse for one run. No function here begins or rolls back a transaction, so after a
 * failure midway the earlier writes are left to the caller.
 */
#include "core/backends/default/runtime/row_write_primitives.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/backends/default/runtime/label_groups.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/merge_keys.h"
#include "core/backends/default/value/column_value.h"
#include "core/backends/default/value/value_classification.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// A statement of the connection's cache, reset when the use ends so that the
// next use finds it ready even after an error.
class RwpCachedUse {
 public:
  explicit RwpCachedUse(Statement* stmt) : stmt_(stmt) {}
  // A copy's destructor would reset the statement while the other use is still stepping it.
  RwpCachedUse(const RwpCachedUse&) = delete;
  RwpCachedUse& operator=(const RwpCachedUse&) = delete;
  // Runs on each return path, which is why the functions below can return on an error without
  // cleaning up. Text read from a column must be copied before this point, because the reset
  // invalidates it.
  ~RwpCachedUse() {
    stmt_->reset();
    sqlite3_clear_bindings(stmt_->get());  // no binding outlives the use
  }
  Statement& operator*() const { return *stmt_; }
  Statement* operator->() const { return stmt_; }

 private:
  Statement* stmt_;
};

// SQLite numbers parameters from 1, so {owner, key} goes to ?1 and ?2 and the caller binds ?3
// onwards itself. The first failing bind ends the call.
Status<StorageError> rwp_bind_ints(Statement& stmt, std::initializer_list<std::int64_t> values) {
  int index = 1;
  for (std::int64_t v : values) {
    if (auto b = stmt.bind_int64(index++, v); !b) return b;
  }
  return {};
}

// Yields the pair that the shape counts are kept under. The tag is the first byte of a BLOB in
// hex, so a BLOB starting with byte 0x1F gives ('blob', '1F'), while a text gives ('text', ''). No
// row means that the owner lacks the property.
constexpr std::string_view kRwpNodePropertyOld =
    "SELECT typeof(value), CASE WHEN typeof(value) = 'blob' THEN hex(substr(value, 1, 1)) ELSE '' END "
    "FROM node_property WHERE node_id = ?1 AND key_id = ?2";
constexpr std::string_view kRwpNodePropertyUpsert =
    "INSERT INTO node_property(node_id, key_id, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(node_id, key_id) DO UPDATE SET value = excluded.value";
constexpr std::string_view kRwpNodePropertyDelete = "DELETE FROM node_property WHERE node_id = ?1 AND key_id = ?2";
// The node's labels are looked up through its label group, one row per label: a node with labels 3
// and 5 adds one to the rows of both. The LEFT JOIN keeps a node without labels, whose NULL label
// becomes 0. The WHERE also lets SQLite parse ON CONFLICT as the upsert clause and not as a join
// condition.
constexpr std::string_view kRwpNodePropertyShapeAdd =
    "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count) "
    "SELECT COALESCE(lgm.type_id, 0), ?2, ?3, ?4, 1 FROM node AS n "
    "LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id WHERE n.id = ?1 "
    "ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE SET present_count = present_count + 1";
// Takes off what the add put on, provided the node still has the label group it had then; the
// labels are read from the node at the time of the call.
constexpr std::string_view kRwpNodePropertyShapeSub =
    "UPDATE graph_shape_node_property SET present_count = present_count - 1 "
    "WHERE key_id = ?2 AND storage_class = ?3 AND tag = ?4 AND label_id IN ("
    "SELECT COALESCE(lgm.type_id, 0) FROM node AS n "
    "LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id WHERE n.id = ?1)";
// Not limited to one node's labels: it sweeps the rows of this key, class and tag under all
// labels, since one subtraction can bring several of them to 0. A count going from 1 to 0 loses
// its row.
constexpr std::string_view kRwpNodePropertyShapeDrop =
    "DELETE FROM graph_shape_node_property WHERE key_id = ?1 AND storage_class = ?2 AND tag = ?3 "
    "AND present_count <= 0";

constexpr std::string_view kRwpEdgePropertyOld =
    "SELECT typeof(value), CASE WHEN typeof(value) = 'blob' THEN hex(substr(value, 1, 1)) ELSE '' END "
    "FROM edge_property WHERE edge_id = ?1 AND key_id = ?2";
constexpr std::string_view kRwpEdgePropertyUpsert =
    "INSERT INTO edge_property(edge_id, key_id, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(edge_id, key_id) DO UPDATE SET value = excluded.value";
constexpr std::string_view kRwpEdgePropertyDelete = "DELETE FROM edge_property WHERE edge_id = ?1 AND key_id = ?2";
// Every (type, source label, target label) scope of relationship ?1.
#define NUXO_RWP_EDGE_SCOPES                                                      \
  "FROM edge AS e JOIN node AS s ON s.id = e.from_node JOIN node AS t ON t.id = e.to_node " \
  "LEFT JOIN label_group_member AS sm ON sm.group_id = s.label_group_id "        \
  "LEFT JOIN label_group_member AS tm ON tm.group_id = t.label_group_id WHERE e.id = ?1"
// Label 0 again stands in for an end without labels. For an edge of type 4 from a node with labels
// 1 and 2 to a node with label 7, the joins give (4, 1, 7) and (4, 2, 7), and each row gains one.
constexpr std::string_view kRwpEdgePropertyShapeAdd =
    "INSERT INTO graph_shape_edge_property(type_id, source_label_id, target_label_id, key_id, storage_class, tag, "
    "present_count) SELECT e.type_id, COALESCE(sm.type_id, 0), COALESCE(tm.type_id, 0), ?2, ?3, ?4, 1 " NUXO_RWP_EDGE_SCOPES
    " ON CONFLICT(type_id, source_label_id, target_label_id, key_id, storage_class, tag) "
    "DO UPDATE SET present_count = present_count + 1";
// The row-value IN matches all three scope columns together; testing them one by one would also
// hit combinations that the edge doesn't have.
constexpr std::string_view kRwpEdgePropertyShapeSub =
    "UPDATE graph_shape_edge_property SET present_count = present_count - 1 "
    "WHERE key_id = ?2 AND storage_class = ?3 AND tag = ?4 AND (type_id, source_label_id, target_label_id) IN ("
    "SELECT e.type_id, COALESCE(sm.type_id, 0), COALESCE(tm.type_id, 0) " NUXO_RWP_EDGE_SCOPES ")";
constexpr std::string_view kRwpEdgePropertyShapeDrop =
    "DELETE FROM graph_shape_edge_property WHERE key_id = ?1 AND storage_class = ?2 AND tag = ?3 "
    "AND present_count <= 0";
// Reads the type and both ends back from the stored edge, so the edge row must be inserted before
// this runs.
constexpr std::string_view kRwpEdgeScopeAdd =
    "INSERT INTO graph_shape_edge_scope(type_id, source_label_id, target_label_id, owner_count) "
    "SELECT e.type_id, COALESCE(sm.type_id, 0), COALESCE(tm.type_id, 0), 1 " NUXO_RWP_EDGE_SCOPES
    " ON CONFLICT(type_id, source_label_id, target_label_id) DO UPDATE SET owner_count = owner_count + 1";
#undef NUXO_RWP_EDGE_SCOPES

// The statements of one owner kind.
struct RwpPropertyTexts {
  // Both owner kinds number their parameters alike, which lets one set of helpers serve them: ?1
  // is the owner and ?2 the key, followed by the value or by class and tag. Only shape_drop
  // differs, with key, class and tag as ?1 to ?3.
  std::string_view old_value, upsert, remove, shape_add, shape_sub, shape_drop;
};
// Filled by position, and all members have the same type, so a swapped pair would still compile.
constexpr RwpPropertyTexts kRwpNodeTexts{kRwpNodePropertyOld,      kRwpNodePropertyUpsert,   kRwpNodePropertyDelete,
                                      kRwpNodePropertyShapeAdd, kRwpNodePropertyShapeSub, kRwpNodePropertyShapeDrop};
constexpr RwpPropertyTexts kRwpEdgeTexts{kRwpEdgePropertyOld,      kRwpEdgePropertyUpsert,   kRwpEdgePropertyDelete,
                                      kRwpEdgePropertyShapeAdd, kRwpEdgePropertyShapeSub, kRwpEdgePropertyShapeDrop};

using RwpClassTag = std::pair<std::string, std::string>;

// An empty optional means that no value is stored, which is distinct from a failure.
Result<std::optional<RwpClassTag>, StorageError> rwp_old_class_tag(const Connection& conn, std::string_view sql,
                                                                   std::int64_t owner, std::int64_t key) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return Err(std::move(stmt).error());
  RwpCachedUse use(*stmt);
  if (auto b = rwp_bind_ints(*use, {owner, key}); !b) return Err(std::move(b).error());
  auto row = use->step();
  if (!row) return Err(std::move(row).error());
  if (!*row) return std::optional<RwpClassTag>();
  // Copied into strings because the statement is reset as the function returns.
  return std::optional<RwpClassTag>(RwpClassTag{std::string(use->column_text(0)), std::string(use->column_text(1))});
}

// Adds or takes off one count in each label scope of the owner for this key and class. Taking off
// needs a second statement to delete the rows that reached 0; adding cannot leave such rows and
// stops after the first.
Status<StorageError> rwp_shape_delta(const Connection& conn, const RwpPropertyTexts& texts, std::int64_t owner,
                                     std::int64_t key, const RwpClassTag& class_tag, bool add) {
  {
    // The inner block ends this use, and so resets the statement, before the delete is prepared.
    auto stmt = conn.prepare_cached(add ? texts.shape_add : texts.shape_sub);
    if (!stmt) return Err(std::move(stmt).error());
    RwpCachedUse use(*stmt);
    if (auto b = rwp_bind_ints(*use, {owner, key}); !b) return b;
    if (auto b = use->bind_text(3, class_tag.first); !b) return b;
    if (auto b = use->bind_text(4, class_tag.second); !b) return b;
    if (auto ran = use->run(); !ran) return ran;
  }
  if (add) return {};
  auto drop = conn.prepare_cached(texts.shape_drop);
  if (!drop) return Err(std::move(drop).error());
  RwpCachedUse use(*drop);
  if (auto b = use->bind_int64(1, key); !b) return b;
  if (auto b = use->bind_text(2, class_tag.first); !b) return b;
  if (auto b = use->bind_text(3, class_tag.second); !b) return b;
  return use->run();
}

// execute_property_statement: the upsert for a stored value, else the delete.
Status<StorageError> rwp_write_value(const Connection& conn, const RwpPropertyTexts& texts, std::int64_t owner,
                                     const PropertyWrite& item) {
  // A missing value and an SQL Null are both removals, so neither leaves a row holding NULL
  // through this path. The delete has no ?3, which is why the value is bound only when present.
  const bool present = item.value && item.value->storage_class() != types::SqlStorageClass::Null;
  auto stmt = conn.prepare_cached(present ? texts.upsert : texts.remove);
  if (!stmt) return Err(std::move(stmt).error());
  RwpCachedUse use(*stmt);
  if (auto b = rwp_bind_ints(*use, {owner, item.key_id}); !b) return b;
  if (const auto* blob = present ? std::get_if<std::vector<std::uint8_t>>(&*item.value) : nullptr) {
    // Read in place: the bytes outlive the run, and the use clears the binding.
    if (sqlite3_bind_blob64(use->get(), 3, blob->data(), blob->size(), SQLITE_STATIC) != SQLITE_OK) {
      return Err(conn.last_error());
    }
  } else if (present) {
    if (auto b = bind_sql_value(*use, 3, types::sql_value_ref(*item.value)); !b) return b;
  }
  return use->run();
}

// Handles the items in order, each one complete with its counts before the next. A key listed
// twice therefore works: the second item reads the first one's value as its old value.
Status<StorageError> rwp_set_properties(const Connection& conn, const RwpPropertyTexts& texts, std::int64_t owner,
                                        std::span<const PropertyWrite> items) {
  for (const PropertyWrite& item : items) {
    // Must come before the write, which overwrites or deletes the only record of the old class.
    auto old = rwp_old_class_tag(conn, texts.old_value, owner, item.key_id);
    if (!old) return Err(std::move(old).error());
    if (auto written = rwp_write_value(conn, texts, owner, item); !written) return written;
    std::optional<RwpClassTag> fresh;
    if (item.value) {
      if (auto ct = value_storage_class_and_tag(types::sql_value_ref(*item.value))) {
        fresh = RwpClassTag{std::string(ct->first), std::move(ct->second)};
      }
    }
    // Changing the text 'a' to 'b' gives ('text', '') both times and leaves the counts alone; so
    // does removing a property that was not there. Changing a text to an integer takes one off the
    // text row and adds one to the integer row.
    if (*old == fresh) continue;  // the same counts come off and go back on
    if (*old) {
      if (auto d = rwp_shape_delta(conn, texts, owner, item.key_id, **old, false); !d) return d;
    }
    if (fresh) {
      if (auto d = rwp_shape_delta(conn, texts, owner, item.key_id, *fresh, true); !d) return d;
    }
  }
  return {};
}

// Finds the group of a label set by its signature and falls back to label_group_ensure() when
// there is none yet.
Result<std::int64_t, StorageError> rwp_label_group(const Connection& conn, std::span<const std::int64_t> label_ids) {
  // Sorting and removing duplicates gives each set one spelling: the ids 5, 3, 5 and the ids 3, 5
  // both become "3,5".
  const std::vector<std::int64_t> ids = sorted_unique_ids(label_ids);
  std::string signature;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) signature.push_back(',');
    signature += std::to_string(ids[i]);
  }
  {
    auto stmt = conn.prepare_cached("SELECT id FROM label_group WHERE signature = ?1");
    if (!stmt) return Err(std::move(stmt).error());
    RwpCachedUse use(*stmt);
    if (auto b = use->bind_text(1, signature); !b) return Err(std::move(b).error());
    auto row = use->step();
    if (!row) return Err(std::move(row).error());
    if (*row) return use->column_int64(0);
  }
  return label_group_ensure(conn, ids);
}

// Builds the lookup for the value's storage class, with ?1 the label, ?2 the key and ?3 the value.
// INDEXED BY makes SQLite refuse the statement, not pick another plan, when the named index is
// missing or unusable, so an index and the WHERE terms written for it have to change together.
std::string rwp_find_sql(const NodeLookup& lookup) {
  const std::string head = "SELECT np.node_id FROM node_property AS np ";
  // The branches cut this text at ORDER BY, because their WHERE has to stand between the join and
  // the ordering.
  const std::string tail =
      " JOIN node AS n ON n.id = np.node_id AND n.label_group_id IN "
      "(SELECT group_id FROM label_group_member WHERE type_id = ?1) ORDER BY np.node_id";
  switch (lookup.value.storage_class()) {
    case types::SqlStorageClass::Text:
      if (lookup.text_eq_index) {
        // The index name is put into the SQL as a quoted identifier, since SQLite cannot bind
        // names as parameters.
        return head + "INDEXED BY " + sql_quote_ident(*lookup.text_eq_index) +
               tail.substr(0, tail.find(" ORDER BY")) +
               " WHERE np.key_id = ?2 AND typeof(np.value) = 'text' AND np.value = ?3 ORDER BY np.node_id";
      }
      // The first 12 characters narrow the search and the full comparison decides: two
      // 20-character texts that differ only at the end share the prefix, but only the equal one is
      // returned.
      return head + "INDEXED BY idx_np_key_txt12" + tail.substr(0, tail.find(" ORDER BY")) +
             " WHERE np.key_id = ?2 AND typeof(np.value) = 'text' AND substr(np.value, 1, 12) = substr(?3, 1, 12) "
             "AND np.value = ?3 ORDER BY np.node_id";
    case types::SqlStorageClass::Integer:
    case types::SqlStorageClass::Real:
      // Integers and reals are searched together because SQLite compares them by value: the key 1
      // also finds a stored 1.0.
      return head + "INDEXED BY idx_np_key_num" + tail.substr(0, tail.find(" ORDER BY")) +
             " WHERE np.key_id = ?2 AND typeof(np.value) IN ('integer', 'real') AND np.value = ?3 ORDER BY np.node_id";
    case types::SqlStorageClass::Blob:
      return head + "INDEXED BY idx_np_keyid_node" + tail.substr(0, tail.find(" ORDER BY")) +
             " WHERE np.key_id = ?2 AND typeof(np.value) = 'blob' AND " + blob_key_equality_sql("np.value", "?3") +
             " ORDER BY np.node_id";
    case types::SqlStorageClass::Null: break;
  }
  return {};
}

}  // namespace

Result<std::vector<std::int64_t>, StorageError> find_nodes_by_property(const Connection& conn,
                                                                       const NodeLookup& lookup) {
  std::vector<std::int64_t> ids;
  if (!lookup.matchable) return ids;
  const std::string sql = rwp_find_sql(lookup);
  if (sql.empty()) return ids;  // a null key value matches nothing
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return Err(std::move(stmt).error());
  RwpCachedUse use(*stmt);
  if (auto b = rwp_bind_ints(*use, {lookup.label_id, lookup.key_id}); !b) return Err(std::move(b).error());
  if (auto b = bind_sql_value(*use, 3, types::sql_value_ref(lookup.value)); !b) return Err(std::move(b).error());
  while (true) {
    auto row = use->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) break;
    ids.push_back(use->column_int64(0));
  }
  // std::unique removes only neighbours, so it relies on the ORDER BY in the query.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

Status<StorageError> set_node_properties_tracked(const Connection& conn, std::int64_t node_id,
                                                 std::span<const PropertyWrite> items) {
  return rwp_set_properties(conn, kRwpNodeTexts, node_id, items);
}

Status<StorageError> set_edge_properties_tracked(const Connection& conn, std::int64_t edge_id,
                                                 std::span<const PropertyWrite> items) {
  return rwp_set_properties(conn, kRwpEdgeTexts, edge_id, items);
}

// Stores the node under its label group, then counts it as an owner of each of its labels.
Result<std::int64_t, StorageError> insert_node_with_labels(const Connection& conn,
                                                           std::span<const std::int64_t> label_ids) {
  auto group = rwp_label_group(conn, label_ids);
  if (!group) return Err(std::move(group).error());
  std::int64_t node_id = 0;
  {
    auto stmt = conn.prepare_cached("INSERT INTO node(label_group_id) VALUES (?1) RETURNING id");
    if (!stmt) return Err(std::move(stmt).error());
    RwpCachedUse use(*stmt);
    if (auto b = use->bind_int64(1, *group); !b) return Err(std::move(b).error());
    auto row = use->step();
    if (!row) return Err(std::move(row).error());
    node_id = use->column_int64(0);
    // Steps past the returned row so that the INSERT runs to its end and a failure there is
    // reported. The id has to be read first, as the step discards the row.
    if (auto done = use->step(); !done) return Err(std::move(done).error());
  }
  std::vector<std::int64_t> scope = sorted_unique_ids(label_ids);
  // A node without labels is counted under label 0, the same label that the property counts fall
  // back to.
  if (scope.empty()) scope.push_back(0);
  auto stmt = conn.prepare_cached(
      "INSERT INTO graph_shape_node_scope(label_id, owner_count) VALUES (?1, 1) "
      "ON CONFLICT(label_id) DO UPDATE SET owner_count = owner_count + excluded.owner_count");
  if (!stmt) return Err(std::move(stmt).error());
  for (std::int64_t label : scope) {
    // One use per label: its end resets the shared statement, which must happen before the next
    // label can be bound.
    RwpCachedUse use(*stmt);
    if (auto b = use->bind_int64(1, label); !b) return Err(std::move(b).error());
    if (auto ran = use->run(); !ran) return Err(std::move(ran).error());
  }
  return node_id;
}

// Both end nodes must be stored already, since the scope count joins them to find their labels.
Result<std::int64_t, StorageError> insert_edge_row(const Connection& conn, std::int64_t from_node,
                                                   std::int64_t to_node, std::int64_t type_id) {
  std::int64_t edge_id = 0;
  {
    auto stmt = conn.prepare_cached("INSERT INTO edge(from_node, to_node, type_id) VALUES (?1, ?2, ?3) RETURNING id");
    if (!stmt) return Err(std::move(stmt).error());
    RwpCachedUse use(*stmt);
    if (auto b = rwp_bind_ints(*use, {from_node, to_node, type_id}); !b) return Err(std::move(b).error());
    auto row = use->step();
    if (!row) return Err(std::move(row).error());
    edge_id = use->column_int64(0);
    if (auto done = use->step(); !done) return Err(std::move(done).error());
  }
  auto stmt = conn.prepare_cached(kRwpEdgeScopeAdd);
  if (!stmt) return Err(std::move(stmt).error());
  RwpCachedUse use(*stmt);
  if (auto b = use->bind_int64(1, edge_id); !b) return Err(std::move(b).error());
  if (auto ran = use->run(); !ran) return Err(std::move(ran).error());
  return edge_id;
}

Result<bool, StorageError> edge_exists(const Connection& conn, std::int64_t from_node, std::int64_t to_node,
                                       std::int64_t type_id) {
  auto stmt = conn.prepare_cached("SELECT 1 FROM edge WHERE from_node = ?1 AND to_node = ?2 AND type_id = ?3 LIMIT 1");
  if (!stmt) return Err(std::move(stmt).error());
  RwpCachedUse use(*stmt);
  if (auto b = rwp_bind_ints(*use, {from_node, to_node, type_id}); !b) return Err(std::move(b).error());
  auto row = use->step();
  if (!row) return Err(std::move(row).error());
  // step() tells whether there was a row, and LIMIT 1 ends the search at the first of several
  // parallel edges.
  return *row;
}

// Returns the nodes that matched, or the one just created, so the list is not empty on success.
// The sets are applied to all of them: with three matches, three nodes are updated.
Result<std::vector<std::int64_t>, StorageError> merge_node_row(const Connection& conn, const NodeWrite& write) {
  auto found = find_nodes_by_property(conn, write.merge_key);
  if (!found) return found;
  if (found->empty()) {
    auto node = insert_node_with_labels(conn, write.label_ids);
    if (!node) return Err(std::move(node).error());
    // The key is stored as a property of the new node, so that a later merge on the same key can
    // find it, given that label_ids includes the label the lookup searches.
    const PropertyWrite key[] = {PropertyWrite{write.merge_key.key_id, write.merge_key.value}};
    if (auto set = set_node_properties_tracked(conn, *node, key); !set) return Err(std::move(set).error());
    found->push_back(*node);
  }
  for (std::int64_t node : *found) {
    if (auto set = set_node_properties_tracked(conn, node, write.sets); !set) return Err(std::move(set).error());
  }
  return found;
}

// Each node gets its own inserts and counts; a count of 0 writes nothing.
Status<StorageError> insert_nodes_with_properties(const Connection& conn, const NodeWrite& write,
                                                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    auto node = insert_node_with_labels(conn, write.label_ids);
    if (!node) return Err(std::move(node).error());
    if (auto set = set_node_properties_tracked(conn, *node, write.properties); !set) return set;
    // Applied after the properties, so for a key in both lists the value from sets remains, and
    // the counts follow from the first value to the second.
    if (auto set = set_node_properties_tracked(conn, *node, write.sets); !set) return set;
  }
  return {};
}

}  // namespace nuxo::core
