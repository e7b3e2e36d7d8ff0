/*
 * Cuts a leading bracketed tag from exception text; if the rest is not valid UTF-8, all its
 * non-ASCII bytes become '?', even those in well-formed sequences.
 */
#include "types/json_reader_message.h"

#include "types/utf8.h"

namespace nuxo::types {

std::string json_reader_message(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  std::string message(what);
  if (!is_valid_utf8(message)) {
    for (char& c : message) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
  }
  return message;
}

}  // namespace nuxo::types
