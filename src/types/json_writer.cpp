/*
 * Appends JSON text to a caller's string, through free functions for single scalars and a writer
 * class that puts separators around them. The free functions check their input before appending,
 * so a refusal leaves the string as it was. The class records such a refusal, appends a
 * placeholder and carries on, so the outcome has to be asked for at the end. Callers must balance
 * begin and end calls and give a key before each member value.
 */
#include "types/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "types/utf8.h"

namespace nuxo::types {
namespace {

// Longest fixed-notation double: 309 integer digits of DBL_MAX, or the "0."
// and 324 fraction digits of the smallest subnormal.
constexpr std::size_t kFloatBuffer = 400;

// Exact value in fixed notation with one decimal.
void append_fixed_one_decimal(std::string& out, double value) {
  // A sign, 309 digits, the point and one decimal make 312 characters at most, so the conversion
  // fits and r.ec needs no check.
  std::array<char, kFloatBuffer> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 1);
  out.append(buf.data(), r.ptr);
}

// Shortest round-trip digits laid out in fixed notation. Taken from the
// scientific form, because fixed to_chars prefers the exact digits of large
// integers (2^64 would print all 20 instead of 17 digits and three zeros).
void append_shortest_fixed(std::string& out, double value) {
  // 32 is enough for the scientific form: sign, 17 digits, point, 'e', exponent sign and three
  // exponent digits make 24.
  std::array<char, 32> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // std::from_chars does not accept a leading '+', so without this 1e+20 would leave the exponent
  // at 0.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // 0.00012 is "1.2e-04": digits "12", point -3, giving "0." + "000" + "12". 1234.5 has point 4 of
  // 5 digits, so the point goes inside. 2^64 has 17 digits and point 20, so three zeros follow.
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const long n = static_cast<long>(digits.size());
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (point >= n) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
}

}  // namespace

Status<JsonWriteError> write_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) return Err(JsonWriteError::InvalidUtf8);
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending unescaped run
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up also pass here, so multi-byte characters are copied whole within a run.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the plain bytes before the escape: in `a"b` the quote at index 1 copies "a", and the
    // next run starts at 2.
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
  return {};
}

void write_json_integer(std::string& out, std::int64_t value) {
  std::array<char, 24> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), r.ptr);
}

Status<JsonWriteError> write_float_text(std::string& out, double value) {
  if (!std::isfinite(value)) return Err(JsonWriteError::NonFinite);
  if (value == 0.0 && std::signbit(value)) {
    out.append("-0.0");
  } else if (value == std::trunc(value)) {
    append_fixed_one_decimal(out, value);
  } else {
    append_shortest_fixed(out, value);
  }
  return {};
}

Status<JsonWriteError> write_float_plain(std::string& out, double value) {
  if (!std::isfinite(value)) return Err(JsonWriteError::NonFinite);
  append_shortest_fixed(out, value);
  return {};
}

// One flag replaces a stack of containers: opening a container or writing a key clears it, and a
// finished value, including a closed container, sets it for the enclosing level.
void JsonWriter::separate() {
  if (need_comma_) out_.push_back(',');
}

void JsonWriter::fail(JsonWriteError e) {
  if (!failed_) error_ = e;
  failed_ = true;
}

void JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  need_comma_ = false;
}

void JsonWriter::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

void JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  need_comma_ = false;
}

void JsonWriter::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}

void JsonWriter::key(std::string_view name) {
  separate();
  if (auto s = write_json_string(out_, name); !s) {
    fail(s.error());
    // An empty key stands in for the refused one, so the colon and value that follow still have a
    // name before them.
    out_.append("\"\"");
  }
  out_.push_back(':');
  need_comma_ = false;
}

void JsonWriter::null() {
  separate();
  out_.append("null");
  need_comma_ = true;
}

void JsonWriter::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
  need_comma_ = true;
}

void JsonWriter::integer(std::int64_t value) {
  separate();
  write_json_integer(out_, value);
  need_comma_ = true;
}

void JsonWriter::number(double value) {
  separate();
  if (auto s = write_float_text(out_, value); !s) {
    fail(s.error());
    out_.append("null");  // keeps the text well-formed; the failure is reported
  }
  need_comma_ = true;
}

void JsonWriter::string(std::string_view text) {
  separate();
  if (auto s = write_json_string(out_, text); !s) {
    fail(s.error());
    out_.append("null");
  }
  need_comma_ = true;
}

void JsonWriter::raw(std::string_view json) {
  separate();
  out_.append(json);
  need_comma_ = true;
}

Status<JsonWriteError> JsonWriter::status() const {
  if (failed_) return Err(error_);
  return {};
}

}  // namespace nuxo::types
