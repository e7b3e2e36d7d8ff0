/*
 * Keeps the last computed vector of each entity in a database table, so that an embedder need not
 * be called again for the same input. A caller hashes the embedder identity and source values,
 * looks the entity up with that hash, and stores a new vector under it after a miss. A row that no
 * longer fits counts as a miss, so outdated rows need no separate invalidation and are overwritten
 * by the next store. Vectors are held as raw little-endian floats, and the cache policy decides
 * whether the table is used and whether a failed write matters.
 */
#include "core/backends/default/index/vector_row_cache.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "core/backends/default/index/vector_source.h"
#include "core/sqlite/connection.h"
#include "types/render/value_json.h"

namespace nuxo::core {
namespace {

// The INSERT in store_cached_vector spells both names out as literals. They must change together,
// or each row stored afterwards would be read back as a miss.
constexpr std::string_view kRowCacheEncoding = "f32_le_v1";
constexpr std::string_view kRowCacheCompression = "none";

// The closing 0xFF marks where a field ends, so "ab" then "c" hashes differently from "a" then
// "bc". That byte does not occur in valid UTF-8 text, so a field's content cannot imitate it.
struct RowCacheFnv {
  std::uint64_t state = 0xcbf29ce484222325ULL;
  void field(std::string_view bytes) {
    // Read as unsigned char because plain char may be signed: a byte from 0x80 up would then be
    // sign-extended and flip the upper bits of the state.
    for (unsigned char b : bytes) byte(b);
    byte(0xFF);
  }
  void byte(unsigned char b) { state = (state ^ b) * 0x100000001b3ULL; }
};

// Fills parameters 1 to 3, which the three statements of this cache reserve for the row's key. A
// statement's own values start at 4.
Status<StorageError> bind_entity(Statement& stmt, const VectorIndexDefinition& d, std::int64_t entity_id) {
  if (auto r = stmt.bind_text(1, d.index_name); !r) return r;
  if (auto r = stmt.bind_text(2, entity_kind_text(d.entity_kind)); !r) return r;
  return stmt.bind_int64(3, entity_id);
}

}  // namespace

// The order of the values counts, and an absent name hashes like an empty one. A changed embedder
// fingerprint changes the hash, which turns the rows stored before into misses.
IndexValue<std::string> vector_source_hash(const VectorIndexDefinition& d, const VectorSourceValues& values) {
  RowCacheFnv h;
  h.field(d.embedder.value_or(""));
  h.field(d.embedder_fingerprint.value_or(""));
  for (const VectorSourceValue& v : values) {
    auto json = types::render_property_value_json(v.value);
    if (!json) return Err(fmt::format("render vector source property value: {}", json.error().display()));
    h.field(v.name.value_or(""));
    // The kind goes in beside the JSON so that values of different kinds that render to the same
    // text still differ.
    h.field(vector_value_kind_name(v.value.kind()));
    h.field(*json);
  }
  return fmt::format("{:016x}", h.state);
}

// Shifting the bits out makes the bytes the same on any host: 1.0f is 0x3F800000 and is stored as
// 00 00 80 3F.
std::vector<std::uint8_t> encode_f32_le_blob(const std::vector<float>& vector) {
  std::vector<std::uint8_t> blob(vector.size() * 4);
  for (std::size_t i = 0; i < vector.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(vector[i]);
    for (int b = 0; b < 4; ++b) blob[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return blob;
}

// Reverses encode_f32_le_blob bit for bit. An empty blob gives an empty vector, and the dimension
// check is left to the caller.
IndexValue<std::vector<float>> decode_f32_le_blob(std::span<const std::uint8_t> blob) {
  if (blob.size() % 4 != 0) return Err(std::string("cached vector blob length is not divisible by 4"));
  std::vector<float> out(blob.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(blob[i * 4 + b]) << (8 * b);
    out[i] = std::bit_cast<float>(bits);
  }
  return out;
}

// An empty optional means the vector has to be computed again, while an error means the row itself
// is malformed. For 3 dimensions a 12-byte blob is usable, a 16-byte one is a miss and a 10-byte
// one is an error. The encoding is compared before decoding, so bytes in another format are not
// read as floats.
IndexValue<std::optional<std::vector<float>>> usable_cached_vector(const VectorIndexDefinition& d,
                                                                   const std::string& source_hash,
                                                                   std::string_view stored_hash,
                                                                   std::span<const std::uint8_t> blob,
                                                                   std::string_view encoding,
                                                                   std::string_view compression) {
  if (stored_hash != source_hash || encoding != kRowCacheEncoding || compression != kRowCacheCompression)
    return std::optional<std::vector<float>>{};
  auto vector = decode_f32_le_blob(blob);
  if (!vector) return Err(std::move(vector).error());
  if (static_cast<std::int64_t>(vector->size()) != d.dimensions) return std::optional<std::vector<float>>{};
  return std::optional<std::vector<float>>{std::move(*vector)};
}

IndexValue<std::optional<std::vector<float>>> load_cached_vector(const Connection& conn,
                                                                 const VectorIndexDefinition& d,
                                                                 std::int64_t entity_id,
                                                                 const std::string& source_hash) {
  if (d.cache_policy == "none") return std::optional<std::vector<float>>{};
  auto stmt = conn.prepare(
      "SELECT source_hash, vector_blob, encoding, compression\n FROM nuxo_vector_embedding_row_cache\n"
      " WHERE index_name = ?1\n AND entity_kind = ?2\n AND entity_id = ?3");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = bind_entity(*stmt, d, entity_id); !r) return Err(sqlite_text(r.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  if (!*row) return std::optional<std::vector<float>>{};
  return usable_cached_vector(d, source_hash, stmt->column_text(0), stmt->column_blob(1), stmt->column_text(2),
                              stmt->column_text(3));
}

IndexResult store_cached_vector(const Connection& conn, const VectorIndexDefinition& d, std::int64_t entity_id,
                                const std::string& source_hash, const std::vector<float>& vector) {
  if (d.cache_policy == "none") return {};
  // Gathers the failures of preparing, binding and running into one result, so the policy is
  // applied to all of them in one place below.
  auto store = [&]() -> Status<StorageError> {
    auto stmt = conn.prepare(
        "INSERT INTO nuxo_vector_embedding_row_cache(\n index_name, entity_kind, entity_id, source_hash, vector_blob,"
        " encoding, compression\n )\n VALUES (?1, ?2, ?3, ?4, ?5, 'f32_le_v1', 'none')\n"
        " ON CONFLICT(index_name, entity_kind, entity_id) DO UPDATE SET\n source_hash = excluded.source_hash,\n"
        " vector_blob = excluded.vector_blob,\n encoding = excluded.encoding,\n compression = excluded.compression");
    if (!stmt) return Err(std::move(stmt).error());
    if (auto r = bind_entity(*stmt, d, entity_id); !r) return r;
    if (auto r = stmt->bind_text(4, source_hash); !r) return r;
    const std::vector<std::uint8_t> blob = encode_f32_le_blob(vector);
    if (auto r = stmt->bind_blob(5, blob); !r) return r;
    return stmt->run();
  };
  // Only "best_effort" swallows the failure; under any other policy that reaches this line the
  // caller gets the error.
  if (auto r = store(); !r && d.cache_policy != "best_effort") return Err(sqlite_text(r.error()));
  return {};
}

// The policy is not consulted, so rows stored under an earlier policy can still be removed. An
// entity without a row matches nothing, which is not an error.
IndexResult delete_cached_vector(const Connection& conn, const VectorIndexDefinition& d, std::int64_t entity_id) {
  auto stmt = conn.prepare(
      "DELETE FROM nuxo_vector_embedding_row_cache\n WHERE index_name = ?1\n AND entity_kind = ?2\n"
      " AND entity_id = ?3");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = bind_entity(*stmt, d, entity_id); !r) return Err(sqlite_text(r.error()));
  if (auto r = stmt->run(); !r) return Err(sqlite_text(r.error()));
  return {};
}

}  // namespace nuxo::core
