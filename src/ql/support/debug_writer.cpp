/*
 * Appends single values to out_ as readable debug text, with strings quoted and escaped and
 * non-finite numbers spelled as words. Each method calls separate() before it writes its value.
 */
#include "ql/support/debug_writer.h"

#include <cmath>

#include "types/json_writer.h"

namespace nuxo::ql {

void DebugWriter::unit(std::string_view name) {
  separate();
  out_.append(name);
}

void DebugWriter::text(std::string_view value) {
  separate();
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  for (char ch : value) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // the control-character test below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out_.append("\\\""); continue;
      case '\\': out_.append("\\\\"); continue;
      case '\n': out_.append("\\n"); continue;
      case '\r': out_.append("\\r"); continue;
      case '\t': out_.append("\\t"); continue;
      case '\0': out_.append("\\0"); continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out_.append("\\u{");
      if (c >= 0x10) out_.push_back(kHex[c >> 4]);
      out_.push_back(kHex[c & 0xF]);
      out_.push_back('}');
    } else {
      out_.push_back(ch);
    }
  }
  out_.push_back('"');
}

void DebugWriter::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
}

void DebugWriter::integer(std::int64_t value) {
  separate();
  types::write_json_integer(out_, value);
}

void DebugWriter::real(double value) {
  separate();
  if (std::isnan(value)) {
    out_.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out_.append(value < 0 ? "-inf" : "inf");
    return;
  }
  const std::size_t start = out_.size();
  (void)types::write_float_plain(out_, value);  // finite: cannot fail
  // The search begins at this number's own text, so a dot written earlier does not count; 3
  // becomes 3.0 and stays distinct from an integer.
  if (out_.find('.', start) == std::string::npos) out_.append(".0");
}

}  // namespace nuxo::ql
