/*
 * Answers a statement by trying a fixed set of clause shapes, and for the first that fits returns
 * a transaction made of one callback. Each shape function works in two stages. It first inspects
 * the clauses without touching the dictionaries, so a shape that declines has added no name before
 * the next one is tried. Then it resolves labels, keys and types to ids and moves them into the
 * callback, which later needs nothing but a connection to find nodes and write rows. An answer has
 * three states that must stay apart: an error, a success without an op list, and a success with
 * one.
 */
#include "core/backends/default/runtime/small_write_fast_path.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog_messages.h"
#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/index_meta.h"
#include "core/backends/default/runtime/native_detach_delete.h"
#include "core/backends/default/runtime/row_write_primitives.h"
#include "core/backends/default/runtime/write_recognisers.h"
#include "core/database/database.h"
#include "core/database/schema_version.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

using FastAnswer = Result<std::optional<std::vector<Op>>, QueryError>;

// A success whose optional is empty. The dispatcher goes on to the next shape for this, while an
// error ends the search.
FastAnswer swfp_not_applicable() { return std::optional<std::vector<Op>>(); }

// Null when the clause is of another kind, so the shapes use the pointer itself as their test of
// kind.
template <class K>
const K* swfp_clause(const qa::Clause& clause) {
  return std::get_if<K>(&clause.node);
}

// BEGIN IMMEDIATE takes the write lock before the callback's first read, so no other connection
// can change the matched nodes between finding them and writing. The callback must therefore do
// its own lookups and not rely on rows read while planning.
std::vector<Op> swfp_callback_ops(RuntimeCallback f) {
  std::vector<Op> ops;
  ops.push_back(Op{Op::BeginImmediate{}});
  ops.push_back(Op{Op::Callback{std::move(f)}});
  ops.push_back(Op{Op::Commit{}});
  return ops;
}

QueryError swfp_storage(const StorageError& error) { return query_error_from_storage(error); }

// Needs the key id, so it runs only after the key is resolved. A value that is not text yields no
// index name and the connection is not asked.
Result<std::optional<std::string>, QueryError> swfp_text_index(const Connection& conn, const types::SqlValue& value,
                                                               std::int64_t key_id) {
  if (value.storage_class() != types::SqlStorageClass::Text) return std::optional<std::string>();
  auto index = text_eq_index_name(conn, key_id);
  if (!index) return Err(swfp_storage(index.error()));
  return std::move(*index);
}

// A matched node: looked up, never created; an unknown label or key finds nothing.
Result<NodeLookup, QueryError> swfp_resolve_match(Database& db, const KeyedNode& keyed) {
  NodeLookup out;
  out.value = keyed.key.second;
  auto label = db.catalog().cached_label_id(db.connection(), keyed.label);
  if (!label) return Err(swfp_storage(label.error()));
  auto key = db.catalog().cached_key_id(db.connection(), keyed.key.first);
  if (!key) return Err(swfp_storage(key.error()));
  // An unknown name is a success, not a reason to decline: the lookup goes back without ids and
  // without matchable raised, and the statement still gets its op list.
  if (!*label || !*key) return out;
  out.matchable = true;
  out.label_id = **label;
  out.key_id = **key;
  auto index = swfp_text_index(db.connection(), out.value, out.key_id);
  if (!index) return Err(std::move(index).error());
  out.text_eq_index = std::move(*index);
  return out;
}

// The ids come back in the order of the labels given, one for each, repeats included.
// swfp_resolve_merge relies on this when it takes the first id as the label of its merge key.
Result<std::vector<std::int64_t>, QueryError> swfp_ensure_labels(Database& db, std::span<const std::string> labels) {
  std::vector<std::string_view> names(labels.begin(), labels.end());
  auto ids = dictcache_ensure(db.connection(), db.catalog(), Dict::Labels, names);
  if (!ids) return Err(swfp_storage(ids.error()));
  std::vector<std::int64_t> out;
  for (const std::string& label : labels) {
    auto it = ids->find(label);
    // An id missing right after the ensure step is an internal error, since dropping the label
    // would store a node without it.
    if (it == ids->end()) return Err(internal_error(msg_unresolved_label_id(label)));
    out.push_back(it->second);
  }
  return out;
}

// The key ids of every item list, ensured in one batch.
Result<std::vector<std::vector<PropertyWrite>>, QueryError> swfp_ensure_items(
    Database& db, std::span<const std::vector<ConstantItem>* const> lists) {
  // New keys get their ids in byte order, as the staged pipeline gives them.
  std::set<std::string_view> sorted;
  // The set holds views into the callers' lists, which must stay alive through this call. A key
  // used in several lists is asked for once.
  for (const auto* list : lists) {
    for (const auto& [key, value] : *list) sorted.insert(key);
  }
  const std::vector<std::string_view> names(sorted.begin(), sorted.end());
  auto ids = ensure_key_ids(db.connection(), db.catalog(), names);
  if (!ids) return Err(swfp_storage(ids.error()));
  std::vector<std::vector<PropertyWrite>> out;
  for (const auto* list : lists) {
    // One result for each list, in the same order and present even when the list is empty, because
    // callers pick theirs by position. Lists {a: 1} and {a: 2, b: null} ask for the names a and b
    // and give two results: a with 1, then a with 2 and b without a value.
    std::vector<PropertyWrite>& writes = out.emplace_back();
    for (const auto& [key, value] : *list) {
      auto it = ids->find(key);
      if (it == ids->end()) return Err(internal_error(msg_unresolved_property_key_id(key)));
      // A null is kept as a write without a value rather than dropped, so the primitive that
      // applies it still sees the key.
      PropertyWrite write{it->second, std::nullopt};
      if (value.storage_class() != types::SqlStorageClass::Null) write.value = value;
      writes.push_back(std::move(write));
    }
  }
  return out;
}

// A merged node: label and keys (the merge key first, then the SET keys) ensured.
Result<NodeWrite, QueryError> swfp_resolve_merge(Database& db, const KeyedNode& keyed,
                                                     const std::vector<ConstantItem>& sets) {
  const std::string labels[] = {keyed.label};
  auto label_ids = swfp_ensure_labels(db, labels);
  if (!label_ids) return Err(std::move(label_ids).error());
  const std::vector<ConstantItem> key_items{keyed.key};
  // The order here fixes the positions read below: 0 is the merge key alone, 1 the SET items.
  const std::vector<ConstantItem>* lists[] = {&key_items, &sets};
  auto writes = swfp_ensure_items(db, lists);
  if (!writes) return Err(std::move(writes).error());
  NodeWrite out;
  out.label_ids = std::move(*label_ids);
  out.sets = std::move((*writes)[1]);
  // Both ids exist by now because they were ensured above, so unlike a plain match this key can be
  // looked up without a further check.
  out.merge_key.matchable = true;
  out.merge_key.label_id = out.label_ids[0];
  out.merge_key.key_id = (*writes)[0][0].key_id;
  out.merge_key.value = keyed.key.second;
  auto index = swfp_text_index(db.connection(), out.merge_key.value, out.merge_key.key_id);
  if (!index) return Err(std::move(index).error());
  out.merge_key.text_eq_index = std::move(*index);
  return out;
}

// Pattern properties and SET items stay in separate members, since nulls differ between them. For
// CREATE (n {a: 1, b: null}) SET n.c = null, a lands in properties, c lands in sets without a
// value, and b is not even given a key id.
Result<NodeWrite, QueryError> swfp_resolve_create(Database& db, const NewNode& created,
                                                      const std::vector<ConstantItem>& sets) {
  auto label_ids = swfp_ensure_labels(db, created.labels);
  if (!label_ids) return Err(std::move(label_ids).error());
  // A null in the pattern stores nothing, and its key is not a written name.
  std::vector<ConstantItem> stored;
  for (const ConstantItem& item : created.properties) {
    if (item.second.storage_class() != types::SqlStorageClass::Null) stored.push_back(item);
  }
  const std::vector<ConstantItem>* lists[] = {&stored, &sets};
  auto writes = swfp_ensure_items(db, lists);
  if (!writes) return Err(std::move(writes).error());
  NodeWrite out;
  out.label_ids = std::move(*label_ids);
  out.properties = std::move((*writes)[0]);
  out.sets = std::move((*writes)[1]);
  return out;
}

// The one keyed node of a MATCH, if that is what it holds.
std::optional<KeyedNode> swfp_single_match(const qa::Clause& clause) {
  const auto* match = swfp_clause<qa::Match>(clause);
  if (match == nullptr) return std::nullopt;
  auto nodes = keyed_match_nodes(*match);
  if (!nodes || nodes->size() != 1) return std::nullopt;
  return std::move(nodes->front());
}

// Shape: MATCH clauses of two keyed nodes, then CREATE or MERGE of one
// relationship between them.
FastAnswer swfp_relationship_write(Database& db, std::span<const qa::Clause> clauses) {
  if (clauses.size() < 2) return swfp_not_applicable();
  std::vector<KeyedNode> nodes;
  // All clauses but the last must be matches. The two nodes may come from one MATCH or from two,
  // as they are gathered into one list before being counted.
  for (const qa::Clause& clause : clauses.first(clauses.size() - 1)) {
    const auto* match = swfp_clause<qa::Match>(clause);
    auto keyed = match != nullptr ? keyed_match_nodes(*match) : std::nullopt;
    if (!keyed) return swfp_not_applicable();
    for (KeyedNode& node : *keyed) nodes.push_back(std::move(node));
  }
  // Two nodes under one variable are declined, because the ends of the relationship are told apart
  // by variable alone.
  if (nodes.size() != 2 || nodes[0].var == nodes[1].var) return swfp_not_applicable();
  std::optional<EdgeShape> edge;
  bool skip_existing = false;
  if (const auto* create = swfp_clause<qa::Create>(clauses.back()); create != nullptr && create->patterns.size() == 1) {
    edge = edge_shape_of(create->patterns[0], true);
  } else if (const auto* merge = swfp_clause<qa::Merge>(clauses.back());
             merge != nullptr && merge->on_create_set.empty() && merge->on_match_set.empty()) {
    edge = edge_shape_of(merge->pattern, false);
    skip_existing = true;
  }
  if (!edge) return swfp_not_applicable();
  // These point into nodes, which must not grow or be moved from after this. An end that names no
  // matched node stays null and declines the shape.
  const KeyedNode* left = nullptr;
  const KeyedNode* right = nullptr;
  for (const KeyedNode& node : nodes) {
    if (node.var == edge->left) left = &node;
    if (node.var == edge->right) right = &node;
  }
  if (left == nullptr || right == nullptr) return swfp_not_applicable();

  auto source = swfp_resolve_match(db, *left);
  if (!source) return Err(std::move(source).error());
  auto target = swfp_resolve_match(db, *right);
  if (!target) return Err(std::move(target).error());
  // The type and the property keys are ensured before anyone knows whether the nodes exist, so
  // they get their ids even when the callback then finds nothing to connect.
  const std::string_view type_name[] = {edge->type};
  auto types = ensure_edge_type_ids(db.connection(), db.catalog(), type_name);
  if (!types) return Err(swfp_storage(types.error()));
  auto type = types->find(edge->type);
  if (type == types->end()) {
    return Err(internal_error(fmt::format("failed to resolve edge type id for '{}'", edge->type)));
  }
  const std::vector<ConstantItem>* lists[] = {&edge->properties};
  auto writes = swfp_ensure_items(db, lists);
  if (!writes) return Err(std::move(writes).error());

  // Everything is captured by value because the ops run after this function has returned and its
  // locals are gone.
  return std::optional(swfp_callback_ops(
      [source = std::move(*source), target = std::move(*target), properties = std::move((*writes)[0]),
       type_id = type->second, reversed = edge->reversed, skip_existing](const Connection& conn) -> Status<StorageError> {
        auto lefts = find_nodes_by_property(conn, source);
        if (!lefts) return Err(std::move(lefts).error());
        if (lefts->empty()) return {};
        auto rights = find_nodes_by_property(conn, target);
        if (!rights) return Err(std::move(rights).error());
        // Each left node is paired with each right node: 2 on the left and 3 on the right give 6
        // pairs. An empty right side runs the loops without writing.
        for (std::int64_t l : *lefts) {
          for (std::int64_t r : *rights) {
            // Left and right follow the written pattern, from and to the stored direction. With l
            // = 5 and r = 9, a reversed edge is stored from 9 to 5.
            const std::int64_t from = reversed ? r : l;
            const std::int64_t to = reversed ? l : r;
            if (skip_existing) {
              // Asked for each pair just before its insert, so it also sees edges added for
              // earlier pairs. A pair that is skipped gets no property writes either.
              auto exists = edge_exists(conn, from, to, type_id);
              if (!exists) return Err(std::move(exists).error());
              if (*exists) continue;
            }
            auto edge_id = insert_edge_row(conn, from, to, type_id);
            if (!edge_id) return Err(std::move(edge_id).error());
            if (auto set = set_edge_properties_tracked(conn, *edge_id, properties); !set) return set;
          }
        }
        return {};
      }));
}

// Shape: MERGE of a keyed node followed by at least one SET item.
FastAnswer swfp_merge_with_set(Database& db, std::span<const qa::Clause> clauses) {
  // Reading the first clause without a size check relies on small_write_fast_path having turned
  // away an empty list.
  const auto* merge = swfp_clause<qa::Merge>(clauses[0]);
  if (merge == nullptr || clauses.size() < 2) return swfp_not_applicable();
  auto keyed = merge_node_of(*merge);
  if (!keyed) return swfp_not_applicable();
  auto sets = trailing_constant_sets(clauses.subspan(1), keyed->var);
  if (!sets || sets->empty()) return swfp_not_applicable();
  auto write = swfp_resolve_merge(db, *keyed, *sets);
  if (!write) return Err(std::move(write).error());
  return std::optional(swfp_callback_ops([write = std::move(*write)](const Connection& conn) -> Status<StorageError> {
    // Only a failure matters here. The value merge_node_row returns is dropped because no clause
    // in this shape reads a result.
    auto merged = merge_node_row(conn, write);
    if (!merged) return Err(std::move(merged).error());
    return {};
  }));
}

// Shapes after one MATCH of a keyed node: node MERGE, SET items, node CREATE.
FastAnswer swfp_after_match(Database& db, std::span<const qa::Clause> clauses) {
  if (clauses.size() < 2) return swfp_not_applicable();
  auto matched = swfp_single_match(clauses[0]);
  if (!matched) return swfp_not_applicable();

  // The kind of the second clause selects the branch. Once it is a MERGE or a CREATE, each path
  // below returns, so those never reach the SET handling at the end.
  if (const auto* merge = swfp_clause<qa::Merge>(clauses[1])) {
    auto keyed = merge_node_of(*merge);
    // A merge node that reuses the matched variable is declined, as the SET items that follow
    // could not be told apart by name.
    if (!keyed || keyed->var == matched->var) return swfp_not_applicable();
    auto sets = trailing_constant_sets(clauses.subspan(2), keyed->var);
    // An empty list is accepted here, unlike in swfp_merge_with_set: a MATCH followed by a bare
    // MERGE is still answered.
    if (!sets) return swfp_not_applicable();
    auto lookup = swfp_resolve_match(db, *matched);
    if (!lookup) return Err(std::move(lookup).error());
    auto write = swfp_resolve_merge(db, *keyed, *sets);
    if (!write) return Err(std::move(write).error());
    return std::optional(swfp_callback_ops([lookup = std::move(*lookup), write = std::move(*write)](
                                               const Connection& conn) -> Status<StorageError> {
      auto found = find_nodes_by_property(conn, lookup);
      if (!found) return Err(std::move(found).error());
      if (found->empty()) return {};
      // The merge runs once however many nodes were matched. Key and SET values are constants, so
      // a second row would only find the same node and set the same values again.
      auto merged = merge_node_row(conn, write);
      if (!merged) return Err(std::move(merged).error());
      return {};
    }));
  }

  if (const auto* create = swfp_clause<qa::Create>(clauses[1])) {
    // A clause after the CREATE declines the shape, which is why the write below is resolved with
    // no SET items.
    if (clauses.size() != 2) return swfp_not_applicable();
    auto created = new_node_of(*create);
    if (!created || (created->var && *created->var == matched->var)) return swfp_not_applicable();
    auto lookup = swfp_resolve_match(db, *matched);
    if (!lookup) return Err(std::move(lookup).error());
    auto write = swfp_resolve_create(db, *created, {});
    if (!write) return Err(std::move(write).error());
    return std::optional(swfp_callback_ops([lookup = std::move(*lookup), write = std::move(*write)](
                                               const Connection& conn) -> Status<StorageError> {
      auto found = find_nodes_by_property(conn, lookup);
      if (!found) return Err(std::move(found).error());
      // The match only supplies a row count: 3 matched nodes create 3 equal nodes, and none
      // creates none.
      return insert_nodes_with_properties(conn, write, found->size());
    }));
  }

  auto sets = trailing_constant_sets(clauses.subspan(1), matched->var);
  if (!sets || sets->empty()) return swfp_not_applicable();
  auto lookup = swfp_resolve_match(db, *matched);
  if (!lookup) return Err(std::move(lookup).error());
  const std::vector<ConstantItem>* lists[] = {&*sets};
  auto writes = swfp_ensure_items(db, lists);
  if (!writes) return Err(std::move(writes).error());
  return std::optional(swfp_callback_ops([lookup = std::move(*lookup), writes = std::move((*writes)[0])](
                                             const Connection& conn) -> Status<StorageError> {
    auto found = find_nodes_by_property(conn, lookup);
    if (!found) return Err(std::move(found).error());
    // All matched nodes receive the same resolved writes, and the first failure ends the loop and
    // is passed on.
    for (std::int64_t node : *found) {
      if (auto set = set_node_properties_tracked(conn, node, writes); !set) return set;
    }
    return {};
  }));
}

// Shape: CREATE of one node, alone or followed by SET items on its variable.
FastAnswer swfp_create_with_set(Database& db, std::span<const qa::Clause> clauses) {
  const auto* create = swfp_clause<qa::Create>(clauses[0]);
  if (create == nullptr) return swfp_not_applicable();
  auto created = new_node_of(*create);
  // SET items need a variable to refer to, so an unnamed node is accepted only when the CREATE
  // stands alone.
  if (!created || (clauses.size() > 1 && !created->var)) return swfp_not_applicable();
  auto sets = trailing_constant_sets(clauses.subspan(1), created->var.value_or(""));
  if (!sets) return swfp_not_applicable();
  auto write = swfp_resolve_create(db, *created, *sets);
  if (!write) return Err(std::move(write).error());
  return std::optional(swfp_callback_ops([write = std::move(*write)](const Connection& conn) {
    return insert_nodes_with_properties(conn, write, 1);
  }));
}

}  // namespace

FastAnswer small_write_fast_path(Database& db, std::span<const qa::Clause> clauses) {
  if (clauses.empty()) return swfp_not_applicable();
  if (db.schema_version() >= kGraphShapeSchemaVersion) {
    auto deleted = native_detach_delete_plan(db, clauses);
    // The inner test asks whether there is an op list, not whether it holds ops: an empty list is
    // an answer too and ends the search.
    if (!deleted || *deleted) return deleted;
  }
  using Shape = FastAnswer (*)(Database&, std::span<const qa::Clause>);
  // A new shape must decline before it ensures any name, or the shapes after it would run on
  // dictionaries that have already changed.
  for (Shape shape : {swfp_relationship_write, swfp_merge_with_set, swfp_after_match, swfp_create_with_set}) {
    auto answer = shape(db, clauses);
    if (!answer || *answer) return answer;
  }
  return swfp_not_applicable();
}

}  // namespace nuxo::core
