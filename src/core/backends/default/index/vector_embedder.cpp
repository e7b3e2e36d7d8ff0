/*
 * Serialises calls per embedder and keeps the registry's map under a lock of its own, so a running
 * call does not block registration or lookup.
 */
#include "core/backends/default/index/vector_embedder.h"

namespace nuxo::core {

IndexValue<EmbeddedVectors> call_vector_embedder(VectorEmbedder& embedder,
                                                 const std::vector<VectorEmbeddingRequest>& requests) {
  // The mutex is not recursive: an embed() that came back here for the same embedder would
  // deadlock.
  std::lock_guard<std::mutex> hold(embedder.call_lock_);
  return embedder.embed(requests);
}

void VectorEmbedderRegistry::put(const std::string& name, std::shared_ptr<VectorEmbedder> embedder) {
  std::shared_ptr<VectorEmbedder> replaced;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto& slot = embedders_[name];
    replaced = std::move(slot);
    slot = std::move(embedder);
  }
  // `replaced` lets go here, outside the lock: its release may call the host.
}

std::shared_ptr<VectorEmbedder> VectorEmbedderRegistry::lookup(std::string_view name) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = embedders_.find(name);
  // The returned copy shares ownership, so an embedder replaced meanwhile lives on until the
  // caller drops it.
  return it == embedders_.end() ? nullptr : it->second;
}

}  // namespace nuxo::core
