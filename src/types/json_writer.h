#pragma once
// Compact JSON output in the engine's own number and string forms:
//  - integers in decimal;
//  - floats in fixed notation, never an exponent: an integral double with one
//    decimal ("3.0", "18446744073709551616.0"), negative zero as "-0.0",
//    anything else with the fewest digits that read back to the same double;
//  - strings with \" \\ \b \f \n \r \t escaped, other characters below U+0020
//    as \u00XX in upper-case hex, everything else (DEL, non-ASCII) unchanged.
// Text must be valid UTF-8 and floats finite; anything else is refused, so
// the output always reads back.

#include <cstdint>
#include <string>
#include <string_view>

#include "types/result.h"

namespace nuxo::types {

enum class JsonWriteError : std::uint8_t {
  InvalidUtf8,  // a string or key that is not UTF-8
  NonFinite,    // a NaN or infinite number
};

// Appends the JSON string literal of `text`.
Status<JsonWriteError> write_json_string(std::string& out, std::string_view text);

// Appends the decimal text of `value`.
void write_json_integer(std::string& out, std::int64_t value);

// Appends the float text of a finite double ("3.0", "-0.0", "0.1").
Status<JsonWriteError> write_float_text(std::string& out, double value);

// Appends the plain float text of a finite double: fixed notation, fewest
// round-trip digits, no fraction added ("3", "-0", "0.0000001").
Status<JsonWriteError> write_float_plain(std::string& out, double value);

// Streaming writer that places the separators. The first failure sticks:
// later calls still append but `status()` reports it.
//
// Members of an object are written in the order given; the engine's objects
// pass their keys in ascending byte order.
class JsonWriter {
 public:
  // REQUIRES: `out` outlives the writer.
  explicit JsonWriter(std::string& out) : out_(out) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void begin_array();
  void end_array();
  void begin_object();
  void end_object();
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void number(double value);  // float text; non-finite fails
  void string(std::string_view text);
  // Appends text that is already JSON (one complete value).
  void raw(std::string_view json);

  bool ok() const { return !failed_; }
  Status<JsonWriteError> status() const;

 private:
  void separate();
  void fail(JsonWriteError e);

  std::string& out_;
  bool need_comma_ = false;
  bool failed_ = false;
  JsonWriteError error_ = JsonWriteError::InvalidUtf8;
};

}  // namespace nuxo::types
