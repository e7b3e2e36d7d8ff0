#pragma once
// A statement that is one call of db.index.vector.queryNodes /
// queryRelationships, optionally followed by RETURN: a callback runs the
// index query into a temporary results table, and one SELECT over it,
// ordered by score, is the result.

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/engine/ir/index_procedure_source.h"
#include "core/errors.h"
#include "types/property_value.h"
#include "types/result.h"

namespace nuxo::ql::analyzer {
struct Clause;
struct ExprE;
struct VectorQueryNodes;
struct FulltextQueryNodes;
struct Return;
struct Match;
struct With;
}  // namespace nuxo::ql::analyzer

namespace nuxo::core {

class Database;

// The query argument as a value: a string, a typed list literal, or a list
// of literals. Errors are "Invalid query: " texts.
[[nodiscard]] Result<types::PropertyValue, std::string> procedure_query_argument(const ql::analyzer::ExprE& query,
                                                                               std::string_view procedure);

// A plan, an error, or none when the RETURN does not fit (the statement then
// takes the general road).
[[nodiscard]] Result<std::optional<StatementPlan>, std::string> vector_procedure_plan(
    Database& db, const ql::analyzer::VectorQueryNodes& call, const ql::analyzer::Return* ret);

// CALL db.index.vector.queryNodes(...) YIELD y, s, MATCH (y)-[:T]->(m:L)
// WHERE m.p IN [texts], WITH DISTINCT y, s (or WITH y, s, count(DISTINCT
// m.p) AS c WHERE c = N), RETURN s and properties of y: the k nearest hits
// that pass the filter. None when the clauses do not have that shape.
[[nodiscard]] Result<std::optional<StatementPlan>, std::string> filtered_vector_procedure_plan(
    Database& db, const ql::analyzer::VectorQueryNodes& call, const ql::analyzer::Match& match,
    const ql::analyzer::With& with, const ql::analyzer::Return& ret);

// The same for one call of db.index.fulltext.queryNodes / queryRelationships.
[[nodiscard]] Result<std::optional<StatementPlan>, std::string> fulltext_procedure_plan(
    Database& db, const ql::analyzer::FulltextQueryNodes& call, const ql::analyzer::Return* ret);

// The op that runs a staged block's procedure call and writes its hits
// (node_id, score) into `results_table`; an in-memory database has no
// sidecar to query.
[[nodiscard]] Result<Op, QueryError> index_procedure_query_op(Database& db, const IndexProcedureSource& source,
                                                              std::string results_table);

}  // namespace nuxo::core
