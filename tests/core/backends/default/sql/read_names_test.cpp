// The generated names of read SQL and the text bounds of its prefix tests.
#include <gtest/gtest.h>

#include <string>

#include "core/backends/default/sql/generated_names.h"
#include "core/backends/default/sql/local_filter_sql.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

TEST(ReadNames, JoinAliasesKeepDistinctNamesApart) {
  struct Case {
    const char* prefix;
    std::string name;
    const char* alias;
  };
  // The hashes are SipHash-1-3 (keys zero) of the name followed by 0xFF.
  const Case cases[] = {
      {"np_", "n.name", "np_n_name_df180358ab704478"},
      {"np_", "n_name", "np_n_name_edae4a568b13b058"},
      {"np_", "2x", "np__2x_2c4bc0c3197b20a8"},
      {"np_", "", "np___30406ea523c53def"},
      {"ep_", "a.name and a longer one", "ep_a_name_and_a_longer_one_a9bb7802ade33ee1"},
      {"agg_", "\xC3\xA9", "agg___d6e909f7d92e03b3"},
  };
  for (const Case& c : cases) EXPECT_EQ(gf_alias(c.prefix, c.name), c.alias) << c.name;
}

TEST(ReadNames, HiddenItemAliases) {
  for (const char* hidden : {"__ob_0", "__agg_1", "__ob_"}) EXPECT_FALSE(is_visible_item_alias(hidden)) << hidden;
  for (const char* shown : {"__obx", "_agg_", "n.name", ""}) EXPECT_TRUE(is_visible_item_alias(shown)) << shown;
}

TEST(ReadNames, StartsWithUpperBound) {
  struct Case {
    std::string prefix;
    std::string bound;
  };
  const Case cases[] = {
      {"ab", "ac"},
      {"a\xC3\xA9", "a\xC3\xAA"},                // é -> ê
      {"\xED\x9F\xBF", "\xEE\x80\x80"},          // U+D7FF -> U+E000 (no surrogates)
      {"\x7F", "\xC2\x80"},                      // one byte to two
      {"", ""},                                  // every text starts with ""
      {"a\xF4\x8F\xBF\xBF", ""},                 // U+10FFFF has no successor
  };
  for (const Case& c : cases) EXPECT_EQ(starts_with_upper_bound(c.prefix), c.bound) << c.prefix;
  EXPECT_EQ(utf8_length("a\xC3\xA9\xF4\x8F\xBF\xBF"), 3u);
}

}  // namespace
}  // namespace nuxo::core
