// Entities with identical vectors share one point of the graph: copies of
// one vector must not hide the vectors around them, a query counts the
// entities of a shared point, and updates keep both true.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/backends/default/index/vector_sidecar.h"
#include "core/backends/default/index/vector_sidecar_mapping.h"
#include "core/backends/default/index/vector_sidecar_points.h"
#include "core/database/temp_dir.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

constexpr std::size_t kDims = 16;
constexpr std::size_t kK = 10;
using Stored = std::map<std::int64_t, std::vector<float>>;

std::vector<float> normal_vector(std::mt19937& rng) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> v(kDims);
  for (float& x : v) x = normal(rng);
  return v;
}

double cosine_distance(const std::vector<float>& a, const std::vector<float>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa == 0 || bb == 0 ? 1.0 : 1 - ab / (std::sqrt(aa) * std::sqrt(bb));
}

// An index of the stored vectors in a directory of its own, built, updated
// and opened as the sidecar functions do it.
class SharedPointsIndex {
 public:
  explicit SharedPointsIndex(std::string options = "{}") {
    d_.index_name = "v";
    d_.dimensions = kDims;
    d_.metric = "cosine";
    d_.sidecar_options_json = std::move(options);
  }
  void build(const Stored& stored) {
    const std::vector<VectorItem> items(stored.begin(), stored.end());
    const std::string token = vector_sidecar_token(++generation_);
    ASSERT_TRUE(build_vector_sidecar(root(), d_, token, items));
    d_.sidecar_token = token;
  }
  void update(const std::vector<std::int64_t>& removals, const std::vector<VectorItem>& upserts,
              VectorUpdateTiming* timing = nullptr) {
    const std::string token = vector_sidecar_token(generation_ + 1);
    auto changed = update_vector_sidecar(root(), d_, removals, upserts, token, {}, timing);
    ASSERT_TRUE(changed) << changed.error();
    if (!*changed) return;
    ++generation_;
    d_.sidecar_token = token;
  }
  std::shared_ptr<const OpenedVectorIndex> open() const {
    auto opened = open_vector_sidecar(root(), d_);
    EXPECT_TRUE(opened) << opened.error();
    return opened ? *opened : nullptr;
  }
  std::string file() const { return *vector_sidecar_file_path(root(), d_.index_name, *d_.sidecar_token); }

 private:
  std::string root() const { return dir_.path().string(); }
  testing::TempDir dir_;
  VectorIndexDefinition d_;
  std::int64_t generation_ = 0;
};

std::vector<std::int64_t> search_ids(const OpenedVectorIndex& index, const std::vector<float>& query, std::size_t k) {
  auto found = search_opened_vector_index(index, query, k);
  EXPECT_TRUE(found) << found.error();
  std::vector<std::int64_t> ids;
  if (found) {
    for (const VectorMatch& m : *found) ids.push_back(m.id);
  }
  return ids;
}

// Of the stored vectors `probes`: those whose own search does not find
// them (or a copy) first, and recall@10 of `recall_probes` against brute
// force (a hit at the tenth distance counts whichever tie it is).
struct Findability {
  std::vector<std::int64_t> lost;
  double recall10 = 0;
};
Findability findability(const OpenedVectorIndex& index, const Stored& stored, const std::vector<std::int64_t>& probes,
                        std::size_t recall_probes) {
  Findability out;
  for (std::size_t p = 0; p < probes.size(); ++p) {
    const auto& v = stored.at(probes[p]);
    const auto ids = search_ids(index, v, p < recall_probes ? kK : 1);
    if (ids.empty() || (ids[0] != probes[p] && stored.at(ids[0]) != v)) out.lost.push_back(probes[p]);
    if (p >= recall_probes) continue;
    std::vector<double> exact;
    for (const auto& [id, w] : stored) exact.push_back(cosine_distance(v, w));
    std::nth_element(exact.begin(), exact.begin() + kK - 1, exact.end());
    const double tenth = exact[kK - 1];
    std::size_t hits = 0;
    for (std::int64_t id : ids) hits += cosine_distance(v, stored.at(id)) <= tenth + 1e-9;
    out.recall10 += static_cast<double>(hits) / kK;
  }
  out.recall10 /= static_cast<double>(std::min(recall_probes, probes.size()));
  return out;
}

// 3,000 distinct vectors after a group of copies of one vector: a graph of
// one point per copy lost hundreds of the distinct ones (from groups of
// about 130 copies on), whatever the search width.
TEST(VectorSharedPoints, CopiesOfOneVectorLeaveEveryOtherVectorFindable) {
  constexpr int kDistinct = 3000;
  constexpr std::size_t kRecallProbes = 300;
  std::string table;
  bool sound = true;
  for (const int copies : {0, 100, 300, 1000}) {
    std::mt19937 rng(73 + copies);
    const std::vector<float> shared = normal_vector(rng);
    Stored stored;
    for (int i = 1; i <= copies; ++i) stored[i] = shared;
    std::vector<std::int64_t> distinct;
    for (int i = 1; i <= kDistinct; ++i) {
      stored[copies + i] = normal_vector(rng);
      distinct.push_back(copies + i);
    }
    SharedPointsIndex index;
    index.build(stored);
    const auto opened = index.open();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(vector_index_size(*opened), stored.size());
    const Findability f = findability(*opened, stored, distinct, kRecallProbes);
    table += "\n copies " + std::to_string(copies) + ": lost " + std::to_string(f.lost.size()) + " of " +
             std::to_string(kDistinct) + ", recall@10 " + std::to_string(f.recall10);
    sound = sound && f.lost.empty() && f.recall10 > 0.99;
    // Every copy comes back, nearest first and by id, before anything else.
    if (copies > 0) {
      const auto ids = search_ids(*opened, shared, copies + 2);
      ASSERT_EQ(ids.size(), static_cast<std::size_t>(copies + 2));
      for (int i = 0; i < copies; ++i) EXPECT_EQ(ids[i], i + 1) << copies;
      EXPECT_GT(ids[copies], copies);
    }
  }
  EXPECT_TRUE(sound) << table;
}

// A query for k entities gets k, nearest first, the entities of one point
// by id: fewer than a point holds, and across points.
TEST(VectorSharedPoints, AQueryCountsTheEntitiesOfSharedPoints) {
  const std::vector<float> a(kDims, 1.0f);
  std::vector<float> b(kDims, 1.0f);
  b[0] = 2.0f;
  std::vector<float> c(kDims, 1.0f);
  c[1] = 5.0f;
  // a: 4, 7, 9; b: 2, 8; c: 5 alone.
  const Stored stored{{2, b}, {4, a}, {5, c}, {7, a}, {8, b}, {9, a}};
  SharedPointsIndex index;
  index.build(stored);
  const auto opened = index.open();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(vector_index_size(*opened), 6u);
  using Ids = std::vector<std::int64_t>;
  EXPECT_EQ(search_ids(*opened, a, 1), Ids({4}));
  EXPECT_EQ(search_ids(*opened, a, 2), Ids({4, 7}));
  EXPECT_EQ(search_ids(*opened, a, 4), Ids({4, 7, 9, 2}));
  EXPECT_EQ(search_ids(*opened, a, 10), Ids({4, 7, 9, 2, 8, 5}));
  EXPECT_EQ(search_ids(*opened, c, 3), Ids({5, 4, 7}));
}

// Thousands of updates, deletions and additions, with and without copies
// of one vector: entities join and leave the group, its first entity (the
// point's key) goes, and every stored vector still finds itself first, and
// recall@10 stays above 0.99. Adds into the slots of removed points wear the
// graph's links (recall@10 fell to 0.95 here, on a sparse graph searched
// narrowly that shows the wear early); the graph is built anew in time.
TEST(VectorSharedPoints, EveryVectorStaysFindableThroughUpdates) {
  constexpr int kDistinct = 500;
  constexpr int kRounds = 20;
  constexpr int kChanges = 100;
  for (const int copies : {0, 300}) {
    std::mt19937 rng(7 + copies);
    const std::vector<float> shared = normal_vector(rng);
    Stored stored;
    for (int i = 1; i <= copies + kDistinct; ++i) stored[i] = i <= copies ? shared : normal_vector(rng);
    SharedPointsIndex index(R"({"connectivity": 8, "expansion_search": 16})");
    index.build(stored);
    std::int64_t next_id = copies + kDistinct + 1;
    std::string lost;
    for (int round = 1; round <= kRounds; ++round) {
      std::vector<std::int64_t> removals;
      std::vector<VectorItem> upserts;
      std::set<std::int64_t> touched;
      auto pick = [&] {
        for (;;) {
          auto it = stored.begin();
          std::advance(it, std::uniform_int_distribution<std::size_t>(0, stored.size() - 1)(rng));
          if (touched.insert(it->first).second) return it->first;
        }
      };
      for (int c = 0; c < kChanges; ++c) {
        std::int64_t id = 0;
        switch (c % 5) {
          case 0:  // the lowest copy (the shared point's key) or any entity goes
            id = (copies > 0 && c == 0 && touched.insert(stored.begin()->first).second) ? stored.begin()->first
                                                                                         : pick();
            removals.push_back(id);
            stored.erase(id);
            continue;
          case 1:  // a new entity
            id = next_id++;
            touched.insert(id);
            stored[id] = normal_vector(rng);
            break;
          case 2:  // joins the copies
            id = pick();
            stored[id] = copies > 0 ? shared : normal_vector(rng);
            break;
          default:  // a new vector (a copy leaves the group)
            id = pick();
            stored[id] = normal_vector(rng);
        }
        upserts.emplace_back(id, stored[id]);
      }
      index.update(removals, upserts);
      if (round % 10 != 0) continue;
      const auto opened = index.open();
      ASSERT_NE(opened, nullptr);
      ASSERT_EQ(vector_index_size(*opened), stored.size());
      std::vector<std::int64_t> probes;
      for (const auto& [id, v] : stored) probes.push_back(id);
      std::shuffle(probes.begin(), probes.end(), rng);
      const Findability f = findability(*opened, stored, probes, probes.size());
      if (!f.lost.empty() || f.recall10 <= 0.99) {
        lost += "\n copies " + std::to_string(copies) + ", round " + std::to_string(round) + ": lost " +
                std::to_string(f.lost.size()) + ", recall@10 " + std::to_string(f.recall10);
      }
      if (copies > 0) {
        std::vector<std::int64_t> members;
        for (const auto& [id, v] : stored) {
          if (v == shared) members.push_back(id);
        }
        EXPECT_EQ(search_ids(*opened, shared, members.size()), members) << "round " << round;
      }
    }
    EXPECT_EQ(lost, "");
  }
}

// One update of many entities (added on several threads): new vectors,
// copies of a vector the update brings, entities joining a point already
// there, and one entity named twice (its later vector stays). Only adds
// into the slot of a removed point count as reused, whatever order the
// threads took new slots in (the graph is not built anew here, so the file
// keeps the count).
TEST(VectorSharedPoints, ALargeUpdateKeepsPointsAndGroups) {
  set_vector_rebuild_divisor(0);
  struct Restore {
    ~Restore() { set_vector_rebuild_divisor(kVectorRebuildDivisor); }
  } restore;
  std::mt19937 rng(11);
  Stored stored;
  for (int i = 1; i <= 200; ++i) stored[i] = normal_vector(rng);
  SharedPointsIndex index;
  index.build(stored);
  const std::vector<float> brought = normal_vector(rng);
  std::vector<VectorItem> upserts;
  for (int i = 201; i <= 1200; ++i) {
    // 200 copies of a new vector, 100 entities joining point 1, 700 new
    // (enough to be added on several threads).
    stored[i] = i <= 400 ? brought : i <= 500 ? stored.at(1) : normal_vector(rng);
    upserts.emplace_back(i, stored[i]);
  }
  stored[7] = normal_vector(rng);
  upserts.emplace_back(7, normal_vector(rng));
  upserts.emplace_back(7, stored[7]);
  VectorUpdateTiming timing;
  index.update({}, upserts, &timing);
  EXPECT_GT(timing.workers, 1u);
  const auto opened = index.open();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(vector_index_size(*opened), stored.size());
  std::vector<std::int64_t> probes;
  for (const auto& [id, v] : stored) probes.push_back(id);
  const Findability f = findability(*opened, stored, probes, 200);
  EXPECT_TRUE(f.lost.empty()) << f.lost.size() << " lost";
  EXPECT_GT(f.recall10, 0.99);
  std::vector<std::int64_t> copies, joined{1};
  for (int i = 201; i <= 400; ++i) copies.push_back(i);
  for (int i = 401; i <= 500; ++i) joined.push_back(i);
  EXPECT_EQ(search_ids(*opened, brought, copies.size()), copies);
  EXPECT_EQ(search_ids(*opened, stored.at(1), joined.size()), joined);
  EXPECT_EQ(search_ids(*opened, stored.at(7), 1), std::vector<std::int64_t>{7});
  std::string bytes;
  {
    std::ifstream in(index.file(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto parts = split_vector_sidecar(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), true);
  ASSERT_TRUE(parts) << parts.error();
  // Entity 7's points (its old vector's, then its first new one's) are
  // removed, and so is each point a check did not find before it is added
  // again.
  EXPECT_LE(parts->reused_since_build, 2u + timing.unfound);
}

// The trailer names the file's generation and counts; a file whose trailer
// is damaged, or that is named for another generation, is refused.
TEST(VectorSharedPoints, TheTrailerIsCheckedWhenTheFileIsMapped) {
  std::mt19937 rng(5);
  const std::vector<float> shared = normal_vector(rng);
  Stored stored{{1, shared}, {2, normal_vector(rng)}, {3, shared}, {4, normal_vector(rng)}};
  SharedPointsIndex index;
  index.build(stored);
  std::string bytes;
  {
    std::ifstream in(index.file(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::span<const std::uint8_t> whole(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto parts = split_vector_sidecar(whole, true);
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_TRUE(parts->has_trailer);
  EXPECT_EQ(parts->generation, 1u);
  EXPECT_EQ(parts->points, 3u);
  EXPECT_EQ(parts->members.groups(), (std::vector<VectorPointGroup>{{1, {1, 3}}}));
  EXPECT_EQ(parts->reused_since_build, 0u);
  // The graph alone reads as a file of the old layout.
  auto old = split_vector_sidecar(parts->graph, true);
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->has_trailer);
  EXPECT_EQ(old->graph.size(), parts->graph.size());

  const std::size_t trailer = parts->graph.size();
  // Eight words and the magic.
  constexpr std::size_t kFooterBytes = 72;
  struct Case {
    const char* name;
    std::size_t at;  // a byte flipped
    const char* error;
  };
  const Case cases[] = {
      {"member", trailer + 16, "trailer checksum does not match"},
      {"footer count", bytes.size() - kFooterBytes + 8, "trailer checksum does not match"},
      {"reused count", bytes.size() - kFooterBytes + 48, "trailer checksum does not match"},
      {"graph length", bytes.size() - kFooterBytes, "does not fit the"},
  };
  for (const Case& c : cases) {
    std::string damaged = bytes;
    damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x01);
    auto split = split_vector_sidecar(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size()), true);
    ASSERT_FALSE(split) << c.name;
    EXPECT_NE(split.error().find(c.error), std::string::npos) << c.name << ": " << split.error();
  }
  // The footer saved before it counted reused slots: seven words, its own
  // magic, the checksum over what precedes it.
  {
    std::string older = bytes.substr(0, bytes.size() - kFooterBytes + 48);
    std::uint64_t checksum = 0xcbf29ce484222325ULL;
    for (std::size_t i = trailer; i < older.size(); ++i)
      checksum = (checksum ^ static_cast<std::uint8_t>(older[i])) * 0x100000001b3ULL;
    for (int b = 0; b < 8; ++b) older.push_back(static_cast<char>(checksum >> (8 * b)));
    older += "nuxopts1";
    auto split = split_vector_sidecar(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(older.data()), older.size()), true);
    ASSERT_TRUE(split) << split.error();
    EXPECT_TRUE(split->has_trailer);
    EXPECT_EQ(split->graph.size(), parts->graph.size());
    EXPECT_EQ(split->generation, 1u);
    EXPECT_EQ(split->reused_since_build, 0u);
    EXPECT_EQ(split->members.groups(), (std::vector<VectorPointGroup>{{1, {1, 3}}}));
  }
  // The same bytes under the name of generation 2.
  const std::string renamed =
      (std::filesystem::path(index.file()).parent_path() / ("index-" + vector_sidecar_token(2) + ".usearch")).string();
  std::ofstream(renamed, std::ios::binary) << bytes;
  auto mapped = map_vector_sidecar(renamed, "open vector sidecar");
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error(), "open vector sidecar: file of generation 1 is named for generation 2");
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::core

