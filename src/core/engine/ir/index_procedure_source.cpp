/*
 * Turns a clause that calls a fulltext or vector index procedure into a plain source record. The
 * clause's variant picks the lowering, which checks the arguments one at a time and returns the
 * first error, so a source comes back only once its arguments have passed. Arguments must be
 * literals, because the record holds finished values and no expressions to evaluate per row.
 */
#include "core/engine/ir/index_procedure_source.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/sql/sql_literals.h"
#include "core/engine/ir/block_operations.h"
#include "ql/analyzer/clause.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

Result<std::uint64_t, QueryError> ips_nonneg(const qa::ExprE& arg, std::string_view name, std::string_view procedure) {
  // The helper's error becomes an invalid-query error here, while the string helpers' errors are
  // passed on by the callers as they are.
  auto value = expect_nonneg_int_literal(arg, name, procedure);
  if (!value) return Err(QueryError::invalid_query(std::move(value).error()));
  return static_cast<std::uint64_t>(*value);
}

Result<IndexProcedureSource, QueryError> ips_fulltext(const qa::FulltextQueryNodes& call) {
  FulltextProcedureSource source;
  source.relationships = call.target == qa::IndexTarget::Relationship;
  const std::string_view procedure =
      source.relationships ? "db.index.fulltext.queryRelationships" : "db.index.fulltext.queryNodes";
  auto name = expect_string_literal_arg(call.index_name, "fulltext index name", procedure);
  if (!name) return Err(std::move(name).error());
  auto query = expect_string_literal_arg(call.query, "fulltext query", procedure);
  if (!query) return Err(std::move(query).error());
  // Without a limit the struct's default of 1000 stays; a written 0 replaces it.
  if (call.limit) {
    auto limit = ips_nonneg(*call.limit, "options.limit", procedure);
    if (!limit) return Err(std::move(limit).error());
    source.limit = *limit;
  }
  source.index_name = std::move(*name);
  source.query = std::move(*query);
  source.node_var = call.node_var;
  source.score_var = call.score_var;
  return IndexProcedureSource{std::move(source)};
}

Result<IndexProcedureSource, QueryError> ips_vector(const qa::VectorQueryNodes& call) {
  VectorProcedureSource source;
  source.relationships = call.target == qa::IndexTarget::Relationship;
  const std::string_view procedure =
      source.relationships ? "db.index.vector.queryRelationships" : "db.index.vector.queryNodes";
  auto name = expect_string_literal_arg(call.index_name, "vector index name", procedure);
  if (!name) return Err(std::move(name).error());
  // Unlike the fulltext limit, k is mandatory, so its check always runs.
  auto k = ips_nonneg(call.k, "numberOfNearestNeighbours", procedure);
  if (!k) return Err(std::move(k).error());
  auto query = vector_procedure_query_value(call.query, procedure);
  if (!query) return Err(std::move(query).error());
  source.index_name = std::move(*name);
  source.k = *k;
  source.query = std::move(*query);
  source.node_var = call.node_var;
  source.score_var = call.score_var;
  return IndexProcedureSource{std::move(source)};
}

}  // namespace

Result<types::PropertyValue, QueryError> vector_procedure_query_value(const qa::ExprE& query,
                                                                     std::string_view procedure) {
  // A literal of another type, such as a lone integer, is not accepted and drops through to the
  // error at the end.
  if (const auto* value = std::get_if<qa::ValueE>(&query.node)) {
    const bool accepted = std::holds_alternative<qa::StringV>(value->value) ||
                          std::holds_alternative<qa::BoolListV>(value->value) ||
                          std::holds_alternative<qa::IntListV>(value->value) ||
                          std::holds_alternative<qa::FloatListV>(value->value) ||
                          std::holds_alternative<qa::StringListV>(value->value) ||
                          std::holds_alternative<qa::MixedListV>(value->value);
    if (accepted) return literal_to_property_value(value->value);
  } else if (const auto* list = std::get_if<qa::ListE>(&query.node)) {
    // Each element must itself be a literal, so a variable or a nested list expression inside the
    // list is refused. Element types are not compared or checked for being numeric: [1, 'a']
    // passes here as a generic list, and [] gives an empty one.
    types::ListValue::Generic items;
    for (const qa::ExprE& item : list->items) {
      const auto* literal = std::get_if<qa::ValueE>(&item.node);
      if (literal == nullptr)
        return Err(QueryError::invalid_query(fmt::format("{} query list must contain literal values", procedure)));
      items.push_back(literal_to_property_value(literal->value));
    }
    return types::PropertyValue{types::ListValue{std::move(items)}};
  }
  // Reached by literals of other types and by expression kinds that are neither a literal nor a
  // list, such as a variable.
  return Err(QueryError::invalid_query(fmt::format(
      "{} query must be a string literal, bound string parameter, numeric list literal, or bound numeric list parameter",
      procedure)));
}

// The caller must pass one of the two procedure clauses; another kind gives an error marked
// internal, not a message about the user's arguments.
Result<IndexProcedureSource, QueryError> lower_index_procedure_call(const qa::Clause& clause) {
  if (const auto* fulltext = std::get_if<qa::FulltextQueryNodes>(&clause.node)) return ips_fulltext(*fulltext);
  if (const auto* vector = std::get_if<qa::VectorQueryNodes>(&clause.node)) return ips_vector(*vector);
  return Err(QueryError::invalid_query(std::string("internal: expected db.index.* query procedure call")));
}

}  // namespace nuxo::core
