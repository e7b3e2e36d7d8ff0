#include "core/backends/default/staged/named_paths.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/backends/default/runtime/path_table_fill.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/varlen_match_binds.h"
#include "core/engine/ir/value_named_elements.h"

namespace nuxo::core {
namespace {

const char* path_dir_code(EdgeDirection direction) {
  switch (direction) {
    case EdgeDirection::Right: return "1";
    case EdgeDirection::Left: return "-1";
    case EdgeDirection::Any: return "0";
  }
  return "0";
}

// A relationship pattern and a variable-length one, in the slots of a path scope.
struct PathEdge {
  VarSlot edge;
  VarSlot from;
  VarSlot to;
  EdgeDirection direction;
};
struct WalkOnPath {
  VarSlot id;
  VarSlot from;
  VarSlot to;
  EdgeDirection direction;
};

// What a path's slots number: the block's variables, or an OPTIONAL MATCH
// part's own (its anonymous elements included), with their patterns.
struct PathScope {
  const std::vector<std::string>& node_vars;
  const std::vector<std::string>& rel_vars;
  std::vector<PathEdge> edges;
  std::vector<WalkOnPath> walks;
};

VarSlot block_slot(const std::vector<std::string>& names, const std::vector<std::string>& block, VarSlot local) {
  if (local < 0 || static_cast<std::size_t>(local) >= names.size()) return -1;
  const auto it = std::find(block.begin(), block.end(), names[static_cast<std::size_t>(local)]);
  return it == block.end() ? -1 : static_cast<VarSlot>(it - block.begin());
}

PathScope block_scope(const HybridSegment& segment) {
  PathScope scope{segment.node_vars, segment.rel_vars, {}, {}};
  for (const EdgeSlot& e : segment.edge_patterns) scope.edges.push_back(PathEdge{e.edge, e.from, e.to, e.direction});
  for (const VarLenSlot& v : segment.varlen_segments) scope.walks.push_back(WalkOnPath{v.id, v.from, v.to, v.direction});
  // An OPTIONAL MATCH part numbers its own slots; its names give the block's.
  for (const OptionalPart& part : segment.optional_parts) {
    const auto node = [&](VarSlot local) { return block_slot(part.shape.node_vars, segment.node_vars, local); };
    for (const EdgeSlot& e : part.shape.edges) {
      scope.edges.push_back(PathEdge{block_slot(part.shape.edge_vars, segment.rel_vars, e.edge), node(e.from),
                                     node(e.to), e.direction});
    }
    for (const VarLenSlot& v : part.shape.varlens) {
      scope.walks.push_back(WalkOnPath{v.id, node(v.from), node(v.to), v.direction});
    }
  }
  return scope;
}

PathScope part_scope(const OptionalPart& part) {
  PathScope scope{part.shape.node_vars, part.shape.edge_vars, {}, {}};
  for (const EdgeSlot& e : part.shape.edges) scope.edges.push_back(PathEdge{e.edge, e.from, e.to, e.direction});
  for (const VarLenSlot& v : part.shape.varlens) scope.walks.push_back(WalkOnPath{v.id, v.from, v.to, v.direction});
  return scope;
}

// The OPTIONAL MATCH part that binds path `id`, with the path in the part's slots.
std::optional<std::pair<const OptionalPart*, const PathSlot*>> part_path(const HybridSegment& segment, VarSlot id) {
  for (const OptionalPart& part : segment.optional_parts) {
    for (const PathSlot& path : part.shape.paths) {
      if (path.id == id) return std::pair{&part, &path};
    }
  }
  return std::nullopt;
}

// The elements of an OPTIONAL MATCH part that no binds column of their own
// holds: anonymous ones, and those named by a value (which stays the value).
bool is_unheld(const std::string& name) {
  return name.starts_with("__anon_n") || name.starts_with("__anon_r") || is_hidden_value_element_name(name);
}

class NamedPathEmitter {
 public:
  NamedPathEmitter(PathScope scope, const Stage3Schema& schema, const std::string& binds_table)
      : scope_(std::move(scope)), schema_(schema), binds_(binds_table) {}

  Status<QueryError> emit(const PathBinding& path, std::vector<Op>& ops) const {
    const std::string table = path_table_name_sql(path.path);
    ops.push_back(Op{Op::Exec{create_path_table_sql(path.path)}});
    if (auto sql = fixed_length_sql(path, table)) {
      ops.push_back(Op{Op::Exec{std::move(*sql)}});
      return {};
    }
    if (auto fill = walk_fill(path)) {
      ops.push_back(Op{Op::Callback{fill_path_table_callback(std::move(*fill))}});
      return {};
    }
    // Every path's nodes and relationships have binds columns (anonymous
    // ones included) or a walk's id text.
    return Err(internal_error("named path " + std::to_string(path.path) + " has no binds columns to rebuild it from"));
  }

  // The path over the binds columns: each pair of consecutive nodes is
  // joined by the next single relationship of the path or by a walk between
  // them.
  std::optional<RowPath> row_path(const PathBinding& path) const {
    if (path.node_slots.size() < 2) return std::nullopt;
    auto start = id_column(scope_.node_vars, path.node_slots[0]);
    if (!start) return std::nullopt;
    RowPath row{path.path, *start, {}};
    std::size_t next_rel = 0;
    for (std::size_t i = 0; i + 1 < path.node_slots.size(); ++i) {
      const VarSlot from = path.node_slots[i];
      const VarSlot to = path.node_slots[i + 1];
      if (next_rel < path.rel_slots.size()) {
        const PathEdge* edge = edge_between(path.rel_slots[next_rel], from, to);
        // A cycle may join the two nodes by a walk and by the next single
        // relationship: the one written from `from` to `to` comes first.
        if (edge != nullptr && (edge->from != from || edge->to != to) && walk_between(from, to) != nullptr) {
          edge = nullptr;
        }
        if (edge != nullptr) {
          auto rel = id_column(scope_.rel_vars, edge->edge);
          auto node = id_column(scope_.node_vars, to);
          if (!rel || !node) return std::nullopt;
          row.steps.push_back(RowPathStep{*rel, false, edge->direction, *node});
          ++next_rel;
          continue;
        }
      }
      if (const WalkOnPath* walk = walk_between(from, to)) {
        const std::string epath = varlen_epath_column(static_cast<std::uint64_t>(walk->id));
        if (schema_.find(epath) == nullptr) return std::nullopt;
        row.steps.push_back(RowPathStep{epath, true, walk->direction, id_column(scope_.node_vars, to).value_or("")});
        continue;
      }
      // A relationship no pattern of the read part describes (a MERGE's):
      // a walk of its one id, in the direction it is stored.
      if (next_rel >= path.rel_slots.size() || edge_direction(path.rel_slots[next_rel])) return std::nullopt;
      auto rel = id_column(scope_.rel_vars, path.rel_slots[next_rel]);
      if (!rel) return std::nullopt;
      row.steps.push_back(RowPathStep{*rel, true, EdgeDirection::Any, {}});
      ++next_rel;
    }
    if (next_rel != path.rel_slots.size()) return std::nullopt;
    return row;
  }

 private:
  const PathScope scope_;
  const Stage3Schema& schema_;
  const std::string& binds_;

  std::optional<std::string> id_column(const std::vector<std::string>& names, VarSlot slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) return std::nullopt;
    const std::string column = names[static_cast<std::size_t>(slot)] + "__id";
    if (names[static_cast<std::size_t>(slot)].empty() || schema_.find(column) == nullptr) return std::nullopt;
    return column;
  }

  // The direction of the last relationship pattern of the slot, over the
  // MATCH and the OPTIONAL MATCH parts.
  std::optional<EdgeDirection> edge_direction(VarSlot slot) const {
    std::optional<EdgeDirection> out;
    for (const PathEdge& e : scope_.edges) {
      if (e.edge == slot) out = e.direction;
    }
    return out;
  }

  std::optional<std::string> fixed_length_sql(const PathBinding& path, const std::string& table) const {
    if (path.node_slots.size() != path.rel_slots.size() + 1) return std::nullopt;
    const std::string rn = sql_quote_ident(kRowNumberColumn);
    const std::string binds = sql_quote_ident(binds_);
    std::vector<std::string> nodes;
    for (VarSlot slot : path.node_slots) {
      auto column = id_column(scope_.node_vars, slot);
      if (!column) return std::nullopt;
      nodes.push_back(sql_quote_ident(*column));
    }
    std::vector<std::pair<std::string, std::string>> rels;
    std::string condition;
    for (VarSlot slot : path.rel_slots) {
      auto column = id_column(scope_.rel_vars, slot);
      auto direction = edge_direction(slot);
      if (!column || !direction) return std::nullopt;
      rels.emplace_back(sql_quote_ident(*column), path_dir_code(*direction));
      condition += (condition.empty() ? "b." : " AND b.") + rels.back().first + " IS NOT NULL";
    }
    if (rels.empty()) condition = "b." + nodes.front() + " IS NOT NULL";
    std::vector<std::string> selects;
    const auto node_select = [&](std::size_t i) {
      selects.push_back("SELECT b." + rn + " AS " + rn + ", " + std::to_string(2 * i) + " AS \"idx\", b." + nodes[i] +
                        " AS \"node_id\", NULL AS \"rel_id\", NULL AS \"dir\"\nFROM " + binds + " b WHERE " + condition);
    };
    node_select(0);
    for (std::size_t i = 0; i < rels.size(); ++i) {
      selects.push_back("SELECT b." + rn + " AS " + rn + ", " + std::to_string(2 * i + 1) +
                        " AS \"idx\", NULL AS \"node_id\", b." + rels[i].first + " AS \"rel_id\", " + rels[i].second +
                        " AS \"dir\"\nFROM " + binds + " b WHERE " + condition);
      node_select(i + 1);
    }
    return "\nDELETE FROM " + table + ";\nINSERT INTO " + table +
           "(\"__rn\",\"idx\",\"node_id\",\"rel_id\",\"dir\")\n" + join_sql(selects, "\nUNION ALL\n") + "\n;\n";
  }

  // The relationship pattern of `slot` when it joins `from` and `to`.
  const PathEdge* edge_between(VarSlot slot, VarSlot from, VarSlot to) const {
    for (const PathEdge& e : scope_.edges) {
      if (e.edge == slot && ((e.from == from && e.to == to) || (e.from == to && e.to == from))) return &e;
    }
    return nullptr;
  }

  const WalkOnPath* walk_between(VarSlot from, VarSlot to) const {
    for (const WalkOnPath& w : scope_.walks) {
      if (w.from == from && w.to == to) return &w;
    }
    return nullptr;
  }

  // A path over variable-length relationships, alone or between single
  // ones, walked per row from its first node.
  std::optional<PathTableFill> walk_fill(const PathBinding& path) const {
    auto row = row_path(path);
    if (!row) return std::nullopt;
    PathTableFill fill{"__path_" + std::to_string(path.path), std::move(row->start_column), {}, binds_};
    for (RowPathStep& step : row->steps) {
      fill.steps.push_back(
          PathFillStep{std::move(step.rels_column), step.walk, step.direction, step.walk ? "" : step.node_column});
    }
    return fill;
  }
};

}  // namespace

void add_named_path_columns(const HybridSegment& segment, Stage3Schema& schema) {
  // The unheld elements of an OPTIONAL MATCH part's path keep their ids in
  // hidden columns, filled with the part's rows.
  for (const OptionalPart& part : segment.optional_parts) {
    for (const PathSlot& path : part.shape.paths) {
      const auto add = [&](const std::vector<std::string>& names, const std::vector<VarSlot>& slots) {
        for (VarSlot slot : slots) {
          if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) continue;
          const std::string& name = names[static_cast<std::size_t>(slot)];
          const std::string column = name + "__id";
          if (is_unheld(name) && schema.find(column) == nullptr) {
            schema.columns.push_back(BindColumn{column, true, BindColumnKind::Id});
          }
        }
      };
      add(part.shape.node_vars, path.nodes);
      add(part.shape.edge_vars, path.edges);
    }
  }
  if (!is_single_varlen_match(segment)) return;
  const VarLenSlot& varlen = segment.varlen_segments.front();
  for (const PathBinding& path : segment.path_bindings) {
    if (!path.rel_slots.empty() || path.node_slots.size() != 2 || path.node_slots[0] != varlen.from ||
        path.node_slots[1] != varlen.to) {
      continue;
    }
    const std::string column = varlen_epath_column(static_cast<std::uint64_t>(varlen.id));
    if (schema.find(column) == nullptr) schema.columns.push_back(BindColumn{column, true, BindColumnKind::EdgePath});
  }
}

std::vector<RowPath> named_row_paths(const HybridSegment& segment, const Stage3Schema& schema) {
  std::vector<RowPath> out;
  const std::string no_table;
  const NamedPathEmitter block(block_scope(segment), schema, no_table);
  for (const PathBinding& path : segment.path_bindings) {
    std::optional<RowPath> row;
    if (auto owned = part_path(segment, path.path)) {
      const NamedPathEmitter part(part_scope(*owned->first), schema, no_table);
      row = part.row_path(PathBinding{owned->second->nodes, owned->second->edges, path.path});
    } else {
      row = block.row_path(path);
    }
    if (row) out.push_back(std::move(*row));
  }
  return out;
}

Status<QueryError> emit_named_paths(const HybridSegment& segment, const Stage3Schema& schema,
                                    const std::string& binds_table, std::vector<Op>& ops) {
  const NamedPathEmitter block(block_scope(segment), schema, binds_table);
  for (const PathBinding& path : segment.path_bindings) {
    // An OPTIONAL MATCH part's path reads the part's own slots.
    if (auto owned = part_path(segment, path.path)) {
      const NamedPathEmitter part(part_scope(*owned->first), schema, binds_table);
      const PathBinding local{owned->second->nodes, owned->second->edges, path.path};
      if (auto ok = part.emit(local, ops); !ok) return ok;
      continue;
    }
    if (auto ok = block.emit(path, ops); !ok) return ok;
  }
  return {};
}

}  // namespace nuxo::core
