/*
 * Pins the text that display() gives for errors built by the helper functions: a prefix set by the
 * helper, a colon and a space, then the caller's text unchanged.
 */
#include "types/value_error.h"

#include <gtest/gtest.h>

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

TEST(ValueError, DisplayTextIsPrefixAndText) {
  struct Case {
    ValueError error;
    const char* text;
  };
  const Case cases[] = {
      {invalid_temporal("t"), "invalid temporal value: t"},
      {invalid_spatial("s"), "invalid spatial value: s"},
      {invalid_list("l"), "invalid list value: l"},
      {invalid_vector("v"), "invalid vector value: v"},
      {non_canonical_value("n"), "non-canonical value: n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

}  // namespace
}  // namespace nuxo::types
