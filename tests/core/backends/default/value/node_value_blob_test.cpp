#include "core/backends/default/value/node_value_blob.h"

#include <gtest/gtest.h>

#include <string>

#include "sql_function_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::SqlFunctionTest;
using types::SqlValue;

class NodeValueBlobTest : public SqlFunctionTest {};

TEST_F(NodeValueBlobTest, IsTheNodeTagThenTheTextJsonObjectBuilds) {
  for (const std::string parts : {R"(7, '["A","b\"c"]', '{"k":[1.0,"\u0001"]}')", "-9223372036854775808, '[]', '{}'"}) {
    EXPECT_EQ(value_of("hex(nuxo_node_value_blob(" + parts + "))"),
              value_of("(WITH t(i, l, p) AS (SELECT " + parts +
                       ") SELECT '33' || hex(json_object('elementId', CAST(i AS TEXT), 'identity', i, 'labels', "
                       "json(l), 'properties', json(p))) FROM t)"))
        << parts;
  }
}

TEST_F(NodeValueBlobTest, IsNullWithoutAnIntegerIdOrWithANullPart) {
  for (const char* args :
       {"NULL, '[]', '{}'", "1, NULL, '{}'", "1, '[]', NULL", "'1', '[]', '{}'", "1.0, '[]', '{}'"}) {
    EXPECT_EQ(value_of(std::string("nuxo_node_value_blob(") + args + ")"), SqlValue()) << args;
  }
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::core
