/*
 * Finds the start nodes with one SQL query, then walks outward from them in memory and reports
 * each path through a callback. PathWalk keeps its entries in one vector that is both the queue
 * and the store of paths: an entry names its parent, so a path is rebuilt by following parents
 * back to its start. The lower bound and the end filter limit what is reported, not what is
 * walked; the upper bound limits both. fill_varlen_endpoint_table uses the same walk to gather
 * distinct ends and filters them afterwards.
 */
#include "core/backends/default/runtime/varlen_walk.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "core/backends/default/runtime/edge_neighbours.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/node_property_map_lookup.h"
#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/sqlite/connection.h"
#include "ql/support/overloaded.h"
#include "types/render/sql_literal.h"

namespace nuxo::core {

namespace {

// Values of one storage class probe the value indexes: numbers the number
// index, texts the text index by their first 12 characters. A property value
// of another class never equals them, so the class test changes no answer.
// Mixed or other values scan the key's rows.
bool varlen_values_of_class(const std::vector<types::SqlValue>& values, types::SqlStorageClass c) {
  // Integer here stands for numbers in general: a list of 1 and 2.5 passes. An empty list would
  // pass as well, but start_nodes_sql returns before asking.
  return std::all_of(values.begin(), values.end(), [&](const types::SqlValue& v) {
    return v.storage_class() == c ||
           (c == types::SqlStorageClass::Integer && v.storage_class() == types::SqlStorageClass::Real);
  });
}

// INDEXED BY makes SQLite refuse the statement when the named index cannot serve it, so this hint
// and varlen_start_probe_test must choose by the same classes. The values 1 and 'a' together fit
// neither class and name the index for the scan of the key's rows.
std::string varlen_start_probe_hint(const std::vector<types::SqlValue>& values) {
  if (varlen_values_of_class(values, types::SqlStorageClass::Integer)) return "INDEXED BY idx_np_key_num";
  if (varlen_values_of_class(values, types::SqlStorageClass::Text)) return "";
  return "INDEXED BY idx_np_keyid_node";
}

std::string varlen_start_probe_test(const std::vector<types::SqlValue>& values) {
  if (varlen_values_of_class(values, types::SqlStorageClass::Integer)) return " AND " + numeric_value_test_sql("np");
  if (!varlen_values_of_class(values, types::SqlStorageClass::Text)) return "";
  // The prefixes only narrow the probe; the full comparison in np.value IN decides. For
  // 'constellation' the prefix is 'constellatio', so a stored 'constellatio' gets past this test
  // and fails the full one.
  std::string prefixes;
  for (const auto& v : values) {
    prefixes += (prefixes.empty() ? "" : ", ") +
                fmt::format("substr({},1,12)", types::render_sql_literal(types::sql_value_ref(v)));
  }
  return fmt::format(" AND {} AND {} IN ({})", text_value_test_sql("np"), value_prefix12_sql("np"), prefixes);
}

// The start query; none when the source lists nothing.
std::optional<std::string> start_nodes_sql(const VarlenTraversal& traversal) {
  const std::string filter = and_join_or_true(traversal.start_labels);
  return std::visit(
      ql::Overloaded{
          [&](const StartSource::AllMatching&) -> std::optional<std::string> {
            return fmt::format("SELECT n.id FROM node n WHERE {}", filter);
          },
          [&](const StartSource::Ids& s) -> std::optional<std::string> {
            if (s.ids.empty()) return std::nullopt;
            return fmt::format(
                "SELECT DISTINCT n.id\n                   FROM node n\n                  WHERE n.id IN ({})\n"
                "                    AND {}",
                join_comma_space(s.ids), filter);
          },
          [&](const StartSource::PropertyIn& s) -> std::optional<std::string> {
            if (s.values.empty()) return std::nullopt;
            std::string values;
            for (const auto& v : s.values) {
              values += (values.empty() ? "" : ", ") + types::render_sql_literal(types::sql_value_ref(v));
            }
            // An unknown key makes the subquery NULL, which equals no key_id, so the query returns
            // no starts instead of an error.
            return fmt::format(
                "SELECT DISTINCT n.id\n                   FROM node n\n"
                "                   JOIN node_property np {}\n"
                "                     ON np.node_id = n.id\n"
                "                    AND np.key_id = (SELECT id FROM key_dict WHERE name = {})\n"
                "                  WHERE np.value IN ({}){}\n                    AND {}",
                varlen_start_probe_hint(s.values), sql_string_literal(s.key), values, varlen_start_probe_test(s.values),
                filter);
          },
      },
      traversal.start_source.source);
}

// One entry of the walk: a path, as its last step and the entry it extends.
struct WalkStep {
  std::size_t parent;  // kNoParent for a start
  std::int64_t start;
  std::int64_t node;
  std::int64_t rel;
  std::uint64_t hops;
};
constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

// Holds references to the traversal and the action, so both must outlive it, and serves one run:
// emitted_ and steps_ are not reset.
class PathWalk {
 public:
  PathWalk(const VarlenTraversal& t, bool with_lists, const PathAction& action, std::uint64_t max_paths)
      : t_(t), with_lists_(with_lists), action_(action), max_paths_(max_paths) {}

  Status<StorageError> run(const Connection& conn) {
    auto starts = load_start_node_ids(conn, t_);
    if (!starts) return Err(std::move(starts).error());
    if (starts->empty()) return {};
    if (!t_.end_labels.empty() || !t_.end_properties.empty()) {
      auto probe = NodePropertyMapProbe::open(conn, t_.end_labels, t_.end_properties);
      if (!probe) return Err(std::move(probe).error());
      end_filter_.emplace(std::move(*probe));
    }
    // All starts are queued before one is extended, so zero-hop paths come first and the results
    // go by length, not start by start. A start that the end filter rejects stays queued, since
    // longer paths from it may still qualify.
    for (const std::int64_t s : *starts) {
      steps_.push_back(WalkStep{kNoParent, s, s, 0, 0});
      if (t_.min_hops == 0 && emitted_ < max_paths_) {
        auto ends_here = allowed(s);
        if (!ends_here) return Err(std::move(ends_here).error());
        if (!*ends_here) continue;
        if (auto ok = emit(steps_.size() - 1); !ok) return ok;
      }
    }
    // With an upper bound of zero or the limit already met, no relationship is needed and the
    // neighbour reader is not opened.
    if (t_.max_hops == 0 || emitted_ >= max_paths_) return {};
    auto neighbours = EdgeNeighbours::open(
        conn, EdgeScan{t_.rel_types, t_.rel_properties, static_cast<std::uint8_t>(t_.direction)});
    if (!neighbours) return Err(std::move(neighbours).error());
    // The steps form the queue: entries are taken in the order they were made,
    // so each node's relationships are read when its frontier is reached.
    for (std::size_t at = 0; at < steps_.size(); ++at) {
      // A copy, not a reference: push_back below may move the vector's storage.
      const WalkStep entry = steps_[at];
      if (entry.hops >= t_.max_hops) continue;
      auto next = neighbours->of(entry.node);
      if (!next) return Err(std::move(next).error());
      for (const auto& [rel, neighbour] : **next) {
        // Relationships are unique within a path, but nodes may repeat. After going from 1 over
        // relationship 10 to 2, going back over 10 is refused, while another relationship 11 from
        // 2 to 1 gives a two-hop path that ends at its start.
        if (uses(at, rel)) continue;
        steps_.push_back(WalkStep{at, entry.start, neighbour, rel, entry.hops + 1});
        const std::uint64_t h = entry.hops + 1;
        // With *2..3 a one-hop entry is kept but not reported, a two-hop entry is reported and
        // kept, and a three-hop entry is reported and then removed. emit reads the entry from
        // steps_, so it must run before the removal.
        if (h >= t_.min_hops) {
          auto ends_here = allowed(neighbour);
          if (!ends_here) return Err(std::move(ends_here).error());
          if (*ends_here) {
            if (auto ok = emit(steps_.size() - 1); !ok) return ok;
            if (emitted_ >= max_paths_) return {};
          }
        }
        // A path at the bound is not extended: it is not kept as an entry.
        if (h >= t_.max_hops) steps_.pop_back();
      }
    }
    return {};
  }

 private:
  // The end filter applies to the node that ends a path only.
  Result<bool, StorageError> allowed(std::int64_t node) {
    if (!end_filter_) return true;
    return end_filter_->matches(node);
  }

  // Follows the parents from `at` and stops before comparing the start, whose rel of 0 is only a
  // placeholder.
  bool uses(std::size_t at, std::int64_t rel) const {
    for (std::size_t i = at; steps_[i].parent != kNoParent; i = steps_[i].parent) {
      if (steps_[i].rel == rel) return true;
    }
    return false;
  }

  Status<StorageError> emit(std::size_t at) {
    const WalkStep& last = steps_[at];
    ++emitted_;
    WalkedPath path{last.start, last.node, last.hops, {}, {}};
    if (with_lists_) {
      nodes_.clear();
      rels_.clear();
      // Goes from the last node back to the start. An entry adds its node and then its
      // relationship, except the start, which adds only its node; reversing both lists gives walk
      // order.
      for (std::size_t i = at;; i = steps_[i].parent) {
        nodes_.push_back(steps_[i].node);
        if (steps_[i].parent == kNoParent) break;
        rels_.push_back(steps_[i].rel);
      }
      std::reverse(nodes_.begin(), nodes_.end());
      std::reverse(rels_.begin(), rels_.end());
      // The spans point into buffers that the next emit clears, so an action that keeps a list
      // must copy it.
      path.nodes = nodes_;
      path.rels = rels_;
    }
    return action_(path);
  }

  const VarlenTraversal& t_;
  const bool with_lists_;
  const PathAction& action_;
  const std::uint64_t max_paths_;
  std::uint64_t emitted_ = 0;
  // Stays empty when the pattern puts no condition on the end node; allowed then accepts every
  // node.
  std::optional<NodePropertyMapProbe> end_filter_;
  std::vector<WalkStep> steps_;
  std::vector<std::int64_t> nodes_;
  std::vector<std::int64_t> rels_;
};

}  // namespace

Result<std::vector<std::int64_t>, StorageError> load_start_node_ids(const Connection& conn,
                                                                    const VarlenTraversal& traversal) {
  std::vector<std::int64_t> ids;
  const std::optional<std::string> sql = start_nodes_sql(traversal);
  if (!sql) return ids;
  auto stmt = conn.prepare(*sql);
  if (!stmt) return Err(std::move(stmt).error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) break;
    ids.push_back(stmt->column_int64(0));
  }
  return ids;
}

Status<StorageError> walk_varlen_paths(const Connection& conn, const VarlenTraversal& traversal, bool with_lists,
                                       const PathAction& action, std::uint64_t max_paths) {
  return PathWalk(traversal, with_lists, action, max_paths).run(conn);
}

Status<StorageError> fill_varlen_endpoint_table(const VarlenTraversal& traversal, const Connection& conn) {
  const std::string table(kVarlenEndpointTable);
  if (auto ok = conn.exec(fmt::format("DROP TABLE IF EXISTS temp.{0};\n         CREATE TEMP TABLE {0}(node_id INTEGER "
                                      "PRIMARY KEY) WITHOUT ROWID;",
                                      table));
      !ok) {
    return ok;
  }
  // The end filter is one pass over the distinct ends once they are stored,
  // not a lookup per end: it depends on the end node alone.
  VarlenTraversal unfiltered = traversal;
  unfiltered.end_labels.clear();
  unfiltered.end_properties.clear();
  std::set<std::int64_t> ends;
  auto walked = walk_varlen_paths(conn, unfiltered, false, [&](const WalkedPath& path) -> Status<StorageError> {
    // Many paths can reach one node; the set keeps it once, so the insert below grows with the
    // ends, not with the paths.
    ends.insert(path.end);
    return {};
  });
  if (!walked) return walked;
  if (ends.empty()) return {};
  {
    // One statement for all ends: their ids as one JSON array.
    std::string ids = "[";
    for (const std::int64_t id : ends) {
      if (ids.size() > 1) ids += ',';
      ids += std::to_string(id);
    }
    ids += ']';
    // Ends 3 and 7 are bound as the text [3,7] and json_each returns one row for each, so one
    // parameter is enough for any number of ends.
    auto insert =
        conn.prepare(fmt::format("INSERT OR IGNORE INTO temp.{}(node_id) SELECT value FROM json_each(?1)", table));
    if (!insert) return Err(std::move(insert).error());
    if (auto ok = insert->bind_text(1, ids); !ok) return ok;
    if (auto ok = insert->run(); !ok) return ok;
  }
  // Reads the conditions from the caller's traversal, because those of the copy were cleared for
  // the walk.
  if (traversal.end_labels.empty() && traversal.end_properties.empty()) return {};
  return keep_nodes_by_property_map(conn, table, traversal.end_labels, traversal.end_properties);
}

}  // namespace nuxo::core
