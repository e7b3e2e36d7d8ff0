#pragma once
// The delimited list with recovery: items with separators between them,
// where each item's stretch is cut at the next separator and explained on
// its own, so a bad item never hides the items after it. Separators in the
// wrong place are reported: a run before the first item as Leading, extra
// separators between two items as Repeating, separators after the last item
// as Trailing (past the one a list may allow).

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "ql/diagnostics/diagnostic_record.h"
#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/syntax_context.h"
#include "ql/diagnostics/syntax_label.h"
#include "ql/lexer/punct_kind.h"
#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/parser.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {

// What a list found: nothing at all, only leading separators, or items.
enum class ListStatus : std::uint8_t { Nothing, OnlyLeading, Items };

struct ListOutcome {
  DiagnosticResult result;
  ListStatus status = ListStatus::Nothing;
};

// Cuts the stretch of one item at the cursor: at least one token, up to the
// separator. Nothing when the next token is the separator or the input ends.
using ItemCutter = std::optional<TokenRange> (*)(Parser&);

// A run of skip elements up to the next ",", at least one.
std::optional<TokenRange> cut_before_comma(Parser& p);

struct DelimitedListShape {
  SyntaxContext context{};
  PunctKind separator = PunctKind::Comma;
  ItemCutter cut = cut_before_comma;
  bool one_trailing_allowed = false;  // one separator after the last item passes silently
  bool group_first_item = true;       // else the first item's result is only shifted
};

// The list's result, or one Internal record with `code` when it found
// nothing at all (no item, no separator).
DiagnosticResult list_result_or_internal(ListOutcome list, PseudoParserError code);

// One or more separators of `kind`; their span.
std::optional<TokenRange> separator_run(Parser& p, PunctKind kind);

namespace delimited_list_detail {

template <class Item>
std::optional<DiagnosticResult> run_item(Parser& nested, Item& item, bool first) {
  if constexpr (std::is_invocable_v<Item&, Parser&, bool>) {
    return item(nested, first);
  } else {
    return item(nested);
  }
}

// Out of line, off the frames the items recurse under: the list's result
// takes a run of separators (`where` them) ...
void add_separators(ListOutcome& out, const DelimitedListShape& shape, TokenRange span,
                    record_detail::DelimiterWhere where);
// ... or an item explained over `stretch`, after the repeated separators
// before it, if any.
void add_item(ListOutcome& out, const DelimitedListShape& shape, TokenRange stretch, bool first,
              std::optional<TokenRange> repeating, DiagnosticResult& item);

// The next item added to `out`; false, with the cursor back, when it cannot
// be cut or explained.
template <class Item>
[[gnu::noinline]] bool add_next_item(Parser& p, const DelimitedListShape& shape, Item& item, bool first,
                                     std::optional<TokenRange> repeating, ListOutcome& out) {
  const Parser::Mark start = p.mark();
  const std::optional<TokenRange> stretch = shape.cut(p);
  if (!stretch) return false;
  std::optional<DiagnosticResult> r =
      explain_nested(p, *stretch, [&](Parser& nested) { return run_item(nested, item, first); });
  if (!r) {
    p.rewind(start);
    return false;
  }
  add_item(out, shape, *stretch, first, repeating, *r);
  return true;
}

}  // namespace delimited_list_detail

// The list over the rest of the input. `item` explains one item stretch as
// a nested input it must use up: `item(Parser&)`, or `item(Parser&, bool
// first)` when the first item is special. The list stops before a separator
// whose item cannot be cut or explained; what follows is the caller's.
template <class Item>
ListOutcome delimited_list(Parser& p, const DelimitedListShape& shape, Item&& item) {
  using delimited_list_detail::add_next_item;
  using delimited_list_detail::add_separators;
  using Where = record_detail::DelimiterWhere;
  ListOutcome out{DiagnosticResult::none(), ListStatus::Nothing};
  if (const std::optional<TokenRange> leading = separator_run(p, shape.separator)) {
    add_separators(out, shape, *leading, Where::Leading);
  }
  if (!add_next_item(p, shape, item, true, std::nullopt, out)) return out;
  for (;;) {
    const Parser::Mark before = p.mark();
    if (!expect_punct(p, shape.separator)) break;
    const std::optional<TokenRange> repeating = separator_run(p, shape.separator);
    if (!add_next_item(p, shape, item, false, repeating, out)) {
      p.rewind(before);
      break;
    }
  }
  if (shape.one_trailing_allowed && !expect_punct(p, shape.separator)) return out;
  if (const std::optional<TokenRange> trailing = separator_run(p, shape.separator)) {
    add_separators(out, shape, *trailing, Where::Trailing);
  }
  return out;
}

}  // namespace nuxo::ql::parser
