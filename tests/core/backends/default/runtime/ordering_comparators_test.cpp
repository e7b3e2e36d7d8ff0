// The ordering comparators and the key and column texts of the final
// SELECTs of the variable-length reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/backends/default/runtime/ordering_comparators.h"
#include "core/backends/default/runtime/varlen_order_keys.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

// Numbers are ordered by their text, character by character: "10" comes before "2", and "1.5"
// before "10" because a point sorts below the digit 0.
TEST(OrderingComparatorsTest, SortsAsSpecified) {
  std::vector<TaggedNumber> numbers = {std::int64_t{2}, std::int64_t{10}, 1.5, std::int64_t{-1}, 9.0};
  std::stable_sort(numbers.begin(), numbers.end(), numeric_text_less);
  EXPECT_EQ(numbers, (std::vector<TaggedNumber>{std::int64_t{-1}, 1.5, std::int64_t{10}, std::int64_t{2}, 9.0}));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Hits are ordered by distance and then by key, so 3 precedes 7 at 0.5. The sign counts even for
  // zero and NaN: -NaN comes first, -0.0 before 0.0, NaN last. A plain < would give NaN no place,
  // and sorting needs a consistent order.
  std::vector<VectorHit> hits = {{7, 0.5f}, {3, 0.5f}, {1, 0.0f}, {2, -0.0f}, {4, nan}, {5, -nan}, {6, -1.0f}};
  std::stable_sort(hits.begin(), hits.end(), vector_hit_order);
  std::vector<std::uint64_t> keys;
  for (const auto& hit : hits) keys.push_back(hit.key);
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{5, 6, 2, 1, 3, 7, 4}));

  // Higher scores come first, and filters of equal score stay in order of position.
  std::vector<ScoredFilter> filters = {{0, 1}, {1, 5}, {2, 1}, {3, 5}};
  std::stable_sort(filters.begin(), filters.end(), filter_score_order);
  std::vector<std::size_t> positions;
  for (const auto& f : filters) positions.push_back(f.position);
  EXPECT_EQ(positions, (std::vector<std::size_t>{1, 3, 0, 2}));

  EXPECT_TRUE(percentile_value_less(-2.5, 1.0));
  EXPECT_FALSE(percentile_value_less(1.0, 1.0));
}

// The text is plain decimal without an exponent, however large or small the value. Whole numbers
// lose their fraction, and negative zero keeps its sign.
TEST(OrderingComparatorsTest, FloatItemText) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{2.0, "2"}, {0.1, "0.1"}, {-0.0, "-0"}, {1.5, "1.5"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"}};
  for (const auto& c : cases) EXPECT_EQ(float_item_text(c.value), c.text) << c.value;
}

// Columns are named by their place in the list, c0 and c1, and a quote inside a name is doubled.
// In a key the first flag picks the prefix h over c, the number is the column's index, and the
// last flag means descending.
TEST(VarlenOrderKeysTest, ColumnsAndKeys) {
  const std::vector<std::string> names = {"b.name", "say \"hi\""};
  EXPECT_EQ(path_projection_columns_sql("pr", names),
            (std::vector<std::string>{"pr.c0 AS \"b.name\"", "pr.c1 AS \"say \"\"hi\"\"\""}));
  const std::vector<RowOrderKey> keys = {{false, 1, true}, {true, 0, false}};
  EXPECT_EQ(path_order_keys_sql("pv", keys), (std::vector<std::string>{"nuxo_cypher_sort_key(pv.c1) DESC",
                                                                        "nuxo_cypher_sort_key(pv.h0) ASC"}));
}

}  // namespace
}  // namespace nuxo::core
