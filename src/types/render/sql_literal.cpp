/*
 * Writes a column value as SQL literal text, dispatching on its storage class. The helpers append
 * to one output string, and a text that cannot stand in quotes is passed on to the blob helper.
 */
#include "types/render/sql_literal.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "types/json_writer.h"

namespace nuxo::types {
namespace {

void append_blob_literal(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The three extra characters are the X and the two quotes.
  out.reserve(out.size() + 3 + 2 * bytes.size());
  out.append("X'");
  for (std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  out.push_back('\'');
}

void append_real_literal(std::string& out, double d) {
  if (std::isnan(d)) {
    out.append("X'83'");
  } else if (std::isinf(d)) {
    // 9e999 lies beyond the largest double, about 1.8e308, so reading it overflows to infinity.
    out.append(d > 0 ? "9e999" : "-9e999");
  } else {
    (void)write_float_text(out, d);  // finite: cannot fail
  }
}

void append_text_literal(std::string& out, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    out.append("CAST(");
    // The bytes a, NUL, b become CAST(X'610062' AS TEXT).
    append_blob_literal(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    out.append(" AS TEXT)");
    return;
  }
  out.reserve(out.size() + text.size() + 2);
  out.push_back('\'');
  for (char c : text) {
    // A quote is written twice, so it's becomes 'it''s'. The reservation above does not count
    // these extra characters; the string just grows.
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

}  // namespace

std::string render_sql_literal(const SqlValueRef& value) {
  std::string out;
  switch (value.storage_class()) {
    case SqlStorageClass::Null: out = "NULL"; break;
    case SqlStorageClass::Integer: write_json_integer(out, std::get<std::int64_t>(value)); break;
    case SqlStorageClass::Real: append_real_literal(out, std::get<double>(value)); break;
    case SqlStorageClass::Text: append_text_literal(out, std::get<std::string_view>(value)); break;
    case SqlStorageClass::Blob: append_blob_literal(out, std::get<std::span<const std::uint8_t>>(value)); break;
  }
  return out;
}

}  // namespace nuxo::types
