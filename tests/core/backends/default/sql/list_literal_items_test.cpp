// The items of typed list constants: SQL items for json_array and the items
// of display texts, one per element in order.
#include "core/backends/default/sql/list_literal_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using ql::analyzer::BoolListV;
using ql::analyzer::FloatListV;
using ql::analyzer::StringListV;
using Items = std::vector<std::string>;

TEST(ListLiteralItems, OneTextPerElementInOrder) {
  const BoolListV bools{{true, false, true}};
  EXPECT_EQ(bool_list_json_items_sql(bools), (Items{"json('true')", "json('false')", "json('true')"}));
  EXPECT_EQ(bool_list_text_items(bools), (Items{"true", "false", "true"}));
  EXPECT_EQ(bool_list_text_items(BoolListV{}), Items{});

  const double inf = std::numeric_limits<double>::infinity();
  const FloatListV floats{{1.0, 2.5, 0.1, -0.0, 1e21, -inf, inf, std::nan("")}};
  EXPECT_EQ(float_list_text_items(floats), (Items{"1", "2.5", "0.1", "-0", "1000000000000000000000",
                                                  "-Infinity", "Infinity", "NaN"}));

  const StringListV texts{{"it's", "", "''", std::string("a\0b", 3)}};
  EXPECT_EQ(string_list_text_items(texts), (Items{"'it''s'", "''", "''''''", std::string("'a\0b'", 5)}));
}

}  // namespace
}  // namespace nuxo::core
