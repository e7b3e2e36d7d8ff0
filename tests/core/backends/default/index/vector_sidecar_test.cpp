#include "core/backends/default/index/vector_sidecar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/database/temp_dir.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

// splitmix64 of i, three coordinates of 20 bits: no lattice, no ties.
std::vector<float> scattered_point(std::int64_t i) {
  std::uint64_t z = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return {static_cast<float>(z & 0xFFFFF), static_cast<float>((z >> 20) & 0xFFFFF),
          static_cast<float>((z >> 40) & 0xFFFFF)};
}

// A build on several threads leaves, before it links them again, a few
// points (one in a few thousand) that no search reaches. Every stored vector
// must find itself first, on every metric.
TEST(VectorSidecar, ThreadedBuildsReachEveryPoint) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  std::vector<VectorItem> items;
  for (std::int64_t i = 1; i <= 20000; ++i) items.emplace_back(i, scattered_point(i));
  // Under cosine, points of nearly one direction lie within rounding of
  // each other: any of them found first at such a distance is a hit.
  const std::pair<const char*, float> metrics[] = {{"l2", 0.0f}, {"cosine", 1e-6f}};
  for (const auto& [metric, tolerance] : metrics) {
    VectorIndexDefinition d;
    d.index_name = std::string("v_") + metric;
    d.dimensions = 3;
    d.metric = metric;
    d.sidecar_options_json = "{}";
    const std::string token = vector_sidecar_token(1);
    ASSERT_TRUE(build_vector_sidecar(root, d, token, items)) << metric;
    d.sidecar_token = token;
    auto opened = open_vector_sidecar(root, d);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ(vector_index_size(**opened), items.size());
    std::string missed;
    for (const auto& [id, vector] : items) {
      auto found = search_opened_vector_index(**opened, vector, 1);
      ASSERT_TRUE(found) << found.error();
      if (found->empty() || (found->front().id != id && found->front().distance > tolerance)) {
        missed += " " + std::to_string(id);
      }
    }
    EXPECT_EQ(missed, "") << metric;
  }
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::core
