/*
 * Walks a saved index from front to back and proves that each part lies inside the file before a
 * later read depends on it. The entry check covers the counts, the matrix and the header, then
 * passes on the start of the graph, whose check places the nodes by their levels and has the lists
 * of each examined. The two readers at the end repeat the same offset arithmetic without bounds
 * tests, so they need a prior success on the same bytes.
 */
#include "core/backends/default/index/vector_sidecar_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <usearch/index_dense.hpp>

namespace nuxo::core {
namespace {

namespace us = unum::usearch;
using DenseIndex = us::index_dense_gt<>;
using Level = std::int16_t;
using Slot = DenseIndex::compressed_slot_t;

constexpr std::uint64_t kMatrixCountsBytes = 2 * sizeof(std::uint32_t);
constexpr std::uint64_t kHeadBytes = sizeof(us::index_dense_head_buffer_t);
constexpr std::uint64_t kGraphHeadBytes = sizeof(us::index_serialized_header_t);
constexpr std::uint64_t kNodeHeadBytes = sizeof(DenseIndex::vector_key_t) + sizeof(Level);
constexpr std::uint64_t kSlotBytes = sizeof(Slot);
constexpr std::uint64_t kNeighbourCountBytes = sizeof(std::uint32_t);

std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// REQUIRES: `at` + sizeof(T) lies within the bytes.
template <class T>
T read_at(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  // Copied out and not read through a cast pointer, because values in the packed nodes can lie at
  // unaligned addresses.
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

// Every neighbour list of the node at `at` holds at most its capacity of
// slots, each naming a node that reaches the list's level.
IndexResult check_node_lists(std::span<const std::uint8_t> bytes, std::uint64_t at, std::size_t slot,
                             const std::vector<Level>& levels, std::uint64_t base, std::uint64_t upper) {
  // The caller has already shown that the whole node, sized from its listed level, ends inside the
  // file, so the reads of the counts need no test against the file's length.
  at += kNodeHeadBytes;
  for (Level level = 0; level <= levels[slot]; ++level) {
    const std::uint64_t capacity = level == 0 ? base : upper;
    const auto count = read_at<std::uint32_t>(bytes, at);
    // This comes before the loop: a count above the capacity would send the reads below into the
    // next list or past the last node.
    if (count > capacity)
      return Err(fmt::format("node {} lists {} neighbours at level {}, more than {}", slot, count, level, capacity));
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto neighbour = read_at<Slot>(bytes, at + kNeighbourCountBytes + i * kSlotBytes);
      // The range test comes first because it guards the index into the levels. A list of level 2
      // that names a node of level 1 is refused, as that node has no list at level 2 to go on
      // from.
      if (neighbour >= levels.size() || levels[neighbour] < level)
        return Err(fmt::format("node {} has a neighbour {} that is not a node of level {}", slot, neighbour, level));
    }
    // A list takes its full capacity on disk whatever its count: 3 neighbours out of 16 still take
    // 4 + 16 * 4 = 68 bytes.
    at += kNeighbourCountBytes + capacity * kSlotBytes;
  }
  return {};
}

// Needs the graph header to lie inside the bytes. The first pass places the nodes from their
// levels; the second looks inside them, once the levels of all possible neighbours are known.
IndexResult check_graph(std::span<const std::uint8_t> bytes, std::uint64_t graph_start, std::uint64_t vectors) {
  const std::uint64_t size = bytes.size();
  us::index_serialized_header_t graph;
  std::memcpy(&graph, bytes.data() + graph_start, sizeof(graph));
  if (graph.size != vectors)
    return Err(fmt::format("graph of {} nodes does not match {} vectors", graph.size, vectors));
  const std::uint64_t levels_start = graph_start + kGraphHeadBytes;
  // Returns here because with zero nodes no entry slot could pass the range test below.
  if (graph.size == 0) {
    if (levels_start != size)
      return Err(fmt::format("empty graph ends at byte {} of the {}-byte file", levels_start, size));
    return {};
  }
  if (graph.connectivity < 2 || graph.connectivity_base < graph.connectivity)
    return Err(fmt::format("graph connectivity {} with base {} is invalid", graph.connectivity,
                           graph.connectivity_base));
  if (graph.max_level > static_cast<std::uint64_t>(std::numeric_limits<Level>::max()))
    return Err(fmt::format("graph top level {} is out of range", graph.max_level));
  if (graph.entry_slot >= graph.size)
    return Err(fmt::format("entry slot {} is outside the {} nodes", graph.entry_slot, graph.size));
  // A failed product becomes UINT64_MAX, so adding the count's 4 bytes overflows too and one empty
  // value reports either failure. With connectivity 16 and base 32, an upper list takes 68 bytes,
  // a base list 132 and a node of level 0 takes 142.
  const auto upper_list =
      checked_add(checked_mul(graph.connectivity, kSlotBytes).value_or(UINT64_MAX), kNeighbourCountBytes);
  const auto base_list =
      checked_add(checked_mul(graph.connectivity_base, kSlotBytes).value_or(UINT64_MAX), kNeighbourCountBytes);
  const auto base_node = base_list ? checked_add(kNodeHeadBytes, *base_list) : std::nullopt;
  // The division is tested first so that the product after it cannot wrap. It also bounds the
  // vectors allocated below by the file's length, whatever size the header states.
  if (!upper_list || !base_node || graph.size > size / sizeof(Level) ||
      levels_start + graph.size * sizeof(Level) > size)
    return Err(fmt::format("{} node levels do not fit the {}-byte file", graph.size, size));

  // The levels tell where each node starts; together the nodes fill the
  // rest of the file exactly.
  std::vector<Level> levels(static_cast<std::size_t>(graph.size));
  std::memcpy(levels.data(), bytes.data() + levels_start, levels.size() * sizeof(Level));
  std::vector<std::uint64_t> starts(levels.size());
  std::uint64_t end = levels_start + graph.size * sizeof(Level);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const Level level = levels[i];
    if (level < 0 || static_cast<std::uint64_t>(level) > graph.max_level)
      return Err(fmt::format("node {} has level {} outside 0 to {}", i, level, graph.max_level));
    // With the sizes above, a node of level 2 takes 142 + 2 * 68 = 278 bytes.
    const auto node =
        checked_add(*base_node, checked_mul(*upper_list, static_cast<std::uint64_t>(level)).value_or(UINT64_MAX));
    const auto next = node ? checked_add(end, *node) : std::nullopt;
    if (!next || *next > size) return Err(fmt::format("graph of {} nodes does not fit the {}-byte file", graph.size, size));
    starts[i] = end;
    end = *next;
  }
  if (end != size) return Err(fmt::format("graph ends at byte {} of the {}-byte file", end, size));
  // A search descends from the entry node on the top level, so that node must have a list there.
  const Level entry = levels[static_cast<std::size_t>(graph.entry_slot)];
  if (static_cast<std::uint64_t>(entry) != graph.max_level)
    return Err(fmt::format("entry node has level {}, not the top level {}", entry, graph.max_level));

  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Each node repeats its level after its key. The copies must agree, since the nodes were
    // placed by the list of levels while a reader of the node may go by its own copy.
    if (read_at<Level>(bytes, starts[i] + sizeof(DenseIndex::vector_key_t)) != levels[i])
      return Err(fmt::format("node {} does not have its listed level {}", i, levels[i]));
    if (auto r = check_node_lists(bytes, starts[i], i, levels, graph.connectivity_base, graph.connectivity); !r)
      return r;
  }
  return {};
}

}  // namespace

IndexResult check_vector_sidecar_layout(std::span<const std::uint8_t> bytes) {
  const std::uint64_t size = bytes.size();
  if (size < kMatrixCountsBytes) return Err(fmt::format("file of {} bytes is shorter than its header", size));
  const std::uint64_t vectors = read_at<std::uint32_t>(bytes, 0);
  const std::uint64_t vector_bytes = read_at<std::uint32_t>(bytes, sizeof(std::uint32_t));
  // Both counts are below 2^32: no sum or product here overflows.
  const std::uint64_t head_start = kMatrixCountsBytes + vectors * vector_bytes;
  const std::uint64_t graph_start = head_start + kHeadBytes;
  // This one test covers the matrix, the header and the graph header, so the copies of both
  // headers stay inside the file.
  if (graph_start + kGraphHeadBytes > size)
    return Err(fmt::format("matrix of {} x {} bytes does not fit the {}-byte file", vectors, vector_bytes, size));

  us::index_dense_head_buffer_t buffer;
  std::memcpy(buffer, bytes.data() + head_start, sizeof(buffer));
  if (std::memcmp(buffer, us::default_magic(), std::strlen(us::default_magic())) != 0)
    return Err(std::string("magic header mismatch"));
  us::index_dense_head_t head{buffer};
  us::fix_pre_2_10_metadata(head);
  if (head.version_major != USEARCH_VERSION_MAJOR)
    return Err(fmt::format("file format version {} is not {}", std::uint16_t(head.version_major),
                           USEARCH_VERSION_MAJOR));
  if (head.kind_key != us::scalar_kind<DenseIndex::vector_key_t>() ||
      head.kind_compressed_slot != us::scalar_kind<Slot>())
    return Err(std::string("key or slot type does not match"));
  const std::uint64_t bits = us::bits_per_scalar(head.kind_scalar);
  const std::uint64_t dimensions = head.dimensions;
  const auto bits_per_vector = checked_mul(dimensions, bits);
  // Bits are rounded up to whole bytes: 100 dimensions of 1 bit need 12 + 1 = 13 bytes. Zero bits
  // per scalar is refused, since any number of dimensions would then match a vector of no bytes.
  if (bits == 0 || !bits_per_vector || *bits_per_vector / 8 + (*bits_per_vector % 8 != 0) != vector_bytes)
    return Err(fmt::format("vectors of {} bytes do not hold {} dimensions", vector_bytes, dimensions));
  return check_graph(bytes, graph_start, vectors);
}

// The count comes from the header behind the matrix and is not recounted from the nodes.
std::uint64_t vector_sidecar_present_points(std::span<const std::uint8_t> bytes) {
  const std::uint64_t vectors = read_at<std::uint32_t>(bytes, 0);
  const std::uint64_t vector_bytes = read_at<std::uint32_t>(bytes, sizeof(std::uint32_t));
  us::index_dense_head_buffer_t buffer;
  std::memcpy(buffer, bytes.data() + kMatrixCountsBytes + vectors * vector_bytes, sizeof(buffer));
  const us::index_dense_head_t head{buffer};
  return head.count_present;
}

// Visits the nodes in slot order, adding up their sizes, because a node's place follows from those
// before it. The products are plain here since the layout check has shown that they fit.
std::vector<FreedVectorNode> freed_vector_sidecar_nodes(std::span<const std::uint8_t> bytes) {
  const std::uint64_t vectors = read_at<std::uint32_t>(bytes, 0);
  const std::uint64_t vector_bytes = read_at<std::uint32_t>(bytes, sizeof(std::uint32_t));
  const std::uint64_t graph_start = kMatrixCountsBytes + vectors * vector_bytes + kHeadBytes;
  us::index_serialized_header_t graph;
  std::memcpy(&graph, bytes.data() + graph_start, sizeof(graph));
  const std::uint64_t upper_list = graph.connectivity * kSlotBytes + kNeighbourCountBytes;
  const std::uint64_t base_list = graph.connectivity_base * kSlotBytes + kNeighbourCountBytes;
  const std::uint64_t levels_start = graph_start + kGraphHeadBytes;
  const auto free_key = us::default_free_value<DenseIndex::vector_key_t>();
  std::vector<FreedVectorNode> freed;
  std::uint64_t at = levels_start + graph.size * sizeof(Level);
  for (std::uint64_t slot = 0; slot < graph.size; ++slot) {
    const Level level = read_at<Level>(bytes, levels_start + slot * sizeof(Level));
    if (read_at<DenseIndex::vector_key_t>(bytes, at) == free_key) {
      FreedVectorNode node{static_cast<std::uint32_t>(slot), {}};
      std::uint64_t list = at + kNodeHeadBytes;
      // The links of all levels go into one list, lowest level first, so a slot named on two
      // levels appears twice.
      for (Level l = 0; l <= level; ++l) {
        const auto count = read_at<std::uint32_t>(bytes, list);
        for (std::uint32_t i = 0; i < count; ++i)
          node.links.push_back(read_at<Slot>(bytes, list + kNeighbourCountBytes + i * kSlotBytes));
        list += l == 0 ? base_list : upper_list;
      }
      freed.push_back(std::move(node));
    }
    at += kNodeHeadBytes + base_list + upper_list * static_cast<std::uint64_t>(level);
  }
  return freed;
}

}  // namespace nuxo::core
