#pragma once
// A host embedder: the C callback, its user data and release function as
// an engine embedder. The release function runs once, when the last holder
// lets go.

#include <memory>

#include "core/backends/default/index/vector_embedder.h"
#include "nuxo.h"

namespace nuxo::capi {

std::shared_ptr<core::VectorEmbedder> make_host_vector_embedder(nuxo_vector_embedder_fn callback, void* user_data,
                                                                nuxo_vector_embedder_release_fn release);

}  // namespace nuxo::capi
