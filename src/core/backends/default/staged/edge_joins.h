#pragma once
// The join of one pattern relationship of a staged MATCH to the rows that
// have bound at least one of its endpoints. A directed join names the
// covering edge index of its bound end; an undirected one, or one on a
// pinned relationship id, carries no hint. Relationships of one uniqueness
// scope never bind the same relationship twice in a row.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/ir/pattern.h"

namespace nuxo::core {

struct EdgeJoinInput {
  std::string alias;                        // quoted alias of the edge row
  std::vector<std::int64_t> type_ids;       // the known ids of the written types
  bool has_types = false;                   // the pattern names types
  EdgeDirection direction = EdgeDirection::Any;  // from `left` to `right`
  std::optional<std::string> left;          // id of the left-hand node when bound
  std::optional<std::string> right;         // id of the right-hand node when bound
  std::optional<std::vector<std::int64_t>> pins;  // ids the WHERE pins the relationship to
  std::vector<std::string> earlier;         // ids of earlier relationships of the scope
  std::optional<std::string> id_value = std::nullopt;  // the id a row value names the relationship by
};

struct EdgeJoin {
  std::string sql;    // "JOIN edge ... ON ...\n"
  std::string id;     // the relationship's id
  std::string left;   // the left-hand node's id
  std::string right;  // the right-hand node's id
};

// REQUIRES: `left` or `right` is set.
EdgeJoin edge_join_sql(const EdgeJoinInput& in);

}  // namespace nuxo::core
