#pragma once
// The OPTIONAL MATCH parts of a staged block, lowered one after the other:
// each through the MATCH lowering into an optional part whose variables that
// the block bound before it are its correlated ones.

#include <vector>

#include "core/engine/ir/functions.h"
#include "core/engine/ir/optional_part.h"
#include "core/engine/ir/var_ref.h"
#include "core/engine/segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// What the block has bound before its OPTIONAL MATCH parts.
struct OptionalMatchState {
  NameSet node_names;
  NameSet rel_names;
  // Variable-length relationship variables (also in rel_names) and named paths.
  NameSet walk_names;
  NameSet path_names;
  // The first variable-length segment number the block's MATCH leaves free.
  VarSlot next_varlen = 0;
};

// `outer_scope` holds the block's scalars (opaque values, as for the MATCH);
// `node_scope` / `edge_scope` the block's slots of its graph variables. A
// part's variable is correlated when `state` has bound it and the block
// gives it a slot; each part's variables count as bound for the parts after
// it. The first failing part fails the whole list.
Result<std::vector<OptionalPart>, QueryError> lower_optional_match_parts(const FunctionRegistry& registry,
                                                                         const std::vector<OptionalMatchPart>& parts,
                                                                         OptionalMatchState state,
                                                                         const NameMap& outer_scope,
                                                                         const NameMap& node_scope,
                                                                         const NameMap& edge_scope);

}  // namespace nuxo::core
