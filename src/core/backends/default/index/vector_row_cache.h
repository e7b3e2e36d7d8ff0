#pragma once
// The embedding row cache (nuxo_vector_embedding_row_cache) of embedder
// indexes: the last vector of each entity with a hash of what it was
// computed from, so unchanged inputs need no new embedder call.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/backends/default/index/vector_embedder.h"
#include "core/backends/default/index/vector_index_definition.h"

namespace nuxo::core {

// 16 lower-case hex digits of FNV-1a-64 over the embedder name, its
// fingerprint and each value's name, kind name and JSON text, each field
// followed by 0xFF.
[[nodiscard]] IndexValue<std::string> vector_source_hash(const VectorIndexDefinition& definition,
                                                       const VectorSourceValues& values);

// "f32_le_v1": little-endian binary32 values, no header.
std::vector<std::uint8_t> encode_f32_le_blob(const std::vector<float>& vector);
[[nodiscard]] IndexValue<std::vector<float>> decode_f32_le_blob(std::span<const std::uint8_t> blob);

// The cached vector of an entity when its stored hash, encoding, compression
// and length fit; absent under policy "none" (the table is not read).
[[nodiscard]] IndexValue<std::optional<std::vector<float>>> load_cached_vector(
    const Connection& conn, const VectorIndexDefinition& definition, std::int64_t entity_id,
    const std::string& source_hash);
// Upserts the entity's row; nothing under "none", a failure ignored under
// "best_effort" and returned under "required".
[[nodiscard]] IndexResult store_cached_vector(const Connection& conn, const VectorIndexDefinition& definition,
                                              std::int64_t entity_id, const std::string& source_hash,
                                              const std::vector<float>& vector);
// Whatever the policy.
[[nodiscard]] IndexResult delete_cached_vector(const Connection& conn, const VectorIndexDefinition& definition,
                                               std::int64_t entity_id);

// A cache row read with its entity: usable when it matches `source_hash`
// and decodes to the index's dimensions.
[[nodiscard]] IndexValue<std::optional<std::vector<float>>> usable_cached_vector(
    const VectorIndexDefinition& definition, const std::string& source_hash, std::string_view stored_hash,
    std::span<const std::uint8_t> blob, std::string_view encoding, std::string_view compression);

}  // namespace nuxo::core
