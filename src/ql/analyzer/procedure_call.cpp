/*
 * Turns a parsed procedure call into a clause by matching its name against a fixed set, checking
 * the argument count, settling the two output variable names and then analysing the WHERE
 * condition and the arguments. The matched Procedure steers every later step: the accepted count,
 * the entity column, the wording of refusals and which clause is built. Refusals return an error
 * at once, so the first problem found is the only one this code reports. The output variables are
 * declared in the context before the condition is analysed, because the condition may read them.
 */
#include "ql/analyzer/procedure_call.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ql/analyzer/expression_analysis.h"

namespace nuxo::ql::analyzer {
namespace {

// What find_procedure learned from the name. `entity_column` is a view of a string literal, so it
// stays valid however the Procedure is copied.
struct Procedure {
  bool vector = false;
  IndexTarget target = IndexTarget::Node;
  std::string_view entity_column;
};

constexpr std::string_view kScoreColumn = "score";

// Names compare exactly, case included.
std::optional<Procedure> find_procedure(const syntax::FunctionName& name) {
  // db.index.vector.queryNodes arrives as the parts db, index, vector and the name queryNodes,
  // hence exactly three parts. The size test must come first, since the indexing after it relies
  // on it.
  const auto& ns = name.namespace_parts;
  if (ns.size() != 3 || ns[0].text != "db" || ns[1].text != "index") return std::nullopt;
  if (ns[2].text != "fulltext" && ns[2].text != "vector") return std::nullopt;
  const bool vector = ns[2].text == "vector";
  if (name.name.text == "queryNodes") return Procedure{vector, IndexTarget::Node, "node"};
  if (name.name.text == "queryRelationships") return Procedure{vector, IndexTarget::Relationship, "relationship"};
  return std::nullopt;
}

constexpr std::string_view kProcedures =
    "the procedures are db.index.vector.queryNodes, db.index.vector.queryRelationships, "
    "db.index.fulltext.queryNodes and db.index.fulltext.queryRelationships";

// A refusal of a call, naming what was refused, at `span`.
Err<AnalysisError> unsupported(std::optional<TokenRange> span, std::string feature, std::string advice) {
  // `feature` is a noun phrase for what was refused and `advice` says what is accepted instead, so
  // callers pass fragments, not full sentences.
  return Err(AnalysisError{
      AnalysisError::Unsupported{{Construct::ProcedureCall, span}, std::move(feature), std::move(advice)}});
}

// Each namespace part brings its own trailing dot, so a name without a namespace comes out bare.
std::string dotted(const syntax::FunctionName& name) {
  std::string out;
  for (const auto& part : name.namespace_parts) out += part.text + ".";
  return out + name.name.text;
}

// Covers the whole dotted name, from its first namespace part to the end of the last name; without
// a namespace it is the name's own span.
TokenRange name_span(const syntax::FunctionName& name) {
  const std::size_t start = name.namespace_parts.empty() ? name.name.span.start : name.namespace_parts.front().span.start;
  return {start, name.name.span.end};
}

// Whether `arg` is known before the query runs: a literal or a parameter,
// or a list or map of those. The procedures read their arguments before the
// query's rows exist.
bool given_before_run(const ExprE& arg) {
  // Lists and maps are looked into one level deep only: [1, $x] passes, while [[1], 2] written as
  // nested ListE nodes does not. An empty list or map passes.
  if (std::holds_alternative<ValueE>(arg.node) || std::holds_alternative<ParameterE>(arg.node)) return true;
  if (const auto* list = std::get_if<ListE>(&arg.node)) {
    for (const ExprE& item : list->items) {
      if (!std::holds_alternative<ValueE>(item.node) && !std::holds_alternative<ParameterE>(item.node)) return false;
    }
    return true;
  }
  if (const auto* map = std::get_if<MapE>(&arg.node)) {
    for (const MapEntry& entry : map->entries) {
      if (!std::holds_alternative<ValueE>(entry.value.node) && !std::holds_alternative<ParameterE>(entry.value.node)) {
        return false;
      }
    }
    return true;
  }
  return false;
}

// What each argument of a procedure is, for the refusal of a computed one.
std::string_view argument_name(const Procedure& procedure, std::size_t i) {
  // Index 0 is common to both families; the later positions differ, so any index above 1 is taken
  // as the third argument.
  if (i == 0) return "an index name";
  if (procedure.vector) return i == 1 ? "a number of neighbours" : "a query vector";
  return i == 1 ? "a query text" : "an options map";
}

std::string_view arguments_taken(const Procedure& procedure) {
  return procedure.vector ? "it takes an index name, a number of neighbours and a query vector"
                          : "it takes an index name, a query text and an optional map {limit: n}";
}

}  // namespace

AnalysisResult<Clause> analyze_procedure_call(AnalysisContext& context, const syntax::FunctionName& name,
                                              std::span<const syntax::Expression> arguments,
                                              const syntax::YieldItems* yield) {
  const std::optional<Procedure> procedure = find_procedure(name);
  if (!procedure) return unsupported(name_span(name), "the procedure " + dotted(name), std::string(kProcedures));
  const std::size_t count = arguments.size();
  // Vector calls need all three arguments, while fulltext calls may leave out the third. The
  // indexing of the analysed arguments further down depends on this check.
  if (procedure->vector ? count != 3 : (count != 2 && count != 3)) {
    return unsupported(name_span(name), dotted(name) + " with " + std::to_string(count) + " argument" + (count == 1 ? "" : "s"),
                       std::string(arguments_taken(*procedure)));
  }

  // The column names are the defaults, which stand when there is no YIELD list or an item has no
  // alias.
  std::string entity_var(procedure->entity_column);
  std::string score_var(kScoreColumn);
  if (yield != nullptr) {
    for (const auto& item : yield->items) {
      // Fields are matched by column name, not position: for queryNodes, YIELD score AS s, node
      // sets score_var to "s" and entity_var to "node".
      std::string* target = item.field.text == procedure->entity_column ? &entity_var
                            : item.field.text == kScoreColumn            ? &score_var
                                                                         : nullptr;
      if (target == nullptr) {
        return unsupported(item.field.span, "YIELD " + item.field.text + " from " + dotted(name),
                           "it yields " + std::string(procedure->entity_column) + " and score");
      }
      *target = item.alias ? item.alias->text : item.field.text;
    }
  }
  declare_variable(context, entity_var, std::nullopt, InferredType::dyn());
  declare_variable(context, score_var, std::nullopt, InferredType::dyn());

  std::optional<Where> where;
  if (yield != nullptr && yield->where) {
    // Analysed after both declarations so that a condition such as score > 0.5 finds its variable.
    auto condition = analyze_expression_to_tree(context, **yield->where);
    if (!condition) return Err(std::move(condition).error());
    where = Where{std::move(*condition)};
  }

  auto args = analyze_expressions(context, arguments);
  if (!args) return Err(std::move(args).error());
  auto& a = *args;
  // Runs before any argument is moved into a clause. It pairs a[i] with arguments[i], so
  // analyze_expressions has to keep the arguments' number and order.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (given_before_run(a[i].expr)) continue;
    return unsupported(syntax::expr_span(arguments[i]),
                       std::string(argument_name(*procedure, i)) + " computed in the query",
                       "write a literal or pass a parameter");
  }
  if (procedure->vector) {
    return Clause{VectorQueryNodes{procedure->target, std::move(a[0].expr), std::move(a[1].expr), std::move(a[2].expr),
                                   std::move(entity_var), std::move(score_var), std::move(where)}};
  }
  // The options map admits one entry, limit.
  std::optional<ExprE> limit;
  if (count == 3) {
    auto* map = std::get_if<MapE>(&a[2].expr.node);
    const TokenRange options = syntax::expr_span(arguments[2]);
    // A parameter passes given_before_run but is refused here: the options must be written as a
    // map in the query so that their keys can be checked now.
    if (map == nullptr) {
      return unsupported(options, "a third argument of " + dotted(name) + " other than a map", "write {limit: n}");
    }
    if (map->entries.size() > 1) {
      return unsupported(options, "more than one option of " + dotted(name), "the one option is limit");
    }
    // Runs at most once after the size check. An empty map leaves `limit` unset, just as a call
    // with two arguments does.
    for (auto& entry : map->entries) {
      if (entry.key != "limit") {
        return unsupported(options, "the option " + entry.key + " of " + dotted(name), "the one option is limit");
      }
      // given_before_run has already held the value to a literal or a parameter.
      limit = std::move(entry.value);
    }
  }
  return Clause{FulltextQueryNodes{procedure->target, std::move(a[0].expr), std::move(a[1].expr), std::move(limit),
                                   std::move(entity_var), std::move(score_var), std::move(where)}};
}

}  // namespace nuxo::ql::analyzer
