#pragma once
// The vectors of a stored-vector index: read from the one source property of
// each qualifying entity, checked (length, finite 32-bit floats).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/index/vector_embedder.h"
#include "core/backends/default/index/vector_index_definition.h"
#include "types/property_value.h"

struct sqlite3_stmt;

namespace nuxo::core {

class Statement;

// "null", "bool", "integer", ... as in messages and the source hash.
std::string_view vector_value_kind_name(types::PropertyKind kind);

using VectorItem = std::pair<std::int64_t, std::vector<float>>;

// A numeric list or vector value as a checked vector; `label` names the
// entity in messages ("node 12", "query").
[[nodiscard]] IndexValue<std::vector<float>> vector_from_property_value(const VectorIndexDefinition& definition,
                                                                      std::string_view label,
                                                                      const types::PropertyValue& value);

// The stored property value in column `index` of a row.
[[nodiscard]] IndexValue<types::PropertyValue> decode_vector_source_value(sqlite3_stmt* stmt, int index);

// " AND ..." keeping the entities (alias n) that carry one of the index's
// labels (or types), whose names are bound as a JSON list to ?`param`;
// empty for an index without labels.
std::string vector_label_filter_sql(const VectorIndexDefinition& definition, int param);
[[nodiscard]] Status<StorageError> bind_vector_label_filter(Statement& stmt, const VectorIndexDefinition& definition,
                                                            int param);

// Which entities a collection reads: all, those in the index's dirty queue,
// or those noted on this connection since its last synchronisation.
enum class VectorSourceRows : std::uint8_t { All, Queued, Unchecked };

// Every (entity id, vector) of a source-backed index in ascending id order
// among `rows`; entities without the property are not in it.
[[nodiscard]] IndexValue<std::vector<VectorItem>> collect_source_vectors(
    const Connection& conn, const VectorIndexDefinition& definition, VectorSourceRows rows = VectorSourceRows::All);

// The source values of an entity for the index: absent when it is gone, has
// none of the index's labels (or types) or none of its properties. ["*"]
// takes every property in name order.
[[nodiscard]] IndexValue<std::optional<VectorSourceValues>> load_vector_source_values(
    const Connection& conn, const VectorIndexDefinition& definition, std::int64_t entity_id);

}  // namespace nuxo::core
