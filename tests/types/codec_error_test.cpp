/*
 * Pins the display text of codec errors by building one error per case, with or without a detail
 * string, and comparing what display() returns with the expected wording.
 */
#include "types/codec_error.h"

#include <gtest/gtest.h>

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

TEST(CodecError, DisplayTexts) {
  struct Case {
    CodecError error;
    const char* display;
  };
  // Tags print as 0x and two lowercase hex digits, so 0x03 keeps its leading zero. unexpected_tag
  // takes the expected text first, though the message names the actual tag first.
  const Case cases[] = {
      {codec_error(CodecErrorKind::EmptyInput), "empty input"},
      {unknown_tag(0x7f), "unknown tag 0x7f"},
      {codec_error(CodecErrorKind::InvalidUtf8), "invalid UTF-8"},
      {codec_error(CodecErrorKind::InvalidJson, "eof"), "invalid JSON: eof"},
      {codec_error(CodecErrorKind::InvalidSpatial, "x"), "invalid spatial value: x"},
      {codec_error(CodecErrorKind::InvalidStorageClass, "REAL"), "invalid storage class: REAL"},
      {unexpected_tag("property tag", 0x03), "unexpected tag 0x03, expected property tag"},
      {unexpected_tag("spatial top-level tag", 0xab),
       "unexpected tag 0xab, expected spatial top-level tag"},
      {codec_error(CodecErrorKind::Truncated), "truncated input"},
      {codec_error(CodecErrorKind::NonCanonical, "y"), "non-canonical encoding: y"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

}  // namespace
}  // namespace nuxo::types
