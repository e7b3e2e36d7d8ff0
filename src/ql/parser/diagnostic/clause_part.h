#pragma once
// Clauses explained part by part. A clause rule reads its head keyword, then
// runs its parts in order; each part knows the element before it (the head,
// or what the previous part recognised) so that its records can say
// "Missing {} after '{}'". A part decides whether it is there, lets its part
// rule explain it, and reports what is missing, left over or unreadable.
// Once a part has reported records, the later parts stay silent.

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include "ql/diagnostics/diagnostic_record.h"
#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/syntax_label.h"
#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/groups.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// Cuts a part's stretch at the cursor (possibly empty).
using StopRun = TokenRange (*)(Parser&);

struct ClausePartShape {
  SyntaxLabel element;          // names the part in records
  StopRun stop_run = nullptr;   // none: the part runs on the rest of the input
  bool absorb = false;          // tokens the part rule leaves belong to the part
  bool optional = false;        // an absent part is no fault
};

namespace clause_part_detail {

template <class Rule>
std::optional<DiagnosticResult> run_rule(Parser& p, Rule& rule, const ElementDescription& preceding) {
  if constexpr (std::is_invocable_v<Rule&, Parser&, const ElementDescription&>) {
    return rule(p, preceding);
  } else {
    return rule(p);
  }
}

// What the part rule did over the part's stretch, in this input's positions.
struct PartRun {
  std::optional<DiagnosticResult> result;
  std::size_t read_end = 0;            // where the rule stopped (its start when it failed)
  std::optional<TokenRange> skipped;   // tokens absorbed after it
};

// Records for an outcome; `start` is where the part began.
DiagnosticResult part_outcome(const ClausePartShape& shape, const ElementDescription& preceding,
                              std::size_t start, PartRun run);

DiagnosticResult missing_part(const ClausePartShape& shape, const ElementDescription& preceding);

}  // namespace clause_part_detail

// One part, run with the output of the part before it (or the head's value)
// as `context`. Fails only when the context names no preceding element.
template <class Rule>
std::optional<DiagnosticResult> clause_part(Parser& p, const DiagnosticResult& context, const ClausePartShape& shape,
                                            Rule&& rule) {
  using clause_part_detail::PartRun;
  if (context.is_plain_records()) {
    if (shape.absorb && !shape.stop_run) {
      (void)take_rest(p);
      return DiagnosticResult::records({});
    }
    return DiagnosticResult::from(
        internal_error_diag(PseudoParserError::UnreachableSuccessorErrorToUncontainedError));
  }
  if (!context.described()) return std::nullopt;
  const ElementDescription preceding = *context.described();
  auto absent = [&] {
    if (shape.optional) return DiagnosticResult::none(preceding);
    return clause_part_detail::missing_part(shape, preceding);
  };
  if (p.at_end()) return absent();

  const std::size_t start = p.pos();
  // Runs the part rule at the cursor, then absorbs what it left; `run.read_end`
  // and `run.skipped` are positions of the parser it runs in, and so is the
  // span of `seen`, the preceding element as the rule sees it.
  auto attempt = [&](Parser& in, const ElementDescription& seen) {
    PartRun run;
    const Parser::Mark begin = in.mark();
    run.result = clause_part_detail::run_rule(in, rule, seen);
    if (!run.result) in.rewind(begin);
    run.read_end = in.pos();
    if (shape.absorb && !in.at_end()) run.skipped = take_rest(in);
    return run;
  };

  if (!shape.stop_run) return clause_part_detail::part_outcome(shape, preceding, start, attempt(p, preceding));

  const TokenRange stretch = shape.stop_run(p);
  if (stretch.start == stretch.end) return absent();
  // The preceding element stands before the stretch: in the stretch's
  // positions its span wraps around, and the shift of the rule's records
  // back by stretch.start restores it exactly (unsigned arithmetic).
  ElementDescription seen = preceding;
  seen.span = {preceding.span.start - stretch.start, preceding.span.end - stretch.start};
  PartRun run;
  const bool used_up = parse_nested(p, stretch, stretch.start, [&](Parser& nested) -> std::optional<bool> {
                         run = attempt(nested, seen);
                         return true;
                       }).has_value();
  if (!used_up) run.result.reset();
  if (run.result) run.result->shift(stretch.start);
  run.read_end += stretch.start;
  if (run.skipped) run.skipped = TokenRange{run.skipped->start + stretch.start, run.skipped->end + stretch.start};
  return clause_part_detail::part_outcome(shape, preceding, start, std::move(run));
}

// A part bound to its shape and rule, ready for run_parts.
template <class Rule>
auto part(ClausePartShape shape, Rule rule) {
  return [shape, rule = std::move(rule)](Parser& p, const DiagnosticResult& context) mutable {
    return clause_part(p, context, shape, rule);
  };
}

// Runs `parts` in order, the first with `context`, each later one with the
// output of the one before. Outputs are merged left to right, except that
// once the merged result is a plain list, later outputs are dropped. With no
// parts the result is `context`. Fails when a part fails.
template <class... Parts>
std::optional<DiagnosticResult> run_parts(Parser& p, DiagnosticResult context, Parts&&... parts) {
  DiagnosticResult result = context;
  auto step = [&](auto& one) {
    std::optional<DiagnosticResult> out = one(p, context);
    if (!out) return false;
    if (!result.is_plain_records()) result = merge(std::move(result), *out);
    context = std::move(*out);
    return true;
  };
  if (!(step(parts) && ...)) return std::nullopt;
  return result;
}

// A clause: its head (a selector yielding the head's description), then its
// parts, which must use the input up. Once a part has reported, what the
// later parts leave of the clause is not examined.
template <class Head, class... Parts>
std::optional<DiagnosticResult> clause_rule(Parser& p, Head&& head, Parts&&... parts) {
  const std::optional<ElementDescription> h = head(p);
  if (!h) return std::nullopt;
  std::optional<DiagnosticResult> r = run_parts(p, DiagnosticResult::none(*h), parts...);
  if (r && r->is_plain_records()) (void)take_rest(p);
  if (!r || !p.at_end()) return std::nullopt;
  return r;
}

// The head and every token after it as one Malformed record in the head's
// context: over the tokens after the head, or the head itself when none
// follow.
template <class Head>
std::optional<DiagnosticResult> malformed_clause(Parser& p, Head&& head) {
  const std::optional<ElementDescription> h = head(p);
  if (!h) return std::nullopt;
  const TokenRange rest = take_rest(p);
  const TokenRange span = rest.start == rest.end ? h->span : rest;
  return DiagnosticResult::from(malformed_diag(SyntaxLabel::none(), span, h->context));
}

// clause_rule, else malformed_clause.
template <class Head, class... Parts>
std::optional<DiagnosticResult> clause_rule_or_malformed(Parser& p, Head&& head, Parts&&... parts) {
  const Parser::Mark start = p.mark();
  if (std::optional<DiagnosticResult> r = clause_rule(p, head, parts...)) return r;
  p.rewind(start);
  return malformed_clause(p, head);
}

}  // namespace nuxo::ql::parser
