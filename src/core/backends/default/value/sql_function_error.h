#pragma once
// Failure of an SQL value function body. The calling frame reports it to
// SQLite: with SQLITE_CONSTRAINT_FUNCTION and `message` as it stands, or with
// `sqlite_code` when the failure came from SQLite itself.

#include <string>
#include <string_view>
#include <utility>

#include "types/codec_error.h"
#include "types/render/render_error.h"
#include "types/value_error.h"

namespace nuxo::core {

// Message of a registration whose state is missing. Never reached through
// SQL input; reported as an SQL error instead of ending the host process.
inline constexpr std::string_view kNullFunctionMessage = "Internal error - null function pointer";
inline constexpr std::string_view kNullAggregateMessage = "Internal error - null aggregate pointer";

struct SqlFunctionError {
  std::string message;
  int sqlite_code = 0;  // 0: an error of the function itself (SQLITE_CONSTRAINT_FUNCTION)

  const std::string& display() const { return message; }
  bool operator==(const SqlFunctionError&) const = default;
};

inline SqlFunctionError function_error(std::string message) { return {std::move(message), 0}; }
inline SqlFunctionError sqlite_function_error(int code, std::string message) {
  return {std::move(message), code};
}
// A run-time value (a node, relationship, path, list or map built in SQL)
// where a function reads a property value is a type error of the query, worded
// by the value's kind; any other codec failure keeps its own text.
SqlFunctionError function_error(const types::CodecError& e);
// A rendering that failed to read its value is worded as the codec failure.
SqlFunctionError function_error(const types::RenderError& e);
inline SqlFunctionError function_error(const types::ValueError& e) { return {e.display(), 0}; }

}  // namespace nuxo::core
