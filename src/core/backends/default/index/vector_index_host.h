#pragma once
// The VectorIndexHost of each open database handle: its embedders and its
// last failed vector synchronisation, kept beside the handle for as long as
// the handle lives.

#include <memory>

#include "core/backends/default/index/vector_embedder.h"

namespace nuxo::core {

class Database;

// Created on first use; shared with the runtime callbacks that synchronise.
std::shared_ptr<VectorIndexHost> vector_index_host(const Database& db);
// When the handle closes.
void forget_vector_index_host(const Database& db);

}  // namespace nuxo::core
