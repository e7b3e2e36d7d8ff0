#pragma once
// Host embedders: callbacks registered by name on a database that turn an
// entity's property values (or a query's) into vectors. The registry of a
// handle, the request records and the locked call.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/index/vector_index_definition.h"
#include "types/property_value.h"

namespace nuxo::core {

// One value to embed: a property with its name, or a query value (no name).
struct VectorSourceValue {
  std::optional<std::string> name;
  types::PropertyValue value;
};
using VectorSourceValues = std::vector<VectorSourceValue>;

// One input of an embedder call.
struct VectorEmbeddingRequest {
  std::optional<std::int64_t> entity_id;  // none for a query
  std::string index_name;
  VectorSourceValues values;
  std::uint64_t dimensions = 0;
  bool query = false;
  std::optional<EntityKind> entity_kind;  // none for a query
};

using EmbeddedVectors = std::vector<std::vector<float>>;

// A registered embedder. Shared by the registry and every call in progress;
// whatever the host handed over is released when the last holder lets go.
class VectorEmbedder {
 public:
  virtual ~VectorEmbedder() = default;
  // One vector per request in request order, or an error text. Called only
  // through call_vector_embedder, so never twice at once.
  [[nodiscard]] virtual IndexValue<EmbeddedVectors> embed(const std::vector<VectorEmbeddingRequest>& requests) = 0;

 private:
  friend IndexValue<EmbeddedVectors> call_vector_embedder(VectorEmbedder& embedder,
                                                          const std::vector<VectorEmbeddingRequest>& requests);
  std::mutex call_lock_;
};

// One call with the whole batch under the embedder's own lock.
[[nodiscard]] IndexValue<EmbeddedVectors> call_vector_embedder(VectorEmbedder& embedder,
                                                               const std::vector<VectorEmbeddingRequest>& requests);

// The embedders of one database handle by trimmed name, compared exactly.
class VectorEmbedderRegistry {
 public:
  // Stores `embedder` under `name`; the one it replaces is released once its
  // last call has returned.
  void put(const std::string& name, std::shared_ptr<VectorEmbedder> embedder);
  [[nodiscard]] std::shared_ptr<VectorEmbedder> lookup(std::string_view name) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<VectorEmbedder>, std::less<>> embedders_;
};

// The vector-index state of a handle that lives outside the database file:
// the embedders, and the index a failed synchronisation left FAILED (its
// catalog write is rolled back with the statement and written again after).
struct VectorSyncFailure {
  std::string index_name;
  std::string message;
};
struct VectorIndexHost {
  VectorEmbedderRegistry embedders;
  std::optional<VectorSyncFailure> failure;
};

}  // namespace nuxo::core
