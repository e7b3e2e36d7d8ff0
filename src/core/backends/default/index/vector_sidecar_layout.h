#pragma once
// The layout of a saved HNSW file checked against its length before the
// library reads it: the library trusts the counts and lengths a file states
// (a garbage matrix size makes its memory-mapped view read far past the
// end), so a file whose parts do not add up to its length is refused here.
//
// Layout, as the library saves it: two 32-bit counts (vectors, bytes per
// vector), the vectors, a 64-byte header, the graph header (five 64-bit
// words: size, connectivity, base connectivity, top level, entry slot), one
// 16-bit level per node, then each node (key, level, neighbour lists). A
// search follows the lists: each must fit its capacity and name nodes that
// reach its level.

#include <cstdint>
#include <span>
#include <vector>

#include "core/backends/default/index/vector_index_definition.h"

namespace nuxo::core {

// Success, or what does not add up ("matrix of 4294967295 x 4294967295
// bytes does not fit the 1200-byte file"), for the bytes of a whole file.
[[nodiscard]] IndexResult check_vector_sidecar_layout(std::span<const std::uint8_t> bytes);

// The number of vectors a saved file holds (removed ones left out).
// REQUIRES: check_vector_sidecar_layout(bytes) succeeded.
std::uint64_t vector_sidecar_present_points(std::span<const std::uint8_t> bytes);

// A removed node of a saved file and the slots its lists (every level) name:
// the library keeps a removed node's lists until it reuses the slot.
struct FreedVectorNode {
  std::uint32_t slot = 0;
  std::vector<std::uint32_t> links;
};
// REQUIRES: check_vector_sidecar_layout(bytes) succeeded.
std::vector<FreedVectorNode> freed_vector_sidecar_nodes(std::span<const std::uint8_t> bytes);

}  // namespace nuxo::core
