#pragma once
// The lowered form of one MATCH: numbered slot tables for its node,
// single-hop relationship, variable-length relationship and named-path
// elements, the filters that apply to one slot, and one global filter for
// everything else. Slot numbers are positions in the tables, in creation
// order; every later stage addresses pattern elements by them. Filters are
// in the id form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/ir/filter.h"
#include "core/engine/ir/pattern.h"
#include "core/engine/ir/var_ref.h"
#include "ql/support/debug_writer.h"

namespace nuxo::core {

// `from` / `to` of a relationship slot filed before its endpoints are known.
inline constexpr VarSlot kNoNodeSlot = -1;

// A value of the binds row that names a pattern node: its name in the row,
// and the variable as the user wrote it.
struct NamingValue {
  std::string row;
  std::string variable;
};

struct NodeSlot {
  std::vector<std::string> labels;  // sorted by bytes, no duplicates
  std::optional<IRFilterIdT> filter;
  VarSlot node = 0;
  // The row value that names the node (`UNWIND l AS x MATCH (x)`): the node
  // is the one that value is.
  std::optional<NamingValue> value = std::nullopt;
};

struct EdgeSlot {
  std::vector<std::string> types;  // as written, in order
  std::optional<IRFilterIdT> filter;
  VarSlot edge = 0;
  VarSlot from = kNoNodeSlot;
  VarSlot to = kNoNodeSlot;
  std::uint32_t scope = 0;  // relationship-uniqueness scope
  EdgeDirection direction = EdgeDirection::Any;
  // The row value that names the relationship: it is the one that value is.
  std::optional<NamingValue> value = std::nullopt;
};

// A variable-length relationship; it has no entry in the edge tables.
struct VarLenSlot {
  std::int64_t min = 1;
  std::optional<std::int64_t> max;  // absent: unbounded
  std::vector<std::string> types;
  std::optional<std::string> var;
  std::optional<IRFilterIdT> filter;  // inline properties, tested on every hop
  VarSlot id = 0;
  VarSlot from = kNoNodeSlot;
  VarSlot to = kNoNodeSlot;
  std::uint32_t scope = 0;
  EdgeDirection direction = EdgeDirection::Any;
};

struct PathSlot {
  std::vector<VarSlot> nodes;  // the part's node slots, in pattern order
  std::vector<VarSlot> edges;  // its single-hop relationship slots
  VarSlot id = 0;
};

struct ReadShape {
  std::vector<std::string> node_vars;  // "" for an anonymous node
  std::vector<std::string> edge_vars;  // "" for an anonymous relationship
  std::vector<NodeSlot> nodes;
  std::vector<EdgeSlot> edges;
  std::vector<VarLenSlot> varlens;
  std::vector<PathSlot> paths;
  // Names the global filter reads that are no graph or path variable of this
  // pattern; sorted by bytes, no duplicates.
  std::vector<std::string> outer_vars;
  std::optional<IRFilterIdT> filter;
  NameMap node_index;
  NameMap edge_index;
  NameMap path_index;
  // Named paths bound before the pattern that its WHERE reads: name -> the
  // id the filter reads them by, after the pattern's own.
  NameMap bound_path_index;
};

// Debug forms (debug_print.cpp); name maps print as (name, slot) pairs in
// name order.
void write_debug(ql::DebugWriter& w, const NodeSlot& slot);
void write_debug(ql::DebugWriter& w, const EdgeSlot& slot);
void write_debug(ql::DebugWriter& w, const VarLenSlot& slot);
void write_debug(ql::DebugWriter& w, const PathSlot& slot);
void write_debug(ql::DebugWriter& w, const ReadShape& shape);

}  // namespace nuxo::core
