#pragma once
// The failed result of a temporal construction, reading or arithmetic step.

#include <string>
#include <string_view>

#include "types/result.h"
#include "types/value_error.h"

namespace nuxo::types {

inline Err<ValueError> temporal_failure(std::string_view message) {
  return Err(invalid_temporal(std::string(message)));
}

// Passes a construction failure on as its message.
template <class T>
Result<T, std::string> text_of(Result<T, ValueError> r) {
  if (!r) return Err(std::move(r).error().message);
  return std::move(r).value();
}

}  // namespace nuxo::types
