#include "core/backends/default/staged/named_paths.h"

#include <optional>
#include <string>
#include <utility>

#include "core/backends/default/runtime/path_table_fill.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/varlen_match_binds.h"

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

class NamedPathEmitter {
 public:
  NamedPathEmitter(const HybridSegment& segment, const Stage3Schema& schema, const std::string& binds_table)
      : segment_(segment), schema_(schema), binds_(binds_table) {}

  Status<QueryError> emit(const PathBinding& path, std::vector<Op>& ops) const {
    const std::string table = path_table_name_sql(path.path);
    ops.push_back(Op{Op::Exec{"\nCREATE TEMP TABLE IF NOT EXISTS " + table +
                              "(\n  __rn INTEGER NOT NULL,\n  idx INTEGER NOT NULL,\n  node_id INTEGER NULL,\n  rel_id "
                              "INTEGER NULL,\n  dir INTEGER NULL,\n  PRIMARY KEY(__rn, idx)\n);\n"}});
    if (auto sql = fixed_length_sql(path, table)) {
      ops.push_back(Op{Op::Exec{std::move(*sql)}});
      return {};
    }
    if (auto fill = varlen_fill(path)) {
      ops.push_back(Op{Op::Callback{fill_path_table_callback(std::move(*fill))}});
      return {};
    }
    return Err(not_built_yet("named paths of this shape in staged blocks"));
  }

 private:
  const HybridSegment& segment_;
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
    for (const EdgeSlot& e : segment_.edge_patterns) {
      if (e.edge == slot) out = e.direction;
    }
    for (const OptionalPart& part : segment_.optional_parts) {
      for (const EdgeSlot& e : part.shape.edges) {
        if (e.edge == slot) out = e.direction;
      }
    }
    return out;
  }

  std::optional<std::string> fixed_length_sql(const PathBinding& path, const std::string& table) const {
    if (path.node_slots.size() != path.rel_slots.size() + 1) return std::nullopt;
    const std::string rn = sql_quote_ident(kRowNumberColumn);
    const std::string binds = sql_quote_ident(binds_);
    std::vector<std::string> nodes;
    for (VarSlot slot : path.node_slots) {
      auto column = id_column(segment_.node_vars, slot);
      if (!column) return std::nullopt;
      nodes.push_back(sql_quote_ident(*column));
    }
    std::vector<std::pair<std::string, std::string>> rels;
    std::string condition;
    for (VarSlot slot : path.rel_slots) {
      auto column = id_column(segment_.rel_vars, slot);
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

  // A path over exactly one variable-length relationship between its two
  // nodes, walked from the first.
  std::optional<PathTableFill> varlen_fill(const PathBinding& path) const {
    if (!path.rel_slots.empty() || path.node_slots.size() != 2) return std::nullopt;
    const auto find = [&](const std::vector<VarLenSlot>& segments) -> const VarLenSlot* {
      for (const VarLenSlot& v : segments) {
        if (v.from == path.node_slots[0] && v.to == path.node_slots[1]) return &v;
      }
      return nullptr;
    };
    const VarLenSlot* segment = find(segment_.varlen_segments);
    for (const OptionalPart& part : segment_.optional_parts) {
      if (segment == nullptr) segment = find(part.shape.varlens);
    }
    if (segment == nullptr) return std::nullopt;
    const std::string epath = varlen_epath_column(static_cast<std::uint64_t>(segment->id));
    auto start = id_column(segment_.node_vars, path.node_slots[0]);
    if (!start || schema_.find(epath) == nullptr) return std::nullopt;
    const std::string path_table = "__path_" + std::to_string(path.path);
    return PathTableFill{path_table, *start, epath, binds_, segment->direction};
  }
};

}  // namespace

void add_named_path_columns(const HybridSegment& segment, Stage3Schema& schema) {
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

Status<QueryError> emit_named_paths(const HybridSegment& segment, const Stage3Schema& schema,
                                    const std::string& binds_table, std::vector<Op>& ops) {
  const NamedPathEmitter emitter(segment, schema, binds_table);
  for (const PathBinding& path : segment.path_bindings) {
    if (auto ok = emitter.emit(path, ops); !ok) return ok;
  }
  return {};
}

}  // namespace nuxo::core
