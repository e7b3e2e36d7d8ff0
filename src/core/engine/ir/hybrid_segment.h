#pragma once
// The staged segment: one query block lowered for the binding, write and
// projection stages, and the variable scope that blocks hand on to the next.
// Variables are addressed by slot: a node variable by its index in
// node_vars, a relationship variable in rel_vars, a scalar (WITH alias,
// UNWIND variable, procedure score) in scalar_vars, a path by its index.
//
// The shapes of the read part (MATCH), the OPTIONAL MATCH parts and the
// writes are those of their lowerings, which fill them; until the writes'
// lowerings are built their lists stay empty.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/delete_write.h"
#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/index_procedure_source.h"
#include "core/engine/ir/merge_write.h"
#include "core/engine/ir/optional_part.h"
#include "core/engine/ir/path_binding.h"
#include "core/engine/ir/read_shape.h"
#include "core/engine/ir/return_item.h"
#include "core/engine/ir/set_item.h"
#include "core/engine/ir/staged_projection.h"
#include "core/engine/ir/unstorable_lists.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

struct IRNodePatternT {
  std::string var;
  std::vector<std::string> labels;
  std::optional<IRFilterT> predicate;  // inline property predicate
};

struct IRRelPatternT {
  std::string var;
  std::vector<std::string> types;
  std::optional<IRFilterT> predicate;
};

// Relationship pattern that also needs one property key resolved up front.
struct IRKeyedRelPatternT {
  std::vector<std::string> types;
  std::optional<IRFilterT> predicate;
  std::optional<std::string> key;
};

// The keys, patterns and WHERE the write lowerings will need ids for.
struct IRMatchPartT {
  std::vector<std::string> key_names;        // keys that need ids before the segment runs
  std::vector<std::string> extra_key_names;  // likewise, second list
  std::vector<IRNodePatternT> nodes;
  std::vector<IRRelPatternT> rels;
  std::vector<IRKeyedRelPatternT> keyed_rels;
  std::optional<IRFilterT> where;
};

struct IRLiteralPropertyT {
  std::string key;
};
struct IRComputedPropertyT {
  std::string key;
  IRExprT value;
};

struct IRNodeSpecT {
  std::string var;
  std::vector<std::string> labels;
  std::vector<IRLiteralPropertyT> literal_properties;
  std::vector<IRComputedPropertyT> computed_properties;
};

struct IRRelSpecT {
  std::string var;
  std::string type;
  std::vector<IRLiteralPropertyT> literal_properties;
  std::vector<IRComputedPropertyT> computed_properties;
};

// How a CREATE pattern addresses a node: a name bound before the clause
// (nothing is created), a node created under a variable, or an unnamed node
// created by the clause, numbered from 0 in pattern order.
struct CreateNodeRef {
  struct Existing { std::string name; };
  struct Named { std::string name; };
  struct Anonymous { std::uint32_t index; };
  std::variant<Existing, Named, Anonymous> node;
};

// One node a CREATE clause creates: labels as written (repeats kept),
// literal and computed properties in written order. `ref` is Named or
// Anonymous.
struct CreatedNode {
  std::vector<std::string> labels;
  std::vector<std::pair<std::string, PrimV>> props;
  std::vector<std::pair<std::string, IRExprIdT>> dyn_props;
  std::optional<std::string> var;
  CreateNodeRef ref;
};

struct CreatedRel {
  std::string rel_type;
  std::vector<std::pair<std::string, PrimV>> props;
  std::vector<std::pair<std::string, IRExprIdT>> dyn_props;
  std::optional<std::string> var;
  CreateNodeRef start;
  CreateNodeRef end;
  // The clause's nodes declared before this relationship: it is created
  // after them and before the rest, so values read what the clause made
  // before them in pattern order.
  std::size_t nodes_before = 0;
};

// The write of one CREATE clause: what it creates, and the sorted names of
// the bound variables it reads.
struct CreateWrite {
  std::vector<CreatedNode> nodes;
  std::vector<CreatedRel> rels;
  std::vector<std::string> read_vars;
};

struct IRMergeItemT {
  std::optional<std::string> rel_type;
  std::vector<IRNodeSpecT> nodes;
  std::vector<IRLiteralPropertyT> literal_properties;
  std::vector<IRComputedPropertyT> computed_properties;
  std::vector<IRSetItemT> on_create;
  std::vector<IRSetItemT> on_match;
};

using IRWriteItemT =
    std::variant<CreateWrite, IRMergeItemT, IRSetItemT, DeleteWrite, MergeNodeWrite, MergeEdgeWrite>;

// One UNWIND clause: its list (id form) and the scalar slot of its variable.
struct UnwindSource {
  IRExprIdT expr;
  VarSlot slot;
};

// Variable name -> name of the bound host row source whose row it holds.
using BoundSources = std::map<std::string, std::string, std::less<>>;

// What the preceding block hands to the next one; empty for the first block
// of a statement.
struct BlockScope {
  std::vector<std::string> node_vars;  // by node slot; an empty name marks a free slot
  std::vector<std::string> rel_vars;
  std::vector<std::string> scalar_vars;
  NameMap node_slots;
  NameMap rel_slots;
  NameMap path_vars;
  BoundSources bound_sources;
  // Scalars holding a list that no property can store.
  UnstorableLists unstorable_lists;
  // A DELETE ran in an earlier block of the statement.
  bool after_delete = false;
  // The place in its statement of the block lowered against this scope: the
  // names the block gives its unnamed elements carry it, so that none of
  // them names an element an earlier block hands on.
  std::uint32_t block = 0;
};

struct HybridSegment {
  std::optional<StagedProjection> projection;
  NameMap path_vars;
  BoundSources bound_sources;
  std::vector<std::string> node_vars;
  std::vector<std::string> rel_vars;
  IRMatchPartT match;  // keys and shapes the write lowerings will need ids for
  // The MATCH read part in the slot numbering of its lowering: node and
  // relationship entries and variable-length segments with their filters.
  std::vector<NodeSlot> node_patterns;
  std::vector<EdgeSlot> edge_patterns;
  std::vector<VarLenSlot> varlen_segments;
  // The OPTIONAL MATCH parts in written order.
  std::vector<OptionalPart> optional_parts;
  // Sorted names of carried row values that the read part's filter reads.
  std::vector<std::string> filter_row_aliases;
  std::vector<PathBinding> path_bindings;
  // The path indexes the previous block carried in by WITH, ascending.
  std::vector<VarSlot> carried_paths;
  // Graph variables the binding stage carries as id columns: (node slot,
  // name), or (-1, name) for a relationship.
  std::vector<std::pair<VarSlot, std::string>> bind_vars;
  std::vector<IRWriteItemT> writes;
  std::vector<std::string> scalar_vars;
  std::vector<UnwindSource> unwind_sources;
  // The index query procedure call that drives the block: its entity
  // variable is a node (or relationship) slot, its score the last scalar.
  std::optional<IndexProcedureSource> procedure;
  // Evaluated over the bound rows: what of the WHERE the read part did not
  // place on a node or relationship.
  std::optional<IRFilterIdT> deferred_filter;
  // The projection may read nodes and relationships that a DELETE of this
  // block or of an earlier one removed.
  bool after_delete = false;
};

}  // namespace nuxo::core
