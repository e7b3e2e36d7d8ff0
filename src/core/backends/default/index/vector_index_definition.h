#pragma once
// The vector index catalog (nuxo_vector_index_catalog): one row per index, its
// in-memory definition, checks, listing and state changes, and the SQL on its
// dirty queue (nuxo_vector_dirty).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

enum class EntityKind : std::uint8_t { Node, Relationship };

// 'NODE' / 'RELATIONSHIP' as stored; "node" / "relationship" in messages.
std::string_view entity_kind_text(EntityKind kind);
std::string_view entity_kind_word(EntityKind kind);

struct VectorIndexDefinition {
  std::string index_name;
  std::vector<std::string> labels;      // labels or relationship types; empty: every entity of the kind
  std::vector<std::string> properties;  // source properties in order; ["*"]: all of them
  std::optional<std::string> embedder;
  std::optional<std::string> embedder_fingerprint;
  std::int64_t dimensions = 0;
  std::string metric;  // cosine, l2 or dot
  std::string scalar_kind;
  std::string sidecar_engine;
  std::string sidecar_options_json;
  std::string cache_policy;
  std::string cache_engine;
  std::string cache_options_json;
  std::int64_t cache_schema_version = 1;
  std::optional<std::string> sidecar_token;  // names the current sidecar file; none before the first
  EntityKind entity_kind = EntityKind::Node;
};

// No embedder and no row cache: the vectors are the stored property values.
bool is_source_backed(const VectorIndexDefinition& definition);

// Errors are message texts, shown to the host as they stand.
using IndexResult = Status<std::string>;
template <class T>
using IndexValue = Result<T, std::string>;

[[nodiscard]] IndexResult validate_vector_index_definition(const VectorIndexDefinition& definition);
[[nodiscard]] IndexValue<std::optional<VectorIndexDefinition>> load_vector_index_definition(const Connection& conn,
                                                                                        std::string_view index_name);
// Index names in byte order.
[[nodiscard]] IndexValue<std::vector<std::string>> list_vector_index_names(const Connection& conn);
// The definitions in name order; a row gone meanwhile is skipped.
[[nodiscard]] IndexValue<std::vector<VectorIndexDefinition>> list_vector_indexes(const Connection& conn);

// The first column of every row of `sql`, as text.
[[nodiscard]] IndexValue<std::vector<std::string>> read_index_names(const Connection& conn, std::string_view sql);
[[nodiscard]] IndexValue<bool> any_vector_index_exists(const Connection& conn);
[[nodiscard]] IndexValue<std::string> vector_index_state(const Connection& conn, std::string_view index_name);

// State changes: one UPDATE of the named row each.
[[nodiscard]] IndexResult set_vector_index_state(const Connection& conn, std::string_view index_name,
                                                 std::string_view state,
                                                 const std::optional<std::string>& failure_message = std::nullopt);
// ONLINE, generation + 1, the new token, no failure message.
[[nodiscard]] IndexResult publish_vector_sidecar_token(const Connection& conn, std::string_view index_name,
                                                       std::string_view token);

// The dirty queue.
[[nodiscard]] IndexResult mark_vector_index_all_dirty(const Connection& conn, const VectorIndexDefinition& definition);
[[nodiscard]] IndexResult clear_vector_dirty(const Connection& conn, std::string_view index_name);
[[nodiscard]] IndexValue<bool> vector_index_has_dirty_rows(const Connection& conn, std::string_view index_name);
// The queued entity ids of an index, ascending, and how many there are.
[[nodiscard]] IndexValue<std::vector<std::int64_t>> list_vector_dirty_ids(const Connection& conn,
                                                                        std::string_view index_name);
[[nodiscard]] IndexValue<std::int64_t> count_vector_dirty(const Connection& conn, std::string_view index_name);

// A catalog column holding a JSON array of strings; "{column}: ..." when not.
[[nodiscard]] IndexValue<std::vector<std::string>> parse_index_string_array(std::string_view column,
                                                                           std::string_view text);

// The SQLite error as a message text.
std::string sqlite_text(const StorageError& error);

// Every node or relationship id, ascending.
[[nodiscard]] IndexValue<std::vector<std::int64_t>> list_entity_ids(const Connection& conn, EntityKind kind);

}  // namespace nuxo::core
