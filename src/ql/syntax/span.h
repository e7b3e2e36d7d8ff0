#pragma once
// Spans of syntax-tree nodes. A position is an index into the token list that
// was parsed (the cursor before the first token is 0); a span is the pair of
// positions before the first and after the last token of a construct, end
// exclusive. A composite node spans from the smallest start to the largest end
// of its parts. The front end resolves spans into source locations through the
// token-span table.

#include <algorithm>

#include "ql/lexer/token_range.h"

namespace nuxo::ql::syntax {

inline TokenRange span_union(TokenRange a, TokenRange b) {
  return {std::min(a.start, b.start), std::max(a.end, b.end)};
}

}  // namespace nuxo::ql::syntax
