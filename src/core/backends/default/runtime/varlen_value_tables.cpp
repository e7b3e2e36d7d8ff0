/*
 * Stores what a variable-length plan puts out in the temporary table that its final SELECT reads.
 * run_varlen_plan picks a runner by the kind of output. The runners for ends and lengths create
 * their table and give walk_varlen_paths a callback that turns a path into one value, inserted at
 * once or, for counted output, tallied in memory and written after the walk. Property values go
 * through a cache for the run, because many paths can end at the same node.
 */
#include "core/backends/default/runtime/varlen_value_tables.h"

#include <bit>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/runtime/node_property_read.h"
#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/runtime/varlen_path_rows.h"
#include "core/backends/default/runtime/varlen_walk.h"
#include "core/backends/default/value/column_value.h"
#include "core/sqlite/connection.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

// `value` has no declared type, so SQLite converts nothing and an integer 1 and a real 1.0 stay as
// distinct as ValueCounts kept them. The drop lets one connection run such a plan again.
Status<StorageError> create_counted_table(const Connection& conn, std::string_view table) {
  return conn.exec(fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\n                     CREATE TEMP TABLE {0}(\n                         value,\n"
      "                         copies INTEGER NOT NULL\n                     );",
      table));
}

// row_id grows with each insert, so ordering by it gives back the walk order.
Status<StorageError> create_row_table(const Connection& conn, std::string_view table) {
  return conn.exec(fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\n                     CREATE TEMP TABLE {0}(\n"
      "                         row_id INTEGER PRIMARY KEY AUTOINCREMENT,\n                         value\n"
      "                     );",
      table));
}

// Values counted by storage class and content: 1 and 1.0 are two values,
// reals are equal by their bits. Distinct values keep their first-seen order.
class ValueCounts {
 public:
  // The position offered is the current size of counts_ and is used only for a new identity, which
  // starts at 0 copies so that both cases share the increment. Adding 1, 1.0, 1 leaves 1 with two
  // copies and 1.0 with one. The identity must be built before the value is moved from.
  void add(types::SqlValue value) {
    auto [it, fresh] = index_.try_emplace(identity(value), counts_.size());
    if (fresh) counts_.emplace_back(std::move(value), 0);
    ++counts_[it->second].second;
  }

  Status<StorageError> write(const Connection& conn, std::string_view table) const {
    auto insert = conn.prepare(fmt::format("INSERT INTO temp.{}(value, copies) VALUES (?1, ?2)", table));
    if (!insert) return Err(std::move(insert).error());
    for (const auto& [value, copies] : counts_) {
      if (auto ok = bind_sql_value(*insert, 1, types::sql_value_ref(value)); !ok) return ok;
      if (auto ok = insert->bind_int64(2, static_cast<std::int64_t>(copies)); !ok) return ok;
      if (auto ok = insert->run(); !ok) return ok;
      insert->reset();
    }
    return {};
  }

 private:
  // The variant index separates classes that share the same bytes, such as the text '5' and the
  // integer 5. Reals go by their bit pattern: 0.0 and -0.0 are two values, and a NaN equals a NaN
  // with the same bits.
  static std::pair<std::size_t, std::string> identity(const types::SqlValue& value) {
    std::string bytes = std::visit(
        ql::Overloaded{
            [](std::monostate) { return std::string(); },
            [](std::int64_t i) { return std::to_string(i); },
            [](double d) { return std::to_string(std::bit_cast<std::uint64_t>(d)); },
            [](const std::string& s) { return s; },
            [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); },
        },
        static_cast<const types::SqlValueVariant&>(value));
    return {value.index(), std::move(bytes)};
  }

  // Maps an identity to its position in counts_; entries are never removed, so positions stay
  // valid.
  std::map<std::pair<std::size_t, std::string>, std::size_t> index_;
  std::vector<std::pair<types::SqlValue, std::uint64_t>> counts_;
};

// Writes one value per path, counted or as rows in walk order.
template <class ValueOf>
Status<StorageError> run_single_values(const VarlenPathPlan& plan, const Connection& conn, bool copies,
                                       ValueOf value_of) {
  const std::string_view table = kVarlenPathEndpointTable;
  if (copies) {
    if (auto ok = create_counted_table(conn, table); !ok) return ok;
    ValueCounts counts;
    // Both walks run without lists, so value_of may use only start, end and hops; nodes and rels
    // are empty spans here.
    auto walked = walk_varlen_paths(conn, plan.traversal, false, [&](const WalkedPath& path) -> Status<StorageError> {
      auto v = value_of(path);
      if (!v) return Err(std::move(v).error());
      counts.add(std::move(*v));
      return {};
    });
    if (!walked) return walked;
    // The copies are final only after the whole walk; a walk that fails leaves the table empty.
    return counts.write(conn, table);
  }
  if (auto ok = create_row_table(conn, table); !ok) return ok;
  auto insert = conn.prepare(fmt::format("INSERT INTO temp.{}(value) VALUES (?1)", table));
  if (!insert) return Err(std::move(insert).error());
  return walk_varlen_paths(conn, plan.traversal, false, [&](const WalkedPath& path) -> Status<StorageError> {
    auto v = value_of(path);
    if (!v) return Err(std::move(v).error());
    if (auto ok = bind_sql_value(*insert, 1, types::sql_value_ref(*v)); !ok) return ok;
    if (auto ok = insert->run(); !ok) return ok;
    insert->reset();
    return {};
  });
}

Status<StorageError> run_endpoint(const VarlenPathPlan& plan, const VarlenOutput::Endpoint& out,
                                  const Connection& conn) {
  // The key is resolved once before the walk, and the cache lives for this run, so a node that
  // ends 1000 paths has its property read once.
  auto key = endpoint_key_id(conn, out.item);
  if (!key) return Err(std::move(key).error());
  NodeValueCache cache;
  return run_single_values(plan, conn, out.copies, [&](const WalkedPath& path) {
    return cached_property_value(conn, out.item, out.use_end ? path.end : path.start, *key, cache);
  });
}

Status<StorageError> run_path_lengths(const VarlenPathPlan& plan, const VarlenOutput::PathLengths& out,
                                      const Connection& conn) {
  return run_single_values(plan, conn, out.copies, [](const WalkedPath& path) -> Result<types::SqlValue, StorageError> {
    return types::SqlValue(static_cast<std::int64_t>(path.hops));
  });
}

Status<StorageError> run_path_count(const VarlenPathPlan& plan, const Connection& conn) {
  const std::string_view table = kVarlenPathCountTable;
  if (auto ok = conn.exec(fmt::format("DROP TABLE IF EXISTS temp.{0};\n                 CREATE TEMP TABLE {0}(total "
                                      "INTEGER NOT NULL);",
                                      table));
      !ok) {
    return ok;
  }
  // Counting in memory costs a single insert, whatever the number of paths.
  std::int64_t total = 0;
  auto walked = walk_varlen_paths(conn, plan.traversal, false, [&](const WalkedPath&) -> Status<StorageError> {
    ++total;
    return {};
  });
  if (!walked) return walked;
  auto insert = conn.prepare(fmt::format("INSERT INTO temp.{}(total) VALUES (?1)", table));
  if (!insert) return Err(std::move(insert).error());
  if (auto ok = insert->bind_int64(1, total); !ok) return ok;
  return insert->run();
}

}  // namespace

Result<std::optional<std::int64_t>, StorageError> endpoint_key_id(const Connection& conn, const EndpointValue& item) {
  const std::string* key = item.key();
  if (key == nullptr) return std::optional<std::int64_t>();
  return query_key_id(conn, *key);
}

// A cache serves one item: its entries are keyed by node alone, so sharing it between two
// properties would return the value of the wrong one.
Result<types::SqlValue, StorageError> cached_property_value(const Connection& conn, const EndpointValue& item,
                                                            std::int64_t node, std::optional<std::int64_t> key_id,
                                                            NodeValueCache& cache) {
  // The id must be tested before key_id, because endpoint_key_id gives none both for the id and
  // for an unknown key; with the tests swapped an id column would come out NULL.
  if (item.key() == nullptr) return types::SqlValue(node);
  if (!key_id) return types::SqlValue();
  if (const auto hit = cache.find(node); hit != cache.end()) return hit->second;
  auto value = single_node_property_read(conn, node, *key_id);
  if (!value) return Err(std::move(value).error());
  // A node without the property is cached as NULL too, so its absence is looked up once.
  types::SqlValue v = value->value_or(types::SqlValue());
  cache.emplace(node, v);
  return v;
}

Status<StorageError> run_varlen_plan(const VarlenPathPlan& plan, const Connection& conn) {
  // The visit has no catch-all branch, so a new kind of output does not compile until it gets a
  // runner here.
  return std::visit(ql::Overloaded{
                        [&](const VarlenOutput::Endpoint& o) { return run_endpoint(plan, o, conn); },
                        [&](const VarlenOutput::ProjectedRows& o) { return run_projected_rows(plan, o, conn); },
                        [&](const VarlenOutput::PathValues& o) { return run_path_values(plan, o, conn); },
                        [&](const VarlenOutput::PathLengths& o) { return run_path_lengths(plan, o, conn); },
                        [&](const VarlenOutput::PathCount&) { return run_path_count(plan, conn); },
                    },
                    plan.output.kind);
}

}  // namespace nuxo::core
