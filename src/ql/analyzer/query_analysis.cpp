/*
 * Flattens a parsed query, or a CALL standing alone, into one ordered list of analysed clauses.
 * The helpers append to a vector owned by the entry point and hand the same context down, so
 * clauses are analysed in source order and a later one can see what earlier ones bound. The first
 * error ends the walk and is passed up as it is; the clauses gathered until then are dropped with
 * the vector.
 */
#include "ql/analyzer/query_analysis.h"

#include <utility>

#include "ql/analyzer/clause_analysis.h"
#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/procedure_call.h"
#include "ql/analyzer/projection_analysis.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {
namespace {

// The reading clauses, then the updating clauses, of one part.
Status<AnalysisError> analyze_clauses(AnalysisContext& context, const std::vector<syntax::ReadingClause>& reading,
                                      const std::vector<syntax::UpdatingClause>& updating, std::vector<Clause>& out) {
  for (const auto& clause : reading) {
    auto c = analyze_reading_clause(context, clause);
    if (!c) return Err(std::move(c).error());
    out.push_back(std::move(*c));
  }
  // Runs after the reading loop so that names bound by the reading clauses are already in the
  // context.
  for (const auto& clause : updating) {
    auto c = analyze_updating_clause(context, clause);
    if (!c) return Err(std::move(c).error());
    out.push_back(std::move(*c));
  }
  return {};
}

// The return body is optional: a part without one adds no Return, and the list ends with its last
// reading or updating clause.
Status<AnalysisError> analyze_single_part(AnalysisContext& context, const syntax::SinglePartQuery& part,
                                          std::vector<Clause>& out) {
  if (auto s = analyze_clauses(context, part.reading, part.updating, out); !s) return s;
  if (part.return_body) {
    auto projection = analyze_projection(context, *part.return_body, ProjectionMode::Return);
    if (!projection) return Err(std::move(projection).error());
    out.push_back(Clause{as_return(std::move(*projection))});
  }
  return {};
}

Status<AnalysisError> analyze_with(AnalysisContext& context, const syntax::With& with, std::vector<Clause>& out) {
  // The WHERE is analysed together with the projection, not after it, because it may also read
  // names from before the projection. Null stands for no WHERE.
  auto projection =
      analyze_projection(context, with.body, ProjectionMode::With, with.where ? &**with.where : nullptr);
  if (!projection) return Err(std::move(projection).error());
  // With is filled by position and takes the WHERE third, ahead of ORDER BY, while Projection
  // declares it last. Keep the two orders in mind when either struct changes.
  out.push_back(Clause{With{std::move(projection->exprs), projection->distinct, std::move(projection->where_),
                            std::move(projection->order_by), std::move(projection->skip),
                            std::move(projection->limit)}});
  return {};
}

}  // namespace

// Both query shapes write into the same vector, so part boundaries survive only as With clauses.
// For example, MATCH (a) WITH a MATCH (b) RETURN b has one part and a final part, and gives four
// clauses: the match, the With, the match, the Return.
AnalysisResult<std::vector<Clause>> analyze_single_query(AnalysisContext& context, const syntax::SingleQuery& query) {
  std::vector<Clause> out;
  auto status = std::visit(Overloaded{
                               [&](const syntax::SinglePartQuery& q) { return analyze_single_part(context, q, out); },
                               [&](const syntax::MultiPartQuery& q) -> Status<AnalysisError> {
                                 for (const auto& part : q.parts) {
                                   if (auto s = analyze_clauses(context, part.reading, part.updating, out); !s) return s;
                                   if (auto s = analyze_with(context, part.with, out); !s) return s;
                                 }
                                 return analyze_single_part(context, q.final_part, out);
                               },
                           },
                           query.node);
  if (!status) return Err(std::move(status).error());
  return out;
}

// UNION is refused before any clause is analysed, so a refused query leaves the context untouched.
AnalysisResult<std::vector<Clause>> analyze_query(AnalysisContext& context, const syntax::RegularQuery& query) {
  if (!query.unions.empty()) {
    return Err(AnalysisError{
        AnalysisError::Unsupported{{Construct::Query, query.span}, "UNION inside EXPLAIN or EXISTS { ... }", ""}});
  }
  return analyze_single_query(context, query.first);
}

AnalysisResult<std::vector<Clause>> analyze_standalone_call(AnalysisContext& context,
                                                            const syntax::StandaloneCall& call) {
  if (const auto* implicit = std::get_if<syntax::ImplicitProcedureInvocation>(&call.invocation)) {
    return Err(AnalysisError{AnalysisError::Unsupported{{Construct::ProcedureCall, implicit->span},
                                                        "a procedure call without an argument list",
                                                        "write its arguments in parentheses"}});
  }
  // std::get throws when the variant holds another alternative, so the implicit form has to be
  // turned away before this line.
  const auto* invocation = &std::get<syntax::ExplicitProcedureInvocation>(call.invocation);
  const syntax::YieldItems* yield = nullptr;
  // The pointer stays null both without a YIELD and when the YIELD holds something other than
  // YieldItems; the procedure analysis gets the same null for the two cases.
  if (call.yield) yield = std::get_if<syntax::YieldItems>(&*call.yield);
  auto clause = analyze_procedure_call(context, invocation->name, invocation->arguments, yield);
  if (!clause) return Err(std::move(clause).error());

  // Copies the output names out of the clause, node first and score second, which fixes the column
  // order of the Return. This has to happen before the clause is moved into the list below.
  auto outputs = [](const auto& c) {
    std::vector<ExprE> exprs;
    exprs.push_back(VarE{c.node_var});
    exprs.push_back(VarE{c.score_var});
    return exprs;
  };
  // Any other clause kind yields no expressions, and the Return is then built with an empty list.
  std::vector<ExprE> exprs = std::visit(Overloaded{
                                            [&](const FulltextQueryNodes& c) { return outputs(c); },
                                            [&](const VectorQueryNodes& c) { return outputs(c); },
                                            [](const auto&) { return std::vector<ExprE>{}; },
                                        },
                                        clause->node);
  std::vector<Clause> out;
  out.push_back(std::move(*clause));
  out.push_back(Clause{Return{std::move(exprs), false, {}, std::nullopt, std::nullopt}});
  return out;
}

}  // namespace nuxo::ql::analyzer
