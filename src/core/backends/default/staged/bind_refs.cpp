/*
 * Turns variable slots, Cypher names and id-denoting expressions into SQL that reads columns of a
 * binds row, under the alias b unless the caller passes another. Slots index the segment's name
 * vectors; the names then take suffixes such as "__id" or "__value" and are quoted. Functions that
 * take the schema yield SQL only for what it records, while the plain column builders quote
 * whatever name they are given. No state is kept between calls.
 */
#include "core/backends/default/staged/bind_refs.h"

#include <algorithm>

#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/staged_messages.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Result<std::string, QueryError> var_name_at(const std::vector<std::string>& names, VarSlot slot,
                                            std::string_view context, bool node) {
  // The sign test must come first, since the cast would turn a negative slot into a huge index.
  // With two names, slots 0 and 1 pass and 2 fails.
  if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) {
    return Err(internal_error(msg::var_slot_out_of_bounds(context, node)));
  }
  const std::string& name = names[static_cast<std::size_t>(slot)];
  if (name.empty()) return Err(QueryError::invalid_query(msg::var_slot_empty(context, node, slot)));
  return name;
}

}  // namespace

std::string bind_col_sql(std::string_view name) { return "b." + sql_quote_ident(name); }

// The suffix joins the name before quoting, so that n becomes the single identifier b."n__id".
std::string bind_id_col_sql(std::string_view var) { return bind_col_sql(std::string(var) + "__id"); }

std::string carried_name_sql(const HybridSegment& segment, std::string_view name) {
  // The schema is not consulted, so the caller must know that the binds table has this column.
  if (contains(segment.scalar_vars, name)) return bind_col_sql(std::string(name) + "__value");
  return bind_col_sql(name);
}

std::optional<VarKind> var_kind_by_name(const HybridSegment& segment, std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (contains(segment.node_vars, name)) return VarKind::Node;
  // rel_vars alone does not settle the kind, as it may also hold a variable-length name. Without
  // the second test, entity_id_expr_sql would treat a relationship list as a single id.
  if (contains(segment.rel_vars, name) && varlen_segment_named(segment, name) == nullptr) return VarKind::Edge;
  return std::nullopt;
}

const VarLenSlot* varlen_segment_named(const HybridSegment& segment, std::string_view name) {
  if (name.empty()) return nullptr;
  const auto named = [&](const std::vector<VarLenSlot>& slots) -> const VarLenSlot* {
    for (const VarLenSlot& slot : slots) {
      // A segment without a variable is skipped before the dereference.
      if (slot.var && *slot.var == name) return &slot;
    }
    return nullptr;
  };
  // The main pattern is searched before the optional parts, so its segment wins if both bind the
  // name. The returned pointer refers into `segment` and lasts only as long as that does.
  if (const VarLenSlot* slot = named(segment.varlen_segments)) return slot;
  for (const OptionalPart& part : segment.optional_parts) {
    if (const VarLenSlot* slot = named(part.shape.varlens)) return slot;
  }
  return nullptr;
}

std::optional<std::string> varlen_rel_list_sql(const Stage3Schema& schema, const HybridSegment& segment,
                                               std::string_view name, std::string_view binds_alias) {
  const VarLenSlot* slot = varlen_segment_named(segment, name);
  if (slot == nullptr) return std::nullopt;
  // The column is named after the segment's id, not the variable: id 2 reads "__vl_2__epath".
  const std::string column = varlen_epath_column(static_cast<std::uint64_t>(slot->id));
  if (schema.find(column) == nullptr) return std::nullopt;
  const std::string epath = std::string(binds_alias) + "." + sql_quote_ident(column);
  // The relationship list is built from the edge path alone, so the start is passed as the literal
  // NULL.
  return staged_path_relationships_sql(MaterializedPath{"NULL", epath, true});
}

Result<std::string, QueryError> node_var_name_at(const HybridSegment& segment, VarSlot slot,
                                                 std::string_view context) {
  return var_name_at(segment.node_vars, slot, context, true);
}

Result<std::string, QueryError> edge_var_name_at(const HybridSegment& segment, VarSlot slot,
                                                 std::string_view context) {
  return var_name_at(segment.rel_vars, slot, context, false);
}

Result<std::string, QueryError> resolve_bind_ref_sql(const Stage3Schema& schema, const HybridSegment& segment,
                                                     std::string_view name) {
  // An exact column match wins over both suffixed forms, so a name that is already a full column
  // name resolves to itself.
  if (schema.find(name) != nullptr) return bind_col_sql(name);
  const auto kind = schema.var_kinds.find(name);
  const bool known = kind != schema.var_kinds.end();
  const std::string id = std::string(name) + "__id";
  // Either source may vouch for the name, the schema's var_kinds or the segment. Without an "__id"
  // column the lookup falls through to the scalar case instead of failing here.
  if ((known || var_kind_by_name(segment, name)) && schema.find(id) != nullptr) return bind_col_sql(id);
  const std::string value = std::string(name) + "__value";
  const bool scalar = (known && kind->second == BindVarKind::Scalar) || contains(segment.scalar_vars, name);
  if (scalar && schema.find(value) != nullptr) return bind_col_sql(value);
  return Err(internal_error(msg::unknown_bind_reference(name)));
}

std::optional<EntityIdSql> entity_id_expr_sql(const HybridSegment& segment, const IRExprT& expr) {
  using E = IRExprT;
  if (const auto* var = std::get_if<E::Var>(&expr.node)) {
    // The id column is formed without a schema check; a name that is no graph variable denotes no
    // entity.
    if (auto kind = var_kind_by_name(segment, var->name)) return EntityIdSql{*kind, bind_id_col_sql(var->name)};
    return std::nullopt;
  }
  if (const auto* ref = std::get_if<E::RuntimeNodeRef>(&expr.node)) {
    return EntityIdSql{VarKind::Node, bind_id_col_sql(ref->var)};
  }
  if (const auto* ref = std::get_if<E::RuntimeEdgeRef>(&expr.node)) {
    return EntityIdSql{VarKind::Edge, bind_id_col_sql(ref->var)};
  }
  const auto* coalesce = std::get_if<E::IfNull>(&expr.node);
  if (coalesce == nullptr) return std::nullopt;
  const auto is_null = [](const E& e) {
    const auto* c = std::get_if<E::Const>(&e.node);
    return c != nullptr && std::holds_alternative<NullV>(c->value);
  };
  // Coalesce chains nest to the right; guard the depth.
  return ql::guarded_recursion([&]() -> std::optional<EntityIdSql> {
    // A literal NULL on either side drops out, so coalesce(null, coalesce(a, b)) over two nodes
    // gives COALESCE(b."a__id", b."b__id"). If both sides are NULL, the fallback is a constant and
    // the result is none.
    if (is_null(*coalesce->value)) return entity_id_expr_sql(segment, *coalesce->fallback);
    auto a = entity_id_expr_sql(segment, *coalesce->value);
    if (!a) return std::nullopt;
    if (is_null(*coalesce->fallback)) return a;
    auto b = entity_id_expr_sql(segment, *coalesce->fallback);
    // The result carries one kind for its id, so a node mixed with a relationship, or a side that
    // is no entity, yields none.
    if (!b || b->kind != a->kind) return std::nullopt;
    return EntityIdSql{a->kind, "COALESCE(" + a->id + ", " + b->id + ")"};
  });
}

std::optional<MaterializedPath> materialized_path(const Stage3Schema& schema, VarSlot index) {
  auto it = schema.materialized_paths.find(index);
  if (it == schema.materialized_paths.end()) return std::nullopt;
  return MaterializedPath{bind_col_sql(it->second.start), bind_col_sql(it->second.rel_ids), it->second.forward};
}

std::vector<std::string> unwind_aliases(const HybridSegment& segment) {
  std::vector<std::string> out;
  for (const UnwindSource& source : segment.unwind_sources) {
    // A source whose slot is out of range is skipped without an error, so positions in the result
    // need not match those in unwind_sources.
    if (source.slot >= 0 && static_cast<std::size_t>(source.slot) < segment.scalar_vars.size()) {
      out.push_back(segment.scalar_vars[static_cast<std::size_t>(source.slot)]);
    }
  }
  return out;
}

}  // namespace nuxo::core
