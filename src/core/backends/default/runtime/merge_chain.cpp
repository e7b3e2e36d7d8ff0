/*
 * Turns a statement of keyed node MERGEs, their SETs and relationship MERGEs into three ops that
 * run as one write. Recognition works on the clauses alone and gives up at the first one that does
 * not fit, before the database is touched. Planning then turns names into dictionary ids, and the
 * callback works from those ids. While it runs, a map from variable to node ids links the steps:
 * node entries fill it and later relationship entries read it, so entries must stay in statement
 * order.
 */
#include "core/backends/default/runtime/merge_chain.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog_messages.h"
#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/index_meta.h"
#include "core/backends/default/runtime/row_write_primitives.h"
#include "core/backends/default/runtime/write_recognisers.h"
#include "core/database/database.h"
#include "core/database/maintenance.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// A node MERGE with the items of the SET clauses right after it, gathered in statement order.
struct ChainNodeClause {
  KeyedNode node;
  std::vector<ConstantItem> sets;
};
struct ChainEdgeClause {
  std::string start;
  std::string end;
  std::string type;
};
using ChainClause = std::variant<ChainNodeClause, ChainEdgeClause>;

struct ChainNodeEntry {
  std::string var;
  NodeWrite write;
};
struct ChainEdgeEntry {
  std::string start;
  std::string end;
  std::int64_t type_id = 0;
};
using ChainEntry = std::variant<ChainNodeEntry, ChainEdgeEntry>;

// The clauses as chain entries, or none when one does not qualify.
std::optional<std::vector<ChainClause>> mch_recognise(std::span<const qa::Clause> clauses) {
  std::vector<ChainClause> out;
  // Variables of the node MERGEs accepted so far. A relationship may only join these, so `MERGE
  // (a)-[:R]->(b)` ahead of the MERGE of b disqualifies the statement.
  std::vector<std::string> bound;
  const auto is_bound = [&](const std::string& var) {
    return std::find(bound.begin(), bound.end(), var) != bound.end();
  };
  // The index moves inside the body, since one node entry may consume several clauses: MERGE, SET,
  // SET, MERGE takes two passes, the first over three clauses.
  for (std::size_t i = 0; i < clauses.size();) {
    const auto* merge = std::get_if<qa::Merge>(&clauses[i].node);
    if (merge == nullptr) return std::nullopt;
    ++i;
    if (auto node = merge_node_of(*merge)) {
      if (is_bound(node->var)) return std::nullopt;
      ChainNodeClause entry{std::move(*node), {}};
      for (; i < clauses.size(); ++i) {
        const auto* set = std::get_if<qa::Set>(&clauses[i].node);
        if (set == nullptr) break;
        auto items = constant_set_items(*set, entry.node.var);
        if (!items) return std::nullopt;
        for (ConstantItem& item : *items) entry.sets.push_back(std::move(item));
      }
      bound.push_back(entry.node.var);
      out.emplace_back(std::move(entry));
      continue;
    }
    if (!merge->on_create_set.empty() || !merge->on_match_set.empty()) return std::nullopt;
    auto edge = edge_shape_of(merge->pattern, false);
    const auto* rel = merge->pattern.pattern.size() == 3
                          ? std::get_if<qa::RelationPattern>(&merge->pattern.pattern[1].node)
                          : nullptr;
    // The chain keeps no relationship ids, so a relationship with a variable, as in
    // `(a)-[r:R]->(b)`, does not qualify; both ends must be bound by earlier node MERGEs.
    if (!edge || rel == nullptr || rel->var || !is_bound(edge->left) || !is_bound(edge->right)) return std::nullopt;
    // For `(a)<-[:R]-(b)` the left end is a and the right end b; the swap makes b the start.
    if (edge->reversed) std::swap(edge->left, edge->right);
    out.emplace_back(ChainEdgeClause{std::move(edge->left), std::move(edge->right), std::move(edge->type)});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Ensures the ids one node entry needs and fixes its write. A text key value asks for the
// TextEquality request, other values for the plain one, and the index this yields goes into the
// lookup with the key.
Result<ChainNodeEntry, QueryError> mch_node_entry(Database& db, const ChainNodeClause& clause) {
  const Connection& conn = db.connection();
  const WriteDictionaryRequest request{clause.node.label, clause.node.key.first,
                                       clause.node.key.second.storage_class() == types::SqlStorageClass::Text
                                           ? WriteRequestKind::TextEquality
                                           : WriteRequestKind::Plain};
  auto ids = ensure_write_dictionary_ids(conn, db.catalog(), request);
  if (!ids) {
    return Err(std::visit([](auto& e) -> QueryError {
      if constexpr (std::is_same_v<std::decay_t<decltype(e)>, StorageError>) {
        return query_error_from_storage(e);
      } else {
        return std::move(e);
      }
    }, ids.error()));
  }
  ChainNodeEntry entry{clause.node.var, {}};
  entry.write.label_ids = {ids->label_id};
  entry.write.merge_key = NodeLookup{true, ids->label_id, ids->key_id, clause.node.key.second,
                                         std::move(ids->text_eq_index)};
  auto keys = ensure_property_key_ids(conn, db.catalog(), clause.sets);
  if (!keys) return Err(query_error_from_storage(keys.error()));
  for (const auto& [key, value] : clause.sets) {
    auto it = keys->find(key);
    if (it == keys->end()) return Err(internal_error(msg_unresolved_property_key_id(key)));
    PropertyWrite write{it->second, std::nullopt};
    // A null constant leaves the value unset, so `SET a.x = null` reaches merge_node_row as a key
    // without a value, not as a null to store.
    if (value.storage_class() != types::SqlStorageClass::Null) write.value = value;
    entry.write.sets.push_back(std::move(write));
  }
  return entry;
}

Result<ChainEdgeEntry, QueryError> mch_edge_entry(Database& db, const ChainEdgeClause& clause) {
  const std::string_view names[] = {clause.type};
  auto ids = ensure_edge_type_ids(db.connection(), db.catalog(), names);
  if (!ids) return Err(query_error_from_storage(ids.error()));
  auto it = ids->find(clause.type);
  if (it == ids->end()) return Err(internal_error(fmt::format("failed to resolve edge type id for '{}'", clause.type)));
  return ChainEdgeEntry{clause.start, clause.end, it->second};
}

// Runs the entries in order. If a merged to nodes 1 and 2 and b to node 5, the relationship step
// looks at the pairs 1 to 5 and 2 to 5 and inserts those not yet there. The first failure ends the
// run with its error.
Status<StorageError> mch_run(const Connection& conn, const std::vector<ChainEntry>& entries) {
  std::map<std::string, std::vector<std::int64_t>, std::less<>> vars;
  for (const ChainEntry& entry : entries) {
    if (const auto* node = std::get_if<ChainNodeEntry>(&entry)) {
      auto merged = merge_node_row(conn, node->write);
      if (!merged) return Err(std::move(merged).error());
      vars.insert_or_assign(node->var, std::move(*merged));
      continue;
    }
    const auto& edge = std::get<ChainEdgeEntry>(entry);
    auto start = vars.find(edge.start);
    auto end = vars.find(edge.end);
    // Recognition has already required both ends to be merged earlier, so this only keeps the
    // iterators from being read at the end of the map.
    if (start == vars.end() || end == vars.end()) continue;
    for (std::int64_t from : start->second) {
      for (std::int64_t to : end->second) {
        auto exists = edge_exists(conn, from, to, edge.type_id);
        if (!exists) return Err(std::move(exists).error());
        if (*exists) continue;
        if (auto made = insert_edge_row(conn, from, to, edge.type_id); !made) return Err(std::move(made).error());
      }
    }
  }
  return {};
}

}  // namespace

Result<std::optional<std::vector<Op>>, std::string> merge_chain_plan(Database& db,
                                                                     std::span<const qa::Clause> clauses) {
  auto recognised = mch_recognise(clauses);
  // Not being a chain is a success with an empty optional, so the caller can tell it from a
  // failure.
  if (!recognised) return std::optional<std::vector<Op>>();
  // A refused write leaves no dictionary row behind.
  if (auto writable = ensure_schema_writable(db, "write query"); !writable) return Err(std::move(writable).error());
  // New keys get their ids in byte order, as the staged pipeline gives them.
  std::set<std::string_view> keys;
  // For keys k, c and b used in that order the set yields b, c, k, each once, and all their ids
  // are ensured in one call before an entry asks for its own.
  for (const ChainClause& clause : *recognised) {
    if (const auto* node = std::get_if<ChainNodeClause>(&clause)) {
      keys.insert(node->node.key.first);
      for (const auto& [key, value] : node->sets) keys.insert(key);
    }
  }
  const std::vector<std::string_view> key_list(keys.begin(), keys.end());
  if (auto ensured = ensure_key_ids(db.connection(), db.catalog(), key_list); !ensured) {
    return Err(query_error_to_text(query_error_from_storage(ensured.error())));
  }
  std::vector<ChainEntry> entries;
  for (const ChainClause& clause : *recognised) {
    if (const auto* node = std::get_if<ChainNodeClause>(&clause)) {
      auto entry = mch_node_entry(db, *node);
      if (!entry) return Err(query_error_to_text(entry.error()));
      entries.emplace_back(std::move(*entry));
    } else {
      auto entry = mch_edge_entry(db, std::get<ChainEdgeClause>(clause));
      if (!entry) return Err(query_error_to_text(entry.error()));
      entries.emplace_back(std::move(*entry));
    }
  }
  std::vector<Op> ops;
  ops.push_back(Op{Op::BeginImmediate{}});
  // The callback owns the resolved entries, so it does not depend on the clauses, and its variable
  // map is local to each run.
  ops.push_back(Op{Op::Callback{[entries = std::move(entries)](const Connection& conn) {
    return mch_run(conn, entries);
  }}});
  ops.push_back(Op{Op::Commit{}});
  return std::optional(std::move(ops));
}

}  // namespace nuxo::core
