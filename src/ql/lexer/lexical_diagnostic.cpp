/*
 * Gives the closing bracket text for a group delimiter, empty for values outside the enum.
 */
#include "ql/lexer/lexical_diagnostic.h"

namespace nuxo::ql {

std::string_view group_end_text(GroupDelimiter d) {
  switch (d) {
    case GroupDelimiter::Paren: return ")";
    case GroupDelimiter::Bracket: return "]";
    case GroupDelimiter::Curly: return "}";
  }
  return "";
}

}  // namespace nuxo::ql
