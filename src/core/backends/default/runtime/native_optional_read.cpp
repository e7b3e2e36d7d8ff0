/*
 * Writes an OPTIONAL MATCH read as one SQLite statement by lowering each side separately and
 * combining the results under fixed CTE names. The correlated read first lowers both patterns
 * together to learn the output names and item kinds, then splits the RETURN items by side and adds
 * the shared nodes' ids to both as join columns. Where one_hop_optional can express the optional
 * side as a join on the edge table, that join replaces the second CTE. The standalone read adds a
 * row of NULLs through a UNION ALL branch instead. Ordering and paging are put on the outer
 * statement last, and an empty plan declines the shape while an Err reports a failure.
 */
#include "core/backends/default/runtime/native_optional_read.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/runtime/native_checks.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/graph_access_sql.h"
#include "core/backends/default/sql/read_segment_emitter.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/type_label_filters.h"
#include "core/database/database.h"
#include "core/engine/ir/match_read_state.h"
#include "core/engine/ir/read_lowering/match_segment.h"
#include "core/engine/query_shapes.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

using Names = std::set<std::string, std::less<>>;

constexpr std::string_view kBase = "__nuxo_base_0";
constexpr std::string_view kOptional = "__nuxo_optional_0";
constexpr std::string_view kOptionalRows = "__nuxo_optional_rows_0";


// The visitor in one_hop_optional handles these same seven kinds. A kind added here without a
// branch there loses the one-hop form and goes through the optional CTE.
bool is_optional_entity_item(const ReturnItem& item) {
  return std::holds_alternative<ReturnItem::Node>(item.node) ||
         std::holds_alternative<ReturnItem::NodeProperty>(item.node) ||
         std::holds_alternative<ReturnItem::NodeId>(item.node) ||
         std::holds_alternative<ReturnItem::Edge>(item.node) ||
         std::holds_alternative<ReturnItem::EdgeProperty>(item.node) ||
         std::holds_alternative<ReturnItem::EdgeId>(item.node) ||
         std::holds_alternative<ReturnItem::EdgeType>(item.node);
}

// A lowered inner block the general emitter writes as one plain SELECT.
struct InnerRead {
  ReadSegment segment;
};

// Lowers one MATCH with the given items as its RETURN. An Err means lowering failed, and an empty
// optional means the block does not fit one plain SELECT. The Return built here carries only the
// items, so the query's ORDER BY, SKIP and LIMIT stay out of the segment and are left to
// with_order_and_paging.
Result<std::optional<InnerRead>, QueryError> lower_inner(Database& db, const std::vector<Pattern>& patterns,
                                                         const std::optional<Where>& where,
                                                         std::vector<ExprE> items) {
  std::optional<ExprE> where_expr;
  if (where) where_expr = where->expr;
  Return ret;
  ret.exprs = std::move(items);
  const Clause match_clause{Match{patterns, where}};
  const Clause return_clause{ret};
  const Clause block[] = {match_clause, return_clause};
  if (block_has_list_comprehension(block)) return std::optional<InnerRead>();
  auto state = lower_match_patterns(db.function_registry(), patterns, where_expr, &return_clause);
  if (!state) return Err(std::move(state).error());
  ReadSegment segment = read_segment_of(std::move(*state));
  // Any one of these conditions declines the block, because the callers embed the emitted SQL as
  // the body of a single CTE.
  if (segment.distinct || segment.has_aggregates || !segment.varlen.empty() || !segment.paths.empty() ||
      needs_staged_pipeline(segment) || !node_components(segment).empty() ||
      !std::all_of(segment.items.begin(), segment.items.end(), is_optional_entity_item)) {
    return std::optional<InnerRead>();
  }
  return std::optional<InnerRead>(InnerRead{std::move(segment)});
}

// The variable an entity item reads: v, v.key, id(v) or type(r).
std::optional<std::string> item_variable(const ExprE& item) {
  // The alias is peeled off first, so n.key AS k gives n. An expression of another form gives
  // nothing, and the correlated read then declines.
  const ExprE& e = unaliased(item);
  if (auto name = variable_name(e)) return std::string(*name);
  if (auto access = variable_property_access(e)) return std::string(access->first);
  if (auto var = id_call_variable(e)) return std::string(*var);
  if (auto var = named_call_variable(e, "type")) return std::string(*var);
  return std::nullopt;
}

// Replaces the alias an item already has instead of nesting one alias inside another.
ExprE aliased(const ExprE& expr, std::string name) { return ExprE(AliasE{Box<ExprE>(unaliased(expr)), std::move(name)}); }

// Builds id(var) as an analyzer expression, so a join column is lowered the same way as the items
// of the RETURN.
ExprE id_of(const std::string& var) {
  FunctionE call;
  call.name = "id";
  call.args.emplace_back(VarE{var});
  return ExprE(std::move(call));
}

// Both sides must use the same index for the same shared node, since the join pairs the columns by
// this name.
std::string corr_alias(std::size_t index) { return fmt::format("__corr_{}", index); }

// A result column with one of these prefixes could clash with a join column or a CTE name, and
// one_hop_optional passes over aliases that start with __corr_.
bool reserved_output_name(std::string_view name) {
  return is_internal_projection_name(name) || name.starts_with("__corr_") || name.starts_with("__nuxo_");
}

// The free names of the optional side: inline property values, range
// bounds and the WHERE; nothing when one is not native.
std::optional<Names> optional_side_free_names(const Match& optional) {
  Names free_names;
  // Stays empty, so the pattern's own variables are collected as free names too; the caller checks
  // the collected names against those variables.
  const Names bound;
  for (const Pattern& pattern : optional.pattern) {
    for (const PatternElement& element : pattern.pattern) {
      const std::vector<MapEntry>* properties = nullptr;
      if (const auto* node = std::get_if<NodePattern>(&element.node)) properties = &node->properties;
      if (const auto* rel = std::get_if<RelationPattern>(&element.node)) {
        properties = &rel->properties;
        if (rel->range) {
          for (const RangeBound* b : {&rel->range->start, &rel->range->end}) {
            const auto* e = std::get_if<Bound>(b);
            if (e != nullptr && !expr_native_supported(&*e->expr, free_names, bound)) return std::nullopt;
          }
        }
      }
      for (const MapEntry& entry : *properties) {
        if (!expr_native_supported(&entry.value, free_names, bound)) return std::nullopt;
      }
    }
  }
  const ExprE* where = optional.where_ ? &optional.where_->expr : nullptr;
  if (!expr_native_supported(where, free_names, bound)) return std::nullopt;
  return free_names;
}

// Quotes the two parts separately, so a column named n.key remains one identifier after the table
// name.
std::string quoted_column(std::string_view table, std::string_view name) {
  return fmt::format("{}.{}", sql_quote_ident(table), sql_quote_ident(name));
}

// The statement is taken by value because native_order_limit_sql changes it in place; on failure
// that copy is dropped and the caller declines. The resolver maps each output name to the SQL that
// an ORDER BY on it has to read.
std::optional<std::string> with_order_and_paging(std::string statement, const Return& ret,
                                                 const ColumnResolver& resolver) {
  if (!native_order_limit_sql(statement, ret.order_by, ret.skip, ret.limit, resolver, {})) return std::nullopt;
  return statement;
}

// The optional side as joins onto the base rows when it is one relationship
// from the shared node to a node of its own, with no test but types and the
// other node's labels: SQLite then looks each base row's relationships up
// through the edge index as it reads the row, where a separate optional
// CTE (a join) is built whole before the first row. The join and the SQL
// of the items read from the relationship row "e0"; none for any other shape.
// Either way, the relationship's id is looked up among those leaving the
// node and those reaching it: a self-loop is one row, its other node the
// shared one.
struct OneHop {
  std::string join;  // the LEFT JOIN of "e0"
  std::map<std::string, std::string, std::less<>> items;  // alias -> value
};

// shared is the variable name of the node both sides have, and corr is the SQL of the base column
// that holds its id. An empty result is not an error: the caller falls back to joining the
// optional side as a CTE.
Result<std::optional<OneHop>, QueryError> one_hop_optional(const EmitterContext& ctx, const ReadSegment& s,
                                                           std::string_view shared, std::string_view corr) {
  using Out = std::optional<OneHop>;
  // The join has no place for a segment-wide filter, so one declines here, as filters on the
  // relationship or on either node do below.
  if (s.rels.size() != 1 || s.nodes.size() != 2 || !s.varlen.empty() || !s.paths.empty() || s.global_filter ||
      s.skip || s.limit || !s.order_by.empty()) {
    return Out();
  }
  const SegmentRel& rel = s.rels.front();
  if (rel.filter) return Out();
  const bool either_way = rel.direction == EdgeDirection::Any;
  // A number outside node_names gives an empty name instead of reading past the end.
  const auto name_of = [&](std::int64_t node) {
    return node >= 0 && static_cast<std::size_t>(node) < s.node_names.size() ? s.node_names[node] : std::string();
  };
  // start is the node stored in from_node and end the one in to_node. With from 0 and to 1, a Left
  // relationship gives start 1 and end 0.
  const std::int64_t start = rel.direction == EdgeDirection::Left ? rel.to : rel.from;
  const std::int64_t end = rel.direction == EdgeDirection::Left ? rel.from : rel.to;
  // A pattern that uses one node at both ends has no other node to read.
  if (start == end) return Out();
  const bool shared_start = name_of(start) == shared;
  if (!shared_start && name_of(end) != shared) return Out();
  const std::int64_t other = shared_start ? end : start;
  const auto node = std::find_if(s.nodes.begin(), s.nodes.end(), [&](const SegmentNode& n) { return n.number == other; });
  const auto own = std::find_if(s.nodes.begin(), s.nodes.end(),
                                [&](const SegmentNode& n) { return n.number != other; });
  // The join tests only the other node's labels, so a label the optional side puts on the shared
  // node, as in OPTIONAL MATCH (a:X)-->(b), has to decline or it would go untested.
  if (node == s.nodes.end() || own == s.nodes.end() || node->filter || own->filter || !own->labels.empty()) {
    return Out();
  }
  std::optional<EdgeTypeIds> types;
  if (!rel.types.empty()) {
    auto resolved = resolve_edge_type_ids(ctx, rel.types);
    if (!resolved) return Err(std::move(resolved).error());
    types = std::move(*resolved);
  }
  // The alias is a parameter because the either-way join tests types on e1 and e2 inside its
  // subqueries, and the directed join tests them on e0. Without types in the pattern it adds
  // nothing.
  const auto type_test = [&](std::string_view alias) {
    std::optional<std::string> condition;
    if (types) condition = edge_type_condition_sql(fmt::format("{}.type_id", alias), *types);
    return condition ? " AND " + *condition : std::string();
  };
  OneHop out;
  std::string far;
  if (either_way) {
    // Picks the end that is not the shared node. With shared id 5, an edge 5 to 8 gives 8, 3 to 5
    // gives 3 and the self-loop 5 to 5 gives 5. For a base row without a match, e0 is all NULL and
    // the ELSE gives NULL.
    far = fmt::format("(CASE WHEN e0.from_node = {0} THEN e0.to_node ELSE e0.from_node END)", corr);
    // A self-loop's id comes out of both UNION ALL branches, but IN only tests membership, so the
    // edge is still joined once.
    out.join = fmt::format(
        "LEFT JOIN edge e0 ON e0.id IN (SELECT e1.id FROM edge e1 WHERE e1.from_node = {0}{1} UNION ALL "
        "SELECT e2.id FROM edge e2 WHERE e2.to_node = {0}{2})",
        corr, type_test("e1"), type_test("e2"));
  } else {
    far = shared_start ? "e0.to_node" : "e0.from_node";
    out.join = fmt::format("LEFT JOIN edge e0 ON {} = {}{}", shared_start ? "e0.from_node" : "e0.to_node", corr,
                           type_test("e0"));
  }
  // The label tests belong to the ON clause. In a WHERE they would drop base rows whose neighbours
  // all lack the label, instead of keeping them with NULLs.
  for (const std::string& label : node->labels) out.join += " AND " + node_has_label_sql(far, label);
  for (const ReturnItem& item : s.items) {
    const std::string& alias = return_item_alias(item);
    // The join column needs no SQL here, because the join condition already compares against corr.
    if (alias.starts_with("__corr_")) continue;
    const auto on_other = [&](std::int64_t var) { return var == other; };
    const auto on_rel = [&](std::int64_t var) { return var == rel.number; };
    // A branch gives SQL only when its variable is the other node or the relationship. One item
    // without SQL gives up the one-hop form as a whole.
    std::optional<std::string> sql = std::visit(
        ql::Overloaded{
            [&](const ReturnItem::Node& n) -> std::optional<std::string> {
              if (!on_other(n.var)) return std::nullopt;
              return runtime_tagged_blob_sql(NODE_JSON_BLOB_TAG, node_json_object_sql(far));
            },
            [&](const ReturnItem::NodeProperty& n) -> std::optional<std::string> {
              if (!on_other(n.var)) return std::nullopt;
              // The scalar subquery gives NULL when the node lacks the key, and also when no edge
              // was joined, since far is then NULL and equals no node_id.
              return fmt::format("(SELECT value FROM node_property WHERE node_id = {} AND key_id = {})", far,
                                 key_id_const_sql(ctx, n.key));
            },
            [&](const ReturnItem::NodeId& n) -> std::optional<std::string> {
              if (!on_other(n.var)) return std::nullopt;
              return far;
            },
            [&](const ReturnItem::Edge& e) -> std::optional<std::string> {
              if (!on_rel(e.var)) return std::nullopt;
              return runtime_tagged_blob_sql(RELATIONSHIP_JSON_BLOB_TAG, edge_json_by_id_sql("e0.id"));
            },
            [&](const ReturnItem::EdgeProperty& e) -> std::optional<std::string> {
              if (!on_rel(e.var)) return std::nullopt;
              return fmt::format("(SELECT value FROM edge_property WHERE edge_id = e0.id AND key_id = {})",
                                 key_id_const_sql(ctx, e.key));
            },
            [&](const ReturnItem::EdgeId& e) -> std::optional<std::string> {
              if (!on_rel(e.var)) return std::nullopt;
              return std::string("e0.id");
            },
            [&](const ReturnItem::EdgeType& e) -> std::optional<std::string> {
              if (!on_rel(e.var)) return std::nullopt;
              return std::string("(SELECT type FROM edge_type WHERE id = e0.type_id)");
            },
            [](const auto&) -> std::optional<std::string> { return std::nullopt; },
        },
        item.node);
    if (!sql) return Out();
    out.items.emplace(alias, std::move(*sql));
  }
  return Out(std::move(out));
}
}  // namespace

NativePlan native_standalone_optional_read(Database& db, std::span<const Clause> clauses) {
  if (clauses.size() != 2) return no_native_plan();
  const auto* optional = std::get_if<OptionalMatch>(&clauses[0].node);
  const auto* ret = std::get_if<Return>(&clauses[1].node);
  // A RETURN DISTINCT compares values as Cypher does ([1] and [1.0] are
  // one), which SQLite's DISTINCT does not: the staged road's.
  if (optional == nullptr || ret == nullptr || ret->exprs.empty() || ret->distinct) return no_native_plan();
  auto inner = lower_inner(db, optional->match_.pattern, optional->match_.where_, ret->exprs);
  if (!inner) return Err(std::move(inner).error());
  if (!*inner) return no_native_plan();
  const std::vector<ReturnItem>& items = (*inner)->segment.items;
  std::vector<std::string> names;
  for (const ReturnItem& item : items) {
    const std::string& name = return_item_alias(item);
    // The outer SELECTs address the CTE's columns by name, so two items with the same name would
    // be ambiguous.
    if (std::find(names.begin(), names.end(), name) != names.end()) return no_native_plan();
    names.push_back(name);
  }
  if (names.empty()) return no_native_plan();
  const EmitterContext ctx{&db.connection(), &db.catalog()};
  auto inner_sql = emit_read_segment(ctx, (*inner)->segment);
  if (!inner_sql) return Err(std::move(inner_sql).error());
  // The three lists are filled in the same order because UNION ALL pairs columns by position, not
  // by name. cols reads the matches, nulls makes the fallback row and outer reads their union.
  std::string cols, nulls, outer;
  ColumnResolver resolver;
  for (const std::string& name : names) {
    const std::string sep = cols.empty() ? "" : ", ";
    cols += sep + fmt::format("{} AS {}", quoted_column(kOptional, name), sql_quote_ident(name));
    nulls += sep + fmt::format("NULL AS {}", sql_quote_ident(name));
    outer += sep + fmt::format("{} AS {}", quoted_column(kOptionalRows, name), sql_quote_ident(name));
    resolver.emplace(name, quoted_column(kOptionalRows, name));
  }
  const std::string o = sql_quote_ident(kOptional);
  const std::string r = sql_quote_ident(kOptionalRows);
  // With three matches the second branch adds nothing, and with none it adds its one row. NOT
  // EXISTS tests for rows, not values, so a match whose items are all NULL still counts. The union
  // is a CTE of its own so that ordering and paging apply to the whole result: SKIP 1 also skips
  // the fallback row.
  auto statement = with_order_and_paging(
      fmt::format("WITH {0} AS (\n{2}\n),\n{1} AS (\nSELECT {3}\nFROM {0}\nUNION ALL\nSELECT {4}\nWHERE NOT EXISTS "
                  "(SELECT 1 FROM {0})\n)\nSELECT {5}\nFROM {1}",
                  o, r, *inner_sql, cols, nulls, outer),
      *ret, resolver);
  if (!statement) return no_native_plan();
  return std::optional<StatementPlan>(yield_select_script(std::move(*statement), item_kind_codes(items)));
}

NativePlan native_correlated_optional_read(Database& db, std::span<const Clause> clauses) {
  if (clauses.size() != 3) return no_native_plan();
  const auto* base = std::get_if<Match>(&clauses[0].node);
  const auto* optional = std::get_if<OptionalMatch>(&clauses[1].node);
  const auto* ret = std::get_if<Return>(&clauses[2].node);
  if (base == nullptr || optional == nullptr || ret == nullptr || ret->exprs.empty() || ret->distinct) {
    return no_native_plan();
  }
  const Match& opt = optional->match_;
  const PatternVariables base_vars = pattern_variables(base->pattern);
  const PatternVariables opt_vars = pattern_variables(opt.pattern);
  // The join compares node ids only, so a relationship variable used on both sides would go
  // uncompared.
  for (const auto& rel : opt_vars.relationships) {
    if (base_vars.relationships.contains(rel)) return no_native_plan();
  }
  // The position in this list picks the join column: shared nodes a and b become __corr_0 and
  // __corr_1 on both sides.
  std::vector<std::string> shared;  // ascending byte order: the sets are ordered
  for (const auto& node : opt_vars.nodes) {
    if (base_vars.nodes.contains(node)) shared.push_back(node);
  }
  if (shared.empty()) return no_native_plan();
  // The optional side is lowered on its own: every name it reads must be one
  // of its own pattern variables (a base-only name has no value there).
  auto free_names = optional_side_free_names(opt);
  if (!free_names) return no_native_plan();
  for (const auto& name : *free_names) {
    if (!opt_vars.nodes.contains(name) && !opt_vars.relationships.contains(name)) return no_native_plan();
  }

  // This lowering supplies only the names and kinds of the output items, and no SQL is emitted
  // from it. RETURN may read variables of either side, so both patterns are needed. The WHERE
  // clauses are left out because each side is lowered with its own below.
  std::vector<Pattern> combined_patterns = base->pattern;
  combined_patterns.push_back(Pattern{});
  combined_patterns.insert(combined_patterns.end(), opt.pattern.begin(), opt.pattern.end());
  auto combined = lower_inner(db, combined_patterns, std::nullopt, ret->exprs);
  if (!combined) return Err(std::move(combined).error());
  // The loop below pairs lowered[i] with ret->exprs[i], so the counts must agree.
  if (!*combined || (*combined)->segment.items.size() != ret->exprs.size()) return no_native_plan();
  const std::vector<ReturnItem>& lowered = (*combined)->segment.items;

  // Keeps the RETURN order of the columns, which is lost when the items are split into two lists.
  struct Column {
    std::string name;
    bool optional_side;
  };
  std::vector<Column> columns;
  std::vector<ExprE> base_items, opt_items;
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    const std::string& name = return_item_alias(lowered[i]);
    if (reserved_output_name(name) ||
        std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return c.name == name; })) {
      return no_native_plan();
    }
    auto var = item_variable(ret->exprs[i]);
    if (!var) return no_native_plan();
    // A variable bound on both sides is read from the base, where it has a value even without an
    // optional match. For MATCH (a) OPTIONAL MATCH (a)-[r]->(b) RETURN a, b, the item a goes to
    // the base and b to the optional side.
    const bool in_base = base_vars.nodes.contains(*var) || base_vars.relationships.contains(*var);
    const bool in_opt = opt_vars.nodes.contains(*var) || opt_vars.relationships.contains(*var);
    if (!in_base && !in_opt) return no_native_plan();
    (in_base ? base_items : opt_items).push_back(aliased(ret->exprs[i], name));
    columns.push_back(Column{name, !in_base});
  }
  // These columns are added to both item lists but not to columns, so they serve the join and do
  // not appear in the result.
  for (std::size_t i = 0; i < shared.size(); ++i) {
    base_items.push_back(aliased(id_of(shared[i]), corr_alias(i)));
    opt_items.push_back(aliased(id_of(shared[i]), corr_alias(i)));
  }
  auto base_read = lower_inner(db, base->pattern, base->where_, std::move(base_items));
  if (!base_read) return Err(std::move(base_read).error());
  // The optional WHERE stays inside the optional read, so it removes matches but no base rows.
  auto opt_read = lower_inner(db, opt.pattern, opt.where_, std::move(opt_items));
  if (!opt_read) return Err(std::move(opt_read).error());
  if (!*base_read || !*opt_read) return no_native_plan();

  const EmitterContext ctx{&db.connection(), &db.catalog()};
  auto base_sql = emit_read_segment(ctx, (*base_read)->segment);
  if (!base_sql) return Err(std::move(base_sql).error());
  const std::string b = sql_quote_ident(kBase);
  std::optional<OneHop> hop;
  // The one-hop join compares a single id, so two or more shared nodes need the CTE form.
  if (shared.size() == 1) {
    auto found = one_hop_optional(ctx, (*opt_read)->segment, shared.front(), quoted_column(kBase, corr_alias(0)));
    if (!found) return Err(std::move(found).error());
    hop = std::move(*found);
  }
  // Dereferences hop, so it may run only after the check that hop is set; the order of the &&
  // below ensures that.
  const auto hop_reads = [&](const Column& c) { return !c.optional_side || hop->items.contains(c.name); };
  if (hop && std::all_of(columns.begin(), columns.end(), hop_reads)) {
    std::string items;
    ColumnResolver resolver;
    for (const Column& column : columns) {
      // The same SQL is projected and given to the resolver, so ORDER BY on an output name reads
      // what the column shows.
      const std::string source = column.optional_side ? hop->items.at(column.name) : quoted_column(kBase, column.name);
      if (!items.empty()) items += ", ";
      items += fmt::format("{} AS {}", source, sql_quote_ident(column.name));
      resolver.emplace(column.name, source);
    }
    auto statement = with_order_and_paging(
        fmt::format("WITH {0} AS (\n{1}\n)\nSELECT {2}\nFROM {0}\n{3}", b, *base_sql, items, hop->join), *ret,
        resolver);
    if (!statement) return no_native_plan();
    return std::optional<StatementPlan>(yield_select_script(std::move(*statement), item_kind_codes(lowered)));
  }
  // Reached only when the one-hop form does not apply, so the optional side's own SELECT is not
  // emitted for nothing.
  auto opt_sql = emit_read_segment(ctx, (*opt_read)->segment);
  if (!opt_sql) return Err(std::move(opt_sql).error());

  std::string items, conditions;
  ColumnResolver resolver;
  for (const Column& column : columns) {
    const std::string source = quoted_column(column.optional_side ? kOptional : kBase, column.name);
    if (!items.empty()) items += ", ";
    items += fmt::format("{} AS {}", source, sql_quote_ident(column.name));
    resolver.emplace(column.name, source);
  }
  // shared is not empty at this point, so the ON clause gets at least one comparison. Two shared
  // nodes give two, joined by AND, and a match must agree with the base row on both.
  for (std::size_t i = 0; i < shared.size(); ++i) {
    if (!conditions.empty()) conditions += " AND ";
    conditions += fmt::format("{} = {}", quoted_column(kBase, corr_alias(i)), quoted_column(kOptional, corr_alias(i)));
  }
  const std::string o = sql_quote_ident(kOptional);
  // The base CTE stands left of the LEFT JOIN, so a base row with no partner comes out once with
  // NULLs in its optional columns, and one with three partners comes out three times.
  auto statement = with_order_and_paging(
      fmt::format("WITH {0} AS (\n{2}\n),\n{1} AS (\n{3}\n)\nSELECT {4}\nFROM {0}\nLEFT JOIN {1} ON {5}", b, o,
                  *base_sql, *opt_sql, items, conditions),
      *ret, resolver);
  if (!statement) return no_native_plan();
  // The codes come from the combined lowering, whose items are in RETURN order like the projected
  // columns.
  return std::optional<StatementPlan>(yield_select_script(std::move(*statement), item_kind_codes(lowered)));
}

}  // namespace nuxo::core
