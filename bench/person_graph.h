#pragma once
// The graph of the read benchmarks: a file database of 100,000 :Person nodes
// {id, name, age} and 1,000,000 :KNOWS relationships (ten from every person),
// built once with SQL over the storage tables and kept between runs, opened
// through a handle and read-only by SQLite alone; and the storage ids that
// hand-written SQL over the same tables needs. NUXO_BENCH_PERSON_GRAPH names
// another file for the graph (a private copy on a shared machine).

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "core/backends/default/runtime/label_groups.h"
#include "core/database/database.h"
#include "nuxo.h"

namespace nuxo::bench::person_graph {

constexpr std::int64_t kPersons = 100000;
constexpr std::int64_t kKnows = 1000000;
constexpr const char* kPath = "/tmp/nuxo_match_read_bench.nuxo";

inline std::int64_t scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::int64_t v = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    v = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return v;
}

inline bool exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

struct Ids {
  std::int64_t group = 0;
  std::int64_t key_id = 0;
  std::int64_t key_name = 0;
  std::int64_t key_age = 0;
  std::int64_t knows = 0;
};

// Loads a graph of `persons` persons and `knows` relationships into a fresh
// file through the handle's own connection.
inline void load(nuxo_db* db, std::int64_t persons_count = kPersons, std::int64_t knows = kKnows) {
  const core::Connection& conn = db->db->connection();
  sqlite3* raw = conn.get();
  exec(raw, "BEGIN");
  exec(raw, "INSERT INTO label_type (type) VALUES ('Person')");
  const std::int64_t label = scalar(raw, "SELECT id FROM label_type WHERE type = 'Person'");
  const std::vector<std::int64_t> labels{label};
  const std::int64_t group = core::label_group_ensure(conn, labels).value();
  exec(raw, "INSERT INTO key_dict (name) VALUES ('id'), ('name'), ('age')");
  exec(raw, "INSERT INTO edge_type (type) VALUES ('KNOWS')");
  const std::string persons = std::to_string(persons_count);
  exec(raw, "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < " + persons +
                ") INSERT INTO node (id, label_group_id) SELECT x, " + std::to_string(group) + " FROM r");
  exec(raw, "INSERT INTO node_property (node_id, key_id, value) SELECT id, (SELECT id FROM key_dict WHERE name = 'id'), id FROM node");
  exec(raw,
       "INSERT INTO node_property (node_id, key_id, value) SELECT id, (SELECT id FROM key_dict WHERE name = 'name'), "
       "'p' || id FROM node");
  exec(raw,
       "INSERT INTO node_property (node_id, key_id, value) SELECT id, (SELECT id FROM key_dict WHERE name = 'age'), "
       "id % 90 FROM node");
  if (knows > 0) {
    exec(raw, "WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < " + std::to_string(knows - 1) +
                  ") INSERT INTO edge (from_node, to_node, type_id) SELECT (i % " + persons + ") + 1, ((i * 7919 + i / " +
                  persons + " * 31) % " + persons + ") + 1, (SELECT id FROM edge_type WHERE type = 'KNOWS') FROM r");
  }
  exec(raw, "COMMIT");
  exec(raw, "ANALYZE");
}

// Reads the file once, so that whichever side runs first does not pay for
// bringing it into the system's cache.
inline void warm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(std::size_t{1} << 20);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
  }
}

struct Fixture {
  explicit Fixture(const char* path = kPath, std::int64_t persons = kPersons, std::int64_t knows = kKnows) {
    const bool fresh = !std::filesystem::exists(path);
    nuxo_open(path, &db, nullptr);
    if (fresh) load(db, persons, knows);
    warm(path);
    sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY, nullptr);
    ids.group = scalar(raw, "SELECT label_group_id FROM node WHERE id = 1");
    ids.key_id = scalar(raw, "SELECT id FROM key_dict WHERE name = 'id'");
    ids.key_name = scalar(raw, "SELECT id FROM key_dict WHERE name = 'name'");
    ids.key_age = scalar(raw, "SELECT id FROM key_dict WHERE name = 'age'");
    ids.knows = scalar(raw, "SELECT id FROM edge_type WHERE type = 'KNOWS'");
  }
  ~Fixture() {
    nuxo_close(db);
    sqlite3_close(raw);
  }
  nuxo_db* db = nullptr;
  sqlite3* raw = nullptr;
  Ids ids;
};

inline Fixture& fixture() {
  static const char* path = std::getenv("NUXO_BENCH_PERSON_GRAPH");
  static Fixture f(path != nullptr && *path != '\0' ? path : kPath);
  return f;
}

// The age group-by of the read benchmarks: its Cypher text, the hand-written
// SQL of the same question (storage ids as in with_ids) and its row count.
constexpr const char* kAgeGroupByCypher = "MATCH (n:Person) WHERE n.age > 60 RETURN n.age AS age, count(*) AS c";
constexpr const char* kAgeGroupBySql =
    "SELECT np.value, count(*) FROM node_property np INDEXED BY idx_np_key_num JOIN node n ON n.id = np.node_id AND "
    "n.label_group_id = {G} WHERE np.key_id = {KAGE} AND typeof(np.value) IN ('integer','real') AND np.value > 60 "
    "GROUP BY np.value";
constexpr std::uint64_t kAgeGroupByRows = 29;

inline std::string substituted(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// The storage ids written into a hand-written text.
inline std::string with_ids(std::string sql, const Ids& ids) {
  sql = substituted(sql, "{G}", std::to_string(ids.group));
  sql = substituted(sql, "{KID}", std::to_string(ids.key_id));
  sql = substituted(sql, "{KNAME}", std::to_string(ids.key_name));
  sql = substituted(sql, "{KAGE}", std::to_string(ids.key_age));
  return substituted(sql, "{T}", std::to_string(ids.knows));
}

}  // namespace nuxo::bench::person_graph
