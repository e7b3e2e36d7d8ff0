/*
 * Turns the outcome of a lowering step into a string that a test can compare in one go.
 * lowered_text takes a Result or a Status, while text_of prints a plain value through a
 * DebugWriter. The put_debug overloads call each other through vectors, optionals and pairs until
 * they reach a value that the writer or write_debug can print.
 */
#pragma once
// Lowering results as text, for tables of cases: the debug form of a value,
// or "error: " and the error's display text.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/debug_print.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core::testing {

template <class T>
std::string lowered_text(const Result<T, QueryError>& r) {
  if (!r) return "error: " + query_error_to_text(r.error());
  return ql::debug_text(*r);
}

// A Status carries no value, so success is written as "ok".
inline std::string lowered_text(const Status<QueryError>& r) {
  return r ? std::string("ok") : "error: " + query_error_to_text(r.error());
}

// The debug form of lists, optionals and pairs of printable values.
template <class T>
void put_debug(ql::DebugWriter& w, const T& value);
// The container overloads are declared ahead of their bodies so that nested values, such as a
// vector of optionals, find the matching overload instead of falling through to the general
// template.
template <class T>
void put_debug(ql::DebugWriter& w, const std::vector<T>& values);
template <class T>
void put_debug(ql::DebugWriter& w, const std::optional<T>& value);
template <class A, class B>
void put_debug(ql::DebugWriter& w, const std::pair<A, B>& pair);
// For an exact match a plain function is preferred to a template, so strings and 64-bit integers
// go straight to the writer and not to write_debug.
inline void put_debug(ql::DebugWriter& w, const std::string& value) { w.text(value); }
inline void put_debug(ql::DebugWriter& w, std::int64_t value) { w.integer(value); }
template <class T>
void put_debug(ql::DebugWriter& w, const std::vector<T>& values) {
  w.list_of(values, [&](const T& v) { put_debug(w, v); });
}
template <class T>
void put_debug(ql::DebugWriter& w, const std::optional<T>& value) {
  w.optional(value, [&](const T& v) { put_debug(w, v); });
}
template <class A, class B>
void put_debug(ql::DebugWriter& w, const std::pair<A, B>& pair) {
  w.pair([&] {
    put_debug(w, pair.first);
    put_debug(w, pair.second);
  });
}
template <class T>
void put_debug(ql::DebugWriter& w, const T& value) {
  write_debug(w, value);
}

template <class T>
std::string text_of(const T& value) {
  std::string out;
  // The writer appends to out, so out has to be declared before it.
  ql::DebugWriter w(out);
  put_debug(w, value);
  return out;
}

}  // namespace nuxo::core::testing
