/*
 * Lowers a value to be stored into SQL over one row of the binds table. lower_write_expr_row_aware
 * gives the expression to the shared writer together with a WriteNames, which answers for variable
 * slots and row fields with columns, subqueries or side-table forms, and with an error when the
 * row lacks what is asked for. Property reads also append to the caller's RowPropertyJoins, so the
 * returned text works only in a SELECT that places those joins behind its FROM. Expressions of one
 * SELECT should share one RowPropertyJoins, which keeps aliases unique and reuses joins.
 */
#include "core/backends/default/staged/write_expr.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/expr_sql_writer.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/staged_names.h"
#include "core/backends/default/staged/bind_refs.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/projection_graph_sql.h"
#include "core/backends/default/staged/staged_messages.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

using Text = Result<std::string, QueryError>;
using GI = GraphRef<VarSlot>;

// Keeps references and a view into the caller's data, so it must not outlive the call that builds
// it. Its methods are const, yet prop() still grows the caller's joins through the reference.
class WriteNames final : public StagedNames {
 public:
  WriteNames(const OrderedNameIdMap& key_ids, const WriteVarScope& scope, const Stage3Schema& binds,
             std::string_view alias, RowPropertyJoins& joins)
      : key_ids_(key_ids), scope_(scope), binds_(binds), alias_(alias), joins_(joins) {}

  // A bare name is refused: scalars are resolved by slot in scalar_slot, fields by alias in
  // row_field.
  Text var(std::string_view name) const override { return Err(internal_error(std::string(name))); }

  // Scalars resolve through the scalar list: the column of that name, else
  // its "__value" column, else the block's path of that name.
  Text scalar_slot(VarSlot slot) const override {
    // With three scalar variables, slots 0 to 2 pass, while -1 and 3 are internal errors.
    if (slot < 0 || static_cast<std::size_t>(slot) >= scope_.scalar_vars.size()) {
      return Err(internal_error(msg::write_var_unresolved(slot)));
    }
    const std::string& name = scope_.scalar_vars[static_cast<std::size_t>(slot)];
    // The plain column wins when both exist: for "x", column "x" is taken before "x__value".
    if (binds_.find(name) != nullptr) return column(name);
    if (binds_.find(name + "__value") != nullptr) return column(name + "__value");
    // A path carried in by WITH: its whole value.
    if (scope_.segment != nullptr) {
      // The map gives the path's slot, and entity_slot then chooses between the row's own columns
      // and the side table.
      if (auto it = scope_.segment->path_vars.find(name); it != scope_.segment->path_vars.end()) {
        return entity_slot(StagedEntity::Path, it->second);
      }
    }
    return Err(msg::stage4_shape(msg::write_var_without_column(slot, name)));
  }

  // The whole value of `alias` is its carried "__value" column, else its own
  // column; a field is a member of that value.
  Text row_field(std::string_view alias, std::optional<std::string_view> field) const override {
    // The order is the reverse of scalar_slot's: for "n", column "n__value" is preferred to "n".
    const std::string carried = std::string(alias) + "__value";
    // `whole` points at one of the two local strings, so both must live until the column text is
    // built.
    const std::string* whole = binds_.find(carried) != nullptr ? &carried : nullptr;
    const std::string own(alias);
    if (whole == nullptr && binds_.find(own) != nullptr) whole = &own;
    // Tried only for the value as a whole. A field of such a variable, or an alias that yields no
    // list, falls through to the missing-column error.
    if (whole == nullptr && !field && scope_.segment != nullptr) {
      // A variable-length relationship variable: its walk's relationships.
      if (auto rels = varlen_rel_list_sql(binds_, *scope_.segment, alias, alias_)) return std::move(*rels);
    }
    if (whole == nullptr) return Err(msg::bind_column_missing(carried));
    if (!field) return column(*whole);
    // The field name goes in as a text literal, not as a key id, because it is looked up inside a
    // value at run time. The statement's key map is therefore not needed here.
    return dynamic_property_sql(column(*whole), sql_string_literal(*field));
  }

  // An element of a pattern count that stands for a variable of the row:
  // the variable's id column.
  Text correlated_id(VarKind, std::string_view alias) const override {
    // The column is checked at lowering time, so a missing "n__id" is reported here and not by
    // SQLite when it prepares the statement.
    const std::string id = std::string(alias) + "__id";
    if (binds_.find(id) == nullptr) return Err(msg::bind_column_missing(id));
    return column(id);
  }

  // A node or relationship is its run-time reference over the row's id
  // column, a path its whole value.
  Text entity_slot(StagedEntity entity, VarSlot slot) const override {
    // Paths leave first, since they have no id column. Whatever is neither a path nor a node is
    // treated as a relationship below.
    if (entity == StagedEntity::Path) {
      return path(slot, staged_path_value_sql,
                  [](const std::string& table, const std::string& row) { return side_table_path_value_sql(table, row); });
    }
    const VarKind kind = entity == StagedEntity::Node ? VarKind::Node : VarKind::Edge;
    auto id = id_column(kind, slot);
    if (!id) return id;
    return kind == VarKind::Node ? runtime_node_ref_sql(*id) : runtime_edge_ref_sql(*id);
  }

  // Lowers one graph reference. Each form resolves its column first and passes a failure on before
  // any SQL is formatted. An alternative without a lambda of its own lands in the generic last one
  // and is refused at run time, so a new alternative of the variant compiles even when nothing
  // here handles it.
  Text graph_slot(const GI& ref) const override {
    return std::visit(
        ql::Overloaded{
            [&](const GI::NodeId& g) { return id_column(VarKind::Node, g.var); },
            [&](const GI::EdgeId& g) { return id_column(VarKind::Edge, g.var); },
            [&](const GI::StartNodeId& g) -> Text {
              auto id = id_column(VarKind::Edge, g.var);
              if (!id) return id;
              // A scalar subquery that finds no row is NULL, so a NULL id or an edge that no
              // longer exists gives NULL and the binds row is kept.
              return fmt::format("(SELECT e.from_node FROM edge e WHERE e.id = ({}))", *id);
            },
            [&](const GI::EndNodeId& g) -> Text {
              auto id = id_column(VarKind::Edge, g.var);
              if (!id) return id;
              return fmt::format("(SELECT e.to_node FROM edge e WHERE e.id = ({}))", *id);
            },
            [&](const GI::StartNodeProp& g) { return endpoint_prop("from_node", g.var, g.key); },
            [&](const GI::EndNodeProp& g) { return endpoint_prop("to_node", g.var, g.key); },
            [&](const GI::EdgeType& g) -> Text {
              auto id = id_column(VarKind::Edge, g.var);
              if (!id) return id;
              return edge_type_name_sql(*id);
            },
            [&](const GI::Prop& g) { return prop(g.kind, g.var, g.key); },
            [&](const GI::Labels& g) -> Text {
              auto id = id_column(VarKind::Node, g.var);
              if (!id) return id;
              return labels_json_sql(*id);
            },
            [&](const GI::Keys& g) -> Text {
              auto id = id_column(g.kind, g.var);
              if (!id) return id;
              return g.kind == VarKind::Node ? node_keys_json_sql(*id) : edge_keys_json_sql(*id);
            },
            [&](const GI::Properties& g) -> Text {
              auto id = id_column(g.kind, g.var);
              if (!id) return id;
              return g.kind == VarKind::Node ? node_properties_json_sql(*id) : relationship_properties_json_sql(*id);
            },
            [&](const GI::KeyValueStrings& g) -> Text {
              auto id = id_column(g.kind, g.var);
              if (!id) return id;
              return g.kind == VarKind::Node ? node_key_value_strings_sql(*id)
                                             : relationship_key_value_strings_sql(*id);
            },
            [&](const GI::PathNodes& g) -> Text {
              // path() gets both forms, one over the row's columns and one over the side table,
              // and calls whichever fits the slot.
              return path(g.var, staged_path_nodes_sql,
                          [](const std::string& table, const std::string& row) {
                            return side_table_path_nodes_sql(table, row);
                          });
            },
            [&](const GI::PathRels& g) -> Text {
              return path(g.var, staged_path_relationships_sql,
                          [](const std::string& table, const std::string& row) {
                            return side_table_path_relationships_sql(table, row);
                          });
            },
            [&](const GI::PathLength& g) -> Text {
              return path(g.var, staged_path_length_sql,
                          [](const std::string& table, const std::string& row) {
                            return side_table_path_length_sql(table, row);
                          });
            },
            [&](const auto&) -> Text { return Err(msg::stage4_shape(msg::kWriteGraphUnsupported)); },
        },
        ref.node);
  }

 private:
  const OrderedNameIdMap& key_ids_;
  const WriteVarScope& scope_;
  const Stage3Schema& binds_;
  std::string_view alias_;
  // Shared by the expressions of one SELECT; prop() reads and extends it.
  RowPropertyJoins& joins_;

  // Only the column name is quoted. The alias is inserted as given, so the caller must pass one
  // that is valid SQL unquoted.
  std::string column(std::string_view name) const { return std::string(alias_) + "." + sql_quote_ident(name); }

  // A form over path `slot`: from its columns when the row holds them, else
  // from the side table of the block's named or carried path.
  template <class Materialized, class SideTable>
  Text path(VarSlot slot, Materialized materialized, SideTable side_table) const {
    // Columns in the row take precedence, even when the block also has a side table for the slot.
    if (auto it = binds_.materialized_paths.find(slot); it != binds_.materialized_paths.end()) {
      return materialized(MaterializedPath{column(it->second.start), column(it->second.rel_ids), it->second.forward});
    }
    // Tested before the table name is used, so that the SQL does not refer to a side table the
    // block never fills.
    if (!block_path(slot)) return Err(msg::stage4_shape(msg::kWritePathValue));
    // The row's "__rn" selects its path in the side table, so the binds table has to carry that
    // column.
    return side_table(path_table_name_sql(slot), column("__rn"));
  }

  // Whether the block fills the side table of path `slot`.
  bool block_path(VarSlot slot) const {
    // Without a segment, only paths held in the row's columns can be read.
    if (scope_.segment == nullptr) return false;
    const HybridSegment& segment = *scope_.segment;
    const auto& carried = segment.carried_paths;
    if (std::find(carried.begin(), carried.end(), slot) != carried.end()) return true;
    return std::any_of(segment.path_vars.begin(), segment.path_vars.end(),
                       [slot](const auto& entry) { return entry.second == slot; });
  }

  // Returns a pointer into the scope's list, valid as long as that list is alive and unchanged.
  // Node and relationship slots index separate lists, so slot 0 names a different variable for
  // each kind.
  Result<const std::string*, QueryError> var_name(VarKind kind, VarSlot slot) const {
    const auto& list = kind == VarKind::Node ? scope_.node_vars : scope_.rel_vars;
    if (slot < 0 || static_cast<std::size_t>(slot) >= list.size()) {
      return Err(internal_error(
          std::string(kind == VarKind::Node ? msg::kNodeVarOutOfBounds : msg::kEdgeVarOutOfBounds)));
    }
    return &list[static_cast<std::size_t>(slot)];
  }

  // The common way from a slot to the row: slot to name, name to "<name>__id", then a check that
  // the binds table has the column. For node slot 0 named "a", the result is the alias, a dot and
  // the quoted "a__id".
  Text id_column(VarKind kind, VarSlot slot) const {
    auto name = var_name(kind, slot);
    if (!name) return Err(std::move(name).error());
    const std::string id = **name + "__id";
    if (binds_.find(id) == nullptr) return Err(msg::bind_column_missing(id));
    return column(id);
  }

  // Reads a property of the node at one end of a relationship; `end` is the edge column that holds
  // the node's id. The LEFT JOIN gives NULL when the node lacks the property. This is a
  // self-contained subquery, so unlike prop() it adds nothing to the shared joins and is written
  // out again for each use.
  Text endpoint_prop(std::string_view end, VarSlot slot, const std::string& key) const {
    auto key_id = key_id_for(key_ids_, key);
    if (!key_id) return Err(std::move(key_id).error());
    auto id = id_column(VarKind::Edge, slot);
    if (!id) return id;
    return fmt::format(
        "(SELECT np.value FROM edge e LEFT JOIN node_property np ON np.node_id = e.{} AND np.key_id = {} WHERE e.id = "
        "({}) LIMIT 1)",
        end, *key_id, *id);
  }

  // Reads a property through a shared join. If the first read is key id 7 of node slot 0, it adds
  // the join "__p0" and returns "__p0.value"; a second read of the same property returns that text
  // again without another join.
  Text prop(VarKind kind, VarSlot slot, const std::string& key) const {
    auto key_id = key_id_for(key_ids_, key);
    if (!key_id) return Err(std::move(key_id).error());
    // The kind belongs to the key because node slot 0 and relationship slot 0 are different
    // variables.
    const auto entry = std::make_tuple(kind, slot, *key_id);
    if (auto it = joins_.aliases.find(entry); it != joins_.aliases.end()) return it->second + ".value";
    // The number is taken before the checks below, so a refused read leaves a gap: aliases stay
    // unique but need not be consecutive.
    const std::string alias = fmt::format("__p{}", joins_.next_alias++);
    if (kind == VarKind::Node) {
      auto name = var_name(kind, slot);
      if (!name) return Err(std::move(name).error());
      // Tested before the id column is looked up, so this name gets its own message and not the
      // one for a missing column.
      if (**name == "__unwind") return Err(msg::stage4_shape(msg::kWritePropOnUnwind));
    }
    auto id = id_column(kind, slot);
    if (!id) return id;
    const bool node = kind == VarKind::Node;
    // It has to be a LEFT JOIN: a missing property must read as NULL, whereas an inner join would
    // drop the whole binds row from the write.
    joins_.joins.push_back(fmt::format(
        "LEFT JOIN {0} {1}\n                           ON {1}.{2} = {3}\n                          AND {1}.key_id  = {4}",
        node ? "node_property" : "edge_property", alias, node ? "node_id" : "edge_id", *id, *key_id));
    // Recorded only once the join is in the list, so an alias found in the map has its join.
    joins_.aliases.emplace(entry, alias);
    return alias + ".value";
  }
};

}  // namespace

// An id of zero or below counts as missing, just like an absent name, so it never reaches the SQL.
Result<std::int64_t, QueryError> key_id_for(const OrderedNameIdMap& key_ids, std::string_view name) {
  auto it = key_ids.find(name);
  if (it == key_ids.end() || it->second <= 0) return Err(msg::missing_key_id(name));
  return it->second;
}

// `names` and `ctx` live on this stack frame and the context only points to them, so the lowering
// must be complete on return. After a failure, `joins` may still hold entries added by the parts
// lowered before it.
Result<std::string, QueryError> lower_write_expr_row_aware(const OrderedNameIdMap& key_ids, const WriteVarScope& scope,
                                                           const Stage3Schema& binds, std::string_view binds_alias,
                                                           RowPropertyJoins& joins, const IRExprIdT& expr,
                                                           BoundConstants* constants) {
  WriteNames names(key_ids, scope, binds, binds_alias, joins);
  ExprSqlContext ctx;
  ctx.mode = ExprSqlMode::Staged;
  ctx.staged = &names;
  ctx.stored_lists = true;
  ctx.constants = constants;
  return write_expr_sql(expr, ctx);
}

}  // namespace nuxo::core
