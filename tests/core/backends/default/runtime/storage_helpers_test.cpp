/*
 * Checks small helpers over storage values and the SQLite probes beside them. The pure helpers run
 * without a database; the probes run on the fixture's connection, where the storage tables already
 * exist. A probe's result is unwrapped in two steps: first that the query ran, then what it
 * answered. The last case uses a bare in-memory connection, so the probes meet missing tables and
 * must hand back SQLite's own message.
 */
#include "core/backends/default/runtime/storage_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/backends/default/schema.h"
#include "core/backends/default/storage_fixture.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

TEST(StorageHelpersTest, HexLower) {
  EXPECT_EQ(hex_lower("Ab"), "4162");
  EXPECT_EQ(hex_lower(""), "");
  // The explicit length 4 keeps the leading NUL byte, which would otherwise end the string at
  // once. Bytes below 0x10 still give two digits, so 00 and 0f keep their leading zero.
  EXPECT_EQ(hex_lower(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
  EXPECT_EQ(hex_lower("\xc3\xa9"), "c3a9");
}

TEST(StorageHelpersTest, JoinCommaSpace) {
  EXPECT_EQ(join_comma_space(std::vector<std::int64_t>{3, 10}), "3, 10");
  EXPECT_EQ(join_comma_space(std::vector<std::int64_t>{}), "");
  EXPECT_EQ(join_comma_space(std::vector<std::int64_t>{-1}), "-1");
}

TEST(StorageHelpersTest, StripTypeMarkerAtEveryDepth) {
  auto value = nlohmann::json::parse(R"({
    "__nuxo$type": "map",
    "type": "kept",
    "list": [1, {"__nuxo$type": "node", "identity": 1, "properties": {"type": "user", "__nuxo$type": "x"}}],
    "nested": {"inner": [[{"__nuxo$type": "relationship", "type": "KNOWS"}]]},
    "text": "__nuxo$type"
  })");
  // The marker goes where it is an object key, also inside nested arrays and inside properties. An
  // ordinary "type" key and a string value that equals the marker both stay.
  strip_type_marker(value);
  EXPECT_EQ(value, nlohmann::json::parse(R"({
    "type": "kept",
    "list": [1, {"identity": 1, "properties": {"type": "user"}}],
    "nested": {"inner": [[{"type": "KNOWS"}]]},
    "text": "__nuxo$type"
  })"));
  nlohmann::json scalar = "__nuxo$type";
  strip_type_marker(scalar);
  EXPECT_EQ(scalar, "__nuxo$type");
}

using StorageProbeTest = testing::StorageTest;

TEST_F(StorageProbeTest, EdgeTypeInUse) {
  ASSERT_TRUE(conn_.exec("INSERT INTO edge_type(type) VALUES ('A'), ('B');"
                         "INSERT INTO node DEFAULT VALUES;"
                         "INSERT INTO edge(from_node, to_node, type_id) VALUES (1, 1, 2);"));
  // The ids follow insertion order: A is 1 and B is 2. The single edge, a loop on node 1, has type
  // 2.
  auto a = edge_type_in_use(conn_, 1);
  auto b = edge_type_in_use(conn_, 2);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(*a);
  EXPECT_TRUE(*b);
}

TEST_F(StorageProbeTest, QueryKeyId) {
  ASSERT_TRUE(conn_.exec("INSERT INTO key_dict(name) VALUES ('name'), ('it''s')"));
  auto missing = query_key_id(conn_, "never stored");
  // An unknown name is a success holding an empty optional, which keeps it apart from a failed
  // query.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  auto quoted = query_key_id(conn_, "it's");
  ASSERT_TRUE(quoted);
  // The SQL literal doubles the quote, while the lookup takes the raw name. 'name' got id 1, so
  // "it's" has id 2.
  EXPECT_EQ(*quoted, std::optional<std::int64_t>(2));
}

TEST_F(StorageProbeTest, TableLacksRelationshipKind) {
  ASSERT_TRUE(conn_.exec("CREATE TABLE old_catalog(index_name TEXT, entity_kind TEXT CHECK(entity_kind IN ('NODE')));"
                         "CREATE TABLE mentions_word(x TEXT DEFAULT 'RELATIONSHIPS')"));
  struct Case {
    const char* table;
    bool lacks;
  };
  // mentions_word has the word RELATIONSHIPS in its definition and still counts as lacking the
  // kind, so a plain substring match would not do. A table that does not exist answers false, not
  // an error.
  for (const Case& c : {Case{"nuxo_fulltext_index_catalog", false}, Case{"nuxo_vector_dirty", false},
                        Case{"old_catalog", true}, Case{"mentions_word", true}, Case{"no_such_table", false}}) {
    auto r = table_lacks_relationship_kind(conn_, c.table);
    ASSERT_TRUE(r) << c.table;
    EXPECT_EQ(*r, c.lacks) << c.table;
  }
}

TEST(StorageProbeErrorTest, ProbesReturnSqliteErrors) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  auto used = edge_type_in_use(*conn, 1);
  ASSERT_FALSE(used);
  EXPECT_EQ(storage_error_to_text(used.error()), "no such table: edge");
  auto key = query_key_id(*conn, "k");
  ASSERT_FALSE(key);
  EXPECT_EQ(storage_error_to_text(key.error()), "no such table: key_dict");
}

}  // namespace
}  // namespace nuxo::core
