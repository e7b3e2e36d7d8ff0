/*
 * Turns what a part rule did into the records or the description that the next part works with.
 * clause_part calls part_outcome after running a rule, and missing_part also for a required part
 * that is absent. A none result carries the element just read, while plain records silence the
 * parts that follow.
 */
#include "ql/parser/diagnostic/clause_part.h"

namespace nuxo::ql::parser::clause_part_detail {

DiagnosticResult missing_part(const ClausePartShape& shape, const ElementDescription& preceding) {
  return DiagnosticResult::from(missing_after_diag(preceding.label, shape.element, preceding.span, preceding.context));
}

DiagnosticResult part_outcome(const ClausePartShape& shape, const ElementDescription& preceding, std::size_t start,
                              PartRun run) {
  const SyntaxContext context = preceding.context;
  if (!run.result) {
    if (!run.skipped) return missing_part(shape, preceding);
    DiagnosticRecord expected{DiagnosticRecord::ExpectedAfter{preceding.label, shape.element, SyntaxLabel::none(),
                                                               preceding.span, *run.skipped, context}};
    // Without a stop run the part had the rest of the input, so a plain record is enough. With
    // one, later parts still have tokens to read, and the grouped form gives them a described
    // element to continue from.
    if (!shape.stop_run) return DiagnosticResult::record(std::move(expected));
    DiagnosticList list;
    list.push_back(std::move(expected));
    return DiagnosticResult::grouped(std::move(list), {shape.element, *run.skipped, context});
  }
  DiagnosticResult result = std::move(*run.result);
  const ElementDescription read{shape.element, {start, run.read_end}, context};
  if (!run.skipped) {
    if (result.is_none()) return DiagnosticResult::none(read);
    return result;
  }
  // The records already explain the part, so the absorbed tokens get no second report.
  if (result.is_plain_records()) return result;
  // A grouped result names its own element, which is preferred over the part's general label.
  const ElementDescription before = result.is_grouped() ? *result.described() : read;
  return merge(std::move(result), DiagnosticResult::from(unexpected_after_diag(before.label, SyntaxLabel::none(),
                                                                               *run.skipped, before.span, context)));
}

}  // namespace nuxo::ql::parser::clause_part_detail
