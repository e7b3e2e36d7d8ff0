#pragma once
// The nodes that carry given labels and hold given stored property values:
// all of them in one query, or one node at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

class Connection;
class Statement;

// Ids of the nodes with every label and every (key, stored value) pair.
[[nodiscard]] Result<std::unordered_set<std::int64_t>, StorageError> find_nodes_by_property_map(
    const Connection& conn, std::span<const std::string> labels,
    std::span<const std::pair<std::string, types::SqlValue>> properties);

// The same test for one node at a time, through the node's primary key and
// its property rows; each node is read once and its answer kept. A walk that
// reaches few nodes of a large graph reads only those. The label groups that
// hold the labels are found once, when the probe opens.
class NodePropertyMapProbe {
 public:
  NodePropertyMapProbe(NodePropertyMapProbe&&) noexcept;
  NodePropertyMapProbe& operator=(NodePropertyMapProbe&&) noexcept;
  ~NodePropertyMapProbe();

  // Prepares the one lookup; nothing is read yet.
  [[nodiscard]] static Result<NodePropertyMapProbe, StorageError> open(
      const Connection& conn, std::span<const std::string> labels,
      std::span<const std::pair<std::string, types::SqlValue>> properties);

  // Whether `node` has every label and every pair.
  [[nodiscard]] Result<bool, StorageError> matches(std::int64_t node);

 private:
  explicit NodePropertyMapProbe(std::unique_ptr<Statement> lookup);

  std::unique_ptr<Statement> lookup_;
  std::unordered_map<std::int64_t, bool> known_;
};

// The query text over every node.
[[nodiscard]] std::string node_property_map_sql(std::span<const std::string> labels,
                                                std::span<const std::pair<std::string, types::SqlValue>> properties);
// The probe's text for the node `node` (an SQL expression); `label_groups`
// (when given) are the groups its label group must be one of.
[[nodiscard]] std::string node_property_probe_sql(std::span<const std::pair<std::string, types::SqlValue>> properties,
                                                  const std::vector<std::int64_t>* label_groups,
                                                  std::string_view node = "?1");

// Deletes from the temporary table `table` (column node_id) every node that
// lacks a label or a pair: one pass, each node read by its key.
[[nodiscard]] Status<StorageError> keep_nodes_by_property_map(
    const Connection& conn, std::string_view table, std::span<const std::string> labels,
    std::span<const std::pair<std::string, types::SqlValue>> properties);

}  // namespace nuxo::core
