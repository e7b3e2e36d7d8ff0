/*
 * Turns the points of a vector graph that stand for several entities into a byte trailer and reads
 * them back. group_vector_items gathers equal vectors through a hash and an exact comparison; its
 * groups go either into VectorPointMembers::of for use in memory or into vector_sidecar_trailer
 * for saving. split_vector_sidecar works from the end of a file backwards: magic, footer, then the
 * two tables, which VectorPointMembers reads without decoding them first. Writer and reader share
 * one layout, so a change to the table or footer order has to be made in both.
 */
#include "core/backends/default/index/vector_sidecar_points.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "types/little_endian.h"

namespace nuxo::core {
namespace {

// The footer that counts the points added into reused slots since the graph
// was built, and the one of files saved before it did.
constexpr std::string_view kTrailerMagic = "nuxopts2";
constexpr std::string_view kUncountedMagic = "nuxopts1";
constexpr std::size_t kMagicBytes = 8;
constexpr std::size_t kFooterWords = 8;
// Without the count of added points the checksum moves up one word, from byte 48 + 8 of the footer
// to byte 48.
constexpr std::size_t kUncountedFooterWords = 7;
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t state = kFnvOffset;
  for (const std::uint8_t b : bytes) state = (state ^ b) * kFnvPrime;
  return state;
}

std::uint64_t u64_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return types::get_le<std::uint64_t>(bytes.data() + at);
}
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return types::get_le<std::uint32_t>(bytes.data() + at);
}

// The values' bits, with -0 read as 0.
std::uint32_t value_bits(float value) { return value == 0.0f ? 0U : std::bit_cast<std::uint32_t>(value); }

// What is wrong with the groups and members of a trailer, if anything:
// keys ascending, each group's members consecutive, ascending, two or more,
// its key among them.
std::optional<std::string> group_table_fault(std::span<const std::uint8_t> groups,
                                             std::span<const std::uint8_t> members) {
  const std::size_t count = groups.size() / VectorPointMembers::kGroupBytes;
  // The running total of members claimed so far, which is also where the next group has to start.
  std::uint64_t next = 0;
  for (std::size_t g = 0; g < count; ++g) {
    const std::size_t at = g * VectorPointMembers::kGroupBytes;
    const std::uint64_t key = u64_at(groups, at);
    const std::uint32_t first = u32_at(groups, at + 8);
    const std::uint32_t size = u32_at(groups, at + 12);
    if (g > 0 && key <= u64_at(groups, at - VectorPointMembers::kGroupBytes))
      return fmt::format("point {} is listed out of order", key);
    // Starts must follow on without gaps: groups of 2 and 3 members have first values 0 and 2. The
    // sum is taken in 64 bits so that a large first and size cannot wrap past the bound, and the
    // member reads below rely on this test having passed.
    if (first != next || size < 2 || first + std::uint64_t{size} > members.size() / VectorPointMembers::kMemberBytes)
      return fmt::format("point {} lists members {} to {} out of place", key, first, first + std::uint64_t{size});
    bool has_key = false;
    for (std::uint32_t i = 0; i < size; ++i) {
      const std::uint64_t member = u64_at(members, (first + i) * VectorPointMembers::kMemberBytes);
      // Members compare as signed ids, while the keys above compare as unsigned, so an id of -1
      // sorts first among members but last among keys.
      if (i > 0 && static_cast<std::int64_t>(member) <=
                       static_cast<std::int64_t>(u64_at(members, (first + i - 1) * VectorPointMembers::kMemberBytes)))
        return fmt::format("point {} lists its members out of order", key);
      has_key = has_key || member == key;
    }
    if (!has_key) return fmt::format("point {} is not among its members", key);
    next = first + std::uint64_t{size};
  }
  // Catches members left over after the last group, and with no groups at all it demands an empty
  // member table.
  if (next * VectorPointMembers::kMemberBytes != members.size())
    return fmt::format("{} members are listed but {} belong to points", members.size() / 8, next);
  return std::nullopt;
}

// Appends the groups, then their members; the number of members.
std::uint64_t put_group_table(std::vector<std::uint8_t>& out, const std::vector<VectorPointGroup>& groups) {
  // Counted in members, not bytes: sizes 2 and 3 write firsts 0 and 2 and return 5.
  std::uint32_t first = 0;
  for (const auto& g : groups) {
    types::put_le<std::uint64_t>(out, g.key);
    types::put_le<std::uint32_t>(out, first);
    types::put_le<std::uint32_t>(out, static_cast<std::uint32_t>(g.members.size()));
    first += static_cast<std::uint32_t>(g.members.size());
  }
  for (const auto& g : groups) {
    for (const std::int64_t m : g.members) types::put_le<std::uint64_t>(out, static_cast<std::uint64_t>(m));
  }
  return first;
}

}  // namespace

VectorPointMembers VectorPointMembers::of(const std::vector<VectorPointGroup>& groups) {
  VectorPointMembers out;
  put_group_table(out.owned_, groups);
  // The spans are taken once the table is complete, because growth of owned_ would move its bytes.
  // Moving the finished object keeps them valid, since a moved vector hands over its buffer; a
  // copied vector would not, hence the deleted copy constructor.
  const std::span<const std::uint8_t> all(out.owned_);
  out.groups_ = all.first(groups.size() * kGroupBytes);
  out.members_ = all.subspan(groups.size() * kGroupBytes);
  return out;
}

VectorPointMembers VectorPointMembers::view(std::span<const std::uint8_t> groups,
                                            std::span<const std::uint8_t> members) {
  VectorPointMembers out;
  out.groups_ = groups;
  out.members_ = members;
  return out;
}

VectorPointMembers VectorPointMembers::copy() const { return of(groups()); }

// A binary search over the 16-byte records, which needs the keys in ascending unsigned order. A
// key that is not found is no error: the point has a single entity, and the key itself is its id.
// Existing contents of out are kept.
void VectorPointMembers::append(std::uint64_t key, std::vector<std::int64_t>& out) const {
  std::size_t lo = 0;
  std::size_t hi = groups_.size() / kGroupBytes;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint64_t at = u64_at(groups_, mid * kGroupBytes);
    if (at == key) {
      const std::uint32_t first = u32_at(groups_, mid * kGroupBytes + 8);
      const std::uint32_t size = u32_at(groups_, mid * kGroupBytes + 12);
      for (std::uint32_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::int64_t>(u64_at(members_, (first + i) * kMemberBytes)));
      return;
    }
    if (at < key) lo = mid + 1;
    else hi = mid;
  }
  out.push_back(static_cast<std::int64_t>(key));
}

std::vector<VectorPointGroup> VectorPointMembers::groups() const {
  std::vector<VectorPointGroup> all(groups_.size() / kGroupBytes);
  for (std::size_t g = 0; g < all.size(); ++g) {
    all[g].key = u64_at(groups_, g * kGroupBytes);
    // The key comes from the table itself, so the search finds its record and the fallback for
    // single entities is not taken.
    append(all[g].key, all[g].members);
  }
  return all;
}

// Bytes without a recognised trailer come back whole as the graph, with has_trailer false. The
// size test on the tables runs even when checked is false, because the spans are cut from those
// counts; checked adds the checksum, the entity sum and the order of the table. The returned
// members view the input bytes.
IndexValue<VectorSidecarParts> split_vector_sidecar(std::span<const std::uint8_t> bytes, bool checked) {
  VectorSidecarParts parts;
  parts.graph = bytes;
  auto ends_with = [&](std::string_view magic) {
    return bytes.size() >= kMagicBytes &&
           std::memcmp(bytes.data() + bytes.size() - kMagicBytes, magic.data(), kMagicBytes) == 0;
  };
  const std::size_t words = ends_with(kTrailerMagic)     ? kFooterWords
                            : ends_with(kUncountedMagic) ? kUncountedFooterWords
                                                         : 0;
  // A magic at the end of a file too short to hold its footer counts as no trailer.
  if (words == 0 || bytes.size() < words * 8 + kMagicBytes) return parts;
  const std::size_t footer = bytes.size() - words * 8 - kMagicBytes;
  const std::uint64_t graph_bytes = u64_at(bytes, footer);
  const std::uint64_t points = u64_at(bytes, footer + 8);
  const std::uint64_t entities = u64_at(bytes, footer + 16);
  const std::uint64_t groups = u64_at(bytes, footer + 24);
  const std::uint64_t members = u64_at(bytes, footer + 32);
  const std::uint64_t generation = u64_at(bytes, footer + 40);
  const std::uint64_t reused = words == kFooterWords ? u64_at(bytes, footer + 48) : 0;
  const std::uint64_t checksum = u64_at(bytes, footer + (words - 1) * 8);
  // Each count is bounded by the file before any product is taken.
  const std::uint64_t room = footer;
  // Dividing room first keeps the products from overflowing, and the parts must then fill it
  // exactly. A 1000-byte graph with one group of 3 members has 16 + 24 table bytes, so the footer
  // starts at 1040 and the whole file is 1112 bytes.
  if (graph_bytes > room || groups > room / VectorPointMembers::kGroupBytes ||
      members > room / VectorPointMembers::kMemberBytes ||
      graph_bytes + groups * VectorPointMembers::kGroupBytes + members * VectorPointMembers::kMemberBytes != room)
    return Err(fmt::format("trailer of {} groups and {} members does not fit the {}-byte file", groups, members,
                           bytes.size()));
  const auto table = bytes.subspan(graph_bytes, groups * VectorPointMembers::kGroupBytes);
  const auto listed = bytes.subspan(graph_bytes + table.size(), members * VectorPointMembers::kMemberBytes);
  if (checked) {
    // The sum covers the tables and the footer words before the checksum, not the graph bytes or
    // the magic.
    if (fnv1a(bytes.subspan(graph_bytes, room - graph_bytes + (words - 1) * 8)) != checksum)
      return Err(std::string("trailer checksum does not match"));
    // A group of n members adds n - 1 entities to its one point: 10 points with 2 groups of 5
    // members in total make 13 entities.
    if (entities != points + members - groups)
      return Err(fmt::format("trailer counts {} entities for {} points with {} shared", entities, points,
                             members - groups));
    if (auto fault = group_table_fault(table, listed)) return Err(std::move(*fault));
  }
  parts.graph = bytes.first(graph_bytes);
  parts.members = VectorPointMembers::view(table, listed);
  parts.has_trailer = true;
  parts.points = points;
  parts.generation = generation;
  parts.reused_since_build = reused;
  return parts;
}

std::vector<std::uint8_t> vector_sidecar_trailer(std::uint64_t graph_bytes, std::uint64_t points,
                                                 std::uint64_t generation, const std::vector<VectorPointGroup>& groups,
                                                 std::uint64_t reused_since_build) {
  std::vector<std::uint8_t> out;
  const std::uint64_t member_count = put_group_table(out, groups);
  // The order of these words is the order of the offsets read in split_vector_sidecar.
  for (const std::uint64_t word : {graph_bytes, points, points + member_count - groups.size(),
                                   std::uint64_t{groups.size()}, member_count, generation, reused_since_build}) {
    types::put_le<std::uint64_t>(out, word);
  }
  // The hash is computed as an argument, before put_le appends to out, so it covers what was
  // written up to here and not itself.
  types::put_le<std::uint64_t>(out, fnv1a(out));
  out.insert(out.end(), kTrailerMagic.begin(), kTrailerMagic.end());
  return out;
}

std::uint64_t vector_token_generation(std::string_view token) {
  // Upper-case digits are refused too. A "g" followed by fourteen zeros and "1f" gives 31. Sixteen
  // digits fill 64 bits exactly, so the sum cannot overflow. A token of all zeros also gives 0,
  // the same as a malformed one.
  if (token.size() != 17 || token[0] != 'g') return 0;
  std::uint64_t generation = 0;
  for (const char c : token.substr(1)) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return 0;
    generation = generation * 16 + static_cast<std::uint64_t>(digit);
  }
  return generation;
}

std::uint64_t vector_values_hash(std::span<const float> values) {
  std::uint64_t state = kFnvOffset;
  // Mixes in a whole 32-bit value per step, so the result differs from fnv1a over the same bytes.
  for (const float v : values) state = (state ^ value_bits(v)) * kFnvPrime;
  return state;
}

bool same_vector_values(std::span<const float> a, std::span<const float> b) {
  // Spans of different lengths are unequal. Float comparison takes 0 and -0 as equal, which
  // value_bits mirrors; if the two disagreed, equal vectors could land under different hashes and
  // not be gathered.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

GroupedVectorItems group_vector_items(const std::vector<VectorItem>& items) {
  GroupedVectorItems grouped;
  // Hash of the values to the points holding them.
  std::unordered_multimap<std::uint64_t, std::size_t> seen;
  seen.reserve(items.size());
  std::unordered_map<std::size_t, std::size_t> group_of_point;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::span<const float> values(items[i].second);
    const std::uint64_t hash = vector_values_hash(values);
    auto [it, end] = seen.equal_range(hash);
    // Different vectors may share a hash, so the values decide.
    for (; it != end; ++it) {
      if (same_vector_values(items[it->second].second, values)) break;
    }
    if (it == end) {
      seen.emplace(hash, i);
      grouped.points.push_back(i);
      continue;
    }
    const std::size_t point = it->second;
    // The index of a possible new group is passed in before that group is pushed. Items (7, v),
    // (3, v), (9, w) give points 0 and 2 and one group with key 7 and members 3 and 7.
    auto [group, added] = group_of_point.try_emplace(point, grouped.groups.size());
    if (added) {
      grouped.groups.push_back(VectorPointGroup{static_cast<std::uint64_t>(items[point].first), {items[point].first}});
    }
    grouped.groups[group->second].members.push_back(items[i].first);
  }
  for (auto& g : grouped.groups) std::sort(g.members.begin(), g.members.end());
  // Ascending unsigned keys are what the binary search in append and the check of a saved trailer
  // require. The groups move here, so the indexes in group_of_point are of no use afterwards.
  std::sort(grouped.groups.begin(), grouped.groups.end(),
            [](const VectorPointGroup& a, const VectorPointGroup& b) { return a.key < b.key; });
  return grouped;
}

}  // namespace nuxo::core
