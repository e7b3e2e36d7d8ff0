#include "types/value_error.h"

#include <gtest/gtest.h>

namespace nuxo::types {
namespace {

TEST(ValueError, DisplayTextIsPrefixAndText) {
  struct Case {
    ValueError error;
    const char* text;
  };
  const Case cases[] = {
      {ValueError::invalid_temporal("t"), "invalid temporal value: t"},
      {ValueError::invalid_spatial("s"), "invalid spatial value: s"},
      {ValueError::invalid_list("l"), "invalid list value: l"},
      {ValueError::invalid_vector("v"), "invalid vector value: v"},
      {ValueError::non_canonical("n"), "non-canonical value: n"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_error_to_text(c.error), c.text);
}

}  // namespace
}  // namespace nuxo::types
