#pragma once
// One analysed statement of a script: what the analyzer hands to statement
// compilation, which merges the clause lists of the query-bearing variants
// and passes the others on unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/analyzer/clause.h"
#include "ql/analyzer/graph_shape_command.h"
#include "ql/analyzer/index_command.h"

namespace nuxo::ql::analyzer {

struct Migrate {  // MIGRATE DATABASE
  friend bool operator==(const Migrate&, const Migrate&) = default;
};
struct Vacuum {  // VACUUM DATABASE
  friend bool operator==(const Vacuum&, const Vacuum&) = default;
};
struct Query {
  std::vector<Clause> clauses;
  friend bool operator==(const Query&, const Query&) = default;
};
// The flag belongs to the UNION keyword in front of the branch.
struct UnionBranch {
  std::vector<Clause> clauses;
  bool all = false;  // UNION ALL
  friend bool operator==(const UnionBranch&, const UnionBranch&) = default;
};
struct Union {
  std::vector<Clause> first;
  std::vector<UnionBranch> branches;
  friend bool operator==(const Union&, const Union&) = default;
};
struct Explain {
  std::vector<Clause> clauses;
  bool analyze = false;  // EXPLAIN ANALYZE
  friend bool operator==(const Explain&, const Explain&) = default;
};
struct Analyze {  // the ANALYZE statement
  friend bool operator==(const Analyze&, const Analyze&) = default;
};
struct Pragma {
  std::string name;
  std::optional<std::variant<std::int64_t, std::string>> value;
  friend bool operator==(const Pragma&, const Pragma&) = default;
};

struct AnalyzedStatement {
  std::variant<CreateIndex, CreateFulltextIndex, CreateVectorIndex, CreateConstraint, DropIndexOrConstraint,
               ShowGraphShape, Migrate, Vacuum, Query, Union, Explain, Analyze, Pragma>
      node;
  friend bool operator==(const AnalyzedStatement&, const AnalyzedStatement&) = default;
};

}  // namespace nuxo::ql::analyzer
