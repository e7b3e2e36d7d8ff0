// Vector indexes on a file database through the C API: creation, the sidecar
// files, synchronisation after writes, queries and their refusals.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "capi/file_storage_test.h"
#include "core/backends/default/index/dirty_triggers.h"
#include "core/backends/default/index/vector_sidecar.h"
#include "core/backends/default/index/vector_sidecar_mapping.h"
#include "core/backends/default/index/vector_sync.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

namespace fs = std::filesystem;

class VectorIndex : public FileStorageTest {
 protected:
  void TearDown() override {
    core::set_vector_drain_floor(core::kVectorDrainFloor);
    FileStorageTest::TearDown();
  }
  // Every write that queues an entity drains the queue into a new file.
  static void drain_every_write() { core::set_vector_drain_floor(0); }
  fs::path root() const { return path_ + ".nuxo-vector"; }
  // The file names of the index directory, sorted, joined by ",".
  std::string files(const std::string& hex) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root() / hex, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ",") + name;
    return out;
  }
  std::string state(const std::string& name) {
    return sql("SELECT state, generation, ifnull(sidecar_token, '-') FROM nuxo_vector_index_catalog WHERE index_name "
               "= '" + name + "'");
  }
  void three_points(const char* metric) {
    ASSERT_EQ(run("CREATE (:Pt {vec: [3, 4]}), (:Pt {vec: [0, 1]}), (:Pt {vec: [0, -1]})"), "ok");
    ASSERT_EQ(run(std::string("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: "
                              "{`vector.dimensions`: 2, `vector.similarity_function`: '") + metric + "'}}"),
              "ok");
  }
};

TEST_F(VectorIndex, QueriesScoreExactlyUpToTheIndexSizeAndSearchBeyond) {
  three_points("euclidean");
  EXPECT_EQ(state("v"), "ONLINE,1,g0000000000000001");
  struct Case {
    const char* k;
    const char* rows;
  };
  const Case cases[] = {
      // Ties keep the smaller id; the l2 score is minus the squared distance.
      {"10", "2,-1f|3,-1f|1,-25f"},
      {"3", "2,-1f|3,-1f|1,-25f"},
      {"0", ""},
  };
  for (const Case& c : cases) {
    const std::string query = std::string("CALL db.index.vector.queryNodes('v', ") + c.k +
                              ", [0.0, 0.0]) YIELD node, score RETURN id(node) AS id, score";
    EXPECT_EQ(rows(query.c_str()), c.rows) << c.k;
  }
  // Below the size the graph search answers: the two nearest, either order.
  const std::string two = rows("CALL db.index.vector.queryNodes('v', 2, [0.0, 0.0]) YIELD node, score "
                               "RETURN id(node) AS id, score");
  EXPECT_TRUE(two == "2,-1f|3,-1f" || two == "3,-1f|2,-1f") << two;
  EXPECT_EQ(column_names("CALL db.index.vector.queryNodes('v', 1, [3, 4]) YIELD node AS n, score AS s RETURN s, n"),
            (std::vector<std::string>{"s", "n"}));
  EXPECT_EQ(json_rows("CALL db.index.vector.queryNodes('v', 1, [3, 4]) YIELD node RETURN node"),
            json_rows("MATCH (n:Pt) WHERE id(n) = 1 RETURN n AS node"));
}

// A call followed by other clauses drives a staged block: its hits are rows,
// best score first, that later clauses read, match from and write on.
TEST_F(VectorIndex, ProcedureCallsDriveTheClausesAfterThem) {
  ASSERT_EQ(run("CREATE (:Pt {vec: [3, 4], name: 'a'})-[:R]->(:M {n: 1}), (:Pt {vec: [0, 1], name: 'b'})-[:R]->(:M "
                "{n: 2}), (:Pt {vec: [0, -1], name: 'c'})"),
            "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2, "
                "`vector.similarity_function`: 'euclidean'}}"),
            "ok");
  const std::string call = "CALL db.index.vector.queryNodes('v', 3, [0.0, 0.0]) YIELD node, score ";
  struct Case {
    std::string query;
    const char* rows;
  };
  const Case reads[] = {
      {call + "MATCH (node)-[:R]->(m) RETURN node.name, m.n, score", "b,2,-1f|a,1,-25f"},
      {call + "WHERE score > -2 RETURN node.name, score", "b,-1f|c,-1f"},
      {call + "WHERE node.name <> 'b' RETURN node.name", "c|a"},
      {call + "RETURN node.name, score ORDER BY score, node.name", "a,-25f|b,-1f|c,-1f"},
      {call + "WITH node, score SKIP 1 RETURN node.name", "c|a"},
      // Each carried row meets every hit.
      {"UNWIND [1, 2] AS x CALL db.index.vector.queryNodes('v', 2, [3.0, 4.0]) YIELD node RETURN x, node.name",
       "1,a|1,b|2,a|2,b"},
      {"CALL db.index.vector.queryNodes('v', 0, [0.0, 0.0]) YIELD node MATCH (node)-[:R]->(m) RETURN m.n", ""},
  };
  for (const Case& c : reads) EXPECT_EQ(rows(c.query.c_str()), c.rows) << c.query;

  EXPECT_EQ(run(call + "MATCH (node)-[:R]->(m) SET m.hit = score"), "ok");
  EXPECT_EQ(rows("MATCH (m:M) RETURN m.n, m.hit ORDER BY m.n"), "1,-25f|2,-1f");
  EXPECT_EQ(run("CALL db.index.vector.queryNodes('v', 2, [0.0, 0.0]) YIELD node WITH node CREATE (:Hit)-[:OF]->(node)"),
            "ok");
  EXPECT_EQ(rows("MATCH (:Hit)-[:OF]->(p) RETURN p.name ORDER BY p.name"), "b|c");
  // The write moved a vector: the index follows it.
  EXPECT_EQ(run(call + "WHERE node.name = 'a' SET node.vec = [0.0, 0.5]"), "ok");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 1, [0.0, 0.0]) YIELD node RETURN node.name"), "a");

  // A failure anywhere leaves none of the statement's writes.
  const std::string before = rows("MATCH (n) RETURN count(n), sum(size(keys(n)))");
  const Case failures[] = {
      {"CREATE (:Marker) WITH 1 AS x CALL db.index.vector.queryNodes('nope', 1, [0, 0]) YIELD node SET node.x = x",
       "error: vector index 'nope' does not exist"},
      {call + "CREATE (:Marker) SET node.name = 1 / (id(node) - id(node))", "error: Integer division by zero"},
  };
  for (const Case& c : failures) EXPECT_EQ(run(c.query).substr(0, std::string(c.rows).size()), c.rows) << c.query;
  EXPECT_EQ(rows("MATCH (n) RETURN count(n), sum(size(keys(n)))"), before);
  EXPECT_EQ(rows("MATCH (n:Marker) RETURN count(n)"), "0");
}

TEST_F(VectorIndex, RelationshipProcedureCallsDriveTheClausesAfterThem) {
  ASSERT_EQ(run("CREATE (:A {k: 1})-[:R {vec: [1, 0]}]->(:B {k: 2}), (:A {k: 3})-[:R {vec: [0, 1]}]->(:B {k: 4})"),
            "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX r FOR ()-[e:R]-() ON (e.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2}}"),
            "ok");
  EXPECT_EQ(run("CALL db.index.vector.queryRelationships('r', 1, [1.0, 0.1]) YIELD relationship AS e, score "
                "SET e.seen = score > 0.9"),
            "ok");
  EXPECT_EQ(rows("MATCH (a)-[e:R]->() RETURN a.k, e.seen ORDER BY a.k"), "1,true|3,null");
  EXPECT_EQ(rows("CALL db.index.vector.queryRelationships('r', 2, [0.0, 1.0]) YIELD relationship AS e "
                 "MATCH (a)-[e]->(b) RETURN a.k, b.k"),
            "3,4|1,2");
}

TEST_F(VectorIndex, CosineScoresAZeroVectorAsOrthogonal) {
  ASSERT_EQ(run("CREATE (:Pt {vec: [0, 0]}), (:Pt {vec: [1, 0]})"), "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2}}"), "ok");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 5, [1, 0]) YIELD node, score RETURN id(node) AS id, score"),
            "2,1f|1,0f");
}

TEST_F(VectorIndex, RefusedQueries) {
  three_points("euclidean");
  ASSERT_EQ(run("CREATE ()-[:R {vec: [1, 1]}]->()"), "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX r FOR ()-[e:R]-() ON (e.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2}}"),
            "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX e FOR (n:Pt) ON (n.text) OPTIONS {indexConfig: {`vector.dimensions`: 2, "
                "embedder: 'enc'}}"),
            "ok");
  struct Case {
    const char* query;
    const char* error;
  };
  const Case cases[] = {
      {"CALL db.index.vector.queryNodes('nope', 1, [0, 0]) YIELD node RETURN node",
       "error: vector index 'nope' does not exist"},
      {"CALL db.index.vector.queryNodes('r', 1, [0, 0]) YIELD node RETURN node",
       "error: vector index 'r' indexes relationships, but this query expects a node index"},
      {"CALL db.index.vector.queryNodes('e', 1, [0, 0]) YIELD node RETURN node",
       "error: vector index 'e' is not queryable; state is NEEDS_EMBEDDER"},
      {"CALL db.index.vector.queryNodes('v', 1, [0, 0, 0]) YIELD node RETURN node",
       "error: vector index 'v' received 3 dimensions for query but the index expects 2"},
      {"CALL db.index.vector.queryNodes('v', 1, 'text') YIELD node RETURN node",
       "error: vector index 'v' requires a numeric list/vector query or OPTIONS indexConfig.embedder for query text"},
      {"CALL db.index.vector.queryNodes('v', -1, [0, 0]) YIELD node RETURN node",
       "error: Invalid query: db.index.vector.queryNodes numberOfNearestNeighbours must be a non-negative integer "
       "literal"},
      {"CALL db.index.vector.queryNodes(1, 1, [0, 0]) YIELD node RETURN node",
       "error: Invalid query: db.index.vector.queryNodes vector index name must be a string literal or bound string "
       "parameter"},
      {"CALL db.index.vector.queryNodes('v', 1, 1.5) YIELD node RETURN node",
       "error: Invalid query: db.index.vector.queryNodes query must be a string literal, bound string parameter, "
       "numeric list literal, or bound numeric list parameter"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.query), c.error) << c.query;

  // Inside a host transaction a query sees the transaction's own writes.
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:Pt {vec: [1, 1]})", &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(nuxo_tx_run(tx, "CALL db.index.vector.queryNodes('v', 1, [1, 1]) YIELD node CREATE (:Hit)-[:OF]->(node)",
                        &err),
            NUXO_OK)
      << take_error(err);
  ASSERT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(rows("MATCH (:Hit)-[:OF]->(n) RETURN id(n) AS id"), "6");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 1, [1, 1]) YIELD node, score RETURN id(node) AS id, score"),
            "6,0f");
}

TEST_F(VectorIndex, SidecarFilesFollowTheGenerations) {
  drain_every_write();
  ASSERT_EQ(run("CREATE (:Doc {emb: [1, 0]}), (:Doc {emb: [0, 1]})"), "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX Docs FOR (n:Doc) ON (n.emb) OPTIONS {indexConfig: {`vector.dimensions`: 2}}"),
            "ok");
  EXPECT_EQ(state("Docs"), "ONLINE,1,g0000000000000001");
  EXPECT_EQ(files("446f6373"), "index-g0000000000000001.usearch");
  ASSERT_EQ(run("CREATE (:Doc {emb: [1, 1]})"), "ok");
  EXPECT_EQ(state("Docs"), "ONLINE,2,g0000000000000002");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "0");
  EXPECT_EQ(files("446f6373"), "index-g0000000000000001.usearch,index-g0000000000000002.usearch");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('Docs', 1, [1, 1]) YIELD node RETURN id(node) AS id"), "3");

  // Reopening keeps the current file and unrelated ones only.
  std::ofstream(root() / "446f6373" / "notes.txt") << "mine";
  std::ofstream(root() / "446f6373" / "index.usearch") << "stray";
  reopen();
  EXPECT_EQ(files("446f6373"), "index-g0000000000000002.usearch,notes.txt");
  EXPECT_EQ(state("Docs"), "ONLINE,2,g0000000000000002");

  // A lost file is rebuilt at open under the next generation.
  fs::remove(root() / "446f6373" / "index-g0000000000000002.usearch");
  reopen();
  EXPECT_EQ(state("Docs"), "ONLINE,3,g0000000000000003");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('Docs', 1, [0, 1]) YIELD node RETURN id(node) AS id"), "2");
}

// A current file whose first bytes (the size of its vector matrix) or
// whose length is wrong cannot be opened: the open rebuilds it, with the
// cache of opened indexes off (a memory-mapped view) and on (a load).
TEST_F(VectorIndex, ABrokenSidecarFileIsRebuiltAtOpen) {
  three_points("l2");
  struct Case {
    const char* name;
    std::string first_bytes;  // written over the start of the file
    bool truncate;            // else the file keeps its length
  };
  const Case cases[] = {
      {"random", std::string("\x9b\x3e\xd1\x07\x5a\xc4\x12\xef", 8), false},
      {"0xFF", std::string(8, '\xff'), false},
      {"zero", std::string(8, '\0'), false},
      {"truncated", "", true},
      {"empty", "", false},
  };
  std::int64_t generation = 1;
  for (const bool cached : {false, true}) {
    if (cached) setenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES", "4", 1);
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (cached ? " cached" : "");
      const fs::path file = root() / "76" / core::vector_sidecar_token(generation).insert(0, "index-").append(".usearch");
      ASSERT_TRUE(fs::exists(file)) << name;
      const auto length = fs::file_size(file);
      if (std::string(c.name) == "empty") {
        std::ofstream(file, std::ios::binary | std::ios::trunc);
      } else if (c.truncate) {
        fs::resize_file(file, length / 2);
      } else {
        std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << c.first_bytes;
      }
      // A file the cache would know by its time and length is another.
      fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
      reopen();
      ++generation;
      EXPECT_EQ(state("v"), "ONLINE," + std::to_string(generation) + "," + core::vector_sidecar_token(generation))
          << name;
      EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 2, [3, 4]) YIELD node RETURN id(node) AS id LIMIT 1"),
                "1")
          << name;
    }
  }
  unsetenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES");
}

// The layout check runs once per file: a file written in place after its
// check (same inode, length and modification time) is checked again; the
// query, which holds no write lock, scores the stored vectors instead, and
// the next open rebuilds the file.
TEST_F(VectorIndex, AFileWrittenInPlaceAfterItsCheckIsCheckedAgain) {
  three_points("l2");
  const char* query = "CALL db.index.vector.queryNodes('v', 2, [3, 4]) YIELD node RETURN id(node) AS id LIMIT 1";
  auto u32_at = [](const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return std::uint64_t{value};
  };
  struct Case {
    const char* name;
    std::function<std::uint64_t(const std::string&)> at;  // where 4 bytes of 0xFF go
  };
  const Case cases[] = {
      {"vector count", [](const std::string&) { return std::uint64_t{0}; }},
      // Counts, vectors, 64-byte head, 40-byte graph head, a 2-byte level
      // per node, then node 0: key, level, its first neighbour count.
      {"neighbour count",
       [&](const std::string& bytes) {
         const std::uint64_t vectors = u32_at(bytes, 0);
         return 8 + vectors * u32_at(bytes, 4) + 64 + 40 + 2 * vectors + 8 + 2;
       }},
  };
  std::int64_t generation = 1;
  for (const Case& c : cases) {
    const fs::path file = root() / "76" / ("index-" + core::vector_sidecar_token(generation) + ".usearch");
    // A file stamped in the last few milliseconds is not remembered: a write
    // in the same clock tick could leave its times unchanged.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rows(query), "1") << c.name;
    EXPECT_TRUE(core::vector_sidecar_layout_remembered(file.string())) << c.name;

    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto at = c.at(bytes);
    ASSERT_LE(at + 4, bytes.size()) << c.name;
    const auto mtime = fs::last_write_time(file);
    {
      std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(static_cast<std::streamoff>(at));
      out.write("\xff\xff\xff\xff", 4);
    }
    fs::last_write_time(file, mtime);
    ASSERT_EQ(fs::file_size(file), bytes.size()) << c.name;
    EXPECT_FALSE(core::vector_sidecar_layout_remembered(file.string())) << c.name;

    EXPECT_EQ(rows(query), "1") << c.name;
    EXPECT_EQ(state("v"), "ONLINE," + std::to_string(generation) + "," + core::vector_sidecar_token(generation))
        << c.name;
    reopen();
    ++generation;
    EXPECT_EQ(state("v"), "ONLINE," + std::to_string(generation) + "," + core::vector_sidecar_token(generation))
        << c.name;
  }
}

// While NUXO_VECTOR_TRACE is set, builds, drains and filtered searches each
// write their "[vector-trace] " lines to standard error; unset, nothing.
TEST_F(VectorIndex, TraceLinesGoToStandardErrorWhileTheVariableIsSet) {
  drain_every_write();
  ASSERT_EQ(run("CREATE (:Tag {name: 'a'})<-[:TAGGED]-(:Pt {vec: [1, 0]}), (:Pt {vec: [0, 1]})"), "ok");
  const char* steps[] = {
      "CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2}}",
      "CREATE (:Pt {vec: [1, 1]})",
      "CALL db.index.vector.queryNodes('v', 5, [1.0, 0.0]) YIELD node, score MATCH (node)-[:TAGGED]->(t:Tag) "
      "WHERE t.name IN ['a'] WITH DISTINCT node, score RETURN score",
      "DROP INDEX v",
  };
  const std::string ms = "[0-9]+\\.[0-9]{3}";
  const std::string expected =
      "\\[vector-trace\\] rebuild index=v items=2 threads=1 create_ms=" + ms + " reserve_ms=" + ms +
      " add_ms=" + ms + " save_ms=" + ms + " total_ms=" + ms + "\n" +
      "\\[vector-trace\\] rebuild-stored index=v items=2 collect_ms=" + ms + " build_ms=" + ms + " total_ms=" + ms +
      "\n" + "\\[vector-trace\\] stored-drain index=v dirty=1 removals=0 upserts=1 dirty_ms=" + ms +
      " open_ms=" + ms + " collect_ms=" + ms + " upsert_ms=" + ms + " merge_ms=" + ms +
      " add_ms=" + ms + " check_ms=" + ms + " save_clear_ms=" + ms + " total_ms=" + ms +
      "\n" + "\\[vector-trace\\] filtered-query index=v index_size=3 allowed=1 procedure_limit=5 output_limit=5 "
      "matched=1 open_ms=" + ms + " search_ms=" + ms + " temp_ms=" + ms + " total_ms=" + ms + "\n" +
      "\\[vector-trace\\] filtered-node-set index=v targets=1 allowed=1 embed_ms=" + ms + " allowed_ms=" + ms +
      " query_ms=" + ms + " total_ms=" + ms + "\n";
  for (const bool traced : {true, false}) {
    if (traced) setenv("NUXO_VECTOR_TRACE", "", 1);
    ::testing::internal::CaptureStderr();
    for (const char* step : steps) EXPECT_EQ(run(step), "ok") << step;
    const std::string written = ::testing::internal::GetCapturedStderr();
    unsetenv("NUXO_VECTOR_TRACE");
    if (traced) {
      EXPECT_TRUE(std::regex_match(written, std::regex(expected))) << written;
    } else {
      EXPECT_EQ(written, "");
    }
    ASSERT_EQ(run("MATCH (n:Pt {vec: [1, 1]}) DELETE n"), "ok");
  }
}

TEST_F(VectorIndex, OneScriptCreatesTheIndexThenWritesIntoIt) {
  drain_every_write();
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2}};"
                " CREATE (:Pt {vec: [0.5, 0.5]})"),
            "ok");
  EXPECT_EQ(state("v"), "ONLINE,2,g0000000000000002");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 5, [1, 1]) YIELD node RETURN id(node) AS id"), "1");
}

// The triggers see writes of any kind: raw SQL on the storage tables stands
// in for the statements that SET, REMOVE and DELETE.
TEST_F(VectorIndex, EveryWriteTheTriggersSeeIsSynchronised) {
  three_points("euclidean");
  ASSERT_EQ(run("CREATE (:Other {vec: [9, 9]})"), "ok");
  // A label the index does not cover: nothing to do, no new generation.
  EXPECT_EQ(state("v"), "ONLINE,1,g0000000000000001");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "0");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 10, [9, 9]) YIELD node RETURN id(node) AS id"), "1|2|3");

  sqlite3* conn = db_->db->connection().get();
  auto exec = [&](const std::string& batch) {
    char* err = nullptr;
    const int rc = sqlite3_exec(conn, batch.c_str(), nullptr, nullptr, &err);
    std::string message = err != nullptr ? err : "";
    sqlite3_free(err);
    return rc == SQLITE_OK ? std::string("ok") : message;
  };
  ASSERT_EQ(exec(core::install_dirty_triggers_sql(core::DirtySide::Vector,
                                                 {core::DirtyWatch{"v", core::EntityKind::Node, {"Pt"}, {"vec"}}})),
            "ok");
  // Node 1 takes node 2's vector; node 3 loses its vector.
  ASSERT_EQ(exec("UPDATE node_property SET value = (SELECT value FROM node_property WHERE node_id = 2) "
                 "WHERE node_id = 1; DELETE FROM node_property WHERE node_id = 3;"),
            "ok");
  ASSERT_EQ(exec(core::copy_dirty_marks_sql(core::DirtySide::Vector)), "ok");
  EXPECT_EQ(sql("SELECT entity_id FROM nuxo_vector_dirty ORDER BY 1"), "1|3");
  EXPECT_EQ(sql("SELECT (SELECT count(*) FROM __nuxo_vector_dirty_node) + (SELECT count(*) FROM "
                "__nuxo_vector_dirty_relationship)"),
            "0");
  // Queued: node 1's new vector is found, node 3 is gone.
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 2, [0, 1]) YIELD node, score RETURN id(node) AS id, score"),
            "1,0f|2,0f");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 2, [0, -1]) YIELD node, score RETURN id(node) AS id, score"),
            "1,-4f|2,-4f");
  ASSERT_EQ(run("CREATE (:Other)"), "ok");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 10, [0, 1]) YIELD node, score RETURN id(node) AS id, score"),
            "1,0f|2,0f");
}

TEST_F(VectorIndex, IdentityFilesGateTheSidecars) {
  three_points("l2");
  fs::create_directories(root());
  std::ofstream(root() / ".nuxo-required-identity") << "abc";
  reopen();
  EXPECT_EQ(run("CALL db.index.vector.queryNodes('v', 1, [0, 0]) YIELD node RETURN node"),
            "error: vector index 'v' is unavailable while its local sidecar is being reconciled; required identity is "
            "'abc', ready identity is absent");
  std::ofstream(root() / ".nuxo-ready-identity") << "abc";
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 1, [0, 1]) YIELD node RETURN id(node) AS id"), "2");

  std::ofstream(root() / ".nuxo-required-identity") << "abc\n";
  nuxo_close(db_);
  db_ = nullptr;
  char* err = nullptr;
  EXPECT_NE(nuxo_open(path_.c_str(), &db_, &err), NUXO_OK);
  EXPECT_EQ(take_error(err),
            "read vector sidecar identity: auxiliary index identity must contain printable ASCII only");
}

TEST_F(VectorIndex, OptionsAndTheCatalogRow) {
  struct Case {
    const char* options;
    const char* outcome;  // the row's sidecar_options_json, or the error
  };
  const Case cases[] = {
      {"{indexConfig: {`vector.dimensions`: 2}, sidecar_options_json: '{\"hnsw_m\": 600}'}",
       "error: vector index option vector.hnsw.m must be between 1 and 512"},
      {"{indexConfig: {`vector.dimensions`: 2}, sidecar_options_json: '{\"hnswM\": \"16\"}'}",
       "error: vector index option vector.hnsw.m must be an integer"},
      {"{`vector.dimensions`: 3, `vector.hnsw.m`: 16, `vector.hnsw.ef_search`: 64}",
       "{\"vector.hnsw.m\":16,\"vector.hnsw.ef_search\":64}"},
      {"{`vector.dimensions`: 3, `vector.hnsw.m`: 16, sidecar_options_json: '{\"x\":1}'}", "{\"x\":1}"},
  };
  for (const Case& c : cases) {
    const std::string create = std::string("CREATE VECTOR INDEX o FOR (n:Doc) ON (n.emb) OPTIONS ") + c.options;
    const std::string outcome = run(create);
    if (outcome != "ok") {
      EXPECT_EQ(outcome, c.outcome) << create;
      EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_index_catalog"), "0") << create;
      continue;
    }
    EXPECT_EQ(sql("SELECT sidecar_options_json FROM nuxo_vector_index_catalog WHERE index_name = 'o'"), c.outcome);
    ASSERT_EQ(run("DROP INDEX o"), "ok");
  }
  ASSERT_EQ(run("CREATE VECTOR INDEX vi FOR (n:Doc) ON (n.text) OPTIONS {indexConfig: {`vector.dimensions`: 384, "
                "`vector.similarity_function`: 'EUCLIDEAN'}}"),
            "ok");
  EXPECT_EQ(sql("SELECT entity_kind, labels_json, properties_json, dimensions, metric, scalar_kind, sidecar_engine, "
                "ifnull(embedder, 'NULL'), cache_policy, cache_engine, cache_schema_version, "
                "ifnull(embedder_fingerprint, 'NULL'), sidecar_options_json, cache_options_json "
                "FROM nuxo_vector_index_catalog"),
            "NODE,[\"Doc\"],[\"text\"],384,l2,f32,usearch,NULL,none,row_blob_v1,1,NULL,{},{}");
  EXPECT_EQ(run("CREATE VECTOR INDEX vi FOR (n:Doc) ON (n.text) OPTIONS {indexConfig: {`vector.dimensions`: 3}}"),
            "error: vector index 'vi' already exists");
  EXPECT_EQ(run("CREATE VECTOR INDEX vi IF NOT EXISTS FOR (n:Doc) ON (n.text) OPTIONS {indexConfig: "
                "{`vector.dimensions`: 3}}"),
            "ok");
}

TEST_F(VectorIndex, DropRemovesRowsAndSidecarOnlyOnceCommitted) {
  three_points("cosine");
  ASSERT_EQ(run("CREATE VECTOR INDEX e FOR (n:Pt) ON (n.text) OPTIONS {indexConfig: {`vector.dimensions`: 2, "
                "embedder: 'enc'}}"),
            "ok");
  ASSERT_TRUE(fs::exists(root() / "76"));
  EXPECT_GT(std::stoi(sql("SELECT count(*) FROM nuxo_vector_dirty WHERE index_name = 'e'")), 0);

  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_run(tx, "DROP INDEX v", nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_rollback(tx, nullptr), NUXO_OK);
  EXPECT_TRUE(fs::exists(root() / "76")) << "a rolled-back DROP keeps its sidecar";
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 1, [0, 1]) YIELD node RETURN id(node) AS id"), "2");

  ASSERT_EQ(run("DROP INDEX v"), "ok");
  ASSERT_EQ(run("DROP INDEX e"), "ok");
  EXPECT_FALSE(fs::exists(root() / "76"));
  EXPECT_EQ(sql("SELECT (SELECT count(*) FROM nuxo_vector_index_catalog) + (SELECT count(*) FROM nuxo_vector_dirty) "
                "+ (SELECT count(*) FROM nuxo_vector_embedding_row_cache)"),
            "0");
  EXPECT_EQ(run("CALL db.index.vector.queryNodes('v', 1, [0, 1]) YIELD node RETURN node"),
            "error: vector index 'v' does not exist");
}

// From 4,096 vectors on the build adds on several threads, and every stored
// vector finds itself (the sidecar's own test searches for all of them).
std::string scattered_point(int i) {
  // splitmix64 of i, three coordinates of 20 bits: no lattice, no ties.
  std::uint64_t z = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return "[" + std::to_string(z & 0xFFFFF) + ", " + std::to_string((z >> 20) & 0xFFFFF) + ", " +
         std::to_string((z >> 40) & 0xFFFFF) + "]";
}

TEST_F(VectorIndex, LargeBuildsFindEveryStoredVector) {
  for (int chunk = 0; chunk < 10; ++chunk) {
    std::string create = "CREATE ";
    for (int i = chunk * 500 + 1; i <= (chunk + 1) * 500; ++i) {
      create += (i % 500 == 1 ? "" : ", ") + std::string("(:Pt {vec: ") + scattered_point(i) + "})";
    }
    ASSERT_EQ(run(create), "ok");
  }
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 3, "
                "`vector.similarity_function`: 'euclidean'}}"),
            "ok");
  EXPECT_EQ(state("v"), "ONLINE,1,g0000000000000001");
  std::string missed;
  for (int i = 1; i <= 5000; i += 50) {
    const std::string query = "CALL db.index.vector.queryNodes('v', 10, " + scattered_point(i) +
                              ") YIELD node, score RETURN id(node) AS id, score LIMIT 1";
    const std::string row = rows(query.c_str());
    if (row != std::to_string(i) + ",0f") missed += " " + std::to_string(i) + ":" + row;
  }
  EXPECT_EQ(missed, "");
}

// A write takes a node's key out of the index and puts it back in place,
// reusing the slot of a removed node; what only that node's old links led to
// must stay reachable. Vectors are replaced a few at a time, nodes deleted
// and created again, and along the way every stored vector comes back first
// for itself.
TEST_F(VectorIndex, EveryStoredVectorFindsItselfThroughRepeatedWrites) {
  drain_every_write();
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 3, "
                "`vector.similarity_function`: 'euclidean'}}"),
            "ok");
  constexpr int kNodes = 20;
  constexpr int kSteps = 10;
  constexpr int kBatch = 3;  // vectors replaced by one statement
  constexpr int kCheck = 5;  // steps between checks
  std::vector<int> point(kNodes);
  int next_point = 1;
  // "[name, vector]" with a vector no node held before.
  auto moved = [&](int name) {
    point[name] = next_point++;
    return "[" + std::to_string(name) + ", " + scattered_point(point[name]) + "]";
  };
  auto create = [&](const std::string& entries) {
    return run(("UNWIND [" + entries + "] AS p CREATE (:Pt {name: p[0], vec: p[1]})").c_str());
  };
  std::string all;
  for (int name = 0; name < kNodes; ++name) all += (name ? ", " : "") + moved(name);
  ASSERT_EQ(create(all), "ok");
  std::string missed;
  int name = 0;
  for (int step = 1; step <= kSteps; ++step) {
    name = (name + 7) % kNodes;
    if (step % 3 == 0) {
      // Apart: the saved file keeps the removed node for the next write.
      ASSERT_EQ(run(("MATCH (n:Pt {name: " + std::to_string(name) + "}) DELETE n").c_str()), "ok");
      ASSERT_EQ(create(moved(name)), "ok");
    } else {
      std::string entries = moved(name);
      for (int i = 1; i < kBatch; ++i) {
        name = (name + 7) % kNodes;
        entries += ", " + moved(name);
      }
      ASSERT_EQ(run(("UNWIND [" + entries + "] AS p MATCH (n:Pt {name: p[0]}) SET n.vec = p[1]").c_str()), "ok");
    }
    if (step % kCheck != 0) continue;
    std::string query, expected;
    for (int other = 0; other < kNodes; ++other) {
      query += std::string(other ? " UNION ALL " : "") + "CALL db.index.vector.queryNodes('v', 1, " +
               scattered_point(point[other]) + ") YIELD node RETURN node.name AS name";
      expected += (other ? "|" : "") + std::to_string(other);
    }
    const std::string found = rows(query.c_str());
    if (found != expected) missed += "\nstep " + std::to_string(step) + ": " + found;
  }
  EXPECT_EQ(missed, "");
}

TEST_F(VectorIndex, ThePerThreadCacheKeepsAtMostTheConfiguredEntries) {
  three_points("l2");
  ASSERT_EQ(run("CREATE VECTOR INDEX w FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2}}"), "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX x FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2}}"), "ok");
  setenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES", "2", 1);
  for (const char* name : {"v", "w", "v", "x"}) {
    const std::string query = std::string("CALL db.index.vector.queryNodes('") + name +
                              "', 1, [0, 1]) YIELD node RETURN id(node) AS id";
    EXPECT_EQ(rows(query.c_str()), "2") << name;
  }
  EXPECT_EQ(core::vector_index_cache_entries(), 2u);
  // A byte limit below every index's size: each is opened for its query and
  // never kept.
  setenv("NUXO_VECTOR_INDEX_CACHE_MAX_BYTES", "100", 1);
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('w', 1, [0, 1]) YIELD node RETURN id(node) AS id"), "2");
  EXPECT_EQ(core::vector_index_cache_entries(), 0u);
  unsetenv("NUXO_VECTOR_INDEX_CACHE_MAX_BYTES");
  unsetenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('w', 1, [0, 1]) YIELD node RETURN id(node) AS id"), "2");
  EXPECT_EQ(core::vector_index_cache_entries(), 0u) << "a disabled cache empties at its next use";
}

// A build and a drain hand their new index to the cache: the next query
// opens nothing, which a file spoiled behind the cache's back (same length
// and time) shows. Without the cache that file is opened, found unusable
// and rebuilt.
TEST_F(VectorIndex, BuildsAndDrainsHandTheirIndexToTheCache) {
  drain_every_write();
  setenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES", "1", 1);
  three_points("l2");
  EXPECT_EQ(core::vector_index_cache_entries(), 1u);
  EXPECT_EQ(run("MATCH (n:Pt {vec: [0, 1]}) SET n.vec = [0, 2]"), "ok");
  EXPECT_EQ(state("v"), "ONLINE,2,g0000000000000002");
  EXPECT_EQ(core::vector_index_cache_entries(), 1u);

  const fs::path file = root() / "76" / "index-g0000000000000002.usearch";
  const auto length = fs::file_size(file);
  const auto time = fs::last_write_time(file);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(length, '\0');
  fs::last_write_time(file, time);
  const char* nearest = "CALL db.index.vector.queryNodes('v', 1, [0, 2]) YIELD node RETURN id(node) AS id";
  EXPECT_EQ(rows(nearest), "2");
  EXPECT_EQ(state("v"), "ONLINE,2,g0000000000000002");

  // Without the cache the file is read: a reader scores the stored vectors
  // and leaves the rebuild to the next writer.
  unsetenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES");
  EXPECT_EQ(rows(nearest), "2");
  EXPECT_EQ(state("v"), "ONLINE,2,g0000000000000002");
  EXPECT_EQ(run("CREATE (:Other)"), "ok");
  EXPECT_EQ(state("v"), "ONLINE,3,g0000000000000003");
  EXPECT_EQ(rows(nearest), "2");
}

// A connection keeps its catalog reads and its result table from one query
// to the next, with the cache of opened indexes off and on: what another
// connection commits in between (a queued write, a drained file, the index
// dropped, created again over another property) is what the next query sees.
TEST_F(VectorIndex, AQueryAnswersWhatAnotherConnectionCommitted) {
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "uncached");
    if (cached) setenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES", "1", 1);
    else unsetenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES");
    ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
    ASSERT_EQ(run("DROP INDEX v IF EXISTS"), "ok");
    three_points("euclidean");
    nuxo_db* other = nullptr;
    ASSERT_EQ(nuxo_open(path_.c_str(), &other, nullptr), NUXO_OK);
    auto on_other = [&](const char* write) {
      char* err = nullptr;
      return nuxo_run(other, write, &err) == NUXO_OK ? std::string("ok") : "error: " + take_error(err);
    };
    const char* nearest = "CALL db.index.vector.queryNodes('v', 2, [0, 2]) YIELD node RETURN node.name AS name";
    ASSERT_EQ(run("MATCH (n:Pt) SET n.name = n.vec[1]"), "ok");
    EXPECT_EQ(rows(nearest), "1|-1");
    EXPECT_EQ(on_other("CREATE (:Pt {name: 2.5, vec: [0, 2.5]})"), "ok");
    EXPECT_EQ(rows(nearest), "2.5f|1");
    drain_every_write();
    EXPECT_EQ(on_other("MATCH (n:Pt {name: 1}) SET n.vec = [0, 9]"), "ok");
    core::set_vector_drain_floor(core::kVectorDrainFloor);
    EXPECT_EQ(rows(nearest), "2.5f|-1");
    EXPECT_EQ(on_other("DROP INDEX v"), "ok");
    EXPECT_EQ(rows(nearest), "error: vector index 'v' does not exist");
    EXPECT_EQ(on_other("MATCH (n:Pt {name: -1}) SET n.w = [0, -1]"), "ok");
    EXPECT_EQ(on_other("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.w) OPTIONS {indexConfig: {`vector.dimensions`: 2, "
                       "`vector.similarity_function`: 'euclidean'}}"),
              "ok");
    EXPECT_EQ(rows(nearest), "-1");
    nuxo_close(other);
  }
  unsetenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES");
}

// A search writes its answers into a table named after the statement's own:
// neither the statements the connection keeps nor its temporary tables
// grow with the queries run, whatever stands before the call.
TEST_F(VectorIndex, QueriesKeepNoStatementsOnTheConnection) {
  three_points("euclidean");
  ASSERT_EQ(run("CREATE FULLTEXT INDEX t FOR (n:Pt) ON EACH [n.name]"), "ok");
  const char* queries[] = {
      "CALL db.index.vector.queryNodes('v', 2, [0, 1]) YIELD node RETURN node.name AS name",
      "CALL db.index.fulltext.queryNodes('t', 'a') YIELD node RETURN node.name AS name",
      "MATCH (p:Pt) WITH p CALL db.index.vector.queryNodes('v', 1, [0, 1]) YIELD node RETURN p.name, node.name AS name",
      "UNWIND ['a', 'b'] AS w CALL db.index.fulltext.queryNodes('t', 'a') YIELD node RETURN w, node.name AS name"};
  for (const char* query : queries) EXPECT_FALSE(rows(query).starts_with("error")) << query;
  const std::size_t kept = db_->db->connection().kept_statements();
  const std::string tables = sql("SELECT count(*) FROM sqlite_temp_master");
  for (int i = 0; i < 10; ++i) {
    for (const char* query : queries) (void)rows(query);
  }
  EXPECT_LT(db_->db->connection().kept_statements(), kept + 10);
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master"), tables);
}

// Writes stay queued (no new file); a query merges the queued entities'
// stored vectors with the file's hits, so inserts, moves, deletions and
// entities that left the index all answer as stored.
TEST_F(VectorIndex, QueriesMergeTheQueuedWrites) {
  ASSERT_EQ(run("UNWIND range(0, 11) AS i CREATE (:Pt {name: i, vec: [toFloat(i), 0.0]})"), "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2, "
                "`vector.similarity_function`: 'euclidean'}}"),
            "ok");
  for (const char* write : {"CREATE (:Pt {name: 20, vec: [0.5, 0.0]})-[:TAGGED]->(:Tag {name: 'a'})",
                            "MATCH (n:Pt {name: 1}) SET n.vec = [5.5, 0.0]", "MATCH (n:Pt {name: 0}) DELETE n",
                            "MATCH (n:Pt {name: 2}) REMOVE n:Pt", "MATCH (n:Pt {name: 3}) SET n.vec = null",
                            "MATCH (n:Pt {name: 4}) CREATE (n)-[:TAGGED]->(:Tag {name: 'a'})"}) {
    ASSERT_EQ(run(write), "ok") << write;
  }
  EXPECT_EQ(state("v"), "ONLINE,1,g0000000000000001");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "5");
  struct Case {
    const char* k;
    const char* query;
    const char* match;
    const char* rows;
  };
  const Case cases[] = {
      {"1", "[0.0, 0.0]", "", "20,-0.25f"},
      {"3", "[0.0, 0.0]", "", "20,-0.25f|4,-16f|5,-25f"},
      {"4", "[0.0, 0.0]", "", "20,-0.25f|4,-16f|5,-25f|1,-30.25f"},
      {"2", "[5.375, 0.0]", "", "1,-0.015625f|5,-0.140625f"},
      // More than the index holds: every stored vector, nearest first.
      {"100", "[0.0, 0.0]", "", "20,-0.25f|4,-16f|5,-25f|1,-30.25f|6,-36f|7,-49f|8,-64f|9,-81f|10,-100f|11,-121f"},
      // Filters see the merged hits.
      {"3", "[0.0, 0.0]", "MATCH (node)-[:TAGGED]->(t:Tag) WHERE t.name IN ['a'] WITH DISTINCT node, score ",
       "20,-0.25f|4,-16f"},
  };
  for (const Case& c : cases) {
    const std::string query = std::string("CALL db.index.vector.queryNodes('v', ") + c.k + ", " + c.query +
                              ") YIELD node, score " + c.match + "RETURN node.name AS name, score";
    EXPECT_EQ(rows(query.c_str()), c.rows) << query;
  }
  // A vector the index cannot take still fails its statement.
  const std::string refused = "error: vector index 'v' received 3 dimensions for node ";
  EXPECT_EQ(run("CREATE (:Pt {name: 30, vec: [1.0, 2.0, 3.0]})").substr(0, refused.size()), refused);
  EXPECT_EQ(rows("MATCH (n {name: 30}) RETURN count(n)"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "5");
}

// Past its floor (256 entities here) the queue is drained into a new file.
TEST_F(VectorIndex, TheQueueIsDrainedOnceItOutgrowsItsFloor) {
  three_points("euclidean");
  ASSERT_EQ(run("UNWIND range(1, 256) AS i CREATE (:Pt {vec: [toFloat(i), 1.0]})"), "ok");
  EXPECT_EQ(state("v"), "ONLINE,1,g0000000000000001");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "256");
  ASSERT_EQ(run("MATCH (n:Pt) WHERE id(n) = 1 SET n.vec = [300.0, 1.0]"), "ok");
  EXPECT_EQ(state("v"), "ONLINE,2,g0000000000000002");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "0");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 2, [300, 1]) YIELD node RETURN id(node) AS id"), "1|259");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 2, [3.2, 1]) YIELD node RETURN id(node) AS id"), "6|7");
}

// The queue lives in the database: a reopen, with the file kept or lost,
// answers as stored.
TEST_F(VectorIndex, AQueueLeftAtCloseStillAnswersAfterTheOpen) {
  three_points("euclidean");
  for (const char* write : {"MATCH (n:Pt) WHERE id(n) = 1 SET n.vec = [0.0, 0.5]", "MATCH (n:Pt) WHERE id(n) = 3 DELETE n",
                            "CREATE (:Pt {vec: [0.0, -0.5]})"}) {
    ASSERT_EQ(run(write), "ok") << write;
  }
  const char* nearest = "CALL db.index.vector.queryNodes('v', 2, [0, 0]) YIELD node, score RETURN id(node) AS id, score";
  EXPECT_EQ(rows(nearest), "1,-0.25f|4,-0.25f");
  reopen();
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "3");
  EXPECT_EQ(rows(nearest), "1,-0.25f|4,-0.25f");
  fs::remove(root() / "76" / "index-g0000000000000001.usearch");
  reopen();
  EXPECT_EQ(state("v"), "ONLINE,2,g0000000000000002");
  EXPECT_EQ(rows(nearest), "1,-0.25f|4,-0.25f");
}

// Past its floor the queue is drained into the index its writer keeps in
// memory, and stays queued until it outgrows a quarter of the file's
// vectors: then the index is saved. Every step answers as stored, through
// the kept index, after a reopen (the file and the queue), and after the
// save.
TEST_F(VectorIndex, DrainsStayInMemoryUntilTheQueueOutgrowsAShareOfTheFile) {
  core::set_vector_drain_floor(4);
  ASSERT_EQ(run("UNWIND range(1, 40) AS i CREATE (:Pt {name: i, vec: [toFloat(i), 0.0]})"), "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2, "
                "`vector.similarity_function`: 'euclidean'}}"),
            "ok");
  // The nearest names of three queries, the thirty nearest of a fourth in
  // name order, and the count of distinct nodes of a query for more than
  // the index holds.
  auto answers = [&] {
    std::vector<std::string> out;
    for (const char* query : {"CALL db.index.vector.queryNodes('v', 3, [43.2, 0]) YIELD node RETURN node.name",
                              "CALL db.index.vector.queryNodes('v', 2, [0, 0]) YIELD node RETURN node.name",
                              "CALL db.index.vector.queryNodes('v', 1, [100, 0]) YIELD node RETURN node.name",
                              "CALL db.index.vector.queryNodes('v', 30, [20.3, 0]) YIELD node RETURN node.name AS "
                              "name ORDER BY name",
                              "CALL db.index.vector.queryNodes('v', 100, [0, 0]) YIELD node RETURN count(DISTINCT "
                              "node)"}) {
      out.push_back(rows(query));
    }
    return out;
  };
  const std::string thirty = "6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26|27|28|29|30|31|32|33|34|35";
  using Answers = std::vector<std::string>;
  // The count that lets queries and synchronisations skip the look for a
  // kept index follows each one kept, replaced, saved or let go.
  const std::size_t kept_ahead = core::vector_indexes_kept_ahead();
  ASSERT_EQ(run("UNWIND range(41, 45) AS i CREATE (:Pt {name: i, vec: [toFloat(i), 0.0]})"), "ok");
  EXPECT_EQ(state("v"), "ONLINE,1,g0000000000000001");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "5");
  EXPECT_EQ(core::vector_indexes_kept_ahead(), kept_ahead + 1);
  const std::uint64_t ahead = core::vector_queries_answered_ahead();
  EXPECT_EQ(answers(), (Answers{"43|44|42", "1|2", "45", thirty, "45"}));
  EXPECT_EQ(core::vector_queries_answered_ahead(), ahead + 5);
  // A move, a deletion and a vector taken away, between saves.
  for (const char* write : {"MATCH (n:Pt {name: 2}) SET n.vec = [43.1, 0.0]", "MATCH (n:Pt {name: 42}) DELETE n",
                            "MATCH (n:Pt {name: 45}) SET n.vec = null"}) {
    ASSERT_EQ(run(write), "ok") << write;
  }
  EXPECT_EQ(state("v"), "ONLINE,1,g0000000000000001");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "6");
  const Answers moved{"2|43|44", "1|3", "44", thirty, "43"};
  EXPECT_EQ(answers(), moved);
  EXPECT_EQ(core::vector_queries_answered_ahead(), ahead + 10);
  EXPECT_EQ(core::vector_indexes_kept_ahead(), kept_ahead + 1);
  // The file and the queue, without the kept index.
  reopen();
  EXPECT_EQ(core::vector_indexes_kept_ahead(), kept_ahead);
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "6");
  EXPECT_EQ(answers(), moved);
  EXPECT_EQ(core::vector_queries_answered_ahead(), ahead + 10);
  // Eleven queued, more than a quarter of the file's 40: saved.
  ASSERT_EQ(run("UNWIND range(46, 50) AS i CREATE (:Pt {name: i, vec: [toFloat(i), 0.0]})"), "ok");
  EXPECT_EQ(state("v"), "ONLINE,2,g0000000000000002");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_vector_dirty"), "0");
  EXPECT_EQ(answers(), (Answers{"2|43|44", "1|3", "50", thirty, "48"}));
  EXPECT_EQ(core::vector_indexes_kept_ahead(), kept_ahead);
}

// An index kept ahead of its file answers only what its connection
// committed with nothing committed since: another handle's write, a
// statement rolled back after the drain, and a writer process that ends
// without closing are all answered as stored.
TEST_F(VectorIndex, AnIndexKeptInMemoryAnswersOnlyWhatWasCommitted) {
  core::set_vector_drain_floor(4);
  ASSERT_EQ(run("UNWIND range(1, 40) AS i CREATE (:Pt {name: i, vec: [toFloat(i), 0.0]})"), "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2, "
                "`vector.similarity_function`: 'euclidean'}}"),
            "ok");
  // Sorts after v: its refusal comes once v has taken the write.
  ASSERT_EQ(run("CREATE VECTOR INDEX w FOR (n:Pt) ON (n.w) OPTIONS {indexConfig: {`vector.dimensions`: 3}}"), "ok");
  auto nearest = [&](nuxo_db* db, const char* at) {
    std::swap(db, db_);
    const std::string out = rows((std::string("CALL db.index.vector.queryNodes('v', 2, ") + at +
                                  ") YIELD node RETURN node.name AS name")
                                     .c_str());
    std::swap(db, db_);
    return out;
  };
  const std::size_t kept_ahead = core::vector_indexes_kept_ahead();
  ASSERT_EQ(run("UNWIND range(41, 45) AS i CREATE (:Pt {name: i, vec: [toFloat(i), 0.0]})"), "ok");
  ASSERT_EQ(state("v"), "ONLINE,1,g0000000000000001");
  EXPECT_EQ(nearest(db_, "[-3, 0]"), "1|2");

  nuxo_db* other = nullptr;
  ASSERT_EQ(nuxo_open(path_.c_str(), &other, nullptr), NUXO_OK);
  auto on = [&](nuxo_db* db, const char* write) {
    char* err = nullptr;
    return nuxo_run(db, write, &err) == NUXO_OK ? std::string("ok") : "error: " + take_error(err);
  };
  ASSERT_EQ(on(other, "MATCH (n:Pt {name: 43}) SET n.vec = [-5.0, 0.0]"), "ok");
  const std::uint64_t ahead = core::vector_queries_answered_ahead();
  EXPECT_EQ(nearest(db_, "[-3, 0]"), "43|1");
  EXPECT_EQ(core::vector_queries_answered_ahead(), ahead);
  EXPECT_EQ(nearest(other, "[-3, 0]"), "43|1");
  EXPECT_EQ(core::vector_queries_answered_ahead(), ahead + 1);
  ASSERT_EQ(on(db_, "MATCH (n:Pt {name: 44}) SET n.vec = [-4.0, 0.0]"), "ok");
  EXPECT_EQ(nearest(db_, "[-3, 0]"), "44|43");
  EXPECT_EQ(nearest(other, "[-3, 0]"), "44|43");
  nuxo_close(other);

  // Rolled back after v took it: never answered.
  const std::string refused = "error: vector index 'w' received 2 dimensions for node ";
  EXPECT_EQ(on(db_, "CREATE (:Pt {name: 99, vec: [-3.0, 0.0], w: [1.0, 2.0]})").substr(0, refused.size()), refused);
  EXPECT_EQ(nearest(db_, "[-3, 0]"), "44|43");
  EXPECT_EQ(core::vector_queries_answered_ahead(), ahead + 2);
  ASSERT_EQ(on(db_, "CREATE (:Pt {name: 46, vec: [-2.5, 0.0]})"), "ok");
  EXPECT_EQ(nearest(db_, "[-3, 0]"), "46|44");
  ASSERT_EQ(state("v"), "ONLINE,1,g0000000000000001");

  // A writer that ends without closing, its drains kept only in its memory.
  nuxo_close(db_);
  db_ = nullptr;
  EXPECT_EQ(core::vector_indexes_kept_ahead(), kept_ahead);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    nuxo_db* db = nullptr;
    bool ok = nuxo_open(path_.c_str(), &db, nullptr) == NUXO_OK;
    ok = ok && nuxo_run(db, "CREATE (:Pt {name: 47, vec: [-3.0, 0.2]})", nullptr) == NUXO_OK;
    ok = ok && nuxo_run(db, "MATCH (n:Pt {name: 44}) DELETE n", nullptr) == NUXO_OK;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(nuxo_open(path_.c_str(), &db_, nullptr), NUXO_OK);
  EXPECT_EQ(state("v"), "ONLINE,1,g0000000000000001");
  EXPECT_EQ(nearest(db_, "[-3, 0]"), "47|46");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 100, [0, 0]) YIELD node RETURN count(DISTINCT node)"), "46");
}

// The k nearest hits are filtered by their links to tagged nodes: any listed
// tag, or exactly N distinct ones.
TEST_F(VectorIndex, FilteredSearchKeepsTheNearestHitsThatPassTheFilter) {
  ASSERT_EQ(run("CREATE (a:Tag {name: 'a'}), (b:Tag {name: 'b'}), (c:Tag {name: 'c'}), "
                "(d1:Doc {name: 'd1', vec: [1, 0]}), (d2:Doc {name: 'd2', vec: [0.9, 0.1]}), "
                "(d3:Doc {name: 'd3', vec: [0, 1]}), (d4:Doc {name: 'd4', vec: [0.5, 0.5]}), "
                "(d5:Doc {name: 'd5', vec: [-1, 0]}), "
                "(d1)-[:TAGGED]->(a), (d1)-[:TAGGED]->(b), (d2)-[:TAGGED]->(a), (d3)-[:TAGGED]->(b), "
                "(d3)-[:TAGGED]->(c), (d4)-[:TAGGED]->(a), (d4)-[:TAGGED]->(b), (d4)-[:TAGGED]->(c), "
                "(d5)-[:TAGGED]->(a), (d5)-[:TAGGED]->(a), (d5)-[:TAGGED]->(b)"),
            "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Doc) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2, "
                "`vector.similarity_function`: 'euclidean'}}"),
            "ok");
  auto search = [&](const char* k, const char* match, const char* with, const char* ret) {
    return rows((std::string("CALL db.index.vector.queryNodes('v', ") + k + ", [1.0, 0.0]) YIELD node, score " +
                 match + " " + with + " " + ret)
                    .c_str());
  };
  const char* any = "WITH DISTINCT node, score";
  const char* two = "WITH node, score, count(DISTINCT t.name) AS c WHERE c = 2";
  const char* tagged = "MATCH (node)-[:TAGGED]->(t:Tag) WHERE t.name IN ";
  struct Case {
    const char* k;
    std::string match;
    const char* with;
    const char* ret;
    const char* rows;
  };
  const Case cases[] = {
      {"10", std::string(tagged) + "['c']", any, "RETURN node.name AS name, score", "d4,-0.5f|d3,-2f"},
      {"10", std::string(tagged) + "['c', 'zz']", any, "RETURN score, node.name", "-0.5f,d4|-2f,d3"},
      // Two distinct tags of the three: a repeated link counts once.
      {"10", std::string(tagged) + "['a', 'b', 'c']", two, "RETURN node.name AS name", "d1|d3|d5"},
      {"10", std::string(tagged) + "['a', 'b', 'c']", "WITH node, score, COUNT(DISTINCT t.name) AS c WHERE 3 = c",
       "RETURN node.name AS name", "d4"},
      // Only the k nearest are filtered.
      {"2", std::string(tagged) + "['c']", any, "RETURN node.name AS name", ""},
      {"10", std::string(tagged) + "['a', 'b', 'c']", two,
       "RETURN node.name AS name, score AS s ORDER BY s DESC SKIP 1 LIMIT 1", "d3,-2f"},
      {"10", std::string(tagged) + "['c']", any, "RETURN node.missing AS m, score", "null,-0.5f|null,-2f"},
      // Unknown type, label or key, or nothing listed: no rows.
      {"10", "MATCH (node)-[:NOPE]->(t:Tag) WHERE t.name IN ['c']", any, "RETURN score", ""},
      {"10", "MATCH (node)-[:TAGGED]->(t:Nope) WHERE t.name IN ['c']", any, "RETURN score", ""},
      {"10", "MATCH (node)-[:TAGGED]->(t:Tag) WHERE t.nope IN ['c']", any, "RETURN score", ""},
      {"10", std::string(tagged) + "[]", any, "RETURN score", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(search(c.k, c.match.c_str(), c.with, c.ret), c.rows) << c.match << c.with;
  EXPECT_EQ(run("CALL db.index.vector.queryNodes('nope', 1, [1.0, 0.0]) YIELD node, score "
                "MATCH (node)-[:TAGGED]->(t:Tag) WHERE t.name IN ['c'] WITH DISTINCT node, score RETURN score"),
            "error: vector index 'nope' does not exist");
}

// More allowed nodes than SQLite takes host parameters.
TEST_F(VectorIndex, FilteredSearchTakesAnyNumberOfAllowedNodes) {
  ASSERT_EQ(run("UNWIND range(1, 40001) AS i CREATE (:Src)-[:TAGGED]->(:Tag {name: 'x'})"), "ok");
  ASSERT_EQ(run("CREATE (p:Pt {name: 'p', vec: [1, 1]})-[:TAGGED]->(:Tag {name: 'x'}), (:Pt {name: 'q', vec: [1, 0]})"),
            "ok");
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2}}"), "ok");
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 5, [1.0, 0.0]) YIELD node, score "
                 "MATCH (node)-[:TAGGED]->(t:Tag) WHERE t.name IN ['x'] WITH DISTINCT node, score "
                 "RETURN node.name AS name"),
            "p");
}

}  // namespace
}  // namespace nuxo::testing::capi
