#pragma once
// Entities with identical vectors share one point of a vector index's graph.
// Copies of one vector lie at distance 0 from each other: they fill one
// another's neighbour lists and a search that meets them cannot get past
// them, so a few hundred copies hide the vectors near them from every
// search. A point's key is the id of one of its entities; the entities of a
// point that has more than one are saved after the library's bytes, in a
// trailer whose footer comes last in the file:
//
//   groups   G x (key u64, first member u32, member count u32), keys ascending
//   members  M x i64: each group's entity ids, ascending, its key among them
//   footer   graph bytes, points, entities, G, M, generation, points added
//            into slots of removed points since the graph was built (u64
//            each), checksum (u64, FNV-1a of the trailer before it), magic
//            "nuxopts2"
//
// All little-endian. The footer names the generation the file was saved for
// and the counts of points and entities: a file that ends in a sound footer
// was written whole. A footer ending in "nuxopts1" lacks the count of added
// points (read as 0). A file without a trailer was saved before points
// were shared: each point is the one entity its key names.

#include <cstdint>
#include <span>
#include <vector>

#include "core/backends/default/index/vector_index_definition.h"
#include "core/backends/default/index/vector_source.h"

namespace nuxo::core {

// A point of several entities: `members` ascending, `key` among them.
struct VectorPointGroup {
  std::uint64_t key = 0;
  std::vector<std::int64_t> members;
  bool operator==(const VectorPointGroup&) const = default;
};

// The entities behind each point, read from a file's trailer in place or
// held by a built index.
class VectorPointMembers {
 public:
  VectorPointMembers() = default;
  // Owns a copy of `groups`, which are sorted by key.
  static VectorPointMembers of(const std::vector<VectorPointGroup>& groups);
  // Reads the groups and members of a checked trailer in place: `bytes`
  // must outlive this.
  static VectorPointMembers view(std::span<const std::uint8_t> groups, std::span<const std::uint8_t> members);

  VectorPointMembers(VectorPointMembers&&) noexcept = default;
  VectorPointMembers& operator=(VectorPointMembers&&) noexcept = default;
  VectorPointMembers(const VectorPointMembers&) = delete;
  VectorPointMembers& operator=(const VectorPointMembers&) = delete;

  // The entities of point `key`, ascending, appended to `out`.
  void append(std::uint64_t key, std::vector<std::int64_t>& out) const;
  // Entities beyond the first of each point.
  std::uint64_t shared() const { return members_.size() / kMemberBytes - groups_.size() / kGroupBytes; }
  std::vector<VectorPointGroup> groups() const;
  // An owned copy.
  VectorPointMembers copy() const;
  // A view of the same bytes: this (or the file it views) must outlive it.
  VectorPointMembers borrow() const { return view(groups_, members_); }

  static constexpr std::size_t kGroupBytes = 16;
  static constexpr std::size_t kMemberBytes = 8;

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> groups_;
  std::span<const std::uint8_t> members_;
};

// A saved file split into the library's bytes and what the trailer adds.
struct VectorSidecarParts {
  std::span<const std::uint8_t> graph;
  VectorPointMembers members;
  bool has_trailer = false;
  // From the footer (trailer files only).
  std::uint64_t points = 0;
  std::uint64_t generation = 0;
  // Points added into the slots of removed points since the graph was built.
  std::uint64_t reused_since_build = 0;
};

// The parts of a file's bytes. `checked`: the footer's sums, checksum and
// group table are verified, else only read (for a file checked before).
[[nodiscard]] IndexValue<VectorSidecarParts> split_vector_sidecar(std::span<const std::uint8_t> bytes, bool checked);

// The trailer that follows `graph_bytes` bytes of a graph of `points` points.
std::vector<std::uint8_t> vector_sidecar_trailer(std::uint64_t graph_bytes, std::uint64_t points,
                                                 std::uint64_t generation, const std::vector<VectorPointGroup>& groups,
                                                 std::uint64_t reused_since_build);

// The generation a token names ("g" and 16 hex digits), else 0.
std::uint64_t vector_token_generation(std::string_view token);

// Items with identical vectors gathered: the index of the first item of
// each distinct vector, in item order, and the groups of the vectors that
// several items hold (keyed by their first item).
struct GroupedVectorItems {
  std::vector<std::size_t> points;
  std::vector<VectorPointGroup> groups;
};
GroupedVectorItems group_vector_items(const std::vector<VectorItem>& items);

// A hash of a vector's values that equal vectors share (0 and -0 alike).
std::uint64_t vector_values_hash(std::span<const float> values);
bool same_vector_values(std::span<const float> a, std::span<const float> b);

}  // namespace nuxo::core
