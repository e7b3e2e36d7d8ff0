#pragma once
// Lowering of one MATCH (a merged run of MATCH clauses) with its WHERE to a
// read shape: slots for its nodes, single-hop and variable-length
// relationships and named paths, inline properties and single-variable
// conditions filed on their slots, and one global filter for the rest.

#include <optional>
#include <string>
#include <vector>

#include "core/engine/ir/functions.h"
#include "core/engine/ir/read_shape.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "ql/analyzer/pattern.h"
#include "types/result.h"

namespace nuxo::core {

// What a pattern's WHERE reads that was bound before the pattern and that
// no pattern of it names (an OPTIONAL MATCH part's WHERE over the block).
// `rels`: each takes a relationship slot with no pattern edge (so the WHERE
// reads it by id), and the WHERE's conditions on it stay in the global
// filter. `nodes`: nodes a pattern of the parts holds only so that the WHERE
// reads them; their own conditions stay in the global filter too, which
// reads a node left null as null instead of finding no node. `walks`:
// relationship lists of earlier variable-length relationships, read as
// values of the row. `paths`: named paths, read by path ids after the
// pattern's own (ReadShape::bound_path_index).
struct BoundBeforeReads {
  std::vector<std::string> rels;
  std::vector<std::string> nodes;
  std::vector<std::string> walks;
  std::vector<std::string> paths;
};

// `parts` as merged: an empty part separates the relationship-uniqueness
// scopes of two MATCH clauses. `outer_scope` holds the names an earlier part
// of the statement provides (UNWIND, WITH, a previous block); its values are
// opaque here and only handed to the resolvers.
Result<ReadShape, QueryError> lower_match_pattern_parts(const FunctionRegistry& registry,
                                                        const std::vector<ql::analyzer::Pattern>& parts,
                                                        const std::optional<ql::analyzer::ExprE>& where,
                                                        const NameMap& outer_scope,
                                                        const BoundBeforeReads& bound_before = {});

}  // namespace nuxo::core
