/*
 * Checks that a set built from a list of ids picks its representation by how densely they lie, and
 * that size and membership answers are right in either form. Each table row is built once and
 * probed with ids that must be present and absent.
 */
#include "core/backends/default/index/allowed_node_set.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

TEST(AllowedNodeSet, DenseIdsTakeABitsetSparseOnesAHashSet) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::vector<std::int64_t> ids;
    bool bitset;
    // Distinct ids: the repeated 5 in the first row counts once.
    std::size_t size;
    std::vector<std::int64_t> in;
    // Near misses: 4 and 41 lie just outside 5..40, and 69 is 64 above the smallest id.
    std::vector<std::int64_t> out;
  };
  const Case cases[] = {
      // Span 36 for 3 distinct ids: not above 16 x 3.
      {{40, 5, 6, 5}, true, 3, {5, 6, 40}, {4, 7, 39, 41, 69, 100}},
      // Span 996 for 2 ids.
      {{5, 1000}, false, 2, {5, 1000}, {6, 999}},
      // The widest span there is wraps; it is hashed.
      {{kMin, kMax}, false, 2, {kMin, kMax}, {0, kMin + 1}},
      {{}, false, 0, {}, {0, 1}},
  };
  for (const Case& c : cases) {
    const AllowedNodeSet set = AllowedNodeSet::of(c.ids);
    EXPECT_EQ(set.is_bitset(), c.bitset) << c.ids.size();
    EXPECT_EQ(set.size(), c.size);
    for (std::int64_t id : c.in) EXPECT_TRUE(set.contains(id)) << id;
    for (std::int64_t id : c.out) EXPECT_FALSE(set.contains(id)) << id;
  }
}

}  // namespace
}  // namespace nuxo::core
