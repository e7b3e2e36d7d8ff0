#include "core/backends/default/value/path_functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "sql_function_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::SqlFunctionTest;
using testing::tagged;
using types::SqlValue;

constexpr std::string_view kNodeA = R"({"identity":1,"labels":["A"],"properties":{}})";
constexpr std::string_view kNodeB = R"({"identity":2,"labels":[],"properties":{}})";
constexpr std::string_view kRel = R"({"end":2,"identity":7,"properties":{},"start":1,"type":"R"})";

std::string json_path(std::initializer_list<std::string_view> elements) {
  std::string out = "[";
  for (std::string_view e : elements) {
    if (out.size() > 1) out += ',';
    out += e;
  }
  return out + "]";
}

// The marker object a path is inside a list or map.
std::string path_marker(const std::string& elements) {
  return R"({"__nuxo$type":"path","value":)" + elements + "}";
}

// A path answers in each of its run-time forms: the path value, and the
// marker object a path is once taken out of a list.
TEST_F(SqlFunctionTest, PathLengthCountsTheRelationshipsOfEveryPathForm) {
  const std::string two_hops = json_path({kNodeA, kRel, kNodeB, kRel, kNodeA});
  check({
      {"nuxo_cypher_path_length(NULL)", SqlValue()},
      {"nuxo_cypher_path_length(" + tagged(0x35, json_path({kNodeA})) + ")", SqlValue(std::int64_t{0})},
      {"nuxo_cypher_path_length(" + tagged(0x35, json_path({kNodeA, kRel, kNodeB})) + ")", SqlValue(std::int64_t{1})},
      {"nuxo_cypher_path_length(" + tagged(0x35, two_hops) + ")", SqlValue(std::int64_t{2})},
      {"nuxo_cypher_path_length(" + tagged(0x03, path_marker(two_hops)) + ")", SqlValue(std::int64_t{2})},
      {"nuxo_cypher_path_length(" + tagged(0x03, path_marker(json_path({kNodeA}))) + ")", SqlValue(std::int64_t{0})},
  });
  const std::string path = tagged(0x35, json_path({kNodeA, kRel, kNodeB}));
  EXPECT_EQ(value_of("nuxo_cypher_path_argument(" + path + ", 'nodes()') = " + path), SqlValue(std::int64_t{1}));
  // The marker object is given back as the path itself.
  EXPECT_EQ(value_of("hex(nuxo_cypher_path_argument(" + tagged(0x03, path_marker(json_path({kNodeA}))) +
                     ", 'nodes()')) = hex(" + tagged(0x35, json_path({kNodeA})) + ")"),
            SqlValue(std::int64_t{1}));
  EXPECT_EQ(value_of("nuxo_cypher_path_argument(NULL, 'nodes()')"), SqlValue());
}

// Any other value is a TypeError naming the function and the kind it got,
// never a length or a list made up for it.
TEST_F(SqlFunctionTest, PathFunctionsRefuseEveryValueThatIsNoPath) {
  const std::string marked_node = R"({"__nuxo$type":"node","identity":1,"labels":["A"],"properties":{}})";
  const struct {
    std::string arg;
    std::string_view type;
  } values[] = {
      {"42", "Integer"},
      {"2.5", "Float"},
      {"'abc'", "String"},
      {"X'01'", "Boolean"},
      {tagged(0x03, "[1,2]"), "List"},
      {tagged(0x03, "[]"), "List"},
      {tagged(0x03, "[" + marked_node + "]"), "List"},
      // The elements of a path, as a list, are no path.
      {tagged(0x03, json_path({kNodeA, kRel, kNodeB})), "List"},
      {tagged(0x03, json_path({kNodeA})), "List"},
      {tagged(0x03, R"({"a":1})"), "Map"},
      {tagged(0x33, kNodeA), "Node"},
      {tagged(0x34, kRel), "Relationship"},
      {tagged(0x10, "2020-01-01"), "Date"},
  };
  for (const auto& v : values) {
    const std::string got = std::string(", got ") + std::string(v.type);
    check_failures({
        {"nuxo_cypher_path_length(" + v.arg + ")",
         "TypeError: InvalidArgumentType: length() expects a path or null" + got},
        {"nuxo_cypher_path_argument(" + v.arg + ", 'relationships()')",
         "TypeError: InvalidArgumentType: relationships() expects a path or null" + got},
    });
  }
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::core
