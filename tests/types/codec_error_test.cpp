#include "types/codec_error.h"

#include <gtest/gtest.h>

namespace nuxo::types {
namespace {

TEST(CodecError, DisplayTexts) {
  struct Case {
    CodecError error;
    const char* text;
  };
  const Case cases[] = {
      {CodecError::empty_input(), "empty input"},
      {CodecError::unknown_tag(0x0a), "unknown tag 0x0a"},
      {CodecError::invalid_utf8(), "invalid UTF-8"},
      {CodecError::invalid_json("x"), "invalid JSON: x"},
      {CodecError::invalid_temporal("x"), "invalid temporal value: x"},
      {CodecError::invalid_spatial("x"), "invalid spatial value: x"},
      {CodecError::invalid_list("x"), "invalid list value: x"},
      {CodecError::invalid_vector("x"), "invalid vector value: x"},
      {CodecError::invalid_storage_class("x"), "invalid storage class: x"},
      {CodecError::unexpected_tag("property tag", 0x03), "unexpected tag 0x03, expected property tag"},
      {CodecError::unexpected_tag("list tag", 0xab), "unexpected tag 0xab, expected list tag"},
      {CodecError::truncated(), "truncated input"},
      {CodecError::non_canonical("x"), "non-canonical encoding: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(codec_error_to_text(c.error), c.text);
}

}  // namespace
}  // namespace nuxo::types
