// Nodes with identical embeddings through Cypher: copies of one vector leave
// the other nodes findable by their own vector, a query returns the k
// nearest nodes with the copies counted one by one, and a file saved before
// copies shared a point is read as it is and rebuilt once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <usearch/index_dense.hpp>

#include "capi/file_storage_test.h"
#include "core/backends/default/index/vector_sidecar.h"
#include "core/backends/default/index/vector_sidecar_points.h"
#include "core/backends/default/index/vector_sync.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

namespace fs = std::filesystem;

constexpr int kDims = 8;

// Coordinates in 1/64 steps from splitmix64 of i: exact in text and in f32,
// no two points alike.
std::vector<float> point(int i) {
  std::uint64_t z = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL;
  std::vector<float> v(kDims);
  for (float& x : v) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    x = static_cast<float>(static_cast<std::int64_t>(z % 4096) - 2048) / 64.0f;
  }
  return v;
}

std::string text(const std::vector<float>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
  return out + "]";
}

class VectorSharedPoints : public FileStorageTest {
 protected:
  void TearDown() override {
    core::set_vector_drain_floor(core::kVectorDrainFloor);
    unsetenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES");
    FileStorageTest::TearDown();
  }
  // Nodes 1 to `copies` hold point(0); nodes after them point(i) with i
  // their property; then the index.
  void load(int copies, int distinct) {
    copies_ = copies;
    ASSERT_EQ(run("UNWIND range(1, " + std::to_string(copies) + ") AS i CREATE (:Doc {i: 0, vec: " + text(point(0)) +
                  "})"),
              "ok");
    for (int start = 1; start <= distinct; start += 250) {
      std::string rows;
      for (int i = start; i < start + 250 && i <= distinct; ++i)
        rows += (rows.empty() ? "" : ", ") + ("[" + std::to_string(i) + ", " + text(point(i)) + "]");
      ASSERT_EQ(run("UNWIND [" + rows + "] AS p CREATE (:Doc {i: p[0], vec: p[1]})"), "ok");
    }
    ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Doc) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: " +
                  std::to_string(kDims) + "}}"),
              "ok");
  }
  // The nearest node's property for each of the nodes `first` to `last`
  // (step `step`) queried with its own vector, against what it should be.
  std::string nearest_of(int first, int last, int step) {
    std::string query, expected;
    for (int i = first; i <= last; i += step) {
      query += std::string(query.empty() ? "" : " UNION ALL ") + "CALL db.index.vector.queryNodes('v', 1, " +
               text(point(i)) + ") YIELD node RETURN node.i AS i";
      expected += (expected.empty() ? "" : "|") + std::to_string(i);
    }
    const std::string found = rows(query.c_str());
    return found == expected ? "ok" : found;
  }
  // Ids of the k nearest nodes to the copies' vector.
  std::string nearest_ids(int k) {
    return rows(("CALL db.index.vector.queryNodes('v', " + std::to_string(k) + ", " + text(point(0)) +
                 ") YIELD node RETURN id(node) AS id")
                    .c_str());
  }
  // Scores of the k nearest nodes to the copies' vector, in row order.
  std::vector<double> scores(int k) {
    const std::string found = rows(("CALL db.index.vector.queryNodes('v', " + std::to_string(k) + ", " +
                                    text(point(0)) + ") YIELD node, score RETURN score")
                                       .c_str());
    std::vector<double> out;
    for (std::size_t at = 0; at < found.size();) {
      const std::size_t end = std::min(found.find('|', at), found.size());
      out.push_back(std::stod(found.substr(at, end - at)));
      at = end + 1;
    }
    return out;
  }
  // How many of the "|"-joined ids are copies.
  int copies_among(const std::string& joined) {
    int n = 0;
    for (std::size_t at = 0; at < joined.size();) {
      const std::size_t end = std::min(joined.find('|', at), joined.size());
      n += std::stoi(joined.substr(at, end - at)) <= copies_;
      at = end + 1;
    }
    return n;
  }
  // The "|"-joined ids in ascending order.
  static std::string sorted(const std::string& joined) {
    std::vector<int> values;
    for (std::size_t at = 0; at < joined.size();) {
      const std::size_t end = std::min(joined.find('|', at), joined.size());
      values.push_back(std::stoi(joined.substr(at, end - at)));
      at = end + 1;
    }
    std::sort(values.begin(), values.end());
    std::string out;
    for (int v : values) out += (out.empty() ? "" : "|") + std::to_string(v);
    return out;
  }
  static std::string ids(int first, int last) {
    std::string out;
    for (int i = first; i <= last; ++i) out += (out.empty() ? "" : "|") + std::to_string(i);
    return out;
  }
  fs::path current_file() {
    const std::string token = sql("SELECT sidecar_token FROM nuxo_vector_index_catalog WHERE index_name = 'v'");
    return fs::path(path_ + ".nuxo-vector") / "76" / ("index-" + token + ".usearch");
  }
  std::string generation() { return sql("SELECT generation FROM nuxo_vector_index_catalog WHERE index_name = 'v'"); }
  // The groups of the current file's trailer: "key:members" joined by ";",
  // or "old layout".
  std::string groups() {
    std::string bytes;
    std::ifstream in(current_file(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto parts = core::split_vector_sidecar(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), true);
    if (!parts) return "error: " + parts.error();
    if (!parts->has_trailer) return "old layout";
    std::string out;
    for (const auto& g : parts->members.groups())
      out += (out.empty() ? "" : ";") + std::to_string(g.key) + ":" + std::to_string(g.members.size());
    return out;
  }
  // The current file as the library alone saved it, before copies shared a
  // point: one point per node.
  void write_old_layout(int nodes) {
    namespace us = unum::usearch;
    using Index = us::index_dense_gt<>;
    us::metric_punned_t metric(kDims, us::metric_kind_t::cos_k, us::scalar_kind_t::f32_k);
    us::index_dense_config_t config;
    auto made = Index::make(metric, config);
    ASSERT_TRUE(made);
    Index index = std::move(made.index);
    ASSERT_TRUE(index.try_reserve(us::index_limits_t(nodes, 1)));
    for (int id = 1; id <= nodes; ++id) {
      const auto v = point(id <= copies_ ? 0 : id - copies_);
      ASSERT_TRUE(index.add(static_cast<Index::vector_key_t>(id), v.data()));
    }
    const fs::path file = current_file();
    fs::remove(file);
    ASSERT_TRUE(index.save(file.c_str()));
  }

  int copies_ = 0;
};

// 300 nodes share one embedding, then 1,000 with embeddings of their own:
// each of those comes back first for its own vector (one point per copy
// lost hundreds of them).
TEST_F(VectorSharedPoints, CopiesOfOneEmbeddingLeaveTheOthersFindable) {
  load(300, 1000);
  EXPECT_EQ(groups(), "1:300");
  EXPECT_EQ(nearest_of(1, 1000, 7), "ok");
  // The copies come first, one by one and by id, then the nearest others.
  EXPECT_EQ(nearest_ids(3), "1|2|3");
  const std::string all = nearest_ids(302);
  EXPECT_EQ(all.substr(0, ids(1, 300).size()), ids(1, 300));
  EXPECT_EQ(std::count(all.begin(), all.end(), '|'), 301);
  const std::vector<double> s = scores(302);
  ASSERT_EQ(s.size(), 302u);
  EXPECT_EQ(s[0], s[299]);
  EXPECT_GT(s[299], s[300]);
  EXPECT_GE(s[300], s[301]);

  // Read back from the file, mapped and (with the cache) loaded.
  reopen();
  EXPECT_EQ(generation(), "1");
  EXPECT_EQ(nearest_of(3, 1000, 41), "ok");
  setenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES", "2", 1);
  EXPECT_EQ(nearest_ids(4), "1|2|3|4");
  EXPECT_EQ(nearest_of(5, 1000, 53), "ok");
}

// Writes move nodes into and out of the copies: a node takes the shared
// embedding, the first copy (which keys the shared point) is deleted,
// another copy gets an embedding of its own. Queries answer the same while
// the writes are queued and after they are drained into the file.
TEST_F(VectorSharedPoints, WritesMoveNodesIntoAndOutOfTheCopies) {
  core::set_vector_drain_floor(0);
  load(200, 100);
  ASSERT_EQ(run("MATCH (n:Doc {i: 7}) SET n.vec = " + text(point(0))), "ok");
  ASSERT_EQ(run("MATCH (n) WHERE id(n) = 1 DELETE n"), "ok");
  ASSERT_EQ(run("MATCH (n) WHERE id(n) = 2 SET n.vec = " + text(point(5000)) + ", n.i = 5000"), "ok");
  for (const bool drained : {false, true}) {
    // 3 to 200 and node 207 (i: 7).
    EXPECT_EQ(groups(), drained ? "3:199" : "1:200");
    // The queued node is scored apart from the file's copies: the same
    // score, in either order.
    EXPECT_EQ(sorted(nearest_ids(199)), ids(3, 200) + "|207");
    const std::string first = nearest_ids(1);
    EXPECT_TRUE(first == "3" || (!drained && first == "207")) << first;
    EXPECT_EQ(nearest_of(5000, 5000, 1), "ok");
    EXPECT_EQ(nearest_of(8, 100, 13), "ok");
    // Enough nodes queued (unchanged) to drain the queue.
    ASSERT_EQ(run("MATCH (n:Doc) WHERE n.i > 50 SET n.vec = n.vec"), "ok");
  }
}

// A file the library saved alone (one point per node, copies included) is
// searched as it is, rebuilt into shared points by the next open, and not
// again after; a write into such a file makes its copies one point.
TEST_F(VectorSharedPoints, AFileOfTheOldLayoutIsRebuiltOnce) {
  load(60, 100);
  write_old_layout(160);
  EXPECT_EQ(groups(), "old layout");
  EXPECT_EQ(copies_among(nearest_ids(5)), 5);
  EXPECT_EQ(nearest_of(1, 100, 9), "ok");

  reopen();
  EXPECT_EQ(generation(), "2");
  EXPECT_EQ(groups(), "1:60");
  EXPECT_EQ(nearest_ids(5), "1|2|3|4|5");
  EXPECT_EQ(nearest_of(1, 100, 11), "ok");
  reopen();
  EXPECT_EQ(generation(), "2");

  core::set_vector_drain_floor(0);
  write_old_layout(160);
  ASSERT_EQ(run("UNWIND range(101, 110) AS i CREATE (:Doc {i: i, vec: [i, 1, 2, 3, 4, 5, 6, 7]})"), "ok");
  EXPECT_EQ(generation(), "3");
  EXPECT_EQ(groups(), "1:60");
  EXPECT_EQ(nearest_ids(60), ids(1, 60));
  EXPECT_EQ(nearest_of(1, 100, 10), "ok");
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::testing::capi
