/*
 * Runs the node value SQL functions on an in-memory SQLite connection and compares their bytes, as
 * hex, with a reference expression. The first test ties nuxo_node_value_blob to what SQLite's
 * json_object builds, and the keyed test then takes that function as its own reference, so a break
 * in the first should be looked at before the second. The other cases fix which arguments give
 * NULL and which end the statement.
 */
#include "core/backends/default/value/node_value_blob.h"

#include <gtest/gtest.h>

#include <string>

#include "sql_function_fixture.h"
#include "types/list.h"
#include "types/property_value.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::SqlFunctionTest;
using testing::SqlOutcome;
using testing::stored_literal;
using types::ListValue;
using types::PropertyValue;
using types::SqlValue;

class NodeValueBlobTest : public SqlFunctionTest {};

TEST_F(NodeValueBlobTest, IsTheNodeTagThenTheTextJsonObjectBuilds) {
  for (const std::string parts : {R"(7, '["A","b\"c"]', '{"k":[1.0,"\u0001"]}')", "-9223372036854775808, '[]', '{}'"}) {
    // '33' is the tag byte 0x33 in hex. The cast makes elementId a JSON string while identity
    // stays a number, and json() embeds labels and properties as JSON instead of quoting them as
    // strings.
    EXPECT_EQ(value_of("hex(nuxo_node_value_blob(" + parts + "))"),
              value_of("(WITH t(i, l, p) AS (SELECT " + parts +
                       ") SELECT '33' || hex(json_object('elementId', CAST(i AS TEXT), 'identity', i, 'labels', "
                       "json(l), 'properties', json(p))) FROM t)"))
        << parts;
  }
}

TEST_F(NodeValueBlobTest, IsNullWithoutAnIntegerIdOrWithANullPart) {
  // The last two rows hold a text '1' and a real 1.0: neither is converted to an integer id, so
  // both give NULL.
  for (const char* args :
       {"NULL, '[]', '{}'", "1, NULL, '{}'", "1, '[]', NULL", "'1', '[]', '{}'", "1.0, '[]', '{}'"}) {
    EXPECT_EQ(value_of(std::string("nuxo_node_value_blob(") + args + ")"), SqlValue()) << args;
  }
}

// The keyed form builds the properties object the SQL JSON functions build
// from the stored values: absent keys left out, keys in the given order.
TEST_F(NodeValueBlobTest, KeyedPairsBuildThePropertiesObjectOfTheirStoredValues) {
  const std::string list = stored_literal(PropertyValue(ListValue(ListValue::Int64s{1, -2})));
  for (const std::string& value : {std::string("9223372036854775807"), std::string("-0.0"), std::string("1e300"),
                                  std::string("'q\"' || char(10, 1, 8232) || 'é'"), std::string("''"), list}) {
    const std::string json = "json(nuxo_value_to_json_text(" + value + "))";
    // The key 'm' has a NULL value and sits between two kept pairs, so a stray comma from a
    // skipped pair would show in the bytes. Keys are passed already quoted as JSON, which is why
    // 'b"q' goes through json_quote.
    EXPECT_EQ(value_of("hex(nuxo_keyed_node_value_blob(7, '[\"A\"]', json_quote('b\"q'), " + value +
                       ", json_quote('m'), NULL, json_quote('z'), " + value + "))"),
              value_of("hex(nuxo_node_value_blob(7, '[\"A\"]', '{' || json_quote('b\"q') || ':' || " + json +
                       " || ',\"z\":' || " + json + " || '}'))"))
        << value;
  }
  EXPECT_EQ(value_of("hex(nuxo_keyed_node_value_blob(7, '[]'))"), value_of("hex(nuxo_node_value_blob(7, '[]', '{}'))"));
  EXPECT_EQ(value_of("hex(nuxo_keyed_node_value_blob(7, '[]', json_quote('k'), NULL))"),
            value_of("hex(nuxo_node_value_blob(7, '[]', '{}'))"));
  for (const char* args : {"NULL, '[]'", "1, NULL", "'1', '[]', json_quote('k'), 1"}) {
    EXPECT_EQ(value_of(std::string("nuxo_keyed_node_value_blob(") + args + ")"), SqlValue()) << args;
  }
}

TEST_F(NodeValueBlobTest, KeyedPairsFailOnAValueWithNoJsonText) {
  // The cast keeps the bytes as they are, and 0xFF can't occur in UTF-8. The expected message is
  // read from nuxo_value_to_json_text, so the keyed form must pass that error on unchanged.
  const SqlOutcome bad = eval("nuxo_keyed_node_value_blob(1, '[]', json_quote('k'), CAST(X'61FF' AS TEXT))");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message, eval("nuxo_value_to_json_text(CAST(X'61FF' AS TEXT))").message);
  // Three arguments leave the key 'k' without a value.
  const SqlOutcome odd = eval("nuxo_keyed_node_value_blob(1, '[]', json_quote('k'))");
  EXPECT_FALSE(odd.ok);
  EXPECT_EQ(odd.message, "a node value takes an id, labels and key-value pairs");
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::core
