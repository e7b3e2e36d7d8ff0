/*
 * Turns a MATCH followed by DETACH DELETE or SET into a list of SQL ops over whole sets of rows;
 * it returns the ops and does not run them. native_detach_delete_plan chooses a recogniser by the
 * second clause, and each recogniser reads the catalog and answers with an error, not-applicable,
 * an empty list or a batch. The delete forms share temp tables of doomed node and relationship
 * ids: the collect text fills them, the delta text counts from them while the storage rows still
 * exist, and only then are rows removed.
 */
#include "core/backends/default/runtime/native_detach_delete.h"

#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/runtime/graph_shape.h"
#include "core/backends/default/runtime/literal_conversion.h"
#include "ql/analyzer/mixed_list_item.h"
#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/runtime/write_recognisers.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/staged/graph_shape_deltas.h"
#include "core/database/database.h"
#include "core/engine/ir/set_expr_lowering.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

using DeleteAnswer = Result<std::optional<std::vector<Op>>, QueryError>;

// The outer optional is empty: the statement does not have the shape asked for. Only this answer
// lets native_detach_delete_plan try another recogniser.
DeleteAnswer ndd_not_applicable() { return std::optional<std::vector<Op>>(); }
// The optional is set but holds no ops: the statement was recognised and cannot touch a row, so no
// other recogniser is asked.
DeleteAnswer ndd_nothing() { return std::optional<std::vector<Op>>(std::vector<Op>{}); }

// Puts the texts, in the given order, inside one immediate transaction, so that deltas and row
// deletes commit together. Each text becomes one Exec op and may hold several statements.
std::vector<Op> ndd_batch_ops(std::vector<std::string> texts) {
  std::vector<Op> ops;
  ops.push_back(Op{Op::BeginImmediate{}});
  for (std::string& sql : texts) ops.push_back(Op{Op::Exec{std::move(sql)}});
  ops.push_back(Op{Op::Commit{}});
  return ops;
}

// The MATCH of exactly one node pattern with a variable and no properties.
const qa::NodePattern* ndd_single_node(const qa::Match& match) {
  const auto patterns = match_patterns(match);
  // A named pattern, or one with more than a single element, is refused.
  if (patterns.size() != 1 || patterns[0]->var || patterns[0]->pattern.size() != 1) return nullptr;
  const auto* node = std::get_if<qa::NodePattern>(&patterns[0]->pattern[0].node);
  // Callers dereference node->var without a test, so a node without a variable must stop here. A
  // property map is refused because the generated SQL would not filter by it.
  if (node == nullptr || !node->var || !node->properties.empty()) return nullptr;
  return node;
}

// True only when the delete list is the matched variable alone; `DETACH DELETE n, m` or any other
// expression gives false.
bool ndd_deletes_var(const qa::DetachDelete& del, std::string_view var) {
  if (del.exprs.size() != 1) return false;
  const auto* v = std::get_if<qa::VarE>(&del.exprs[0].node);
  return v != nullptr && v->name == var;
}

Result<std::int64_t, QueryError> ndd_count(const Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(query_error_from_storage(stmt.error()));
  auto row = stmt->step();
  if (!row) return Err(query_error_from_storage(row.error()));
  // A query that yields no row reads as 0.
  return *row ? stmt->column_int64(0) : 0;
}

// Whether any full-text or vector index is defined.
Result<bool, QueryError> ndd_any_secondary_index(const Connection& conn) {
  // Each catalog carries its own error text, so a failure names the catalog that could not be
  // read.
  constexpr std::pair<std::string_view, std::string_view> kCatalogs[] = {
      {"nuxo_fulltext_index_catalog", "failed to inspect fulltext catalog: {}"},
      {"nuxo_vector_index_catalog", "failed to inspect vector catalog: {}"},
  };
  for (const auto& [table, message] : kCatalogs) {
    // The catalog tables exist from the schema version that writes need.
    auto stmt = conn.prepare(fmt::format("SELECT EXISTS(SELECT 1 FROM {0})", table));
    // A failed prepare is carried into the row result, so the branch below reports prepare and
    // step failures alike.
    auto row = stmt ? stmt->step() : Result<bool, StorageError>(Err(stmt.error()));
    if (!row) {
      // The message comes from the table at run time, so fmt cannot check it at compile time and
      // needs fmt::runtime.
      return Err(QueryError::invalid_query(fmt::format(fmt::runtime(message), storage_error_to_text(row.error()))));
    }
    if (*row && stmt->column_int64(0) != 0) return true;
  }
  return false;
}

// Fills the nodes table from `doomed_select` (one column of node ids), then
// the relationships at either end of a doomed node.
std::string ndd_collect_sql(const std::string& doomed_select) {
  // The leading drops let the CREATEs succeed when the connection still has tables of these names.
  // OR IGNORE on a primary key keeps each id once: a node matched by two values, or a self-loop
  // found from both its ends, is then counted and deleted once. `doomed_select` must come without
  // a closing semicolon, which is added here.
  return "DROP TABLE IF EXISTS temp.__nuxo_detach_delete_nodes;\n"
         "DROP TABLE IF EXISTS temp.__nuxo_detach_delete_edges;\n"
         "CREATE TEMP TABLE __nuxo_detach_delete_nodes(node_id INTEGER PRIMARY KEY) WITHOUT ROWID;\n"
         "INSERT OR IGNORE INTO __nuxo_detach_delete_nodes(node_id)\n" +
         doomed_select +
         ";\n"
         "CREATE TEMP TABLE __nuxo_detach_delete_edges(edge_id INTEGER PRIMARY KEY) WITHOUT ROWID;\n"
         "INSERT OR IGNORE INTO __nuxo_detach_delete_edges(edge_id)\n"
         "SELECT e.id FROM __nuxo_detach_delete_nodes AS d\n"
         "JOIN edge AS e INDEXED BY idx_edge_from_type_to_id ON e.from_node = d.node_id;\n"
         "INSERT OR IGNORE INTO __nuxo_detach_delete_edges(edge_id)\n"
         "SELECT e.id FROM __nuxo_detach_delete_nodes AS d\n"
         "JOIN edge AS e INDEXED BY idx_edge_to_type_from_id ON e.to_node = d.node_id;\n";
}

// Negative deltas of every doomed relationship, its properties, every doomed
// node (per label, 0 for none) and its properties.
std::string ndd_delta_sql() {
  // Joining the members of both label groups gives one row per pair of source and target label. A
  // relationship from a node with two labels to a node with one is counted under two pairs. The
  // LEFT JOINs keep nodes without labels, whose missing type_id becomes 0 in the SELECT.
  constexpr std::string_view kEdgeScopes =
      "FROM __nuxo_detach_delete_edges AS d JOIN edge AS e ON e.id = d.edge_id\n"
      "JOIN node AS s ON s.id = e.from_node JOIN node AS t ON t.id = e.to_node\n"
      "LEFT JOIN label_group_member AS sm ON sm.group_id = s.label_group_id\n"
      "LEFT JOIN label_group_member AS tm ON tm.group_id = t.label_group_id\n";
  // The same fan-out for nodes: one with two labels adds -1 under each of them.
  constexpr std::string_view kNodeLabels =
      "FROM __nuxo_detach_delete_nodes AS d JOIN node AS n ON n.id = d.node_id\n"
      "LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id\n";
  // Both are SQL expressions over `p.value`, so the property tables joined below must keep the
  // alias p.
  const std::string cls = storage_class_sql("p.value");
  const std::string tag = value_tag_sql("p.value");
  // The numbers in GROUP BY are positions in the SELECT list, so a new column in front of the
  // count needs a new number there. The text joins the doomed rows themselves and would count
  // nothing once they are deleted.
  return graph_shape_delta_tables_sql() +
         fmt::format(
             "INSERT INTO __nuxo_gs_edge_scope_delta(type_id, source_label_id, target_label_id, delta)\n"
             "SELECT e.type_id, COALESCE(sm.type_id, 0), COALESCE(tm.type_id, 0), -count(*)\n{0}"
             "GROUP BY 1, 2, 3;\n"
             "INSERT INTO __nuxo_gs_edge_property_delta(type_id, source_label_id, target_label_id, key_id, "
             "storage_class, tag, delta)\n"
             "SELECT e.type_id, COALESCE(sm.type_id, 0), COALESCE(tm.type_id, 0), p.key_id, {2}, {3}, -count(*)\n{0}"
             "JOIN edge_property AS p ON p.edge_id = e.id\nGROUP BY 1, 2, 3, 4, 5, 6;\n"
             "INSERT INTO __nuxo_gs_node_scope_delta(label_id, delta)\n"
             "SELECT COALESCE(lgm.type_id, 0), -count(*)\n{1}GROUP BY 1;\n"
             "INSERT INTO __nuxo_gs_node_property_delta(label_id, key_id, storage_class, tag, delta)\n"
             "SELECT COALESCE(lgm.type_id, 0), p.key_id, {2}, {3}, -count(*)\n{1}"
             "JOIN node_property AS p ON p.node_id = n.id\nGROUP BY 1, 2, 3, 4;\n",
             kEdgeScopes, kNodeLabels, cls, tag);
}

// Ends both delete forms. IF EXISTS is needed because only the by-values form creates the values
// table.
constexpr std::string_view kNddDropTables =
    "DROP TABLE IF EXISTS temp.__nuxo_detach_delete_values;\n"
    "DROP TABLE IF EXISTS temp.__nuxo_detach_delete_nodes;\n"
    "DROP TABLE IF EXISTS temp.__nuxo_detach_delete_edges;\n";

// The delete form's texts after the collection.
std::vector<std::string> ndd_delete_texts(std::string collect) {
  std::vector<std::string> texts;
  texts.push_back(std::move(collect));
  texts.push_back(ndd_delta_sql());
  // Dependent rows go first: relationship properties, relationships, node properties, then nodes.
  // At no step does a remaining row refer to one already deleted.
  texts.push_back(
      "DELETE FROM edge_property WHERE edge_id IN (SELECT edge_id FROM __nuxo_detach_delete_edges);\n"
      "DELETE FROM edge WHERE id IN (SELECT edge_id FROM __nuxo_detach_delete_edges);\n"
      "DELETE FROM node_property WHERE node_id IN (SELECT node_id FROM __nuxo_detach_delete_nodes);\n"
      "DELETE FROM node WHERE id IN (SELECT node_id FROM __nuxo_detach_delete_nodes);\n");
  texts.push_back(flush_graph_shape_deltas() + std::string(kNddDropTables));
  return texts;
}

// The rebuild form: the survivors copied aside, the four tables emptied and
// refilled with the survivors under their own ids.
std::string ndd_rebuild_sql(std::string collect) {
  // Built as one text because it goes into a single op, with no BEGIN or COMMIT of its own. The
  // survivors must be copied before the unconditional DELETEs, since the refill reads only the
  // copies; a storage column missing from a copy or its refill would be lost. NOT IN relies on the
  // id tables holding no NULL, which the primary key of a WITHOUT ROWID table ensures: one NULL
  // would make the test fail for every survivor.
  return collect + ndd_delta_sql() +
         "DROP TABLE IF EXISTS temp.__nuxo_keep_node;\n"
         "DROP TABLE IF EXISTS temp.__nuxo_keep_node_property;\n"
         "DROP TABLE IF EXISTS temp.__nuxo_keep_edge;\n"
         "DROP TABLE IF EXISTS temp.__nuxo_keep_edge_property;\n"
         "CREATE TEMP TABLE __nuxo_keep_node AS SELECT id, label_group_id FROM node\n"
         "WHERE id NOT IN (SELECT node_id FROM __nuxo_detach_delete_nodes);\n"
         "CREATE TEMP TABLE __nuxo_keep_node_property AS SELECT node_id, key_id, value FROM node_property\n"
         "WHERE node_id NOT IN (SELECT node_id FROM __nuxo_detach_delete_nodes);\n"
         "CREATE TEMP TABLE __nuxo_keep_edge AS SELECT id, from_node, to_node, type_id FROM edge\n"
         "WHERE id NOT IN (SELECT edge_id FROM __nuxo_detach_delete_edges);\n"
         "CREATE TEMP TABLE __nuxo_keep_edge_property AS SELECT edge_id, key_id, value FROM edge_property\n"
         "WHERE edge_id NOT IN (SELECT edge_id FROM __nuxo_detach_delete_edges);\n"
         "DELETE FROM edge_property;\nDELETE FROM edge;\nDELETE FROM node_property;\nDELETE FROM node;\n"
         "INSERT INTO node(id, label_group_id) SELECT id, label_group_id FROM __nuxo_keep_node ORDER BY id;\n"
         "INSERT INTO node_property(node_id, key_id, value) SELECT node_id, key_id, value "
         "FROM __nuxo_keep_node_property ORDER BY node_id, key_id;\n"
         "INSERT INTO edge(id, from_node, to_node, type_id) SELECT id, from_node, to_node, type_id "
         "FROM __nuxo_keep_edge ORDER BY id;\n"
         "INSERT INTO edge_property(edge_id, key_id, value) SELECT edge_id, key_id, value "
         "FROM __nuxo_keep_edge_property ORDER BY edge_id, key_id;\n" +
         flush_graph_shape_deltas() + std::string(kNddDropTables) +
         "DROP TABLE IF EXISTS temp.__nuxo_keep_node;\n"
         "DROP TABLE IF EXISTS temp.__nuxo_keep_node_property;\n"
         "DROP TABLE IF EXISTS temp.__nuxo_keep_edge;\n"
         "DROP TABLE IF EXISTS temp.__nuxo_keep_edge_property;\n";
}

// Resolves the labels to ids and the ids to label groups, and dooms every node in those groups.
// The doomed and total counts then decide between row deletes and the rebuild.
DeleteAnswer ndd_label_wide(Database& db, const qa::Match& match, const qa::DetachDelete& del) {
  // This form dooms whole label groups and cannot narrow them by a condition; ndd_by_values takes
  // statements with a WHERE.
  if (match.where_) return ndd_not_applicable();
  const qa::NodePattern* node = ndd_single_node(match);
  if (node == nullptr || node->labels.empty() || !ndd_deletes_var(del, *node->var)) return ndd_not_applicable();
  const Connection& conn = db.connection();
  std::vector<std::int64_t> label_ids;
  for (const std::string& label : node->labels) {
    auto id = db.catalog().cached_label_id(conn, label);
    if (!id) return Err(query_error_from_storage(id.error()));
    // The node must carry all the labels, so one unknown label is enough to match nothing.
    if (!*id) return ndd_nothing();
    label_ids.push_back(**id);
  }
  auto groups = db.catalog().lookup_label_group_ids(conn, label_ids);
  if (!groups) return Err(query_error_from_storage(groups.error()));
  if (groups->empty()) return ndd_nothing();
  const std::string group_list = join_comma_space(*groups);

  auto any_index = ndd_any_secondary_index(conn);
  if (!any_index) return Err(std::move(any_index).error());
  auto total = ndd_count(conn, "SELECT count(*) FROM node");
  if (!total) return Err(std::move(total).error());
  std::int64_t doomed = 0;
  // With an empty node table the second count is skipped and doomed stays 0, which never reaches
  // the rebuild.
  if (*total > 0) {
    auto counted = ndd_count(conn, "SELECT count(*) FROM node INDEXED BY idx_node_label_group WHERE label_group_id IN (" +
                                       group_list + ")");
    if (!counted) return Err(std::move(counted).error());
    doomed = *counted;
  }
  // INDEXED BY makes SQLite reject the statement rather than choose another plan, so the named
  // index has to exist.
  std::string collect = ndd_collect_sql(
      "SELECT n.id\nFROM node AS n INDEXED BY idx_node_label_group\nWHERE n.label_group_id IN (" + group_list + ")");
  // With a secondary index the per-row dirty triggers mark what goes, which
  // only the row deletes of the delete form fire for exactly the doomed rows.
  if (!*any_index && detach_delete_rebuilds(doomed, *total)) {
    std::vector<Op> ops;
    ops.push_back(Op{Op::StandaloneGraphRewrite{ndd_rebuild_sql(std::move(collect))}});
    return std::optional(std::move(ops));
  }
  return std::optional(ndd_batch_ops(ndd_delete_texts(std::move(collect))));
}

// The elements of the IN list as SQL literals of their stored forms; none
// when one does not fold to a stored constant.
std::optional<std::vector<std::string>> ndd_value_literals(const qa::ExprE& list) {
  // Elements stay optional while they are gathered, so that the second loop can reject the list in
  // one place, whichever form it came in.
  std::vector<std::optional<types::PropertyValue>> values;
  // The list arrives either as separate expressions, each folded here, or as one constant holding
  // a typed list.
  if (const auto* items = std::get_if<qa::ListE>(&list.node)) {
    for (const qa::ExprE& item : items->items) values.push_back(expr_to_property_value(item));
  } else if (const auto* value = std::get_if<qa::ValueE>(&list.node)) {
    const PrimV& prim = value->value;
    if (const auto* l = std::get_if<BoolListV>(&prim)) {
      for (bool b : l->values) values.push_back(literal_property_value(PrimV{BoolV{b}}));
    } else if (const auto* l = std::get_if<IntListV>(&prim)) {
      for (std::int64_t i : l->values) values.push_back(literal_property_value(PrimV{IntV{i}}));
    } else if (const auto* l = std::get_if<FloatListV>(&prim)) {
      for (double f : l->values) values.push_back(literal_property_value(PrimV{FloatV{f}}));
    } else if (const auto* l = std::get_if<StringListV>(&prim)) {
      for (const std::string& t : l->values) values.push_back(literal_property_value(PrimV{StringV{t}}));
    } else if (const auto* l = std::get_if<MixedListV>(&prim)) {
      for (std::size_t i = 0; i < l->size(); ++i) values.push_back(literal_property_value(mixed_list_item(*l, i)));
    } else {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (const auto& value : values) {
    // One element that does not fold rejects the whole list; leaving it out would silently delete
    // fewer nodes than the statement asks for.
    if (!value) return std::nullopt;
    auto literal = property_value_sql_literal(*value);
    if (!literal) return std::nullopt;
    out.push_back(std::move(*literal));
  }
  // Duplicates are kept, since the primary key of the nodes table absorbs repeated matches. An
  // empty list gives an empty vector, not nullopt, and the caller treats it as nothing to delete.
  return out;
}

// Dooms the nodes whose property equals a listed constant. The tests of the statement's shape all
// come before the first catalog lookup.
DeleteAnswer ndd_by_values(Database& db, const qa::Match& match, const qa::DetachDelete& del) {
  if (!match.where_) return ndd_not_applicable();
  const qa::NodePattern* node = ndd_single_node(match);
  // At most one label, because the lookup below resolves only labels[0].
  if (node == nullptr || node->labels.size() > 1 || !ndd_deletes_var(del, *node->var)) return ndd_not_applicable();
  const auto* in = std::get_if<qa::BooleanOpE>(&match.where_->expr.node);
  if (in == nullptr || in->op != qa::BooleanOp::In || in->operands.size() != 2) return ndd_not_applicable();
  auto target = match_var_property(in->operands[0]);
  // The tested property must belong to the node being deleted.
  if (!target || target->first != *node->var) return ndd_not_applicable();
  auto literals = ndd_value_literals(in->operands[1]);
  if (!literals) return ndd_not_applicable();

  const Connection& conn = db.connection();
  // Without a label the join only links a property row to its node; with one, the fragment is
  // replaced by a join that also limits the label group. It closes the SELECT built below.
  std::string label_join = "JOIN node AS n ON n.id = p.node_id";
  if (!node->labels.empty()) {
    auto id = db.catalog().cached_label_id(conn, node->labels[0]);
    if (!id) return Err(query_error_from_storage(id.error()));
    if (!*id) return ndd_nothing();
    auto groups = db.catalog().cached_label_groups_with_label(conn, **id);
    if (!groups) return Err(query_error_from_storage(groups.error()));
    if (groups->empty()) return ndd_nothing();
    label_join = "JOIN node AS n INDEXED BY idx_node_label_group\n  ON n.id = p.node_id\n AND n.label_group_id IN (" +
                 join_comma_space(*groups) + ")";
  }
  auto key = db.catalog().cached_key_id(conn, target->second);
  if (!key) return Err(query_error_from_storage(key.error()));
  // The empty list is tested only after the label and key lookups, so a failed lookup is still
  // reported as an error.
  if (!*key || literals->empty()) return ndd_nothing();
  // Reports an unreadable index catalog before anything is planned. The answer itself changes
  // nothing, as this form deletes row by row either way.
  if (auto any_index = ndd_any_secondary_index(conn); !any_index) return Err(std::move(any_index).error());

  // The column is declared without a type, so SQLite applies no conversion and 1, 1.0 and '1' are
  // stored as they are written.
  std::string values = "DROP TABLE IF EXISTS temp.__nuxo_detach_delete_values;\n"
                       "CREATE TEMP TABLE __nuxo_detach_delete_values(value);\n"
                       "INSERT INTO __nuxo_detach_delete_values(value) VALUES\n  ";
  for (std::size_t i = 0; i < literals->size(); ++i) {
    if (i > 0) values += ",\n  ";
    values += "(" + (*literals)[i] + ")";
  }
  values += ";\n";
  // Numbers compare by value (1 = 1.0), texts and blobs by their bytes; NULL
  // belongs to no class and matches nothing.
  const std::string select = fmt::format(
      "SELECT n.id FROM __nuxo_detach_delete_values AS v\n"
      "JOIN node_property AS p ON p.key_id = {0} AND p.value = v.value\n"
      "  AND (typeof(p.value) IN ('integer', 'real')) = (typeof(v.value) IN ('integer', 'real'))\n"
      "  AND (typeof(p.value) = 'text') = (typeof(v.value) = 'text')\n"
      "  AND (typeof(p.value) = 'blob') = (typeof(v.value) = 'blob')\n{1}",
      **key, label_join);
  // The values table must be filled before the collect text, whose SELECT reads it, so both go
  // into the first Exec in that order.
  return std::optional(ndd_batch_ops(ndd_delete_texts(values + ndd_collect_sql(select))));
}

// Clears one key from every node or every relationship. The DELETEs filter by key_id alone, so the
// pattern must not restrict what it matches in any way.
DeleteAnswer ndd_key_clear(Database& db, const qa::Match& match, const qa::Set& set) {
  if (match.where_ || set.items.size() != 1) return ndd_not_applicable();
  auto item = set_key_to_null_item(set.items[0]);
  if (!item) return ndd_not_applicable();
  const auto patterns = match_patterns(match);
  if (patterns.size() != 1 || patterns[0]->var) return ndd_not_applicable();
  const auto& elements = patterns[0]->pattern;
  // Accepts a node with neither labels nor properties, and returns the pointer so that its
  // variable can be compared too.
  const auto bare = [](const qa::PatternElement& e) {
    const auto* n = std::get_if<qa::NodePattern>(&e.node);
    return n != nullptr && n->labels.empty() && n->properties.empty() ? n : nullptr;
  };
  bool edges = false;
  if (elements.size() == 1) {
    const auto* n = bare(elements[0]);
    // An unset variable compares unequal to any name, so an anonymous node is refused here as
    // well.
    if (n == nullptr || n->var != item->first) return ndd_not_applicable();
  } else if (elements.size() == 3) {
    // The three elements must be a bare node, the relationship whose variable is being set, and
    // another bare node. A type, a property map or a range is refused, as is a pattern without
    // direction.
    const auto* r = std::get_if<qa::RelationPattern>(&elements[1].node);
    if (bare(elements[0]) == nullptr || bare(elements[2]) == nullptr || r == nullptr || r->var != item->first ||
        !r->type_.empty() || !r->properties.empty() || r->range || r->direction == qa::RelDirection::AnyD) {
      return ndd_not_applicable();
    }
    edges = true;
  } else {
    return ndd_not_applicable();
  }
  auto key = db.catalog().cached_key_id(db.connection(), item->second);
  if (!key) return Err(query_error_from_storage(key.error()));
  if (!*key) return ndd_nothing();
  const std::string_view owner = edges ? "edge" : "node";
  // The owner fills in both table names: for relationships and key id 7 the rows go from
  // edge_property and graph_shape_edge_property where key_id = 7. No deltas are needed, because no
  // value of the key remains to be counted.
  return std::optional(ndd_batch_ops({fmt::format("\nDELETE FROM {0}_property\nWHERE key_id = {1};\n\n"
                                                  "DELETE FROM graph_shape_{0}_property\nWHERE key_id = {1};\n",
                                                  owner, **key)}));
}

}  // namespace

// With 2000 nodes the limit lies at 1500 doomed: 1500 * 4 = 6000 reaches 2000 * 3 = 6000, while
// 1499 * 4 = 5996 does not. Deleting all of 1023 nodes still takes the row deletes.
bool detach_delete_rebuilds(std::int64_t doomed, std::int64_t total) {
  if (doomed < 1024) return false;
  // Caps the product at the largest int64, since signed overflow is undefined behaviour. It
  // expects a count that is not negative and a positive factor.
  const auto saturated = [](std::int64_t v, std::int64_t k) {
    return v > std::numeric_limits<std::int64_t>::max() / k ? std::numeric_limits<std::int64_t>::max() : v * k;
  };
  // Multiplying both sides avoids a division, with its rounding and its zero total. If both
  // products hit the cap they are equal and the answer is true.
  return saturated(doomed, 4) >= saturated(total, 3);
}

// The two delete forms exclude each other by the presence of a WHERE, so their order does not
// change which one accepts a statement.
DeleteAnswer native_detach_delete_plan(Database& db, std::span<const qa::Clause> clauses) {
  if (clauses.size() != 2) return ndd_not_applicable();
  const auto* match = std::get_if<qa::Match>(&clauses[0].node);
  if (match == nullptr) return ndd_not_applicable();
  if (const auto* del = std::get_if<qa::DetachDelete>(&clauses[1].node)) {
    auto wide = ndd_label_wide(db, *match, *del);
    // Stops on an error or on any op list. `*wide` tests whether the optional is set, so an empty
    // list also ends the search.
    if (!wide || *wide) return wide;
    return ndd_by_values(db, *match, *del);
  }
  if (const auto* set = std::get_if<qa::Set>(&clauses[1].node)) return ndd_key_clear(db, *match, *set);
  return ndd_not_applicable();
}

}  // namespace nuxo::core
