// Host embedders through the C API: registration and its refusals, the
// records a callback receives, embedder indexes following writes with the
// row cache, failures and the state they leave.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "capi/storage_checks.h"
#include "capi/vector_embedder_bridge.h"
#include "core/backends/default/index/vector_embedder.h"
#include "core/database/temp_dir.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

namespace fs = std::filesystem;

// One input as the callback saw it.
struct SeenInput {
  std::string index_name;
  std::uint64_t dimensions;
  std::uint32_t purpose;
  std::uint32_t entity_kind;
  std::int32_t has_entity_id;
  std::int64_t entity_id;
  std::string fields;  // has_key:key:kind:class:int:json:display per field, ";" between
};

// A 2-dimensional embedder: [byte length of the first field's display text,
// its count of 'a'], or the failure `mode` asks for.
struct HostEmbedder {
  enum class Mode { Vectors, ReturnSeven, WriteText, NonFinite } mode = Mode::Vectors;
  int calls = 0;
  int released = 0;
  std::vector<SeenInput> last;

  static int32_t call(void* user, const NuxoEmbedderInput* inputs, uint64_t count, uint64_t dims, float* out,
                      uint8_t* err, uint64_t err_len) {
    auto& self = *static_cast<HostEmbedder*>(user);
    ++self.calls;
    self.last.clear();
    EXPECT_EQ(err_len, 4096u);
    for (uint64_t i = 0; i < count; ++i) {
      const NuxoEmbedderInput& in = inputs[i];
      SeenInput seen{std::string(reinterpret_cast<const char*>(in.index_name), in.index_name_len),
                     in.dimensions, in.purpose, in.entity_kind, in.has_entity_id, in.entity_id, ""};
      std::string first_display;
      for (uint64_t f = 0; f < in.field_count; ++f) {
        const NuxoEmbedderField& field = in.fields[f];
        auto text = [](const uint8_t* p, uint64_t n) { return std::string(reinterpret_cast<const char*>(p), n); };
        if (f == 0) first_display = text(field.display, field.display_len);
        if (f > 0) seen.fields += ";";
        seen.fields += std::to_string(field.has_key) + ":" + text(field.key, field.key_len) + ":" +
                       std::to_string(field.value_kind) + ":" + std::to_string(field.storage_class) + ":" +
                       std::to_string(field.int_value) + ":" + text(field.json, field.json_len) + ":" +
                       text(field.display, field.display_len);
      }
      self.last.push_back(seen);
      out[i * dims] = static_cast<float>(first_display.size());
      out[i * dims + 1] = static_cast<float>(std::count(first_display.begin(), first_display.end(), 'a'));
    }
    switch (self.mode) {
      case Mode::Vectors: return 0;
      case Mode::ReturnSeven: return 7;
      case Mode::WriteText: std::memcpy(err, "  model offline \n\0tail", 22); return 3;
      case Mode::NonFinite: out[1] = NAN; return 0;
    }
    return 0;
  }
  static void release(void* user) { ++static_cast<HostEmbedder*>(user)->released; }
};

NuxoTextView view(const char* text) { return NuxoTextView{reinterpret_cast<const uint8_t*>(text), std::strlen(text)}; }

class VectorEmbedderApi : public StorageTest {
 protected:
  void SetUp() override {
    path_ = dir_.file("graph.db");
    ASSERT_EQ(nuxo_open(path_.c_str(), &db_, nullptr), NUXO_OK);
  }
  int32_t register_enc(HostEmbedder& e, const char* name = "enc", std::string* error = nullptr) {
    char* err = nullptr;
    const int32_t rc = nuxo_register_vector_embedder(db_, view(name), &HostEmbedder::call, &e,
                                                     &HostEmbedder::release, &err);
    if (error != nullptr) *error = err != nullptr ? take_error(err) : "";
    else if (err != nullptr) ADD_FAILURE() << take_error(err);
    return rc;
  }
  std::string state(const std::string& name) {
    return sql("SELECT state, generation, ifnull(failure_message, '-') FROM nuxo_vector_index_catalog "
               "WHERE index_name = '" + name + "'");
  }
  // Two :Doc nodes and an index over their text through embedder 'enc'.
  void docs(const char* cache_policy = "required", const char* metric = "euclidean") {
    ASSERT_EQ(run("CREATE (:Doc {text: 'a'}), (:Doc {text: 'banana'})"), "ok");
    ASSERT_EQ(run(std::string("CREATE VECTOR INDEX e FOR (n:Doc) ON (n.text) OPTIONS {indexConfig: "
                              "{`vector.dimensions`: 2, `vector.similarity_function`: '") +
                  metric + "', embedder: 'enc'}, cache_policy: '" + cache_policy + "'}"),
              "ok");
  }
  std::string nearest(const char* query, int k = 1) {
    return rows((std::string("CALL db.index.vector.queryNodes('e', ") + std::to_string(k) + ", " + query +
                 ") YIELD node, score RETURN node.text AS text, score")
                    .c_str());
  }

  // Embedders outlive the handle, which releases them when it closes.
  HostEmbedder& fresh() { return embedders_.emplace_back(); }

  core::testing::TempDir dir_;
  std::string path_;
  std::deque<HostEmbedder> embedders_;
};

TEST_F(VectorEmbedderApi, RegistrationRefusalsReleaseTheUserDataExceptForANullCallback) {
  HostEmbedder& e = fresh();
  char* err = nullptr;
  EXPECT_EQ(nuxo_register_vector_embedder(db_, view("enc"), nullptr, &e, &HostEmbedder::release, &err), NUXO_EARG);
  EXPECT_EQ(take_error(err), "vector embedder callback is null");
  EXPECT_EQ(e.released, 0);

  struct Case {
    nuxo_db* db;
    NuxoTextView name;
    int32_t status;
    const char* error;
  };
  const Case cases[] = {
      {nullptr, view("enc"), NUXO_EARG, "db is null"},
      {db_, view("  \t "), NUXO_EARG, "vector embedder name cannot be empty"},
      {db_, NuxoTextView{nullptr, 3}, NUXO_EUTF, "vector embedder name pointer is null with non-zero length"},
      {db_, NuxoTextView{reinterpret_cast<const uint8_t*>("\xff"), 1}, NUXO_EUTF, "vector embedder name is not utf-8"},
  };
  int expected_releases = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(nuxo_register_vector_embedder(c.db, c.name, &HostEmbedder::call, &e, &HostEmbedder::release, &err),
              c.status)
        << c.error;
    EXPECT_EQ(take_error(err), c.error);
    EXPECT_EQ(e.released, ++expected_releases) << c.error;
  }
  EXPECT_EQ(e.calls, 0);
}

TEST_F(VectorEmbedderApi, ATrimmedNameIsReplacedAndReleasedOnce) {
  docs();
  HostEmbedder& first = fresh();
  HostEmbedder& second = fresh();
  ASSERT_EQ(register_enc(first, "  enc  "), NUXO_OK);
  EXPECT_EQ(first.calls, 1);  // the waiting index is filled under "enc"
  ASSERT_EQ(register_enc(second), NUXO_OK);
  EXPECT_EQ(first.released, 1);
  EXPECT_EQ(second.released, 0);
  EXPECT_EQ(nearest("'banana'"), "banana,0f");
  EXPECT_EQ(second.calls, 1);
  nuxo_close(db_);
  db_ = nullptr;
  EXPECT_EQ(first.released, 1);
  EXPECT_EQ(second.released, 1);
}

TEST_F(VectorEmbedderApi, AnIndexWaitsForItsEmbedderThenFollowsWritesThroughTheCache) {
  docs();
  EXPECT_EQ(state("e"), "NEEDS_EMBEDDER,0,-");
  ASSERT_EQ(run("CREATE (:Other)"), "ok");
  EXPECT_EQ(state("e"), "NEEDS_EMBEDDER,0,-");

  HostEmbedder& e = fresh();
  ASSERT_EQ(register_enc(e), NUXO_OK);
  EXPECT_EQ(state("e"), "ONLINE,1,-");
  // One call for both nodes, each its property with its name as the key.
  ASSERT_EQ(e.calls, 1);
  ASSERT_EQ(e.last.size(), 2u);
  EXPECT_EQ(e.last[0].index_name, "e");
  EXPECT_EQ(e.last[0].dimensions, 2u);
  EXPECT_EQ(e.last[0].purpose, 0u);
  EXPECT_EQ(e.last[0].entity_kind, 1u);
  EXPECT_EQ(e.last[0].has_entity_id, 1);
  EXPECT_EQ(e.last[0].entity_id, 1);
  EXPECT_EQ(e.last[0].fields, "1:text:4:3:0:\"a\":a");
  EXPECT_EQ(e.last[1].entity_id, 2);
  EXPECT_EQ(sql("SELECT entity_id, length(vector_blob), encoding FROM nuxo_vector_embedding_row_cache ORDER BY 1"),
            "1,8,f32_le_v1|2,8,f32_le_v1");

  // A query text is embedded as one input without entity or key.
  EXPECT_EQ(nearest("'bananas'"), "banana,-1f");
  ASSERT_EQ(e.calls, 2);
  EXPECT_EQ(e.last[0].purpose, 1u);
  EXPECT_EQ(e.last[0].entity_kind, 0u);
  EXPECT_EQ(e.last[0].has_entity_id, 0);
  EXPECT_EQ(e.last[0].fields, "0::4:3:0:\"bananas\":bananas");
  // A numeric list is the query vector itself.
  EXPECT_EQ(nearest("[1.0, 1.0]"), "a,0f");
  EXPECT_EQ(e.calls, 2);

  // The same value again: queued, answered from the cache, nothing changes.
  ASSERT_EQ(run("MATCH (n:Doc {text: 'a'}) SET n.text = 'a'"), "ok");
  EXPECT_EQ(e.calls, 2);
  EXPECT_EQ(state("e"), "ONLINE,1,-");
  // A new value: one call with that node alone, a new generation.
  ASSERT_EQ(run("MATCH (n:Doc {text: 'a'}) SET n.text = 'aaa'"), "ok");
  ASSERT_EQ(e.calls, 3);
  ASSERT_EQ(e.last.size(), 1u);
  EXPECT_EQ(e.last[0].entity_id, 1);
  EXPECT_EQ(state("e"), "ONLINE,2,-");
  EXPECT_EQ(nearest("[3.0, 3.0]"), "aaa,0f");
  // A deleted node leaves the index and the cache.
  ASSERT_EQ(run("MATCH (n:Doc {text: 'aaa'}) DETACH DELETE n"), "ok");
  EXPECT_EQ(state("e"), "ONLINE,3,-");
  EXPECT_EQ(sql("SELECT entity_id FROM nuxo_vector_embedding_row_cache"), "2");
  EXPECT_EQ(nearest("[3.0, 3.0]", 5), "banana,-9f");
  EXPECT_EQ(e.calls, 3);
}

TEST_F(VectorEmbedderApi, CallbackFailuresFailTheStatementAndLeaveTheIndexFailed) {
  docs();
  HostEmbedder& e = fresh();
  ASSERT_EQ(register_enc(e), NUXO_OK);
  struct Case {
    HostEmbedder::Mode mode;
    const char* error;
  };
  const Case cases[] = {
      {HostEmbedder::Mode::ReturnSeven, "vector embedder 'enc' failed for index 'e': vector embedder callback returned 7"},
      {HostEmbedder::Mode::WriteText, "vector embedder 'enc' failed for index 'e': model offline"},
      {HostEmbedder::Mode::NonFinite,
       "vector embedder for index 'e' returned a non-finite value at dimension 1 for node 3: nan"},
  };
  int generation = 1;
  for (const Case& c : cases) {
    e.mode = c.mode;
    EXPECT_EQ(run("CREATE (:Doc {text: 'new'})"), std::string("error: ") + c.error);
    // The write is gone; the failure stays visible.
    EXPECT_EQ(sql("SELECT count(*) FROM node"), "2");
    EXPECT_EQ(state("e"), "FAILED," + std::to_string(generation) + "," + c.error);
    EXPECT_EQ(nearest("[1.0, 1.0]"), "error: vector index 'e' is not queryable; state is FAILED");
    // The next write rebuilds it from the cache alone.
    e.mode = HostEmbedder::Mode::Vectors;
    const int calls = e.calls;
    ASSERT_EQ(run("MATCH (n:Doc {text: 'a'}) SET n.text = 'a'"), "ok");
    EXPECT_EQ(state("e"), "ONLINE," + std::to_string(++generation) + ",-");
    EXPECT_EQ(e.calls, calls);
  }
  // A failed query embedding fails the query alone.
  e.mode = HostEmbedder::Mode::ReturnSeven;
  EXPECT_EQ(nearest("'x'"),
            "error: vector embedder 'enc' failed for query on index 'e': vector embedder callback returned 7");
  EXPECT_EQ(state("e"), "ONLINE," + std::to_string(generation) + ",-");
}

TEST_F(VectorEmbedderApi, RegisteringInsideAHostTransactionWaitsForTheCommit) {
  docs();
  HostEmbedder& e = fresh();
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(register_enc(e), NUXO_OK);
  EXPECT_EQ(e.calls, 0);
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:Doc {text: 'aa'})", &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(e.calls, 1);
  EXPECT_EQ(state("e"), "ONLINE,1,-");
  EXPECT_EQ(nearest("[2.0, 2.0]"), "aa,0f");

  // A failing synchronisation fails the commit, rolls it back and leaves
  // the index FAILED.
  e.mode = HostEmbedder::Mode::ReturnSeven;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:Doc {text: 'b'})", &err), NUXO_OK) << take_error(err);
  EXPECT_NE(nuxo_tx_commit(tx, &err), NUXO_OK);
  EXPECT_EQ(take_error(err), "vector embedder 'enc' failed for index 'e': vector embedder callback returned 7");
  EXPECT_EQ(sql("SELECT count(*) FROM node"), "3");
  EXPECT_EQ(state("e"),
            "FAILED,1,vector embedder 'enc' failed for index 'e': vector embedder callback returned 7");
}

TEST_F(VectorEmbedderApi, ReopeningRebuildsALostSidecarFromTheCacheOrWaitsForTheEmbedder) {
  docs();
  HostEmbedder& e = fresh();
  ASSERT_EQ(register_enc(e), NUXO_OK);
  const fs::path dir = fs::path(path_ + ".nuxo-vector") / "65";
  auto reopen = [&] {
    nuxo_close(db_);
    db_ = nullptr;
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    char* err = nullptr;
    ASSERT_EQ(nuxo_open(path_.c_str(), &db_, &err), NUXO_OK) << take_error(err);
  };
  reopen();
  EXPECT_EQ(state("e"), "ONLINE,2,-");
  EXPECT_EQ(nearest("[6.0, 3.0]"), "banana,0f");
  EXPECT_EQ(e.calls, 1);

  // One entry missing from the cache: every node queued, the index waits.
  ASSERT_EQ(sql("DELETE FROM nuxo_vector_embedding_row_cache WHERE entity_id = 1"), "");
  reopen();
  EXPECT_EQ(state("e"), "NEEDS_EMBEDDER,2,-");
  EXPECT_EQ(sql("SELECT group_concat(entity_id) FROM nuxo_vector_dirty"), "1,2");
  HostEmbedder& again = fresh();
  ASSERT_EQ(register_enc(again), NUXO_OK);
  EXPECT_EQ(state("e"), "ONLINE,3,-");
  ASSERT_EQ(again.last.size(), 1u);  // only the entry the cache lacked
  EXPECT_EQ(again.last[0].entity_id, 1);
}

// One drain over every way a queued node can change, all queued by one host
// transaction: unchanged values come from the cache, changed and newly
// qualifying ones go to the embedder in one call, the rest leave the index
// and the cache. The outcome equals a fresh build over the final graph.
TEST_F(VectorEmbedderApi, ADrainOverMixedChangesMatchesAFreshBuild) {
  ASSERT_EQ(run("CREATE (:Doc {text: 'cc'}), (:Doc {text: 'ddd'}), (:Doc {text: 'eeee'}), (:Page {text: 'page'}), "
                "(:Doc {title: 'none'})"),
            "ok");
  docs();  // 'a' is node 6, 'banana' node 7
  HostEmbedder& e = fresh();
  ASSERT_EQ(register_enc(e), NUXO_OK);
  ASSERT_EQ(e.calls, 1);
  EXPECT_EQ(sql("SELECT group_concat(entity_id) FROM nuxo_vector_embedding_row_cache"), "1,2,3,6,7");

  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  for (const char* write : {"MATCH (n:Doc {text: 'a'}) SET n.text = 'a'",
                            "MATCH (n:Doc {text: 'banana'}) SET n.text = 'bananas'",
                            "MATCH (n:Doc {text: 'cc'}) REMOVE n:Doc",
                            "MATCH (n:Doc {text: 'ddd'}) REMOVE n.text",
                            "MATCH (n:Doc {text: 'eeee'}) DETACH DELETE n",
                            "MATCH (n:Page) SET n:Doc",
                            "MATCH (n:Doc {title: 'none'}) SET n.title = 'still none'",
                            "CREATE (:Doc {text: 'new'})"}) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_tx_run(tx, write, &err), NUXO_OK) << write << ": " << take_error(err);
  }
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);

  ASSERT_EQ(e.calls, 2);
  std::vector<std::int64_t> embedded;
  for (const SeenInput& in : e.last) embedded.push_back(in.entity_id);
  EXPECT_EQ(embedded, (std::vector<std::int64_t>{4, 7, 8}));
  EXPECT_EQ(state("e"), "ONLINE,2,-");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "0");
  const std::string cache_of_e =
      sql("SELECT entity_id, source_hash, hex(vector_blob) FROM nuxo_vector_embedding_row_cache "
          "WHERE index_name = 'e' ORDER BY entity_id");
  EXPECT_EQ(sql("SELECT group_concat(entity_id) FROM nuxo_vector_embedding_row_cache WHERE index_name = 'e'"),
            "4,6,7,8");
  const char* query =
      "CALL db.index.vector.queryNodes('{}', 10, [0.0, 0.0]) YIELD node, score RETURN id(node) AS id, score";
  auto ranked = [&](const std::string& index) {
    std::string text = query;
    text.replace(text.find("{}"), 2, index);
    return rows(text.c_str());
  };
  EXPECT_EQ(ranked("e"), "6,-2f|8,-9f|4,-17f|7,-58f");

  ASSERT_EQ(run("CREATE VECTOR INDEX f FOR (n:Doc) ON (n.text) OPTIONS {indexConfig: {`vector.dimensions`: 2, "
                "`vector.similarity_function`: 'euclidean', embedder: 'enc'}}"),
            "ok");
  EXPECT_EQ(state("f"), "ONLINE,1,-");
  EXPECT_EQ(sql("SELECT entity_id, source_hash, hex(vector_blob) FROM nuxo_vector_embedding_row_cache "
                "WHERE index_name = 'f' ORDER BY entity_id"),
            cache_of_e);
  EXPECT_EQ(ranked("f"), ranked("e"));
}

// A cache write that fails under "best_effort" leaves an older entry behind;
// a value returning to that older one still replaces the indexed vector.
TEST_F(VectorEmbedderApi, BestEffortCacheFailuresNeverLeaveAStaleVector) {
  docs("best_effort");
  HostEmbedder& e = fresh();
  ASSERT_EQ(register_enc(e), NUXO_OK);
  ASSERT_EQ(sql("CREATE TRIGGER refuse_cache_update BEFORE UPDATE ON nuxo_vector_embedding_row_cache "
                "BEGIN SELECT RAISE(ABORT, 'cache is read-only'); END"),
            "");
  ASSERT_EQ(run("MATCH (n:Doc {text: 'a'}) SET n.text = 'aaaa'"), "ok");
  EXPECT_EQ(nearest("[4.0, 4.0]"), "aaaa,0f");
  const int calls = e.calls;
  ASSERT_EQ(run("MATCH (n:Doc {text: 'aaaa'}) SET n.text = 'a'"), "ok");
  EXPECT_EQ(e.calls, calls);  // the old entry answers
  EXPECT_EQ(nearest("[1.0, 1.0]"), "a,0f");
}

// The bridge refuses a batch whose inputs disagree on the dimensions before
// the host sees it.
TEST(VectorEmbedderBridge, MixedDimensionsFailBeforeTheCallback) {
  HostEmbedder e;
  {
    auto embedder = nuxo::capi::make_host_vector_embedder(&HostEmbedder::call, &e, &HostEmbedder::release);
    std::vector<core::VectorEmbeddingRequest> batch(2);
    batch[0].dimensions = 3;
    batch[1].dimensions = 4;
    auto r = core::call_vector_embedder(*embedder, batch);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "mixed vector embedding dimensions in one callback batch");
    batch[0].dimensions = batch[1].dimensions = 0;
    r = core::call_vector_embedder(*embedder, batch);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "vector embedding dimensions must be positive");
    EXPECT_EQ(e.calls, 0);
  }
  EXPECT_EQ(e.released, 1);
}

}  // namespace
}  // namespace nuxo::testing::capi
