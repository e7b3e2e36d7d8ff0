// Reads whose parameters are bound to a kept SELECT give exactly the rows of
// a fresh plan with the values, over every kind a value can have and kind
// changes between runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capi/script_results.h"
#include "core/backends/default/runtime/param_plan_cache.h"
#include "nuxo.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

using core::param_plan_cache_hits;
using core::set_param_plan_cache_enabled;

// A value set either as JSON or, for texts JSON cannot carry, as text.
struct ParamValue {
  // JSON source such as 1 or "a" with its quotes, or the raw characters when text is true.
  std::string json;
  bool text = false;
};

// Parameters live in one set that is kept for the whole test, so a run sees the values bound last.
class ParamPlanCacheTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // The set has to exist before the CREATE below, which takes the string with the NUL byte from
    // $nul. The nodes cover integers, floats, strings, a list and a boolean, and r has no k at
    // all.
    params_ = nuxo_query_params_new();
    set(params_, "nul", {std::string("a\0b", 3), true});
    const NuxoExecOptions options{0, 0, params_};
    char* err = nullptr;
    const int32_t rc = nuxo_run_with_options(db_,
                  "CREATE (a:P {name: 'a', k: 1}), (b:P {name: 'b', k: 2}), (c:P {name: 'c', k: 1.0}),"
                  " (d:P {name: 'd', k: 2.5}), (e:P {name: 'e', k: 'a'}), (f:P {name: 'f', k: \"it's\"}),"
                  " (g:P {name: 'g', k: -3}), (h:P {name: 'h', k: 0}), (i:P {name: 'i', k: 9223372036854775807}),"
                  " (j:P {name: 'j', k: ''}), (l:P {name: 'l', k: [1, 2]}), (m:P {name: 'm', k: true}),"
                  " (n:P {name: 'n', k: $nul}), (o:P {name: 'o', k: 1e300}), (q:P {name: 'q', k: -0.0}),"
                  " (r:P {name: 'r'}),"
                  " (a)-[:T]->(b), (b)-[:T]->(d), (c)-[:T]->(e), (e)-[:T]->(g), (g)-[:T]->(a), (l)-[:T]->(m),"
                  " (r)-[:T]->(i), (n)-[:T]->(o), (h)-[:T]->(q), (q)-[:T]->(n)",
                  &options, &err);
    ASSERT_EQ(rc, NUXO_OK) << take_error(err);
  }
  void TearDown() override {
    // The switch is not tied to a handle, so it is turned on again here in case a test ended while
    // it was off.
    set_param_plan_cache_enabled(true);
    nuxo_query_params_free(params_);
    ScriptTest::TearDown();
  }

  static void set(nuxo_query_params* params, const std::string& name, const ParamValue& v) {
    char* err = nullptr;
    const int32_t rc = v.text ? nuxo_query_params_set_text(params, text_view(name), text_view(v.json), &err)
                              : nuxo_query_params_set_json(params, text_view(name), text_view(v.json), &err);
    // ASSERT_EQ returns from this function only; the caller goes on, with the failure recorded.
    ASSERT_EQ(rc, NUXO_OK) << v.json << ": " << take_error(err);
  }

  // The rows as JSON and as typed cells, for `v` as $v and `w` as $w.
  std::string answer(const std::string& query, const ParamValue& v, const ParamValue& w) {
    set(params_, "v", v);
    set(params_, "w", w);
    // Both values are bound even when the query uses only $v. The query then runs twice, once for
    // each form of the rows, so a single call can already reuse a plan it has just made.
    const NuxoExecOptions options{0, 0, params_};
    return json_rows(query.c_str(), &options) + " / " + rows(query.c_str(), &options);
  }

  nuxo_query_params* params_ = nullptr;
};

TEST_F(ParamPlanCacheTest, BoundValuesGiveTheRowsOfAFreshPlan) {
  // Later entries repeat earlier kinds and values after others have come between, so a kept plan
  // is met again after the kind has changed.
  const std::vector<ParamValue> values = {
      {"1"},  {"2"},     {"1.0"}, {"2.5"}, {"\"a\""}, {"\"it's\""}, {"-3"}, {"0"}, {"9223372036854775807"},
      {"-9223372036854775808"}, {"1e300"}, {"-0.0"}, {"0.0"}, {"\"\""}, {"null"}, {"true"}, {"[1,2]"},
      {"{\"a\":1}"}, {std::string("a\0b", 3), true}, {"\"x\\u00e9\\u4e2d\""}, {"2"}, {"1"}, {"-3"}, {"2.5"},
      {"3.0"}, {"\"a\""}, {"\"it's\""}, {"1e300"}, {"-1.5"}, {"false"}, {"1"}};
  const std::string queries[] = {
      "MATCH (n:P {k: $v}) RETURN n.name AS name, n.k AS k ORDER BY name",
      "MATCH (n:P) WHERE n.k = $v RETURN n.name AS name ORDER BY name",
      "MATCH (n:P) WHERE n.k > $v OR $v >= n.k AND NOT n.k <> $v RETURN n.name AS name ORDER BY name",
      "MATCH (n:P) WHERE (n)-[:T]->(:P {k: $v}) RETURN n.name AS name ORDER BY name",
      "MATCH (a:P {k: $v})-[:T]->(b:P) WHERE b.k <> $w RETURN a.name AS x, b.name AS y ORDER BY x, y",
      "MATCH (a:P)-[:T]->(b:P {k: $w}) WHERE a.k < $v RETURN a.name AS x, b.k AS y ORDER BY x",
  };
  for (const std::string& query : queries) {
    std::vector<std::string> cached;
    // The counter keeps growing across queries and tests, so only differences from a starting
    // value are compared.
    const std::uint64_t hits = param_plan_cache_hits();
    for (std::size_t i = 0; i < values.size(); ++i) {
      // $w is taken five places after $v and wraps round. With 31 values, index 30 pairs with
      // index 4, so $v is 1 and $w is "a".
      cached.push_back(answer(query, values[i], values[(i + 5) % values.size()]));
    }
    EXPECT_GE(param_plan_cache_hits() - hits, 10U) << query << ": the kept plans serve repeated kinds";

    // With the cache off the same pairs are run again in the same order, and each answer must
    // equal the one recorded with the cache on.
    set_param_plan_cache_enabled(false);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(cached[i], answer(query, values[i], values[(i + 5) % values.size()]))
          << query << " with $v = " << values[i].json;
    }
    // The next query's first pass needs the cache, or its count of hits would not grow.
    set_param_plan_cache_enabled(true);
  }
}

TEST_F(ParamPlanCacheTest, KeptPlanSeesNewRowsAndIsPlannedAgainAfterCatalogChanges) {
  const std::string query = "MATCH (n:P {k: $v}) RETURN n.name AS name ORDER BY name";
  // Binds $v and runs the query once, so each call adds at most one hit to the counts below.
  auto once = [&](const char* v) {
    set(params_, "v", {v});
    const NuxoExecOptions options{0, 0, params_};
    return json_rows(query.c_str(), &options);
  };
  // A handle's first statement leaves the temporary schema changed: the plan
  // kept by the first run is replaced by the second's.
  EXPECT_EQ(once("1"), R"([["a"],["c"]])");
  EXPECT_EQ(once("1"), R"([["a"],["c"]])");
  // Counting starts after both warm-up runs, so neither of them is part of the differences below.
  const std::uint64_t hits = param_plan_cache_hits();
  EXPECT_EQ(once("2"), R"([["b"]])");
  EXPECT_EQ(once("-3"), R"([["g"]])");
  // The value 2 reuses the plan made for 1, and -3 needs its own, so two runs add one hit.
  EXPECT_EQ(param_plan_cache_hits() - hits, 1U) << "a new sign plans; a repeated one reuses";

  ASSERT_EQ(nuxo_run(db_, "CREATE (:P {name: 's', k: -3})", nullptr), NUXO_OK);
  // The label :P alone is already known, so the plan made for -3 serves again and still finds the
  // new node s.
  EXPECT_EQ(once("-3"), R"([["g"],["s"]])");
  EXPECT_EQ(param_plan_cache_hits() - hits, 2U) << "new rows need no new plan";

  ASSERT_EQ(nuxo_run(db_, "CREATE (:P:Extra {name: 't', k: 7})", nullptr), NUXO_OK);
  // P:Extra is a new combination of labels. A plan from before it could miss node t, so this run
  // plans again and the count stays at 2.
  EXPECT_EQ(once("7"), R"([["t"]])");
  EXPECT_EQ(param_plan_cache_hits() - hits, 2U) << "a new label group voids the kept plan";
  // The value 1 has the same kind and sign as 7, so it reuses the plan just made and brings the
  // count to 3.
  EXPECT_EQ(once("1"), R"([["a"],["c"]])");
  EXPECT_EQ(param_plan_cache_hits() - hits, 3U);
}

// A kept plan is checked against the catalog on every run: new label groups
// made inside a host transaction or savepoint are seen there, and ids a
// rollback freed are never read with their old meaning.
TEST_F(ParamPlanCacheTest, KeptPlanFollowsHostTransactionsAndRollbacks) {
  const std::string query = "MATCH (n:P {k: $v}) RETURN n.name AS name ORDER BY name";
  set(params_, "v", {"7"});
  const NuxoExecOptions options{0, 0, params_};
  nuxo_tx* tx = nullptr;
  // Runs the query inside the open transaction and gives its rows as JSON. A failed start gives
  // the error text, and a missing table or failed conversion gives "no table", so neither can pass
  // for an empty result.
  auto in_tx = [&] {
    nuxo_tx_stream* stream = nullptr;
    char* err = nullptr;
    if (nuxo_tx_exec_start_with_options(tx, query.c_str(), &options, &stream, &err) != NUXO_OK) {
      return "error: " + take_error(err);
    }
    nuxo_table* table = nullptr;
    int32_t has = 0;
    std::string out = "no table";
    if (nuxo_stream_tx_next_table(stream, &table, &has, &err) == NUXO_OK && has != 0) {
      uint8_t* ptr = nullptr;
      size_t len = 0;
      if (nuxo_table_json_rows_malloc(table, 1, &ptr, &len, &err) == NUXO_OK) {
        // The rows are copied before the library's buffer is given back with its length.
        out.assign(reinterpret_cast<const char*>(ptr), len);
        nuxo_free(ptr, len);
      }
      nuxo_table_close(table);
    }
    nuxo_exec_tx_close(stream);
    return out;
  };
  auto write = [&](const char* script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_tx_run(tx, script, &err), NUXO_OK) << script << ": " << take_error(err);
  };

  // These runs let the plan settle before hits are counted; the fourth run must then be exactly
  // one hit.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(json_rows(query.c_str(), &options), "[]");
  const std::uint64_t hits = param_plan_cache_hits();
  EXPECT_EQ(json_rows(query.c_str(), &options), "[]");
  EXPECT_EQ(param_plan_cache_hits() - hits, 1U) << "an unchanged catalog reuses the plan";

  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  EXPECT_EQ(in_tx(), "[]");
  write("CREATE (:P:Extra {name: 't', k: 7})");
  EXPECT_EQ(in_tx(), R"([["t"]])");
  // The second run repeats the first with no change between them, so a plan kept by the first must
  // give the same rows.
  EXPECT_EQ(in_tx(), R"([["t"]])");
  nuxo_sp* sp = nullptr;
  ASSERT_EQ(nuxo_tx_savepoint(tx, &sp, nullptr), NUXO_OK);
  write("CREATE (:P:Later {name: 'u', k: 7})");
  EXPECT_EQ(in_tx(), R"([["t"],["u"]])");
  EXPECT_EQ(in_tx(), R"([["t"],["u"]])");
  ASSERT_EQ(nuxo_sp_rollback(sp, nullptr), NUXO_OK);
  // The group of P:Later is gone; a new group may take its id.
  write("CREATE (:Q {name: 'v', k: 7})");
  // Node v also has k = 7 but no label P. It would show up here if a kept plan still read the
  // rolled-back group's id as one of P's.
  EXPECT_EQ(in_tx(), R"([["t"]])");
  EXPECT_EQ(in_tx(), R"([["t"]])");
  ASSERT_EQ(nuxo_tx_rollback(tx, nullptr), NUXO_OK);

  // The full rollback removes t and its label group as well, so the answer is empty again.
  EXPECT_EQ(json_rows(query.c_str(), &options), "[]");
  // Two new groups without P are made, both with k = 7, so a stale id would bring in w or x.
  ASSERT_EQ(nuxo_run(db_, "CREATE (:R {name: 'w', k: 7}), (:S:R {name: 'x', k: 7})", nullptr), NUXO_OK);
  EXPECT_EQ(json_rows(query.c_str(), &options), "[]") << "ids freed by the rollback mean other groups now";
  ASSERT_EQ(nuxo_run(db_, "CREATE (:P:R {name: 'y', k: 7})", nullptr), NUXO_OK);
  EXPECT_EQ(json_rows(query.c_str(), &options), R"([["y"]])");
  const std::uint64_t later = param_plan_cache_hits();
  // The run before planned for the new P:R group; with no change since, this one must reuse that
  // plan.
  EXPECT_EQ(json_rows(query.c_str(), &options), R"([["y"]])");
  EXPECT_EQ(param_plan_cache_hits() - later, 1U);
}

TEST_F(ParamPlanCacheTest, ValuesThePlanActsOnArePlannedWithTheValue) {
  // SKIP/LIMIT, projections and function arguments never take a kept plan.
  const std::string queries[] = {
      "MATCH (n:P) WHERE n.k = 1 RETURN n.name AS name ORDER BY name LIMIT $v",
      "MATCH (n:P {k: 1}) RETURN n.name AS name, $v AS v ORDER BY name",
      "MATCH (n:P) WHERE n.k = abs($v) RETURN n.name AS name ORDER BY name",
  };
  // Taken once before the loop: no run of any of the three queries may add a hit, although each
  // text is run several times.
  const std::uint64_t hits = param_plan_cache_hits();
  for (const std::string& query : queries) {
    EXPECT_EQ(answer(query, {"1"}, {"0"}), answer(query, {"1"}, {"0"})) << query;
    // Changing $v from 1 to 2 must change the rows: LIMIT gives a and c instead of a, the
    // projected column shows 2, and abs($v) finds b instead of a and c.
    EXPECT_NE(answer(query, {"2"}, {"0"}), answer(query, {"1"}, {"0"})) << query;
  }
  EXPECT_EQ(param_plan_cache_hits(), hits);
}

}  // namespace
}  // namespace nuxo::testing::capi
