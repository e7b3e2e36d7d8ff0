#pragma once
// The switch of the small-write fast path: the environment variable
// NUXO_SMALL_WRITE_FAST_PATH, read for every statement.

#include <optional>
#include <string_view>

namespace nuxo::core {

inline constexpr const char* kSmallWriteFastPathVariable = "NUXO_SMALL_WRITE_FAST_PATH";

// Off only for "0", "false", "off" and "no", trimmed of white space and in
// any ASCII case; on when unset, not UTF-8, or anything else ("" included).
bool small_write_fast_path_setting(std::optional<std::string_view> value);

bool small_write_fast_path_enabled();

}  // namespace nuxo::core
