/*
 * Turns the MERGE, SET and CREATE clauses that follow a bound-row prefix into one statement plan
 * that works on whole sets of rows instead of row by row. Both entry points first parse the
 * clauses into a shape and give an empty optional when these do not fit; after that, names are
 * ensured, ids resolved and the ops queued. Node steps leave temp endpoint tables of (row, node,
 * label group), and relationship steps join two of them on the row id, so a node's op must come
 * before the ops that read its table. The tables are dropped in one op just before Commit.
 */
#include "core/backends/default/runtime/bulk_import_edges.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <variant>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bound_row_repeats.h"
#include "core/backends/default/runtime/bulk_edge_merge_set.h"
#include "core/backends/default/runtime/bulk_node_merge.h"
#include "core/backends/default/runtime/bulk_node_set.h"
#include "core/backends/default/runtime/bulk_write_batch.h"
#include "core/backends/default/runtime/edge_shape_counts.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/database/sql_exec.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

// One node MERGE of the run, with the items of the SET clauses that directly follow it folded in.
struct BieNode {
  // Borrowed from the caller's clauses, which must outlive the shape.
  const qa::NodePattern* pattern = nullptr;
  // The row field the merge key is read from.
  BoundValue value;
  std::vector<BoundSetItem> items;
  std::vector<BoundSetItem> on_create;
  std::vector<BoundSetItem> on_match;
};

// One relationship MERGE; source and target are variables of node MERGEs earlier in the run, and
// lead to their endpoint tables.
struct BieEdge {
  std::string source;
  std::string target;
  std::string type;
  EdgeMergeOnItems on;  // ON CREATE / ON MATCH items
};

using BieItem = std::variant<BieNode, BieEdge>;

// Reads the clauses from prefix.next to the end into items in clause order, giving none at the
// first clause that does not fit. For example MERGE (a) SET a.p MERGE (b) MERGE (a)-[:T]->(b)
// becomes three items, node, node and relationship, as the SET joins the node before it.
std::optional<std::vector<BieItem>> bie_shape(std::span<const qa::Clause> clauses, const BoundRowPrefix& prefix) {
  std::vector<BieItem> items;
  std::vector<std::string> merged;
  for (std::size_t i = prefix.next; i < clauses.size(); ++i) {
    if (std::holds_alternative<qa::Set>(clauses[i].node)) {
      // A SET belongs to the item just before it, so one that opens the run or follows a
      // relationship MERGE gives none.
      auto* node = items.empty() ? nullptr : std::get_if<BieNode>(&items.back());
      if (node == nullptr) return std::nullopt;
      // With ON items no item reads a property, as bulk_node_merge_plan takes them.
      const bool on_items = !node->on_create.empty() || !node->on_match.empty();
      // One clause is parsed at a time, so items of consecutive SETs meet in node->items and are
      // compared there.
      auto more = bound_rows_set_items(clauses.subspan(i, 1), *node->pattern->var, prefix,
                                       /*allow_coalesce=*/!on_items);
      if (!more) return std::nullopt;
      for (BoundSetItem& item : *more) {
        // Writing the merge key would change the property the node was found by, so it is refused
        // here and for the ON items below.
        if (item.key == node->pattern->properties.front().key) return std::nullopt;
        // Items accepted a moment ago are already in this list, so a key written twice is caught
        // within one SET as well as across two.
        for (const BoundSetItem& seen : node->items) {
          if (seen.key == item.key) return std::nullopt;
        }
        node->items.push_back(std::move(item));
      }
      continue;
    }
    const auto* merge = std::get_if<qa::Merge>(&clauses[i].node);
    if (merge == nullptr) return std::nullopt;
    // A one-element pattern is a lone node; longer ones go on to the relationship parse below.
    if (merge->pattern.pattern.size() == 1) {
      const auto* node = std::get_if<qa::NodePattern>(&merge->pattern.pattern.front().node);
      if (merge->pattern.var || node == nullptr || !node->var || node->labels.size() != 1 ||
          node->properties.size() != 1) {
        return std::nullopt;
      }
      auto field = row_field_of(node->properties.front().value, prefix);
      // Each variable may be merged once, because it is the key under which the endpoint table is
      // later found.
      if (!field || std::find(merged.begin(), merged.end(), *node->var) != merged.end()) return std::nullopt;
      auto on_create = bound_set_items_of(merge->on_create_set, *node->var, prefix, /*allow_coalesce=*/false);
      auto on_match = bound_set_items_of(merge->on_match_set, *node->var, prefix, /*allow_coalesce=*/false);
      if (!on_create || !on_match) return std::nullopt;
      for (const auto* list : {&*on_create, &*on_match}) {
        for (const BoundSetItem& item : *list) {
          if (item.key == node->properties.front().key) return std::nullopt;
        }
      }
      merged.push_back(*node->var);
      items.emplace_back(BieNode{node, BoundValue{{std::move(*field)}, std::nullopt}, {}, std::move(*on_create),
                                 std::move(*on_match)});
      continue;
    }
    // A relationship with a property map is not taken: pairs are matched by their two nodes and
    // the type alone.
    auto edge = directed_edge_pattern(merge->pattern);
    if (!edge || !edge->properties->empty()) return std::nullopt;
    // Both ends must have been merged earlier in the run. The endpoints.at calls in
    // bulk_import_edges rely on this check and would throw without it.
    for (const std::string* var : {&edge->source, &edge->target}) {
      if (std::find(merged.begin(), merged.end(), *var) == merged.end()) return std::nullopt;
    }
    EdgeMergeOnItems on;
    if (!merge->on_create_set.empty() || !merge->on_match_set.empty()) {
      // ON items name the relationship by its variable, so one without a variable cannot carry
      // them.
      if (!edge->var) return std::nullopt;
      auto parsed = edge_merge_on_items(*merge, *edge->var, prefix);
      if (!parsed) return std::nullopt;
      on = std::move(*parsed);
    }
    items.emplace_back(BieEdge{edge->source, edge->target, edge->type, std::move(on)});
  }
  // Rows repeated for an ON MATCH of a relationship would repeat the keys of
  // a node MERGE after it.
  bool repeats = false;
  // The flag is set by a relationship and tested on the items after it: a, b, (a)-(b) with ON
  // MATCH, then c gives none, while a further relationship in place of c is taken.
  for (const BieItem& item : items) {
    if (const auto* edge = std::get_if<BieEdge>(&item)) repeats = repeats || !edge->on.on_match.empty();
    if (repeats && std::holds_alternative<BieNode>(item)) return std::nullopt;
  }
  // Node MERGEs alone need two of them: one is bulk_node_merge's.
  if (items.size() < 2) return std::nullopt;
  // SETs do not count towards the two items, being part of their node. The first item is a node,
  // since a relationship needs its ends merged before it.
  return items;
}

// The number is the item's place in the whole shape, relationships included: for a, b, (a)-(b), c
// the node tables end in 0, 1 and 3. Two MERGEs of the same label thus keep separate tables.
std::string bie_endpoint(std::size_t n) { return sql_quote_ident(fmt::format("__nuxo_bulk_import_endpoint_{}", n)); }

}  // namespace

// Collects the missing pairs in a temp table, then inserts from it and counts from it. If row 1
// finds (7, 9) and row 2 finds (7, 8) and (7, 9), the groups are (7, 9) with first row 1 and (7,
// 8) with first row 2, so they are numbered 1 and 2 and inserted in that order. A row with no node
// on one side joins to nothing and adds no pair.
std::string bulk_edge_merge_pairs_sql(std::int64_t type_id, const std::string& source, const std::string& target) {
  const std::string map = sql_quote_ident("__nuxo_bulk_edge_merge_src");
  // The table names go into the text as given, so they must come already quoted. INDEXED BY makes
  // SQLite reject the statement if that index is absent or unusable, so a change to the index has
  // to be matched here.
  std::string sql = fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\n"
      "CREATE TEMP TABLE {0}(__rn INTEGER PRIMARY KEY, __bind_rowid INTEGER NOT NULL, from_node INTEGER NOT NULL, "
      "to_node INTEGER NOT NULL, source_label_group_id INTEGER NOT NULL, target_label_group_id INTEGER NOT NULL) "
      "WITHOUT ROWID;\n"
      "INSERT INTO {0}\nSELECT ROW_NUMBER() OVER (ORDER BY min(source_endpoint.__bind_rowid), "
      "source_endpoint.node_id, target_endpoint.node_id),\n"
      "  min(source_endpoint.__bind_rowid), source_endpoint.node_id, target_endpoint.node_id,\n"
      "  source_endpoint.label_group_id, target_endpoint.label_group_id\n"
      "FROM {1} AS source_endpoint\nJOIN {2} AS target_endpoint\n"
      "  ON target_endpoint.__bind_rowid = source_endpoint.__bind_rowid\n"
      "WHERE NOT EXISTS (\n  SELECT 1\n  FROM edge AS existing INDEXED BY idx_edge_from_type_to_id\n"
      "  WHERE existing.from_node = source_endpoint.node_id\n    AND existing.type_id = {3}\n"
      "    AND existing.to_node = target_endpoint.node_id\n)\n"
      "GROUP BY source_endpoint.node_id, target_endpoint.node_id, source_endpoint.label_group_id, "
      "target_endpoint.label_group_id;\n"
      "INSERT INTO edge(from_node, to_node, type_id)\nSELECT from_node, to_node, {3}\nFROM {0}\nORDER BY __rn;\n",
      map, source, target, type_id);
  // The count must read the temp table: once the edges are inserted, the NOT EXISTS test would no
  // longer find these pairs as new. The drop therefore comes after it.
  sql += edge_scope_count_sql(type_id, "SELECT source_label_group_id, target_label_group_id FROM " + map);
  sql += fmt::format("DROP TABLE IF EXISTS temp.{0};\n", map);
  return sql;
}

// Names are ensured and ids resolved while the plan is being built; the row work happens later,
// when the ops run. An empty optional means the clauses have another form, an error means that
// building the plan failed.
Result<std::optional<StatementPlan>, std::string> bulk_import_edges(Database& db, std::span<const qa::Clause> clauses,
                                                                     const BoundRowPrefix& prefix) {
  auto shape = bie_shape(clauses, prefix);
  if (!shape) return std::optional<StatementPlan>();
  // Gathers the values the statement reads, merge keys and written items alike, so that the bind
  // op is given the columns they need. A value left out here would be missing when a later step
  // reads it.
  std::vector<BoundValue> read;
  for (const BieItem& item : *shape) {
    if (const auto* node = std::get_if<BieNode>(&item)) {
      read.push_back(node->value);
      for (const auto* list : {&node->items, &node->on_create, &node->on_match}) {
        for (const BoundSetItem& set : *list) read.push_back(set.value);
      }
    } else {
      const BieEdge& edge = std::get<BieEdge>(item);
      for (const BoundSetItem& set : edge.on.on_create) read.push_back(set.value);
      for (const EdgeMatchItem& set : edge.on.on_match) read.push_back(set.item.value);
    }
  }
  std::vector<std::string> columns = collect_required_names(read);
  // Every name of the statement first, sorted, as the staged road ensures them.
  std::vector<std::string_view> labels, keys, types;
  for (const BieItem& item : *shape) {
    if (const auto* node = std::get_if<BieNode>(&item)) {
      labels.push_back(node->pattern->labels.front());
      keys.push_back(node->pattern->properties.front().key);
      for (const auto* list : {&node->items, &node->on_create, &node->on_match}) {
        for (const BoundSetItem& set : *list) keys.push_back(set.key);
      }
    } else {
      const BieEdge& edge = std::get<BieEdge>(item);
      types.push_back(edge.type);
      for (const BoundSetItem& set : edge.on.on_create) keys.push_back(set.key);
      for (const EdgeMatchItem& set : edge.on.on_match) keys.push_back(set.item.key);
    }
  }
  // Done ahead of the item loop, whose own ensure calls then ask for names already present. The
  // order in which new names are added thus does not depend on the order of the clauses.
  for (auto [dict, names] : {std::pair{Dict::Keys, &keys}, std::pair{Dict::Labels, &labels},
                             std::pair{Dict::EdgeTypes, &types}}) {
    if (auto ensured = ensure_sorted_names(db.connection(), db.catalog(), dict, *names); !ensured) {
      return Err(std::move(ensured).error());
    }
  }
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  // The bind op takes the list as collected. The placeholder name is added afterwards, so that the
  // row-repeating steps have a column to name even when no value reads one; the two lines must
  // keep this order.
  plan.ops.push_back(bind_source_op(prefix, columns));
  if (columns.empty()) columns.emplace_back("__nuxo_row");
  std::map<std::string, std::string> endpoints;  // variable -> endpoint table
  std::vector<std::string> node_tables;          // of the node MERGEs so far
  std::string drops;
  // Ops are queued in clause order, since a relationship reads tables that the node ops before it
  // fill.
  for (std::size_t n = 0; n < shape->size(); ++n) {
    if (auto* node = std::get_if<BieNode>(&(*shape)[n])) {
      // Moves the item lists out of the shape, so from here on only the node's pattern and value
      // may be read from it.
      auto item = prepare_bulk_node_merge_item(db, prefix, *node->pattern, node->value, std::move(node->items),
                                               std::move(node->on_create), std::move(node->on_match));
      if (!item) return Err(std::move(item).error());
      const std::string table = bie_endpoint(n);
      endpoints.emplace(*node->pattern->var, table);
      // Drops are collected instead of run per item, because a relationship at the end of the run
      // may still read the first node's table.
      drops += "DROP TABLE IF EXISTS temp." + table + ";\n";
      // With ON MATCH items a MERGE runs once per row and node of the MERGEs
      // before it: a row that found two nodes merges twice.
      std::vector<std::string> earlier = item->on_match.empty() ? std::vector<std::string>() : node_tables;
      // Captures by value, as the callback runs after this function has returned. Take MERGE a,
      // then MERGE b with ON MATCH items: if row 1 found two nodes for a, it is repeated and
      // merges b twice, so the second pass matches and its ON MATCH items apply.
      plan.ops.push_back(Op{Op::Callback{[item = std::move(*item), table, earlier = std::move(earlier),
                                          columns](const Connection& conn) -> Status<StorageError> {
        if (!earlier.empty()) {
          auto repeated = repeat_rows_per_endpoint_node(conn, earlier, columns);
          if (!repeated) return Err(std::move(repeated).error());
          if (*repeated) {
            // The rows' keys repeat now.
            NodeMergeItem again = item;
            // The captured item is const inside the callback, hence the copy. key_rows was
            // prepared for the rows as first bound, and no longer holds once some of them are
            // repeated.
            again.key_rows.reset();
            return run_bulk_node_merge(conn, again, table);
          }
        }
        return run_bulk_node_merge(conn, item, table);
      }}});
      // Added after this node's own op was built, so a MERGE repeats rows for the nodes before it
      // and not for its own.
      node_tables.push_back(table);
      continue;
    }
    BieEdge& edge = std::get<BieEdge>((*shape)[n]);
    const std::string_view type[] = {edge.type};
    auto type_ids = ensure_edge_type_ids(db.connection(), db.catalog(), type);
    if (!type_ids) return Err(storage_error_to_text(type_ids.error()));
    const auto type_id = type_ids->find(edge.type);
    // Reported as an error of the plan instead of dereferencing a missing entry.
    if (type_id == type_ids->end()) return Err(fmt::format("failed to resolve edge type id for '{}'", edge.type));
    // Without ON items nothing has to be read from the rows beyond the pairs, so fixed SQL text is
    // enough.
    if (edge.on.on_create.empty() && edge.on.on_match.empty()) {
      plan.ops.push_back(Op{Op::Exec{bulk_edge_merge_pairs_sql(type_id->second, endpoints.at(edge.source),
                                                               endpoints.at(edge.target))}});
      continue;
    }
    auto key_ids = ensure_sorted_names(db.connection(), db.catalog(), Dict::Keys, keys);
    if (!key_ids) return Err(std::move(key_ids).error());
    EdgeMergeBatch batch;
    batch.type_id = type_id->second;
    batch.endpoints = std::pair{endpoints.at(edge.source), endpoints.at(edge.target)};
    // With ON MATCH items the relationship MERGE runs once per row and node
    // of the MERGEs before it: a pair met twice matches what the first made.
    std::vector<std::string> earlier = edge.on.on_match.empty() ? std::vector<std::string>() : node_tables;
    add_edge_merge_on_items(batch, std::move(edge.on), *key_ids);
    // The rows are repeated before the batch runs, so that it sees each combination as a row of
    // its own. The list holds all node tables so far, not just the two ends: with a, b and c
    // merged, a row that found two c nodes merges (a)-(b) twice.
    plan.ops.push_back(Op{Op::Callback{[run = edge_merge_callback(std::move(batch)), earlier = std::move(earlier),
                                        columns](const Connection& conn) -> Status<StorageError> {
      if (!earlier.empty()) {
        auto repeated = repeat_rows_per_endpoint_node(conn, earlier, columns);
        if (!repeated) return Err(std::move(repeated).error());
      }
      return run(conn);
    }}});
  }
  // Comes after the last relationship op, as any of them may join any endpoint table.
  plan.ops.push_back(Op{Op::Exec{drops}});
  plan.ops.push_back(Op{Op::Commit{}});
  return std::optional<StatementPlan>(std::move(plan));
}

namespace {

// A MATCHed node, a merged node and, at most, one relationship between them, as bnme_shape reads
// them.
struct BnmeShape {
  KeyEndpointItem matched;
  // Points into the caller's clauses, which must outlive the shape.
  const qa::NodePattern* merged = nullptr;
  BoundValue merged_value;
  // The merged node's SET items after the MERGE, and its ON CREATE / ON
  // MATCH items.
  std::vector<BoundSetItem> items;
  std::vector<BoundSetItem> on_create;
  std::vector<BoundSetItem> on_match;
  std::optional<DirectedEdgePattern> edge;  // none: the node MERGE ends the statement
  bool create = false;                      // CREATE the relationship instead of MERGE
  std::vector<BoundSetItem> edge_items;     // SET items of the merged relationship
  EdgeMergeOnItems edge_on;                 // its ON CREATE / ON MATCH items
};

// The first clause from `from` on that is no SET.
std::size_t bnme_sets_end(std::span<const qa::Clause> clauses, std::size_t from) {
  while (from < clauses.size() && std::holds_alternative<qa::Set>(clauses[from].node)) ++from;
  // Equals clauses.size() when SETs run to the end, which bnme_shape takes as a statement without
  // a relationship.
  return from;
}

// Expects a MATCH, a node MERGE, its SETs, then optionally one relationship MERGE or CREATE and
// that relationship's SETs. Anything else gives none. Unlike bie_shape it accepts a merged node
// with several labels, and one without a variable if nothing refers to it.
std::optional<BnmeShape> bnme_shape(std::span<const qa::Clause> clauses, const BoundRowPrefix& prefix) {
  if (clauses.size() < prefix.next + 2) return std::nullopt;
  auto matched = matched_node_endpoint(clauses[prefix.next], prefix);
  if (!matched) return std::nullopt;
  const auto* merge = std::get_if<qa::Merge>(&clauses[prefix.next + 1].node);
  if (merge == nullptr || merge->pattern.var || merge->pattern.pattern.size() != 1) return std::nullopt;
  const auto* merged = std::get_if<qa::NodePattern>(&merge->pattern.pattern.front().node);
  // A merged node with the MATCHed node's variable would be that same node, not a second endpoint,
  // so it is refused. The direction test further down relies on the two names being different.
  if (merged == nullptr || merged->labels.empty() || merged->properties.size() != 1 ||
      (merged->var && *merged->var == matched->var)) {
    return std::nullopt;
  }
  auto field = row_field_of(merged->properties.front().value, prefix);
  if (!field) return std::nullopt;
  // The values are positional, so a field added to BnmeShape or moved within it must be added or
  // moved here too.
  BnmeShape shape{std::move(*matched), merged, BoundValue{{std::move(*field)}, std::nullopt}, {}, {}, {},
                  std::nullopt, false, {}, {}};
  // With prefix.next = 1 and the clauses UNWIND, MATCH, MERGE, SET, MERGE, SET, first_set is 3,
  // sets_end is 4, the relationship is clause 4 and its SETs start at 5.
  const std::size_t first_set = prefix.next + 2;
  const std::size_t sets_end = bnme_sets_end(clauses, first_set);
  const bool on_items = !merge->on_create_set.empty() || !merge->on_match_set.empty();
  if (on_items || sets_end > first_set) {
    // Items address the node by its variable, so an unnamed node can have none.
    if (!merged->var) return std::nullopt;
    // As bulk_node_merge_plan takes them: each item written over its rows in
    // turn, none reading a property with ON items or writing the merge key.
    auto items = bound_rows_set_items(clauses.subspan(first_set, sets_end - first_set), *merged->var, prefix,
                                      /*allow_coalesce=*/!on_items);
    auto on_create = bound_set_items_of(merge->on_create_set, *merged->var, prefix, /*allow_coalesce=*/false);
    auto on_match = bound_set_items_of(merge->on_match_set, *merged->var, prefix, /*allow_coalesce=*/false);
    if (!items || !on_create || !on_match) return std::nullopt;
    for (const auto* list : {&*items, &*on_create, &*on_match}) {
      for (const BoundSetItem& item : *list) {
        if (item.key == merged->properties.front().key) return std::nullopt;
      }
    }
    shape.items = std::move(*items);
    shape.on_create = std::move(*on_create);
    shape.on_match = std::move(*on_match);
  }
  // The node MERGE ends the statement; edge stays none, and neither node needed a variable for
  // that.
  if (clauses.size() == sets_end) return shape;

  const qa::Clause& last = clauses[sets_end];
  std::optional<DirectedEdgePattern> edge;
  // A clause that is neither MERGE nor CREATE leaves edge empty and is turned down by the check
  // after this chain.
  if (const auto* rel_merge = std::get_if<qa::Merge>(&last.node)) {
    edge = directed_edge_pattern(rel_merge->pattern);
    if (edge && (!rel_merge->on_create_set.empty() || !rel_merge->on_match_set.empty())) {
      if (!edge->var) return std::nullopt;
      auto on = edge_merge_on_items(*rel_merge, *edge->var, prefix);
      if (!on) return std::nullopt;
      shape.edge_on = std::move(*on);
    }
  } else if (const auto* rel_create = std::get_if<qa::Create>(&last.node)) {
    if (rel_create->patterns.size() != 1) return std::nullopt;
    edge = directed_edge_pattern(rel_create->patterns.front());
    shape.create = true;
  }
  if (!edge || !edge->properties->empty() || shape.matched.var.empty() || !merged->var) return std::nullopt;
  // The relationship must join exactly these two nodes, in either direction. A loop on one of
  // them, or an end with a third name, meets neither test.
  const bool forward = edge->source == shape.matched.var && edge->target == *merged->var;
  const bool backward = edge->source == *merged->var && edge->target == shape.matched.var;
  if (!forward && !backward) return std::nullopt;
  const auto rest = clauses.subspan(sets_end + 1);
  if (!rest.empty()) {
    // SET items of the merged relationship, each key once.
    if (shape.create || !edge->var) return std::nullopt;
    auto items = bound_rows_set_items(rest, *edge->var, prefix, /*allow_coalesce=*/true);
    if (!items) return std::nullopt;
    // Compares each key with those before it: for e.q, e.r, e.q the third item finds the first and
    // the shape is refused.
    for (auto it = items->begin(); it != items->end(); ++it) {
      if (std::any_of(items->begin(), it, [&](const BoundSetItem& seen) { return seen.key == it->key; })) {
        return std::nullopt;
      }
    }
    shape.edge_items = std::move(*items);
  }
  // The ON items' keys apart from the SET keys.
  for (const BoundSetItem& set : shape.edge_items) {
    // A key may not stand both in an ON list and in a later SET. The two ON lists are not compared
    // with each other here.
    const auto same = [&](const BoundSetItem& item) { return item.key == set.key; };
    const auto same_match = [&](const EdgeMatchItem& item) { return item.item.key == set.key; };
    if (std::any_of(shape.edge_on.on_create.begin(), shape.edge_on.on_create.end(), same) ||
        std::any_of(shape.edge_on.on_match.begin(), shape.edge_on.on_match.end(), same_match)) {
      return std::nullopt;
    }
  }
  shape.edge = std::move(*edge);
  return shape;
}

// The names are fixed per suffix, which is enough because a plan has one matched and one merged
// table.
std::string bnme_table(std::string_view suffix) {
  return sql_quote_ident("__nuxo_bulk_node_merge_rel_" + std::string(suffix));
}

// One relationship per row and pair of the row's nodes, in row order.
std::string bnme_create_sql(std::int64_t type_id, const std::string& source, const std::string& target) {
  // The insert and the count share this join, so both cover the same pairs. Nothing is grouped,
  // unlike in the MERGE: rows 1 and 2 both finding (7, 9) make two relationships, and a row with
  // two source nodes and one target makes two as well.
  const std::string pairs = fmt::format(
      "FROM {0} AS s\nJOIN {1} AS t ON t.__bind_rowid = s.__bind_rowid", source, target);
  std::string sql = fmt::format(
      "INSERT INTO edge(from_node, to_node, type_id)\nSELECT s.node_id, t.node_id, {0}\n{1}\n"
      "ORDER BY s.__bind_rowid, s.node_id, t.node_id;\n",
      type_id, pairs);
  // The join can be run again after the insert, because it does not look at the edge table.
  sql += edge_scope_count_sql(
      type_id, "SELECT s.label_group_id AS source_label_group_id, t.label_group_id AS target_label_group_id\n" + pairs);
  return sql;
}

// The node MERGE after the MATCH: with ON MATCH items it runs once per row
// and MATCHed node, as a row matching two nodes merges twice (the second
// time matching what the first made).
RuntimeCallback bnme_merge_callback(NodeMergeItem item, std::string matched, std::optional<std::string> merged,
                                    std::vector<std::string> columns) {
  // Everything is captured by value, as the callback outlives the call that builds it. The repeat
  // has to come before the merge SQL, which works over the rows as they then stand.
  return [item = std::move(item), matched = std::move(matched), merged = std::move(merged),
          columns = std::move(columns)](const Connection& conn) -> Status<StorageError> {
    if (!item.on_match.empty()) {
      auto repeated = repeat_rows_per_endpoint_node(conn, {matched}, columns);
      if (!repeated) return Err(std::move(repeated).error());
    }
    if (auto ran = exec_sql_batch(conn, bulk_node_merge_sql(item, merged)); !ran) {
      // The batch reports its failure as text alone, so the error carries the general SQLITE_ERROR
      // for both codes.
      return Err(StorageError::sqlite(SQLITE_ERROR, SQLITE_ERROR, std::move(ran).error()));
    }
    return {};
  };
}

}  // namespace

// The relationship step joins the table of MATCHed nodes with that of merged nodes on the row id.
// All of its names are ensured before the MATCH is looked up, so they exist even if the plan then
// writes no row.
Result<std::optional<StatementPlan>, std::string> bulk_node_merge_with_edge_plan(
    Database& db, std::span<const qa::Clause> clauses, const BoundRowPrefix& prefix) {
  auto shape = bnme_shape(clauses, prefix);
  if (!shape) return std::optional<StatementPlan>();
  std::vector<BoundValue> read{shape->matched.value, shape->merged_value};
  std::vector<std::string_view> keys{shape->merged->properties.front().key};
  for (const auto* list : {&shape->items, &shape->on_create, &shape->on_match, &shape->edge_items,
                           &shape->edge_on.on_create}) {
    for (const BoundSetItem& item : *list) {
      read.push_back(item.value);
      keys.push_back(item.key);
    }
  }
  for (const EdgeMatchItem& item : shape->edge_on.on_match) {
    read.push_back(item.item.value);
    keys.push_back(item.item.key);
  }
  std::vector<std::string> columns = collect_required_names(read);
  Op bind = bind_source_op(prefix, columns);
  // Must follow the bind op, which takes the list as collected; the placeholder is for the
  // row-repeating step.
  if (columns.empty()) columns.emplace_back("__nuxo_row");

  // The names the statement writes, each dictionary sorted, as the staged
  // road ensures them.
  std::vector<std::string_view> labels(shape->merged->labels.begin(), shape->merged->labels.end());
  std::vector<std::string_view> types;
  if (shape->edge) types.push_back(shape->edge->type);
  // Has to run before the item lists are moved out of the shape, since these keys are views into
  // them. The ids are kept for the relationship's items further down.
  auto key_ids = ensure_sorted_names(db.connection(), db.catalog(), Dict::Keys, std::move(keys));
  if (!key_ids) return Err(std::move(key_ids).error());
  for (auto [dict, names] : {std::pair{Dict::Labels, labels}, std::pair{Dict::EdgeTypes, types}}) {
    if (auto ensured = ensure_sorted_names(db.connection(), db.catalog(), dict, names); !ensured) {
      return Err(std::move(ensured).error());
    }
  }
  auto matched_ids = lookup_key_endpoint_ids(db, shape->matched);
  if (!matched_ids) return Err(std::move(matched_ids).error());
  if (!*matched_ids) {
    // No node can match, so no row merges: the rows are still bound.
    StatementPlan plan;
    plan.ops.push_back(Op{Op::BeginImmediate{}});
    plan.ops.push_back(std::move(bind));
    plan.ops.push_back(Op{Op::Commit{}});
    return std::optional<StatementPlan>(std::move(plan));
  }
  // Empties the node's item lists in the shape; the relationship's items are still there for the
  // batch.
  auto item = prepare_bulk_node_merge_item(db, prefix, *shape->merged, shape->merged_value, std::move(shape->items),
                                           std::move(shape->on_create), std::move(shape->on_match));
  if (!item) return Err(std::move(item).error());

  const std::string matched = bnme_table("matched");
  const std::string merged = bnme_table("merged");
  // Fills the matched table with each row's nodes. If rows 1 to 3 are bound and only 1 and 3 find
  // a node, the DELETE that follows removes row 2, so the merge op does not see it.
  std::string sql = bound_row_node_candidates_sql(matched, key_endpoint_lookup(shape->matched, **matched_ids));
  // A row that MATCHes nothing never reaches the MERGE.
  sql += fmt::format("DELETE FROM {0} WHERE NOT EXISTS (SELECT 1 FROM {1} AS c WHERE c.__bind_rowid = {0}.rowid);\n",
                     bound_rows_table_sql(), matched);
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  plan.ops.push_back(std::move(bind));
  plan.ops.push_back(Op{Op::Exec{std::move(sql)}});
  // The merged nodes are kept in a table only when a relationship has to join them.
  const std::optional<std::string> endpoint = shape->edge ? std::optional<std::string>(merged) : std::nullopt;
  plan.ops.push_back(Op{Op::Callback{bnme_merge_callback(std::move(*item), matched, endpoint, std::move(columns))}});
  std::string drops = "DROP TABLE IF EXISTS temp." + matched + ";\n";
  if (shape->edge) {
    const std::string_view type[] = {shape->edge->type};
    auto type_ids = ensure_edge_type_ids(db.connection(), db.catalog(), type);
    if (!type_ids) return Err(storage_error_to_text(type_ids.error()));
    const auto type_id = type_ids->find(shape->edge->type);
    if (type_id == type_ids->end()) {
      return Err(fmt::format("failed to resolve edge type id for '{}'", shape->edge->type));
    }
    // For (m)-[:T]->(a), with a MATCHed, the source is the merged table and the target the matched
    // one. bnme_shape has made sure that what is not forward is exactly the reverse.
    const bool forward = shape->edge->source == shape->matched.var;
    const std::string& source = forward ? matched : merged;
    const std::string& target = forward ? merged : matched;
    // A CREATE does not come this way, because bnme_shape gives it neither ON items nor SET items.
    if (!shape->edge_items.empty() || !shape->edge_on.on_create.empty() || !shape->edge_on.on_match.empty()) {
      EdgeMergeBatch batch;
      batch.type_id = type_id->second;
      for (BoundSetItem& set : shape->edge_items) {
        // The lookup cannot miss, as the key of each of these items was put into keys above.
        const std::int64_t key_id = key_ids->at(set.key);
        batch.set_items.emplace_back(key_id, std::move(set));
      }
      add_edge_merge_on_items(batch, std::move(shape->edge_on), *key_ids);
      batch.endpoints = std::pair{source, target};
      plan.ops.push_back(Op{Op::Callback{edge_merge_callback(std::move(batch))}});
    } else {
      // CREATE adds one relationship per row and pair, MERGE one per pair that has none of the
      // type.
      plan.ops.push_back(Op{Op::Exec{shape->create ? bnme_create_sql(type_id->second, source, target)
                                                   : bulk_edge_merge_pairs_sql(type_id->second, source, target)}});
    }
    // Dropped under the same condition as it was asked for, when the shape has a relationship.
    drops += "DROP TABLE IF EXISTS temp." + merged + ";\n";
  }
  plan.ops.push_back(Op{Op::Exec{std::move(drops)}});
  plan.ops.push_back(Op{Op::Commit{}});
  return std::optional<StatementPlan>(std::move(plan));
}

}  // namespace nuxo::core
