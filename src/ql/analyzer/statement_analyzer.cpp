#include "ql/analyzer/statement_analyzer.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "ql/analyzer/graph_shape_analysis.h"
#include "ql/analyzer/index_command_analysis.h"
#include "ql/analyzer/query_analysis.h"
#include "ql/analyzer/union_branches.h"
#include "ql/diagnostics/analysis_diagnostics.h"
#include "ql/support/overloaded.h"
#include "ql/syntax/expression_cost.h"

namespace nuxo::ql::analyzer {
namespace {

using Outcome = StatementAnalysis;

// Turns the result of one analysis into the statement's outcome, and makes
// the contexts of the analyses.
class Finisher {
 public:
  // Keeps a view of the text and a reference to the table, so both must outlive the Finisher;
  // analyze_statement holds it on its stack for one call.
  Finisher(std::string_view text, const TokenSpanTable& table, const FunctionCatalog* functions)
      : text_(text), table_(table), functions_(functions) {}

  // The context of one analysis: its expressions nest no deeper than the
  // engine compiles, its calls are the engine's.
  AnalysisContext context() const {
    // Returned by value with no findings in it, so callers that take a context per branch keep the
    // branches' findings and scopes apart.
    AnalysisContext context;
    context.expression_cost_limit = syntax::kExpressionDepthBudget;
    context.functions = functions_;
    return context;
  }

  // Callers write the analysis as an argument beside its context. The context is taken by
  // reference and arguments are evaluated before the body, so the findings are complete when they
  // are read here. Taking it by value could copy it before the analysis has filled it.
  template <class T, class Make>
  Outcome operator()(const AnalysisContext& context, AnalysisResult<T> result, Make make) const {
    // `make` runs on success only; a failed analysis has no value to wrap and passes no statement
    // on.
    if (!result) return finish_analysis(context, std::move(result).error(), std::nullopt, text_, table_);
    return finish_analysis(context, std::nullopt, AnalyzedStatement{make(std::move(*result))}, text_, table_);
  }

  // Commands can fail in two ways: an AnalysisError is located and listed after the findings,
  // while a FrontEndError ends in Fatal and the findings in the context are dropped.
  template <class T>
  Outcome command(const AnalysisContext& context, CommandResult<T> result) const {
    if (result) return finish_analysis(context, std::nullopt, AnalyzedStatement{std::move(*result)}, text_, table_);
    return std::visit(Overloaded{
                          [&](const AnalysisError& e) { return finish_analysis(context, e, std::nullopt, text_, table_); },
                          [](FrontEndError code) { return Outcome{Outcome::Fatal{code}}; },
                      },
                      result.error());
  }

  // A Rejected outcome holding `error` alone.
  Outcome reject_with_error(const AnalysisError& error) const {
    // For failures met without a context, so there are no warnings to carry. An error that cannot
    // be turned into a diagnostic gives Fatal instead.
    auto message = front_end_error_to_diagnostic(error, text_, table_);
    if (!message) return Outcome{Outcome::Fatal{message.error()}};
    std::vector<DiagnosticMessage> errors;
    errors.push_back(std::move(*message));
    return Outcome{Outcome::Rejected{{}, std::move(errors)}};
  }

 private:
  std::string_view text_;
  const TokenSpanTable& table_;
  const FunctionCatalog* functions_;
};

// Throws std::bad_variant_access unless the outcome is Analyzed and its statement is a Query, so
// callers test for Analyzed first.
std::vector<Clause>& clauses_of(Outcome& outcome) {
  return std::get<Query>(std::get<Outcome::Analyzed>(outcome.outcome).statement.node).clauses;
}

// The leading query and each UNION branch, each in a scope of its own;
// branches are not compared with each other. The first branch that fails
// decides the outcome.
Outcome analyze_union(const syntax::RegularQuery& query, const Finisher& finish) {
  auto as_query = [](std::vector<Clause> c) { return Query{std::move(c)}; };
  // One query keeps or drops duplicate rows throughout.
  for (const auto& part : query.unions) {
    // Each part is compared with the first one: in `A UNION B UNION ALL C` the first part has
    // `all` false and the second true, so the finding is placed at C.
    if (part.all == query.unions.front().all) continue;
    AnalysisContext context = finish.context();
    context.errors.push_back({SemanticError::MixedUnion{part.query.span}});
    // The empty clause list only fills the result's place. It is the class of the finding that
    // rejects the statement; with a mere warning this would come out as an analyzed query without
    // clauses.
    return finish(context, AnalysisResult<std::vector<Clause>>{std::vector<Clause>{}}, as_query);
  }
  // Runs on the syntax before any branch is analysed, so a finding here is reported without those
  // of the branches' own analyses.
  if (auto error = union_branches_error(query)) {
    AnalysisContext context = finish.context();
    context.errors.push_back(std::move(*error));
    return finish(context, AnalysisResult<std::vector<Clause>>{std::vector<Clause>{}}, as_query);
  }
  auto branch = [&](const syntax::SingleQuery& q) {
    AnalysisContext context = finish.context();
    return finish(context, analyze_single_query(context, q), as_query);
  };
  std::vector<DiagnosticMessage> warnings;
  // Empties an Analyzed outcome: its warnings are appended to the shared list in branch order and
  // its clauses are moved out by value, so the outcome must not be used afterwards.
  auto take = [&](Outcome& outcome) {
    auto& w = std::get<Outcome::Analyzed>(outcome.outcome).warnings;
    for (auto& d : w) warnings.push_back(std::move(d));
    return std::move(clauses_of(outcome));
  };

  Outcome first = branch(query.first);
  // A branch that is Rejected or Fatal is returned as it is, with its own warnings but not those
  // gathered from earlier branches; later branches are not analysed.
  if (!std::holds_alternative<Outcome::Analyzed>(first.outcome)) return first;
  Union out{take(first), {}};
  for (const auto& part : query.unions) {
    Outcome next = branch(part.query);
    if (!std::holds_alternative<Outcome::Analyzed>(next.outcome)) return next;
    out.branches.push_back(UnionBranch{take(next), part.all});
  }
  return Outcome{Outcome::Analyzed{{std::move(out)}, std::move(warnings)}};
}

// The clauses of a query that may not hold UNION parts.
AnalysisResult<std::vector<Clause>> analyze_query_clauses(AnalysisContext& context, const syntax::Query& query) {
  return std::visit(Overloaded{
                        [&](const syntax::StandaloneCall& call) { return analyze_standalone_call(context, call); },
                        [&](const syntax::RegularQuery& q) { return analyze_query(context, q); },
                    },
                    query.node);
}

Outcome analyze_pragma(const syntax::Pragma& pragma, const Finisher& finish) {
  Pragma out{pragma.name, std::nullopt};
  if (pragma.argument) {
    const syntax::PragmaArg& arg = *pragma.argument;
    if (const auto* integer = std::get_if<std::uint64_t>(&arg.value)) {
      // The lexed value is unsigned but stored signed. 9223372036854775807 still fits;
      // 9223372036854775808 is reported at the argument, where the cast below would have made it
      // negative.
      if (*integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return finish.reject_with_error({AnalysisError::IntegerOverflow{arg.span}});
      }
      out.value = static_cast<std::int64_t>(*integer);
    } else if (const auto* word = std::get_if<syntax::PragmaArg::Identifier>(&arg.value)) {
      out.value = word->text;
    } else {
      out.value = std::get<syntax::PragmaArg::String>(arg.value).text;
    }
  }
  return Outcome{Outcome::Analyzed{{std::move(out)}, {}}};
}

// Constraints are checked like any command, then refused: nothing would
// enforce them.
template <class T>
CommandResult<T> refuse_constraint(CommandResult<T> analysed, TokenRange span) {
  // A failure of the check itself comes first, so a malformed constraint is reported for what is
  // wrong with it and only a well-formed one as unsupported.
  if (!analysed) return analysed;
  return Err(CommandFailure{AnalysisError{AnalysisError::ConstraintsUnsupported{span}}});
}

// A part of a command refused without a place of its own is located at the
// command.
template <class T>
CommandResult<T> at_command(CommandResult<T> analysed, TokenRange span) {
  if (analysed) return analysed;
  if (auto* failure = std::get_if<AnalysisError>(&analysed.error())) {
    if (auto* unsupported = std::get_if<AnalysisError::Unsupported>(&failure->kind)) {
      // A span that is already set is more exact than the whole command, so it is kept.
      if (!unsupported->construct.span) unsupported->construct.span = span;
    }
  }
  return analysed;
}

Outcome analyze_command(const syntax::Command& command, const Finisher& finish) {
  AnalysisContext context = finish.context();
  return std::visit(
      Overloaded{
          [&](const syntax::CreateIndex& c) {
            return finish.command(context, at_command(analyze_create_index(context, c), command.span));
          },
          [&](const syntax::CreateFulltextIndex& c) {
            return finish.command(context, at_command(analyze_create_fulltext_index(context, c), command.span));
          },
          [&](const syntax::CreateVectorIndex& c) {
            return finish.command(context, at_command(analyze_create_vector_index(context, c), command.span));
          },
          [&](const syntax::CreateConstraint& c) {
            return finish.command(
                context, refuse_constraint(at_command(analyze_create_constraint(context, c), command.span), command.span));
          },
          [&](const syntax::Drop& c) {
            auto drop = analyze_drop(c);
            // Dropping a constraint is refused like creating one. `is_constraint` is read before
            // the result is moved on, and only when the analysis succeeded.
            if (drop && drop->is_constraint) return finish.command(context, refuse_constraint(std::move(drop), command.span));
            return finish.command(context, std::move(drop));
          },
          [&](const syntax::Show& c) {
            // This analysis gives an AnalysisResult, not a CommandResult, so it goes through the
            // call operator with a `make` that passes its value on unchanged.
            return finish(context, analyze_show_graph_shape(context, c), [](ShowGraphShape s) { return s; });
          },
          [](const syntax::Migrate&) { return Outcome{Outcome::Analyzed{{Migrate{}}, {}}}; },
          [](const syntax::Vacuum&) { return Outcome{Outcome::Analyzed{{Vacuum{}}, {}}}; },
      },
      command.node);
}

}  // namespace

StatementAnalysis finish_analysis(const AnalysisContext& context, const std::optional<AnalysisError>& failure,
                                  std::optional<AnalyzedStatement> statement, std::string_view text,
                                  const TokenSpanTable& table) {
  auto diagnostics = statement_errors_to_diagnostics(context.errors, failure, text, table);
  if (!diagnostics) return Outcome{Outcome::Fatal{diagnostics.error()}};
  // A missing statement rejects even when no error is listed, which also keeps the dereference
  // below valid.
  if (!diagnostics->errors.empty() || !statement) {
    return Outcome{Outcome::Rejected{std::move(diagnostics->warnings), std::move(diagnostics->errors)}};
  }
  return Outcome{Outcome::Analyzed{std::move(*statement), std::move(diagnostics->warnings)}};
}

StatementAnalysis analyze_statement(const syntax::Statement& statement, std::string_view text,
                                    const TokenSpanTable& table, const FunctionCatalog* functions) {
  const Finisher finish(text, table, functions);
  return std::visit(
      Overloaded{
          [&](const syntax::Query& query) {
            const auto* regular = std::get_if<syntax::RegularQuery>(&query.node);
            // Only a query with at least one UNION part is split into branches; a lone query or a
            // standalone call is analysed in a single context.
            if (regular != nullptr && !regular->unions.empty()) return analyze_union(*regular, finish);
            AnalysisContext context = finish.context();
            return finish(context, analyze_query_clauses(context, query),
                          [](std::vector<Clause> c) { return Query{std::move(c)}; });
          },
          [&](const syntax::Pragma& pragma) { return analyze_pragma(pragma, finish); },
          [&](const syntax::Explain& explain) {
            AnalysisContext context = finish.context();
            // EXPLAIN does not go through analyze_union: its whole query is analysed in one
            // context, and the `analyze` flag is carried along with the clauses.
            return finish(context, analyze_query_clauses(context, explain.query),
                          [&](std::vector<Clause> c) { return Explain{std::move(c), explain.analyze}; });
          },
          [](const syntax::Analyze&) { return Outcome{Outcome::Analyzed{{Analyze{}}, {}}}; },
          [&](const syntax::Command& command) { return analyze_command(command, finish); },
      },
      statement.node);
}

}  // namespace nuxo::ql::analyzer
