/*
 * Finds nodes that carry all given labels and property values, in three ways: listing all matches,
 * pruning a temporary table of candidates, or testing one node at a time. They share one join
 * builder for the properties. Listing tests the labels node by node, while pruning and probing
 * first resolve them to label group ids, so that an unmatched label set is settled without looking
 * at any node.
 */
#include "core/backends/default/runtime/node_property_map_lookup.h"

#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/sqlite/connection.h"
#include "types/render/sql_literal.h"

namespace nuxo::core {

namespace {

// One inner join per property, so a node has to satisfy them all: two properties give np_0 and
// np_1. A key missing from key_dict makes the subquery NULL, and the equality then matches no row.
// An empty list adds nothing. The text relies on the node table being aliased n.
std::string property_joins_sql(std::span<const std::pair<std::string, types::SqlValue>> properties) {
  std::string joins;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const auto& [key, value] = properties[i];
    joins += fmt::format(
        " JOIN node_property AS np_{0}\n                ON np_{0}.node_id = n.id\n"
        "               AND np_{0}.key_id = (SELECT id FROM key_dict WHERE name = {1})\n"
        "               AND np_{0}.value = {2}",
        i, sql_string_literal(key), types::render_sql_literal(types::sql_value_ref(value)));
  }
  return joins;
}

// The label groups that hold every one of `labels`.
Result<std::vector<std::int64_t>, StorageError> label_groups_with_names(const Connection& conn,
                                                                         std::span<const std::string> labels) {
  // Repeated labels are merged because the HAVING below compares against the number of names: for
  // A, A a count of 2 could not be reached by one label.
  std::set<std::string_view> names(labels.begin(), labels.end());
  std::string listed;
  for (const std::string_view name : names) listed += (listed.empty() ? "" : ", ") + sql_string_literal(name);
  // For labels A and B, a group holding A, B and C counts 2 and is kept, while one holding just A
  // counts 1 and is not. A label that does not exist leaves every count short, so the list comes
  // back empty. Callers skip this for an empty label list, which would find no group either.
  auto stmt = conn.prepare(fmt::format(
      "SELECT m.group_id FROM label_group_member m JOIN label_type t ON t.id = m.type_id WHERE t.type IN ({}) "
      "GROUP BY m.group_id HAVING count(DISTINCT t.id) = {}",
      listed, names.size()));
  if (!stmt) return Err(std::move(stmt).error());
  std::vector<std::int64_t> groups;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    // A false step marks the end of the rows; errors have been returned above.
    if (!*row) break;
    groups.push_back(stmt->column_int64(0));
  }
  return groups;
}

}  // namespace

// Every matching node in one statement, with no labels and no properties selecting all nodes.
std::string node_property_map_sql(std::span<const std::string> labels,
                                  std::span<const std::pair<std::string, types::SqlValue>> properties) {
  return fmt::format("SELECT n.id FROM node n{} WHERE {}", property_joins_sql(properties), and_join_or_true(labels));
}

// Tests a single node. The node argument is SQL text, so it can be a parameter or a column of an
// enclosing statement. A null label_groups leaves labels out of the test, whereas an empty list
// would match no node; both callers deal with that case before calling.
std::string node_property_probe_sql(std::span<const std::pair<std::string, types::SqlValue>> properties,
                                    const std::vector<std::int64_t>* label_groups, std::string_view node) {
  std::string sql = "SELECT n.id FROM node n" + property_joins_sql(properties) + " WHERE n.id = " + std::string(node);
  if (label_groups != nullptr) sql += fmt::format(" AND n.label_group_id IN ({})", join_comma_space(*label_groups));
  return sql;
}

// Runs the listing statement to its end; the set folds any repeated id into one.
Result<std::unordered_set<std::int64_t>, StorageError> find_nodes_by_property_map(
    const Connection& conn, std::span<const std::string> labels,
    std::span<const std::pair<std::string, types::SqlValue>> properties) {
  auto stmt = conn.prepare(node_property_map_sql(labels, properties));
  if (!stmt) return Err(std::move(stmt).error());
  std::unordered_set<std::int64_t> ids;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) break;
    ids.insert(stmt->column_int64(0));
  }
  return ids;
}

// Deletes from the temporary table each row whose node_id fails the test, so the table needs a
// column of that name. With neither labels nor properties, only rows whose node does not exist are
// removed.
Status<StorageError> keep_nodes_by_property_map(const Connection& conn, std::string_view table,
                                                std::span<const std::string> labels,
                                                std::span<const std::pair<std::string, types::SqlValue>> properties) {
  const std::string quoted = sql_quote_ident(table);
  std::optional<std::vector<std::int64_t>> groups;
  if (!labels.empty()) {
    auto found = label_groups_with_names(conn, labels);
    if (!found) return Err(std::move(found).error());
    // No group holds all the labels, so no candidate can stay and the table is emptied.
    if (found->empty()) return conn.exec("DELETE FROM temp." + quoted + ";");
    groups = std::move(*found);
  }
  // The probe refers to the outer row's node_id, so it is evaluated for each row of the table
  // being pruned.
  return conn.exec(fmt::format("DELETE FROM temp.{0} WHERE NOT EXISTS ({1});", quoted,
                               node_property_probe_sql(properties, groups ? &*groups : nullptr, quoted + ".node_id")));
}

// Takes ownership of the prepared statement; a null one stands for a probe that matches nothing.
NodePropertyMapProbe::NodePropertyMapProbe(std::unique_ptr<Statement> lookup) : lookup_(std::move(lookup)) {}
NodePropertyMapProbe::NodePropertyMapProbe(NodePropertyMapProbe&&) noexcept = default;
NodePropertyMapProbe& NodePropertyMapProbe::operator=(NodePropertyMapProbe&&) noexcept = default;
NodePropertyMapProbe::~NodePropertyMapProbe() = default;

// Prepares the probe once for many nodes. The group ids are written into the statement's text, so
// label groups created after this call are not considered.
Result<NodePropertyMapProbe, StorageError> NodePropertyMapProbe::open(
    const Connection& conn, std::span<const std::string> labels,
    std::span<const std::pair<std::string, types::SqlValue>> properties) {
  std::optional<std::vector<std::int64_t>> groups;
  if (!labels.empty()) {
    auto found = label_groups_with_names(conn, labels);
    if (!found) return Err(std::move(found).error());
    // No group holds the labels: no node matches.
    if (found->empty()) return NodePropertyMapProbe(nullptr);
    groups = std::move(*found);
  }
  auto stmt = conn.prepare(node_property_probe_sql(properties, groups ? &*groups : nullptr));
  if (!stmt) return Err(std::move(stmt).error());
  return NodePropertyMapProbe(std::make_unique<Statement>(std::move(*stmt)));
}

// Answers are remembered per node for the life of the probe, so a later change to a node already
// asked about is not seen. Failures are not remembered, and a repeated call tries again.
Result<bool, StorageError> NodePropertyMapProbe::matches(std::int64_t node) {
  // Set by open when no group holds the labels.
  if (lookup_ == nullptr) return false;
  if (const auto found = known_.find(node); found != known_.end()) return found->second;
  // SQLite refuses to bind a parameter on a statement that has been stepped and not reset.
  lookup_->reset();
  if (auto ok = lookup_->bind_int64(1, node); !ok) return Err(std::move(ok).error());
  auto row = lookup_->step();
  // Ends the read at once, on failure too, so the statement is not left open between calls. The
  // result is already held in row.
  lookup_->reset();
  if (!row) return Err(std::move(row).error());
  // Whether a row came back is the answer itself; its columns are not read.
  known_.emplace(node, *row);
  return *row;
}

}  // namespace nuxo::core
