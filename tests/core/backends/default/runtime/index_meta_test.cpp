/*
 * Checks how a text index is registered and found again, how a label-group filter is written, and
 * how both feed the query that collects candidate nodes for a text match. The index name travels
 * in NativeEndpointSpec: when it is set the query forces that index, otherwise it falls back to
 * the index on the first 12 characters. The candidate SQL is compared as text and also run against
 * real tables, because SQLite rejects INDEXED BY when the named index is missing or cannot serve
 * the query.
 */
#include "core/backends/default/runtime/index_meta.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/native/label_group_filter.h"
#include "core/backends/default/schema.h"
#include "core/backends/default/storage_fixture.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The groups matter only when `any_label` is false; an empty list then means that no node fits.
// Leaving out the index selects the prefix lookup.
NativeEndpointSpec spec_of(bool any_label, std::vector<std::int64_t> groups, std::int64_t key_id,
                           std::optional<std::string> index = std::nullopt) {
  NativeEndpointSpec endpoint;
  endpoint.any_label = any_label;
  endpoint.label_group_ids = std::move(groups);
  endpoint.key_id = key_id;
  endpoint.text_eq_index = std::move(index);
  return endpoint;
}

class IndexMetaTest : public testing::StorageTest {
 protected:
};

TEST_F(IndexMetaTest, RegisterSqlQuotesNamesAndReplaces) {
  // The quote in `idx_o'brien` is doubled because the name is written as a string literal here,
  // not as an identifier.
  EXPECT_EQ(register_index_meta_sql(INDEX_KIND_NP_TXT_FULL_EQ, 7, "idx_o'brien"),
            "INSERT OR REPLACE INTO nuxo_index_meta(kind, key_id, index_name) "
            "VALUES ('np_txt_full_eq', 7, 'idx_o''brien');");

  // There are two layers: the outer result tells whether the query ran, the inner optional whether
  // a row was found. A key without a registered index is a normal answer and not an error.
  auto none = text_eq_index_name(conn_, 7);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  exec(register_index_meta_sql(INDEX_KIND_NP_TXT_FULL_EQ, 7, "idx_o'brien"));
  // This row has the same key id under the edge kind. A lookup that filtered on the key alone
  // could return `edge_index` for a node property.
  exec(register_index_meta_sql(INDEX_KIND_EP_TXT_FULL_EQ, 7, "edge_index"));
  auto first = text_eq_index_name(conn_, 7);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, std::optional<std::string>("idx_o'brien"));

  // Registering again for the same kind and key replaces the row. The listing below shows that no
  // second node row was added and that the edge row was left alone.
  exec(register_index_meta_sql(INDEX_KIND_NP_TXT_FULL_EQ, 7, "idx_second"));
  auto second = text_eq_index_name(conn_, 7);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, std::optional<std::string>("idx_second"));
  EXPECT_THAT(texts("SELECT kind || ':' || index_name FROM nuxo_index_meta ORDER BY kind"),
              ElementsAre("ep_txt_full_eq:edge_index", "np_txt_full_eq:idx_second"));
}

TEST(LabelGroupFilterTest, Texts) {
  NativeEndpointSpec any;
  EXPECT_EQ(label_group_filter_sql("n", any), "");
  NativeEndpointSpec some = spec_of(false, {2, 5}, 1);
  EXPECT_EQ(label_group_filter_sql("n", some), "\n AND n.label_group_id IN (2, 5)");
  // The alias is quoted only when it needs to be: `n` is written bare, while an alias with a space
  // gets double quotes.
  EXPECT_EQ(label_group_filter_sql("odd alias", some), "\n AND \"odd alias\".label_group_id IN (2, 5)");
  NativeEndpointSpec none = spec_of(false, {}, 1);
  // An empty group list is the opposite of any label. SQLite accepts `IN ()`, and it matches no
  // row, whereas the empty filter text of the any-label case lets each row through.
  EXPECT_EQ(label_group_filter_sql("n", none), "\n AND n.label_group_id IN ()");
}

// Nodes 1..4: groups 1, 2, 3, 2; key 1 text values, node 4 holds a long text
// sharing its first 12 characters with a wanted value.
class CandidatesTest : public IndexMetaTest {
 protected:
  void SetUp() override {
    IndexMetaTest::SetUp();
    // The seeded group has id 1, so the two inserted here become 2 and 3. The last property row
    // repeats node 1 and key 1 and is skipped, so that node keeps 'alice'. The blank in the name
    // of the wanted table makes sure the generated SQL has to quote it.
    exec("INSERT INTO key_dict(name) VALUES ('name');"
         "INSERT INTO label_type(type) VALUES ('A'), ('B');"
         "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"A\"]'), ('2', '[\"B\"]');"
         "INSERT INTO node(label_group_id) VALUES (1), (2), (3), (2);"
         "INSERT INTO node_property VALUES (1, 1, 'alice'), (2, 1, 'alice'), (3, 1, 'bob'),"
         " (4, 1, 'abcdefghijkl-tail'), (1, 1, 'x') ON CONFLICT DO NOTHING;"
         "CREATE TEMP TABLE \"wanted values\"(value TEXT);"
         "INSERT INTO \"wanted values\" VALUES ('alice'), ('bob'), ('abcdefghijkl-other');");
  }

  // Builds the candidate table, reads it and drops it again, so one test can call this repeatedly
  // with the same table name. It uses EXPECT because ASSERT cannot be used in a function that
  // returns a value, hence the early return before a failed result would be read.
  std::vector<std::string> run(const NativeEndpointSpec& endpoint) {
    auto sql = text_equality_candidates_sql("__nuxo_native_cand", "wanted values", endpoint);
    EXPECT_TRUE(sql);
    if (!sql) return {};
    auto st = conn_.exec(*sql);
    EXPECT_TRUE(st) << *sql << "\n" << storage_error_to_text(st.error());
    auto rows = texts("SELECT node_id || ':' || label_group_id || ':' || value FROM __nuxo_native_cand ORDER BY 1");
    exec("DROP TABLE __nuxo_native_cand");
    return rows;
  }
};

TEST_F(CandidatesTest, PrefixIndexWithoutRegisteredIndex) {
  NativeEndpointSpec endpoint = spec_of(true, {}, 1);
  auto sql = text_equality_candidates_sql("__nuxo_native_cand", "wanted values", endpoint);
  ASSERT_TRUE(sql);
  EXPECT_THAT(*sql, HasSubstr("INDEXED BY idx_np_key_txt12"));
  // The shortened comparison is what the index can answer, and the full one removes false hits.
  // Node 4 passes the first with `abcdefghijkl` but fails the second, as `-tail` differs from
  // `-other`.
  EXPECT_THAT(*sql, HasSubstr("substr(np.value, 1, 12) = substr(v.value, 1, 12)\n  AND np.value = v.value"));
  EXPECT_THAT(*sql, HasSubstr("FROM \"wanted values\" AS v"));
  EXPECT_THAT(run(endpoint), ElementsAre("1:1:alice", "2:2:alice", "3:3:bob"));

  // Node 1 also holds 'alice' but is in group 1, so the group filter alone removes it.
  endpoint.any_label = false;
  endpoint.label_group_ids = {2, 3};
  EXPECT_THAT(run(endpoint), ElementsAre("2:2:alice", "3:3:bob"));
}

TEST_F(CandidatesTest, RegisteredIndexIsForcedAndQuoted) {
  // This index covers text values only. SQLite uses such a partial index only if the query's own
  // conditions imply the index condition, so the run below also shows that the generated SQL
  // limits itself to text.
  exec("CREATE INDEX \"idx np \"\"eq\"\"\" ON node_property(key_id, value, node_id) WHERE typeof(value) = 'text'");
  NativeEndpointSpec endpoint = spec_of(false, {2}, 1, "idx np \"eq\"");
  auto sql = text_equality_candidates_sql("__nuxo_native_cand", "wanted values", endpoint);
  ASSERT_TRUE(sql);
  EXPECT_THAT(*sql, HasSubstr("INDEXED BY \"idx np \"\"eq\"\"\""));
  EXPECT_THAT(*sql, HasSubstr("AND np.value = v.value;"));
  // The registered index holds the whole value, so no comparison of the first 12 characters is
  // needed.
  EXPECT_THAT(*sql, Not(HasSubstr("substr(")));
  EXPECT_THAT(run(endpoint), ElementsAre("2:2:alice"));
}

TEST_F(CandidatesTest, RefusesTemporaryTableNamesThatAreNotPlain) {
  NativeEndpointSpec endpoint = spec_of(true, {}, 1);
  // The name of the table to be created is refused unless it is a plain identifier, while the name
  // of the source table is quoted instead. The cases are an empty name, trailing SQL, a schema
  // prefix, a leading digit, a blank and a name that is already quoted.
  for (const char* name : {"", "x; DROP TABLE node", "temp.cand", "1abc", "a b", "\"q\""}) {
    auto sql = text_equality_candidates_sql(name, "wanted values", endpoint);
    ASSERT_FALSE(sql) << name;
    EXPECT_EQ(sql.error().kind, QueryError::Kind::Internal);
    EXPECT_THAT(query_error_to_text(sql.error()), HasSubstr("is not a plain identifier")) << name;
  }
  EXPECT_EQ(texts("SELECT count(*) FROM node"), std::vector<std::string>{"4"});
}

}  // namespace
}  // namespace nuxo::core
