#pragma once
// ClauseChunking: the rest of a query part (or of a projection's tail) cut
// into chunks, each beginning with a start word, and each chunk explained on
// its own as a nested input. Start words inside brackets do not cut.

#include <optional>

#include "ql/diagnostics/syntax_context.h"
#include "ql/diagnostics/syntax_label.h"
#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// `start(p)` takes a chunk's start words, `body(p)` one element of its body
// (both yield whether they matched); `chunk` explains one chunk, which it
// must use up. The start is optional for the first chunk only. Each chunk's
// result is grouped with `label` and `context`. Fails unless every chunk up
// to the end of the input is explained.
template <class Start, class Body, class Chunk>
std::optional<DiagnosticResult> clause_chunking(Parser& p, Start&& start, Body&& body, Chunk&& chunk, SyntaxLabel label,
                                                SyntaxContext context) {
  DiagnosticResult out = DiagnosticResult::none();
  for (bool first = true;; first = false) {
    const Parser::Mark before = p.mark();
    if (!first && p.at_end()) break;
    const bool started = start(p);
    if (!started && !first) break;
    while (body(p)) {
    }
    const TokenRange stretch{before.pos, p.pos()};
    std::optional<DiagnosticResult> r =
        stretch.start == stretch.end ? std::nullopt : explain_nested(p, stretch, chunk);
    if (!r) {
      if (first) return std::nullopt;
      p.rewind(before);
      break;
    }
    out = merge(std::move(out), std::move(*r).grouped_as({label, stretch, context}));
  }
  if (!p.at_end()) return std::nullopt;
  return out;
}

}  // namespace nuxo::ql::parser
