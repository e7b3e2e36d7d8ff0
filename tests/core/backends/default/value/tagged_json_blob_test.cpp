/*
 * Checks that a tag byte is followed by the JSON text exactly as given, inner spacing included,
 * and that text which is not JSON is refused.
 */
#include "core/backends/default/value/tagged_json_blob.h"

#include <gtest/gtest.h>

#include <string>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

TEST(TaggedJsonBlob, TagThenTheTextUnchanged) {
  auto path = tagged_json_blob(0x35, R"([{"id":1}, {"id":2}])");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, std::string("\x35") + R"([{"id":1}, {"id":2}])");

  // This text closes an array it never opened.
  auto refused = tagged_json_blob(0x03, "1],[2");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(query_error_to_text(refused.error()).starts_with("Internal error: native varlen JSON encoding failed: "))
      << query_error_to_text(refused.error());
}

}  // namespace
}  // namespace nuxo::core
