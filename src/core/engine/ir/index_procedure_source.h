#pragma once
// A block's call of an index query procedure, its arguments checked and
// turned into plain values.

#include <cstdint>
#include <string>
#include <variant>

#include "core/errors.h"
#include "types/property_value.h"
#include "types/result.h"

namespace nuxo::ql::analyzer {
struct Clause;
struct ExprE;
}  // namespace nuxo::ql::analyzer

namespace nuxo::core {

struct FulltextProcedureSource {
  bool relationships = false;
  std::string index_name;
  std::string query;
  std::uint64_t limit = 1000;
  std::string node_var;
  std::string score_var;
};

struct VectorProcedureSource {
  bool relationships = false;
  std::string index_name;
  std::uint64_t k = 0;  // 0 asks for no hits
  types::PropertyValue query;  // a String to embed, or a List of numbers
  std::string node_var;
  std::string score_var;
};

using IndexProcedureSource = std::variant<FulltextProcedureSource, VectorProcedureSource>;

[[nodiscard]] Result<IndexProcedureSource, QueryError> lower_index_procedure_call(const ql::analyzer::Clause& clause);

// The query argument of a vector procedure as a value: a string, a typed list
// literal, or a list of literals.
[[nodiscard]] Result<types::PropertyValue, QueryError> vector_procedure_query_value(const ql::analyzer::ExprE& query,
                                                                                  std::string_view procedure);

}  // namespace nuxo::core
