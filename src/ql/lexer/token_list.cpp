#include "ql/lexer/token_list.h"

#include "ql/lexer/text_cursor.h"

namespace nuxo::ql {

TokenSpan TokenList::span(std::size_t i) const {
  const TokenPosition& at = tokens_[i].position();
  TextCursor c{at.line, at.column, 0};
  advance(c, written(i));
  return {at.byte_start, at.byte_end, at.line, at.column, c.line, c.column, c.total};
}

}  // namespace nuxo::ql
