// The order of a pattern node's property lookups in the binding stage: the
// lookup that scores highest searches by value, the others test the node it
// found. A per-row value whose key has its own text index comes first, then
// per-row values, string literals and numeric literals. Whatever the order,
// the rows are the same.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

#include <sqlite3.h>

#include "capi/script_results.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/engine/compiled_text.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiStagedLookupOrder : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (:F {k: 900, s: '800', t: 'tx', n: 1}), (:F {k: 900, s: 'other', t: 'tx', n: 2}),"
                       " (:F {k: 901, s: '800', t: 'ty', n: 3})",
                       &err),
              0)
        << take_error(err);
  }

  void exec(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_->db->connection().get(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << sql << ": " << (err != nullptr ? err : "");
    sqlite3_free(err);
  }

  // Gives key `key` a text-equality index of its own.
  void own_text_index(const std::string& key, const std::string& name) {
    exec("CREATE INDEX \"" + name + "\" ON node_property(key_id, value, node_id) WHERE typeof(value) = 'text'");
    exec("INSERT INTO nuxo_index_meta(kind, key_id, index_name) SELECT 'np_txt_full_eq', id, '" + name +
         "' FROM key_dict WHERE name = '" + key + "'");
  }

  // The SQL that fills the binds table of the statement's MATCH.
  std::string base_sql(const char* text) {
    auto plan = nuxo::core::run_read_write_script(*db_->db, nuxo::core::testing::compiled_text::clauses_of(text));
    EXPECT_TRUE(plan.ok()) << text;
    if (!plan.ok()) return {};
    for (const nuxo::core::Op& op : plan->ops) {
      const auto* sql = std::get_if<nuxo::core::Op::Exec>(&op.kind);
      if (sql != nullptr && sql->sql.find("-- Base binds (seed-aware)") != std::string::npos) return sql->sql;
    }
    ADD_FAILURE() << "no base binds in " << text;
    return {};
  }
};

// Whether the node is reached through the lookup of a row value
// ("__lk_f") or through its candidate set ("__sd_f"), and which anchor
// that candidate set searches.
struct OrderCase {
  const char* text;
  bool row_value_first;
  const char* anchor;  // a fragment of the anchor's test, or "" for none
  const char* rows;
};

TEST_F(CapiStagedLookupOrder, HighestScoreSearchesFirst) {
  const OrderCase cases[] = {
      // A row value (850) before a string literal (800) and a number (700).
      {"UNWIND [900] AS v MATCH (f:F {s: '800', k: v}) CREATE (:Z) RETURN f.n", true, "", "[[1]]"},
      {"UNWIND [900] AS v MATCH (f:F {n: 1, k: v}) CREATE (:Z) RETURN f.n", true, "", "[[1]]"},
      // A string literal (800) before a number (700), whatever their order.
      {"UNWIND [0] AS z MATCH (f:F {k: 900, s: '800'}) CREATE (:Z) RETURN f.n", false, "substr(", "[[1]]"},
      {"UNWIND [0] AS z MATCH (f:F {s: '800', k: 900}) CREATE (:Z) RETURN f.n", false, "substr(", "[[1]]"},
      {"UNWIND [0] AS z MATCH (f:F {k: 900, n: 2}) CREATE (:Z) RETURN f.n", false, "", "[[2]]"},
  };
  for (const OrderCase& c : cases) {
    const std::string sql = base_sql(c.text);
    EXPECT_EQ(sql.find("\"__lk_f\"") != std::string::npos, c.row_value_first) << c.text << "\n" << sql;
    if (*c.anchor != '\0') {
      const std::size_t anchor = sql.find("np_seed_anchor_f");
      ASSERT_NE(anchor, std::string::npos) << c.text << "\n" << sql;
      EXPECT_NE(sql.find(c.anchor, anchor), std::string::npos) << c.text << "\n" << sql;
    }
    EXPECT_EQ(json_rows(c.text), c.rows) << c.text;
  }
}

// A key with a text index of its own raises its lookups: a string literal
// on it (950) searches before a row value on another key (850), and of two
// row values the one on it (1000) searches first.
TEST_F(CapiStagedLookupOrder, OwnTextIndexRaisesTheScore) {
  own_text_index("s", "idx_np_own_s");
  const std::string literal = base_sql("UNWIND [900] AS v MATCH (f:F {k: v, s: '800'}) CREATE (:Z) RETURN f.n");
  EXPECT_EQ(literal.find("\"__lk_f\""), std::string::npos) << literal;
  EXPECT_NE(literal.find("np_seed_anchor_f"), std::string::npos) << literal;

  const std::string rows = base_sql("UNWIND [{k: 900, s: '800'}] AS r MATCH (f:F {k: r.k, s: r.s}) CREATE (:Z)");
  const std::size_t lookup = rows.find("JOIN node \"__lk_f\"");
  ASSERT_NE(lookup, std::string::npos) << rows;
  const std::size_t end = rows.find(" = 1)\n", lookup);
  ASSERT_NE(end, std::string::npos) << rows;
  // The lookup searches by r.s, not by r.k.
  const std::string join = rows.substr(lookup, end - lookup);
  EXPECT_NE(join.find("'s'"), std::string::npos) << join;
  EXPECT_EQ(join.find("'k'"), std::string::npos) << join;

  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [900] AS v MATCH (f:F {k: v, s: '800'}) RETURN f.n", "[[1]]"},
      {"UNWIND [{k: 900, s: '800'}, {k: 901, s: '800'}] AS r MATCH (f:F {k: r.k, s: r.s}) RETURN f.n ORDER BY f.n",
       "[[1],[3]]"},
      {"UNWIND ['800'] AS v MATCH (f:F {s: v, t: 'ty'}) CREATE (:Z) RETURN f.n", "[[3]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(json_rows(text), expected) << text;
}

}  // namespace
