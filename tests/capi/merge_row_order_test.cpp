// ON CREATE and ON MATCH items over rows that find one entity more than once:
// rows apply in order, each seeing the writes of the rows before it, on the
// small-write fast path and on the staged pipeline alike; and random MERGE
// statements over few keys against a model of the graph, the statistics equal
// to a recount after every statement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "capi/storage_checks.h"
#include "core/backends/default/runtime/small_write_switch.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class MroFastPath {
 public:
  explicit MroFastPath(bool on) {
    if (on) {
      unsetenv(nuxo::core::kSmallWriteFastPathVariable);
    } else {
      setenv(nuxo::core::kSmallWriteFastPathVariable, "off", 1);
    }
  }
  ~MroFastPath() { unsetenv(nuxo::core::kSmallWriteFastPathVariable); }
};

class CapiMergeRowOrder : public StorageTest {
 protected:
  // "ok" or "error: " and the message; `rows`, when given, is the JSON of
  // $rows.
  std::string run_with(const std::string& statement, const char* rows) {
    if (rows == nullptr) return run(statement);
    nuxo_query_params* params = nuxo_query_params_new();
    char* err = nullptr;
    EXPECT_EQ(nuxo_query_params_set_json(params, text_view("rows"), text_view(rows), &err), NUXO_OK);
    NuxoExecOptions options{0, 0, params};
    const int32_t status = nuxo_run_with_options(db_, statement.c_str(), &options, &err);
    nuxo_query_params_free(params);
    return status == NUXO_OK ? "ok" : "error: " + take_error(err);
  }
};

struct MroCase {
  const char* setup;
  const char* statement;
  const char* rows;  // $rows as JSON, or none
  const char* check;
  const char* expected;
};

TEST_F(CapiMergeRowOrder, RowsSeeTheWritesOfEarlierRows) {
  const MroCase cases[] = {
      {"CREATE (:M {k: 5, cnt: 1})", "UNWIND [5, 5, 5] AS k MERGE (n:M {k: k}) ON MATCH SET n.cnt = n.cnt + 1",
       nullptr, "MATCH (n:M) RETURN n.cnt", "[[4]]"},
      {"CREATE (:M {k: 5, cnt: 1})", "UNWIND $rows AS r MERGE (n:M {k: r.k}) ON MATCH SET n.cnt = n.cnt + 1",
       R"([{"k": 5}, {"k": 5}, {"k": 5}])", "MATCH (n:M) RETURN n.cnt", "[[4]]"},
      {"CREATE (:A)-[:T {c: 1}]->(:B)",
       "MATCH (a:A), (b:B) UNWIND [1, 2, 3, 4] AS i MERGE (a)-[r:T]->(b) ON MATCH SET r.c = r.c + 1", nullptr,
       "MATCH ()-[r:T]->() RETURN r.c", "[[5]]"},
      {"CREATE (:A {k: 1})-[:T {c: 1}]->(:B {k: 2})",
       "UNWIND $rows AS r MATCH (a:A {k: r.a}), (b:B {k: r.b}) MERGE (a)-[e:T]->(b) ON MATCH SET e.c = e.c + 1, "
       "a.hits = coalesce(a.hits, 0) + 1",
       R"([{"a": 1, "b": 2}, {"a": 1, "b": 2}, {"a": 1, "b": 2}, {"a": 1, "b": 2}])",
       "MATCH (a)-[r:T]->() RETURN r.c, a.hits", "[[5,4]]"},
      {"CREATE (:L {k: 1, l: []})", "UNWIND ['a', 'b', 'c'] AS v MERGE (n:L {k: 1}) ON MATCH SET n.l = n.l + v",
       nullptr, "MATCH (n:L) RETURN n.l", R"([[["a","b","c"]]])"},
      {"CREATE (:L {k: 1, l: []})", "UNWIND $rows AS r MERGE (n:L {k: r.k}) ON MATCH SET n.l = n.l + r.v",
       R"([{"k": 1, "v": "a"}, {"k": 1, "v": "b"}, {"k": 1, "v": "c"}])", "MATCH (n:L) RETURN n.l",
       R"([[["a","b","c"]]])"},
      // The first row creates; the rows after it match what it made.
      {"", "UNWIND [7, 7, 7] AS k MERGE (n:N {k: k}) ON CREATE SET n.cnt = 1 ON MATCH SET n.cnt = n.cnt + 1",
       nullptr, "MATCH (n:N) RETURN n.cnt", "[[3]]"},
      {"", "UNWIND $rows AS r MERGE (n:N {k: r.k}) ON CREATE SET n.l = [r.v] ON MATCH SET n.l = n.l + r.v",
       R"([{"k": 1, "v": 1}, {"k": 2, "v": 2}, {"k": 1, "v": 3}, {"k": 1, "v": 4}])",
       "MATCH (n:N) RETURN n.k, n.l ORDER BY n.k", "[[1,[1,3,4]],[2,[2]]]"},
      // Every item of a row before the next row's.
      {"", "UNWIND [1, 2, 1, 2, 1] AS k MERGE (n:P {k: k}) ON CREATE SET n.s = [k] "
           "ON MATCH SET n.s = n.s + k, n.t = size(n.s)",
       nullptr, "MATCH (n:P) RETURN n.k, n.s, n.t ORDER BY n.k", "[[1,[1,1,1],3],[2,[2,2],2]]"},
      // A MERGE without keys: every row matches every node.
      {"CREATE (:Z {c: 0}), (:Z {c: 10})", "UNWIND [1, 2] AS i MERGE (n:Z) ON MATCH SET n.c = n.c + i", nullptr,
       "MATCH (n:Z) RETURN n.c ORDER BY n.c", "[[3],[13]]"},
      // A value that reads another entity's written key goes row by row.
      {"CREATE (:Q {k: 1, v: 1}), (:Q {k: 2, v: 10})",
       "UNWIND [[1, 2], [2, 1], [1, 2]] AS p MATCH (m:Q {k: p[1]}) MERGE (n:Q {k: p[0]}) "
       "ON MATCH SET n.v = n.v + m.v",
       nullptr, "MATCH (n:Q) RETURN n.k, n.v ORDER BY n.k", "[[1,32],[2,21]]"},
      {"CREATE (:M {k: 5, cnt: 1})", "UNWIND [5, 5, 5] AS k MERGE (n:M {k: k}) ON MATCH SET n += {cnt: n.cnt + 1}",
       nullptr, "MATCH (n:M) RETURN n.cnt", "[[4]]"},
      // Distinct keys: each node once.
      {"CREATE (:D {k: 1, c: 1}), (:D {k: 2, c: 5})",
       "UNWIND [1, 2, 3] AS k MERGE (n:D {k: k}) ON CREATE SET n.c = 0 ON MATCH SET n.c = n.c * 10",
       nullptr, "MATCH (n:D) RETURN n.k, n.c ORDER BY n.k", "[[1,10],[2,50],[3,0]]"},
  };
  for (const bool fast : {true, false}) {
    const MroFastPath road(fast);
    for (const MroCase& c : cases) {
      const std::string label = std::string(c.statement) + (fast ? " (fast path on)" : " (fast path off)");
      ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
      if (*c.setup != '\0') {
        ASSERT_EQ(run(c.setup), "ok") << label;
      }
      EXPECT_EQ(run_with(c.statement, c.rows), "ok") << label;
      EXPECT_EQ(json_rows(c.check), c.expected) << label;
      expect_statistics_exact(label);
    }
  }
}

// The graph a run of the statements below leaves: per key of :K its count c
// and list l (none while unset; an addition with none gives none); per (from
// key, to key) the count of its :E relationship.
struct MroModel {
  struct Node {
    std::optional<std::int64_t> c;
    std::optional<std::vector<std::int64_t>> l;
  };
  std::map<std::int64_t, Node> nodes;
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> edges;

  std::string nodes_json() const {
    std::string out = "[";
    for (const auto& [k, n] : nodes) {
      if (out.size() > 1) out += ",";
      out += "[" + std::to_string(k) + "," + (n.c ? std::to_string(*n.c) : "null") + ",";
      if (n.l) {
        out += "[";
        for (std::size_t i = 0; i < n.l->size(); ++i) out += (i > 0 ? "," : "") + std::to_string((*n.l)[i]);
        out += "]";
      } else {
        out += "null";
      }
      out += "]";
    }
    return out + "]";
  }
  std::string edges_json() const {
    std::string out = "[";
    for (const auto& [ends, c] : edges) {
      if (out.size() > 1) out += ",";
      out += "[" + std::to_string(ends.first) + "," + std::to_string(ends.second) + "," + std::to_string(c) + "]";
    }
    return out + "]";
  }
};

// Random MERGE statements over three keys, so that rows repeat keys often,
// each applied to the model row after row as Cypher defines.
TEST_F(CapiMergeRowOrder, RandomMergesMatchAModel) {
  const char* node_merge =
      "UNWIND $rows AS r MERGE (n:K {k: r.k}) ON CREATE SET n.c = r.v, n.l = [r.v] "
      "ON MATCH SET n.c = n.c + r.v, n.l = n.l + r.v";
  const char* node_match_only = "UNWIND $rows AS r MERGE (n:K {k: r.k}) ON MATCH SET n.c = n.c * 2 - r.v";
  const char* edge_merge =
      "UNWIND $rows AS r MATCH (a:K {k: r.k}), (b:K {k: r.v}) MERGE (a)-[e:E]->(b) ON CREATE SET e.c = 1 "
      "ON MATCH SET e.c = e.c + 1, a.c = a.c + e.c";
  for (const bool fast : {true, false}) {
    const MroFastPath road(fast);
    ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
    MroModel model;
    std::mt19937 random(fast ? 72 : 27);
    for (int step = 0; step < 60; ++step) {
      const int kind = static_cast<int>(random() % 3);
      const int count = 1 + static_cast<int>(random() % 5);
      std::string rows = "[";
      std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
      for (int i = 0; i < count; ++i) {
        const std::int64_t k = 1 + static_cast<std::int64_t>(random() % 3);
        const std::int64_t v = 1 + static_cast<std::int64_t>(random() % 3);
        pairs.emplace_back(k, v);
        rows += (i > 0 ? "," : "") + std::string(R"({"k": )") + std::to_string(k) + R"(, "v": )" +
                std::to_string(v) + "}";
      }
      rows += "]";
      const char* statement = kind == 0 ? node_merge : kind == 1 ? node_match_only : edge_merge;
      for (const auto& [k, v] : pairs) {
        if (kind == 0) {
          auto [it, created] = model.nodes.try_emplace(k);
          MroModel::Node& n = it->second;
          if (created) {
            n.c = v;
            n.l = std::vector<std::int64_t>{v};
          } else {
            if (n.c) *n.c += v;
            if (n.l) n.l->push_back(v);
          }
        } else if (kind == 1) {
          auto [it, created] = model.nodes.try_emplace(k);
          if (!created && it->second.c) *it->second.c = *it->second.c * 2 - v;
        } else if (model.nodes.contains(k) && model.nodes.contains(v)) {
          auto [it, created] = model.edges.try_emplace({k, v}, 1);
          if (!created) {
            it->second += 1;
            if (auto& c = model.nodes[k].c) *c += it->second;
          }
        }
      }
      const std::string label = std::string(statement) + " over " + rows + (fast ? " (fast path on)" : "");
      ASSERT_EQ(run_with(statement, rows.c_str()), "ok") << label;
      ASSERT_EQ(json_rows("MATCH (n:K) RETURN n.k, n.c, n.l ORDER BY n.k"), model.nodes_json()) << label;
      ASSERT_EQ(json_rows("MATCH (a:K)-[e:E]->(b:K) RETURN a.k, b.k, e.c ORDER BY a.k, b.k"), model.edges_json())
          << label;
      expect_statistics_exact(label);
    }
  }
}

}  // namespace NUXO_FILE_LOCAL
