#pragma once
// What an expression emitter of a read segment sees: the segment's variables
// by number, its paths and variable-length segments, the names an enclosing
// level has already computed, and the node alias table shared with the
// FROM-clause writer. The scope borrows everything; it lives for one emission.

#include <map>
#include <span>
#include <string>

#include "core/backends/default/sql/node_aliases.h"
#include "core/engine/ir/read_segment.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

// Name -> SQL text of a value an outer level computed.
using OuterBindings = std::map<std::string, std::string, std::less<>>;

struct ReadExprScope {
  std::span<const std::string> node_names;  // position = node number
  std::span<const std::string> rel_names;   // position i = relationship joined as "e{i}"
  std::span<const PathBinding> paths;
  const NameMap* path_ids = nullptr;  // path name -> PathBinding::path; null: none
  std::span<const VarLenSegment> varlen;
  const OuterBindings* outer = nullptr;  // null: none
  NodeAliasTable* aliases = nullptr;     // REQUIRES: set

  // The same scope without the outer bindings.
  ReadExprScope without_outer() const {
    ReadExprScope inner = *this;
    inner.outer = nullptr;
    return inner;
  }
};

// The scope of a whole segment. REQUIRES: `segment` and `aliases` outlive it.
inline ReadExprScope read_scope_of(const ReadSegment& segment, NodeAliasTable& aliases) {
  return ReadExprScope{segment.node_names, segment.rel_names, segment.paths, &segment.path_names,
                       segment.varlen,      nullptr,            &aliases};
}

}  // namespace nuxo::core
