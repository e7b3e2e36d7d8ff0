#pragma once
// Checks of text arguments at the C boundary.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nuxo.h"
#include "types/result.h"

namespace nuxo::capi {

// A description of the first UTF-8 fault in `bytes`, or nothing when the
// bytes are valid UTF-8 (overlong forms, surrogates and code points above
// U+10FFFF are faults).
std::optional<std::string> utf8_fault(std::string_view bytes);

// The bytes of a NUL-terminated argument, or `not_utf8_message` when they are
// not UTF-8. REQUIRES: s is not NULL.
// The refusal of Cypher text that is not UTF-8.
inline constexpr std::string_view kCypherNotUtf8 = "openCypher not utf-8";

Result<std::string_view, std::string_view> c_string_arg(const char* s, std::string_view not_utf8_message);

// The bytes of a NuxoTextView without a UTF-8 check: a NULL pointer with
// length 0 is the empty text; with another length it fails with
// "{label} pointer is null with non-zero length".
Result<std::string_view, std::string> text_view_bytes(NuxoTextView v, std::string_view label);

// text_view_bytes, then the UTF-8 check failing with "{label} is not utf-8".
Result<std::string_view, std::string> text_view_arg(NuxoTextView v, std::string_view label);

}  // namespace nuxo::capi
