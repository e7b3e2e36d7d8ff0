/*
 * Builds the SQL script that creates a temp table with the rows one pattern part yields for each
 * row of the current table, which the query reads under the alias b. Node candidates come first,
 * then the nodes the outer row fixes, then relationships and walks joined outward from nodes
 * already bound, and last the filters that need all ids. Three pieces of shared state grow along
 * the way: a map from column to SQL expression, the text of the joins and the list of WHERE
 * conditions. The order of the steps matters, because a join may name just those aliases that
 * stand before it in the text. Errors come back as results and stop the build at the step that met
 * them.
 */
#include "core/backends/default/staged/optional_rows.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/expr_sql_writer.h"
#include "core/backends/default/sql/balanced_join.h"
#include "core/backends/default/sql/local_filter_sql.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/walk_step_sql.h"
#include "core/backends/default/staged/binds_row_names.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/match_filter_sql.h"
#include "core/backends/default/staged/node_candidate_ctes.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/engine/empty_variable_name.h"

namespace nuxo::core {

namespace {

// Names the column that carries a variable's id; the same text is its key in exprs_, so lookups
// and writes must both go through here.
std::string var_id_column(std::string_view var) { return std::string(var) + "__id"; }

// A relationship of the part already joined: relationships of one pattern
// scope never bind the same relationship twice.
struct PartJoinedRel {
  // Uniqueness is tested between relationships of equal scope; those of different scopes may bind
  // the same relationship.
  std::uint32_t scope = 0;
  // Exactly one of id and epath is filled. Readers test epath for emptiness to tell the two kinds
  // apart, so a walk must leave id empty and a single relationship must leave epath empty.
  std::string id;     // the relationship id (fixed length)
  std::string epath;  // the "|id|...|" text (variable length)
};

// The comparisons of a filter that is one comparison or an AND of them;
// none when it holds anything else.
std::optional<std::vector<const IRPredicateIdT*>> and_of_comparisons(const IRFilterIdT& filter) {
  std::vector<const IRPredicateIdT*> out;
  // The results point into the filter passed in, so it must outlive them. An AND with no children
  // gives an empty list, which differs from none.
  std::vector<const IRFilterIdT*> stack{&filter};
  while (!stack.empty()) {
    const IRFilterIdT* f = stack.back();
    stack.pop_back();
    if (const auto* pred = std::get_if<IRFilterIdT::Pred>(&f->node)) {
      out.push_back(&pred->predicate);
    } else if (const auto* all = std::get_if<IRFilterIdT::And>(&f->node)) {
      // Children are pushed in reverse so that they pop in written order: a AND (b AND c) AND d
      // comes out as a, b, c, d.
      for (auto it = all->children.rbegin(); it != all->children.rend(); ++it) stack.push_back(&*it);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Looks for an EXISTS subquery at any depth below AND, OR and NOT. Other filter forms count as
// having none.
bool optional_where_has_subquery(const IRFilterIdT& filter) {
  if (std::holds_alternative<IRFilterIdT::ExistsSubquery>(filter.node)) return true;
  if (const auto* all = std::get_if<IRFilterIdT::And>(&filter.node)) {
    return std::any_of(all->children.begin(), all->children.end(), optional_where_has_subquery);
  }
  if (const auto* any = std::get_if<IRFilterIdT::Or>(&filter.node)) {
    return std::any_of(any->children.begin(), any->children.end(), optional_where_has_subquery);
  }
  if (const auto* negated = std::get_if<IRFilterIdT::Not>(&filter.node)) return optional_where_has_subquery(*negated->child);
  return false;
}

// Holds the state of one build. The steps append to the members and nothing resets them, so an
// object serves a single write() call.
class OptionalRows {
 public:
  // Keeps references into the input, which must stay alive and unchanged until write() returns.
  explicit OptionalRows(const OptionalRowsInput& in) : in_(in), ctx_(*in.ctx), shape_(in.part->shape) {}

  Result<std::string, QueryError> write() {
    if (shape_.node_vars.empty()) return Err(msg::stage3_shape(msg::kOptionalNoNodeVars));
    // Columns shared with the outer row start out as expressions on b. Through these entries
    // bound() sees a node of the outer row as already bound, and the joins can start from it.
    for (const std::string& column : in_.correlation) exprs_[column] = "b." + sql_quote_ident(column);
    if (auto ok = candidates(); !ok) return Err(std::move(ok).error());
    if (auto ok = root(); !ok) return Err(std::move(ok).error());
    if (auto ok = relationships(); !ok) return Err(std::move(ok).error());
    if (auto ok = where(); !ok) return Err(std::move(ok).error());
    if (auto ok = full_conditions(); !ok) return Err(std::move(ok).error());

    std::vector<std::string> select;
    for (const std::string& column : in_.correlation) {
      select.push_back("b." + sql_quote_ident(column) + " AS " + sql_quote_ident(column));
    }
    // A column the part adds takes the expression bound for it, else a null of the kind the schema
    // gives it, else an integer null. The table thus has the same columns whichever of them the
    // pattern bound.
    for (const std::string& column : in_.own) {
      auto it = exprs_.find(column);
      const BindColumn* bind = in_.schema->find(column);
      const std::string value = it != exprs_.end() ? it->second
                                : bind != nullptr ? typed_null_sql(bind->kind)
                                                  : std::string("CAST(NULL AS INTEGER)");
      select.push_back(value + " AS " + sql_quote_ident(column));
    }
    std::vector<std::string> entries;
    // Names and bodies are written in the order they were added: candidates first, then the start
    // and walk pair of each variable-length relationship.
    for (const auto& [name, sql] : ctes_) entries.push_back(sql_quote_ident(name) + " AS (\n" + sql + "\n)");
    const std::string head = entries.empty() ? std::string() : "WITH RECURSIVE\n" + join_sql(entries, ",\n") + "\n";
    const std::string rows = sql_quote_ident(in_.rows_table);
    // The joins on b are inner joins, so an outer row without any binding leaves no row in this
    // table. The leading drop lets the script run again under the same table name.
    std::string sql = "\n-- OPTIONAL MATCH rows: one per binding of the part per outer row.\nDROP TABLE IF EXISTS " +
                      rows + ";\nCREATE TEMP TABLE " + rows + " AS\n" + head + "SELECT\n  " + join_sql(select, ",\n  ") +
                      "\nFROM " + sql_quote_ident(in_.current) + " b\n" + joins_ +
                      (conditions_.empty() ? std::string() : "WHERE " + join_associative_sql(conditions_, "\n  AND ") + "\n") +
                      ";\n";
    return key_names_from_copy(std::move(sql));
  }

 private:
  const std::string& node_name(VarSlot slot) const { return shape_.node_vars[static_cast<std::size_t>(slot)]; }
  // The sign is tested before the cast, since a negative slot would turn into a huge index.
  bool node_in_range(VarSlot slot) const {
    return slot >= 0 && static_cast<std::size_t>(slot) < shape_.node_vars.size();
  }
  // Returns the node's current id expression, or null while nothing has bound it. The pointer
  // leads into exprs_, a std::map, so it survives inserts of other columns, but a new assignment
  // to the same column changes the text behind it.
  const std::string* bound(VarSlot node) const {
    auto it = exprs_.find(var_id_column(node_name(node)));
    return it == exprs_.end() ? nullptr : &it->second;
  }

  Status<QueryError> candidates() {
    // One entry is made per node variable, in slot order, even for a node without patterns. Later
    // steps index nodes_ by slot and rely on this.
    for (std::size_t i = 0; i < shape_.node_vars.size(); ++i) {
      std::vector<const NodeSlot*> slots;
      for (const NodeSlot& slot : shape_.nodes) {
        if (slot.node == static_cast<VarSlot>(i)) slots.push_back(&slot);
      }
      auto made = node_candidate_ctes(ctx_, static_cast<VarSlot>(i), slots);
      if (!made) return Err(std::move(made).error());
      for (auto& cte : made->ctes) ctes_.push_back(std::move(cte));
      nodes_.push_back(std::move(*made));
    }
    return {};
  }

  // The node's id from here on: "<alias>.<column>" of a row joined on it,
  // its candidates when they narrow it, else the node row itself when the
  // id is computed.
  Status<QueryError> bind_node(VarSlot node, std::string id) {
    // The join for a node is written once, under the alias c<slot>. A second call for the same
    // node just replaces its expression, as a repeated alias would make the SQL ambiguous.
    if (joined_.insert(node).second) {
      const NodeCandidates& c = nodes_[static_cast<std::size_t>(node)];
      const std::string alias = fmt::format("c{}", node);
      if (c.constrained) {
        // The inner join on the candidates is what applies the node's own restrictions, also to a
        // node that came bound from the outer row.
        joins_ += fmt::format("JOIN {0} {1} ON {1}.node_id = {2}\n", c.source, alias, id);
        id = alias + ".node_id";
        if (c.row_filter) {
          if (auto ok = row_conditions(*c.row_filter, LocalFilterContext{alias, "node_id", "node_property", "node_id"});
              !ok) {
            return ok;
          }
        }
      } else if (id.find_first_of(" (") != std::string::npos) {
        joins_ += fmt::format("JOIN node {0} ON {0}.id = {1}\n", alias, id);
        id = alias + ".id";
      }
    }
    // Set last, so that later joins and filters see the final form of the id and not the one
    // passed in.
    exprs_.insert_or_assign(var_id_column(node_name(node)), id);
    return {};
  }

  // A filter that reads the outer row, tested on the joined row: an AND of
  // comparisons of the entity's own properties goes through the property
  // probes; any other form is tested in full once every id is bound.
  Status<QueryError> row_conditions(const IRFilterIdT& filter, const LocalFilterContext& local) {
    auto atoms = and_of_comparisons(filter);
    // Tells whether a comparison fits a probe: a property on the left, and on the right nothing, a
    // constant-like operand or a value of the outer row. Outer row values are accepted for the six
    // equality and order operators alone, the ones row_value_comparison can write.
    const auto probed = [](const IRPredicateIdT* atom) {
      if (!std::holds_alternative<IROperandIdT::Prop>(atom->lhs.node)) return false;
      if (!atom->rhs) return true;
      if (std::holds_alternative<IROperandIdT::Prop>(atom->rhs->node)) return false;
      return !operand_is_row_value(*atom->rhs) || atom->op == PropOp::Eq || atom->op == PropOp::Ne ||
             atom->op == PropOp::Lt || atom->op == PropOp::Lte || atom->op == PropOp::Gt || atom->op == PropOp::Gte;
    };
    if (!atoms || !std::all_of(atoms->begin(), atoms->end(), probed)) {
      // One unfit comparison sends the whole filter to the full test. The address is stored, so
      // the filter must stay in place until full_conditions() has run; nodes_ is complete by then
      // and no longer moves its entries.
      full_filters_.push_back(&filter);
      return {};
    }
    for (const IRPredicateIdT* atom : *atoms) {
      if (atom->rhs && operand_is_row_value(*atom->rhs)) {
        auto c = row_value_comparison(*atom, local);
        if (!c) return Err(std::move(c).error());
        conditions_.push_back(std::move(*c));
        continue;
      }
      LocalFilterContext row = local;
      // filters_ counts probes over the whole query, so the limit on joined filter rows is shared
      // by all its nodes and relationships. It is read here before the next line raises it, and
      // the same count keeps the probe aliases distinct.
      row.by_subselect = static_cast<std::size_t>(filters_) >= kMaxJoinedFilterRows;
      auto c = local_filter_atom_sql(ctx_, joins_, row, fmt::format("{}_r{}", local.source_alias, filters_++), *atom);
      if (!c) return Err(std::move(c).error());
      if (*c) conditions_.push_back(std::move(**c));
    }
    return {};
  }

  // The filters tested in full, over the ids the joins bound and the outer
  // row's columns on b.
  Status<QueryError> full_conditions() {
    // Must run after all joins are written, since the filters may name any variable of the part.
    // The dictionary ids are needed just when such a filter exists.
    if (full_filters_.empty()) return {};
    if (in_.ids == nullptr) return Err(internal_error("the binding stage has no dictionary ids"));
    std::vector<std::string> columns{std::string(kRowNumberColumn)};
    for (const BindColumn& column : in_.schema->columns) columns.push_back(column.name);
    BindsValueMap values = binds_columns_on("b", columns);
    // Expressions of this part replace the plain columns on b, so a variable bound here is read
    // from its join and not from the outer row.
    for (const auto& [column, sql] : exprs_) values.insert_or_assign(column, sql);
    // A variable-length relationship variable reads as the list of its walk:
    // one bound before from the row, the part's own as the part walks it.
    for (const auto& [name, column] : in_.walk_lists) {
      auto epath = values.find(column);
      if (epath != values.end()) {
        values.insert_or_assign(name, path_relationships_named_by_sql(MaterializedPath{"NULL", epath->second, true},
                                                                      NameTables::StatementCopies));
      }
    }
    // Runs after the carried lists, so a walk of this part wins when both use the same name.
    for (const VarLenSlot& v : shape_.varlens) {
      auto epath = exprs_.find(varlen_epath_column(static_cast<std::uint64_t>(v.id)));
      if (v.var && epath != exprs_.end()) {
        values.insert_or_assign(*v.var, path_relationships_named_by_sql(MaterializedPath{"NULL", epath->second, true},
                                                                        NameTables::StatementCopies));
      }
    }
    std::vector<PathBinding> paths;
    for (const PathSlot& path : shape_.paths) paths.push_back(PathBinding{path.nodes, path.edges, path.id});
    const MatchFilterScope scope{shape_.node_vars, shape_.edge_vars, in_.scalar_vars, values,
                                 *in_.ids,         paths,            in_.row_paths,    in_.carried_paths,
                                 in_.path_vars};
    for (const IRFilterIdT* filter : full_filters_) {
      auto sql = match_filter_sql(*filter, scope);
      if (!sql) return Err(std::move(sql).error());
      // The parentheses keep an OR inside the filter from mixing with the ANDs that link the
      // conditions.
      conditions_.push_back("(" + *sql + ")");
    }
    return {};
  }

  // These three operand kinds take their value from the outer row, so they cannot be written as a
  // constant in a property probe.
  static bool operand_is_row_value(const IROperandIdT& operand) {
    return std::holds_alternative<IROperandIdT::Expr>(operand.node) ||
           std::holds_alternative<IROperandIdT::RowField>(operand.node) ||
           std::holds_alternative<IROperandIdT::BindCol>(operand.node);
  }

  // A property of the joined entity compared with a value of the outer row
  // (its binds columns on b), with Cypher's comparison: true keeps the row.
  Result<std::string, QueryError> row_value_comparison(const IRPredicateIdT& atom, const LocalFilterContext& local) {
    // The left side is known to be a property and the right side to be an outer row value, because
    // row_conditions() lets nothing else through. The std::get calls here depend on that.
    const auto& prop = std::get<IROperandIdT::Prop>(atom.lhs.node);
    const std::string id = local.source_alias + "." + local.source_id_column;
    const std::string key = key_id_const_sql(ctx_, prop.key);
    // The same code serves nodes and relationships; the property table named in the context
    // decides which value lookup is written.
    const std::string value =
        local.table == "edge_property" ? edge_prop_value_sql(id, key) : node_prop_value_sql(id, key);
    std::vector<std::string> columns{std::string(kRowNumberColumn)};
    for (const BindColumn& column : in_.schema->columns) columns.push_back(column.name);
    const BindsValueMap row = binds_columns_on("b", columns);
    const BindsRowNames names(row, in_.scalar_vars, BindsRowReader::BindingStage);
    std::string other;
    if (const auto* e = std::get_if<IROperandIdT::Expr>(&atom.rhs->node)) {
      auto sql = write_expr_sql(e->expr, ExprSqlContext{ExprSqlMode::Staged, nullptr, {}, &names, names.name_tables()});
      if (!sql) return Err(std::move(sql).error());
      other = std::move(*sql);
    } else if (const auto* f = std::get_if<IROperandIdT::RowField>(&atom.rhs->node)) {
      auto sql = names.row_field(f->alias, f->field);
      if (!sql) return Err(std::move(sql).error());
      other = std::move(*sql);
    } else {
      const auto& column = std::get<IROperandIdT::BindCol>(atom.rhs->node).column;
      if (in_.schema->find(column) == nullptr) return Err(msg::bind_column_missing(column));
      other = "b." + sql_quote_ident(column);
    }
    switch (atom.op) {
      // Comparing with 1 turns Cypher's three-valued result into a row test: a null result makes
      // the whole condition null, and WHERE drops the row just as for false.
      case PropOp::Eq: return "(" + eq_sql(value, other) + ") = 1";
      case PropOp::Ne: return "(" + ne_sql(value, other) + ") = 1";
      case PropOp::Lt:
      case PropOp::Lte:
      case PropOp::Gt:
      case PropOp::Gte: {
        const std::string_view op = atom.op == PropOp::Lt ? "<" : atom.op == PropOp::Lte ? "<=" : atom.op == PropOp::Gt ? ">" : ">=";
        auto cmp = ordered_cmp_sql(value, op, other);
        if (!cmp) return Err(std::move(cmp).error());
        return "(" + *cmp + ") = 1";
      }
      // Not reached through row_conditions(), whose check admits the six operators above. An
      // operator added there needs a case here too.
      default: return Err(internal_error("an OPTIONAL MATCH row comparison without a probe"));
    }
  }

  // The first node the pattern names: the lowest endpoint or node pattern.
  VarSlot first_pattern_node() const {
    // The start value lies one past the last slot, so any named node is lower. If no slot is
    // named, or the lowest is out of range, the result is slot 0, which exists because write()
    // refuses a part without node variables.
    VarSlot first = static_cast<VarSlot>(shape_.node_vars.size());
    for (const NodeSlot& n : shape_.nodes) first = std::min(first, n.node);
    for (const EdgeSlot& e : shape_.edges) first = std::min({first, e.from, e.to});
    for (const VarLenSlot& v : shape_.varlens) first = std::min({first, v.from, v.to});
    return node_in_range(first) ? first : 0;
  }

  // The outer row's nodes, or the part's first node over all candidates.
  Status<QueryError> root() {
    bool any = false;
    // Relationships that a value of the outer row names: their joins test
    // that id.
    for (const EdgeSlot& e : shape_.edges) {
      // A slot out of range is passed over here, as relationships() reports it with a proper
      // message afterwards.
      if (!e.value || e.edge < 0 || static_cast<std::size_t>(e.edge) >= shape_.edge_vars.size()) continue;
      auto id = value_entity_id(VarKind::Edge, *e.value);
      if (!id) return Err(std::move(id).error());
      // The relationship itself is not joined yet. join_edge() finds this entry and adds a test
      // that the edge row has this id.
      exprs_.insert_or_assign(var_id_column(shape_.edge_vars[static_cast<std::size_t>(e.edge)]), std::move(*id));
    }
    // Nodes that a value of the outer row names: the node that value is.
    for (const NodeSlot& n : shape_.nodes) {
      if (!n.value || !node_in_range(n.node) || joined_.contains(n.node)) continue;
      auto id = value_entity_id(VarKind::Node, *n.value);
      if (!id) return Err(std::move(id).error());
      if (auto ok = bind_node(n.node, std::move(*id)); !ok) return ok;
      any = true;
    }
    // Picks up nodes shared with the outer row as well as those bound just above. For the latter
    // bind_node() writes no second join and keeps the id.
    for (std::size_t i = 0; i < shape_.node_vars.size(); ++i) {
      const auto node = static_cast<VarSlot>(i);
      if (const std::string* id = bound(node)) {
        if (auto ok = bind_node(node, *id); !ok) return ok;
        any = true;
      }
    }
    // With at least one node fixed, the relationships can grow from it, and a scan over all
    // candidates of another node is avoided.
    if (any) return {};
    // A carried relationship list binds its own ends.
    if (std::any_of(shape_.varlens.begin(), shape_.varlens.end(),
                    [&](const VarLenSlot& v) { return carried_list(v).has_value(); })) {
      return {};
    }
    return every_candidate(first_pattern_node());
  }

  // The id of the node or relationship that the outer row's value is; a
  // type error at run time for a value that is no such entity.
  Result<std::string, QueryError> value_entity_id(VarKind kind, const NamingValue& naming) const {
    // The value is resolved against the outer row's columns alone, so it cannot name a variable
    // that this part binds.
    std::vector<std::string> columns{std::string(kRowNumberColumn)};
    for (const BindColumn& column : in_.schema->columns) columns.push_back(column.name);
    const BindsValueMap row = binds_columns_on("b", columns);
    const BindsRowNames names(row, in_.scalar_vars, BindsRowReader::BindingStage);
    auto value = names.var(naming.row);
    if (!value) return Err(std::move(value).error());
    return pattern_entity_id_sql(kind, *value, written_name(naming.variable));
  }

  // The node bound to each of its candidates in turn.
  Status<QueryError> every_candidate(VarSlot node) {
    const NodeCandidates& first = nodes_[static_cast<std::size_t>(node)];
    const std::string alias = fmt::format("c{}", node);
    // The join condition is true for all pairs, so the rows multiply by the number of candidates;
    // the joins and filters that follow narrow them.
    joins_ += fmt::format("JOIN {} {} ON 1=1\n", first.source, alias);
    exprs_.insert_or_assign(var_id_column(node_name(node)), alias + ".node_id");
    // Marks the alias as taken. Without it a later bind_node() for this node would join the same
    // alias again.
    joined_.insert(node);
    if (!first.row_filter) return {};
    return row_conditions(*first.row_filter, LocalFilterContext{alias, "node_id", "node_property", "node_id"});
  }

  // The pattern's nodes no relationship reached, each over its candidates.
  Status<QueryError> unreached_nodes() {
    for (const NodeSlot& n : shape_.nodes) {
      // The test is repeated for each pattern, so a node that is named twice gets one join: the
      // first pass binds it and the second finds it bound.
      if (bound(n.node) != nullptr) continue;
      if (auto ok = every_candidate(n.node); !ok) return ok;
    }
    return {};
  }

  // Returns text to append to an ON clause, hence the leading AND. An empty type list means any
  // type and adds nothing.
  Result<std::string, QueryError> type_filter(std::string_view alias, const std::vector<std::string>& types) const {
    if (types.empty()) return std::string();
    std::vector<std::string> ids;
    for (const std::string& type : types) {
      auto id = ctx_.catalog->cached_edge_type_id(*ctx_.connection, type);
      if (!id) return Err(internal_error(std::string(msg::kOptionalLabelLookup)));
      // A type name the catalog does not know adds no id. Of two names where one has id 3 and the
      // other none, the filter tests for 3 alone.
      if (*id) ids.push_back(std::to_string(**id));
    }
    // Types were asked for but none exists, so no relationship can match. Returning an empty text
    // here would instead let all types through.
    if (ids.empty()) return std::string(" AND 0");
    return fmt::format(" AND {}.type_id IN {}", alias, sql_in_list(ids));
  }

  // The relationship's own property filter, tested on `alias` (an edge row).
  Status<QueryError> edge_conditions(const IRFilterIdT& filter, const std::string& alias, std::string& joins,
                                     std::vector<std::string>& conds, std::string_view refusal) const {
    // The recursive step of a walk has no outer row b to read, so a filter that needs one is
    // refused with the caller's message, as is anything but an AND of comparisons.
    auto atoms = and_of_comparisons(filter);
    if (!atoms || filter_reads_outer_row(filter)) return Err(msg::stage3_shape(refusal));
    LocalFilterContext local{alias, "id", "edge_property", "edge_id"};
    for (std::size_t j = 0; j < atoms->size(); ++j) {
      // The limit counts from zero for each call, unlike in row_conditions(), because these joins
      // belong to a subquery or walk step of their own.
      local.by_subselect = j >= kMaxJoinedFilterRows;
      auto c = local_filter_atom_sql(ctx_, joins, local, fmt::format("{}_p{}", alias, j), *(*atoms)[j]);
      if (!c) return Err(std::move(c).error());
      if (*c) conds.push_back(std::move(**c));
    }
    return {};
  }

  // Compares the new id with the relationships joined so far in the same scope. For a single one
  // this gives "oe1.id <> (oe0.id)"; for a walk the id is searched in its path text. The bars on
  // both sides keep 1 from being found in "|12|".
  std::string uniqueness(std::uint32_t scope, const std::string& id) const {
    std::string out;
    for (const PartJoinedRel& rel : rels_) {
      if (rel.scope != scope) continue;
      out += rel.epath.empty() ? fmt::format(" AND {} <> ({})", id, rel.id)
                               : fmt::format(" AND instr({}, '|' || {} || '|') = 0", rel.epath, id);
    }
    return out;
  }

  // A walk's path text `epath` shares no relationship with `rel`.
  static std::string walk_apart(const std::string& epath, const PartJoinedRel& rel) {
    if (rel.epath.empty()) return fmt::format("instr({}, '|' || {} || '|') = 0", epath, rel.id);
    // Turns the first path into a JSON array, "|4|7|" becoming [4,7], and looks for each id in the
    // other path. A walk of zero hops has the path "|", which gives an empty array, so it is apart
    // from everything.
    return fmt::format(
        "NOT EXISTS (SELECT 1 FROM json_each('[' || replace(trim({}, '|'), '|', ',') || ']') vu "
        "WHERE instr({}, '|' || vu.value || '|') > 0)",
        epath, rel.epath);
  }

  Status<QueryError> relationships() {
    std::vector<std::size_t> edges(shape_.edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k) edges[k] = k;
    std::vector<std::size_t> walks(shape_.varlens.size());
    for (std::size_t k = 0; k < walks.size(); ++k) walks[k] = k;
    // All slots are checked before the first join, since bound() and the join steps index the
    // variable lists with them unchecked.
    for (const EdgeSlot& e : shape_.edges) {
      if (e.edge < 0 || static_cast<std::size_t>(e.edge) >= shape_.edge_vars.size()) {
        return Err(msg::stage3_shape(msg::kOptionalEdgeVar));
      }
      if (!node_in_range(e.from)) return Err(msg::stage3_shape(msg::kOptionalEdgeFrom));
      if (!node_in_range(e.to)) return Err(msg::stage3_shape(msg::kOptionalEdgeTo));
    }
    for (const VarLenSlot& v : shape_.varlens) {
      if (!node_in_range(v.from)) return Err(msg::stage3_shape(msg::kOptionalVarlenFrom));
      if (!node_in_range(v.to)) return Err(msg::stage3_shape(msg::kOptionalVarlenTo));
    }
    // Each pass either joins one item and removes it or binds a start node that lets the next pass
    // join one, so the loop ends. Single relationships go before walks, so a walk starts from the
    // joins already narrowed.
    while (!edges.empty() || !walks.empty()) {
      // The order follows what is bound, not how the pattern is written. For
      // (a)-[r1]->(b)-[r2]->(c) with just c bound, r2 is joined first and binds b, and then r1 can
      // be joined.
      const auto edge = std::find_if(edges.begin(), edges.end(), [&](std::size_t k) {
        return bound(shape_.edges[k].from) != nullptr || bound(shape_.edges[k].to) != nullptr;
      });
      if (edge != edges.end()) {
        if (auto ok = join_edge(*edge); !ok) return ok;
        edges.erase(edge);
        continue;
      }
      const auto walk = std::find_if(walks.begin(), walks.end(), [&](std::size_t k) {
        const VarLenSlot& v = shape_.varlens[k];
        return bound(v.from) != nullptr || bound(v.to) != nullptr || carried_list(v).has_value();
      });
      if (walk != walks.end()) {
        if (auto ok = join_walk(*walk); !ok) return ok;
        walks.erase(walk);
        continue;
      }
      // A pattern of several parts: the next one starts over the candidates
      // of its first node.
      const VarSlot start = !edges.empty() ? shape_.edges[edges.front()].from : shape_.varlens[walks.front()].from;
      if (auto ok = every_candidate(start); !ok) return ok;
    }
    return unreached_nodes();
  }

  // At least one end must be bound, which relationships() ensures. With neither, the anchor below
  // would read a null pointer.
  Status<QueryError> join_edge(std::size_t k) {
    const EdgeSlot& e = shape_.edges[k];
    const std::string alias = fmt::format("oe{}", k);
    const std::string rel = var_id_column(shape_.edge_vars[static_cast<std::size_t>(e.edge)]);
    const std::string* from = bound(e.from);
    const std::string* to = bound(e.to);
    auto types = type_filter(alias, e.types);
    if (!types) return Err(std::move(types).error());
    std::string on;
    std::string hint;
    // The end still unbound, with the expression for its id. It stays empty when both ends were
    // bound and the join merely connects them.
    std::optional<std::pair<VarSlot, std::string>> far;
    if (e.direction == EdgeDirection::Any) {
      const std::string& anchor = from != nullptr ? *from : *to;
      if (from != nullptr && to != nullptr) {
        on = fmt::format("(({0}.from_node = {1} AND {0}.to_node = {2}) OR ({0}.to_node = {1} AND {0}.from_node = {2}))",
                         alias, *from, *to);
      } else {
        on = fmt::format("({0}.from_node = {1} OR {0}.to_node = {1})", alias, anchor);
        // Picks the end that is not the anchor. For an edge from 5 to 9 reached from 9, from_node
        // is not 9, so the result is 5; a self-loop gives the anchor itself. As this is a computed
        // id, bind_node() joins the node row for it.
        far.emplace(from != nullptr ? e.to : e.from,
                    fmt::format("CASE WHEN {0}.from_node = {1} THEN {0}.to_node ELSE {0}.from_node END", alias, anchor));
      }
    } else {
      // The edge row's from_node is the pattern's left node for ->, its right one for <-.
      const bool right = e.direction == EdgeDirection::Right;
      const VarSlot src = right ? e.from : e.to;
      const VarSlot dst = right ? e.to : e.from;
      const std::string* s = right ? from : to;
      const std::string* d = right ? to : from;
      std::vector<std::string> conds;
      if (s != nullptr) conds.push_back(fmt::format("{}.from_node = {}", alias, *s));
      if (d != nullptr) conds.push_back(fmt::format("{}.to_node = {}", alias, *d));
      on = join_sql(conds, " AND ");
      // SQLite refuses a statement whose INDEXED BY index is missing or cannot be used, so both
      // indexes have to stay in the schema. The undirected form gets no hint, as its OR tests both
      // ends.
      hint = s != nullptr ? " INDEXED BY idx_edge_from_type_to_id" : " INDEXED BY idx_edge_to_type_from_id";
      if (s == nullptr) far.emplace(src, alias + ".from_node");
      if (d == nullptr) far.emplace(dst, alias + ".to_node");
    }
    const std::string id = alias + ".id";
    // The outer row already names this relationship, so the join must find that very one.
    if (auto it = exprs_.find(rel); it != exprs_.end()) on += fmt::format(" AND {} = {}", id, it->second);
    // Uniqueness is written before this relationship enters rels_; in the other order it would be
    // compared with itself and match nothing.
    on += *types + uniqueness(e.scope, id);
    joins_ += fmt::format("JOIN edge {}{} ON {}\n", alias, hint, on);
    if (e.filter) {
      if (auto ok = row_conditions(*e.filter, LocalFilterContext{alias, "id", "edge_property", "edge_id"}); !ok) return ok;
    }
    exprs_.insert_or_assign(rel, id);
    rels_.push_back(PartJoinedRel{e.scope, id, {}});
    // Comes after the edge join was added to joins_, because the far end's expression names the
    // edge alias.
    if (far) return bind_node(far->first, far->second);
    return {};
  }

  Status<QueryError> join_walk(std::size_t k) {
    const VarLenSlot& v = shape_.varlens[k];
    // A list already in the row is checked against the pattern instead of walking the graph again,
    // and the hop limits below do not apply to it.
    if (auto list = carried_list(v)) return join_list(v, *list);
    const auto above = [](const std::optional<std::int64_t>& b) { return b && *b > kStagedWalkMaxHops; };
    // Bounds beyond the supported depth are refused, not cut down, since a shortened walk would
    // silently lose rows.
    if (above(v.max) || v.min > kStagedWalkMaxHops) return Err(msg::stage3_shape(msg::kOptionalVarlenBound));
    const std::int64_t lo = std::max<std::int64_t>(v.min, 0);
    // A walk without an upper bound still stops counting matches at the largest supported depth.
    const std::int64_t hi = v.max.value_or(kStagedWalkMaxHops);

    // The walk follows the pattern from its bound end.
    const bool at_from = bound(v.from) != nullptr;
    const VarSlot far = at_from ? v.to : v.from;
    const std::string anchor = *bound(at_from ? v.from : v.to);
    const std::string n = std::to_string(v.id);
    const std::string start = "__vl_" + n + "_start";
    const std::string walk = "__vl_" + n + "_walk";
    auto types = type_filter("e", v.types);
    if (!types) return Err(std::move(types).error());
    std::string next;
    std::string on;
    std::string hint;
    if (v.direction == EdgeDirection::Any) {
      next = "CASE WHEN e.from_node = w.node_id THEN e.to_node ELSE e.from_node END";
      on = "(e.from_node = w.node_id OR e.to_node = w.node_id)";
    } else {
      // Along the edge's own direction when the walk leaves its from_node.
      const bool forward = (v.direction == EdgeDirection::Right) == at_from;
      next = forward ? "e.to_node" : "e.from_node";
      on = forward ? "e.from_node = w.node_id" : "e.to_node = w.node_id";
      hint = forward ? " INDEXED BY idx_edge_from_type_to_id" : " INDEXED BY idx_edge_to_type_from_id";
    }
    std::string hop_joins;
    std::vector<std::string> hop_conds;
    if (v.filter) {
      if (auto ok = edge_conditions(*v.filter, "e", hop_joins, hop_conds, msg::kOptionalVarlenHop); !ok) return ok;
    }
    // The path text lists relationship ids in pattern order, from to to.
    const std::string grown = at_from ? "w.epath || CAST(e.id AS TEXT) || '|'" : "'|' || CAST(e.id AS TEXT) || w.epath";
    const WalkStepSql step = walk_step_sql("w.depth", v.max);
    // A relationship already in the path is not taken again. This is Cypher's rule for one
    // pattern, and it also ends the recursion on cycles.
    std::string where = fmt::format("{}\n  AND instr(w.epath, '|' || CAST(e.id AS TEXT) || '|') = 0", step.extend);
    for (const std::string& c : hop_conds) where += "\n  AND " + c;

    // Repeats the joins written so far, so that any alias in the anchor is known inside this CTE;
    // it must be built before the walk's own join is added. DISTINCT makes outer rows that share a
    // start node share one walk.
    ctes_.emplace_back(start, fmt::format("SELECT DISTINCT {0} AS start_id\nFROM {1} b\n{2}WHERE {0} IS NOT NULL", anchor,
                                          sql_quote_ident(in_.current), joins_));
    // The first row is the start node itself at depth 0 with the path "|". It remains in the
    // walk's result, and the depth test in the join below drops it when the lower bound is 1 or
    // more.
    ctes_.emplace_back(
        walk, fmt::format("SELECT start_id, start_id AS node_id, 0 AS depth, '|' AS epath\nFROM {0}\nUNION ALL\n"
                          "SELECT w.start_id, {1}, {9}, {2}\nFROM {3} w\nJOIN edge e{4} ON {5}{6}\n{7}WHERE {8}",
                          sql_quote_ident(start), next, grown, sql_quote_ident(walk), hint, on, *types, hop_joins, where,
                          step.depth));

    const std::string alias = "vl" + n;
    const std::string epath = alias + ".epath";
    std::string cond = fmt::format("{0}.start_id = {1} AND {0}.depth >= {2} AND {0}.depth <= {3}", alias, anchor, lo, hi);
    // When the far end is bound too, the walk has to arrive at that node instead of binding a new
    // one.
    if (const std::string* id = bound(far)) cond += fmt::format(" AND {}.node_id = {}", alias, *id);
    for (const PartJoinedRel& rel : rels_) {
      if (rel.scope == v.scope) cond += " AND " + walk_apart(epath, rel);
    }
    joins_ += fmt::format("JOIN {} {} ON {}\n", sql_quote_ident(walk), alias, cond);
    exprs_.insert_or_assign(varlen_epath_column(static_cast<std::uint64_t>(v.id)), epath);
    // Recorded after the loop above for the same reason as in join_edge(): a walk must not be
    // tested against its own path.
    rels_.push_back(PartJoinedRel{v.scope, {}, epath});
    if (bound(far) == nullptr) return bind_node(far, alias + ".node_id");
    return {};
  }

  // The value of the relationship list the row carries under the walk's
  // variable; none when the variable is new.
  std::optional<std::string> carried_list(const VarLenSlot& v) const {
    // A walk without a variable cannot refer to a list in the row.
    if (!v.var) return std::nullopt;
    const std::vector<std::string> columns = in_.schema->column_names();
    const BindsValueMap row = binds_columns_on("b", columns);
    const BindsRowNames names(row, in_.scalar_vars, BindsRowReader::BindingStage);
    if (!names.holds(*v.var)) return std::nullopt;
    auto value = names.var(*v.var);
    if (!value) return std::nullopt;
    return std::move(*value);
  }

  // A carried relationship list walked again: its relationships in order,
  // each still stored with the endpoints the list names and of a pattern
  // type, chained end to start, each once and none bound elsewhere in the
  // pattern, their number within the bounds, each meeting the pattern's
  // property filter. Its first start and last end (in the pattern's
  // direction) are the walk's ends. Undirected, the chain is followed from
  // either end of its first relationship (once for a self-loop) and the
  // other end of each relationship is the next node.
  Status<QueryError> join_list(const VarLenSlot& v, const std::string& value) {
    const std::string list = value_to_json_text_sql(value);
    const std::string length = "json_array_length(" + list + ")";
    const bool right = v.direction == EdgeDirection::Right;
    // Along the pattern, a relationship leaves at `near` and arrives at `far`.
    const std::string near = right ? "start" : "end";
    const std::string far = right ? "end" : "start";
    const auto end_of = [&](std::string_view element, std::string_view end) {
      return fmt::format("CAST(json_extract({}, '$.{}') AS INTEGER)", element, end);
    };
    // JSON arrays count from zero, so a list of three gives '$[2]' for its last element.
    const std::string at = fmt::format("'$[' || (({}) - 1) || ']'", length);
    std::string first = end_of(fmt::format("json_extract({}, '$[0]')", list), near);
    std::string last = end_of(fmt::format("json_extract({}, {})", list, at), far);
    if (v.direction == EdgeDirection::Any) {
      const std::string side = fmt::format("__vl_{}_side", v.id);
      const std::string head = fmt::format("json_extract({}, '$[0]')", list);
      // Doubles the row to try both directions of the first relationship. Side 1 is kept just when
      // its start and end differ, as a self-loop would otherwise yield the same match twice.
      joins_ += fmt::format("JOIN (SELECT 0 AS o UNION ALL SELECT 1) {0} ON {0}.o = 0 OR {1} IS NOT {2}\n", side,
                            end_of(head, "start"), end_of(head, "end"));
      first = fmt::format("(CASE {0}.o WHEN 0 THEN {1} ELSE {2} END)", side, end_of(head, "start"),
                          end_of(head, "end"));
      // Row k of the chain holds the node reached after k relationships. For the list 5->9, 7->9,
      // side 0 goes 5, 9, 7 and ends at 7. Side 1 starts at 9, reaches 5, and then finds no end of
      // 7->9 that fits, so its node is null.
      last = fmt::format(
          "(WITH RECURSIVE __chain(k, node_id) AS (\n  SELECT 0, {0}\n  UNION ALL\n"
          "  SELECT c.k + 1, CASE WHEN {1} = c.node_id THEN {2} WHEN {2} = c.node_id THEN {1} END\n"
          "  FROM __chain c WHERE c.node_id IS NOT NULL AND c.k < {3}\n)\n"
          "SELECT node_id FROM __chain WHERE k = {3})",
          first, end_of(fmt::format("json_extract({}, '$[' || c.k || ']')", list), "start"),
          end_of(fmt::format("json_extract({}, '$[' || c.k || ']')", list), "end"), length);
      // Drops the side whose chain broke. A break before the last element leaves no row for the
      // full length, which reads as null too.
      conditions_.push_back(last + " IS NOT NULL");
    }
    auto types = type_filter("le", v.types);
    if (!types) return Err(std::move(types).error());
    // Rebuilds the path text a walk would have made, so ids 4 and 7 give "|4|7|". The uniqueness
    // tests and the path readers can then treat both kinds alike.
    const std::string epath =
        fmt::format("('|' || (SELECT group_concat(lo.id, '|') FROM (SELECT CAST(json_extract(li.value, '$.identity') "
                    "AS INTEGER) AS id FROM json_each({}) li ORDER BY li.key) lo) || '|')",
                    list);
    if (v.filter) {
      std::string joins;
      std::vector<std::string> conds;
      if (auto ok = edge_conditions(*v.filter, "lf", joins, conds, msg::kOptionalVarlenHop); !ok) return ok;
      // The filter's joins and conditions both hold for each element.
      conds.insert(conds.begin(), "lf.id = CAST(json_extract(jf.value, '$.identity') AS INTEGER)");
      // Written as a double negation: no element may exist for which no edge row meets the filter.
      // A plain join would test single elements and could repeat the outer row.
      conditions_.push_back(fmt::format(
          "NOT EXISTS (\n  SELECT 1\n  FROM json_each({0}) jf\n  WHERE NOT EXISTS (\n    SELECT 1\n"
          "    FROM edge lf\n{1}    WHERE ({2})\n  )\n)",
          list, joins, join_sql(conds, ") AND (")));
    }
    conditions_.push_back(fmt::format("json_type({}) = 'array'", list));
    // The lower bound is at least 1 here, because both ends of the pattern are read from elements
    // of the list; an empty list gives no row.
    conditions_.push_back(fmt::format("{} >= {}", length, std::max<std::int64_t>(v.min, 1)));
    if (v.max) conditions_.push_back(fmt::format("{} <= {}", length, std::max<std::int64_t>(*v.max, 0)));
    // Each element must arrive where the next one leaves. IS NOT treats a null on one side as a
    // difference, so an element without endpoints breaks the chain. The undirected case is covered
    // by the recursive chain above.
    if (v.direction != EdgeDirection::Any) conditions_.push_back(fmt::format(
        "NOT EXISTS (\n  SELECT 1\n  FROM json_each({0}) cur\n  JOIN json_each({0}) nxt\n"
        "    ON CAST(nxt.key AS INTEGER) = CAST(cur.key AS INTEGER) + 1\n"
        "  WHERE CAST(json_extract(cur.value, '$.{1}') AS INTEGER)\n"
        "     IS NOT CAST(json_extract(nxt.value, '$.{2}') AS INTEGER)\n)",
        list, far, near));
    // A relationship deleted, of another type or not a relationship at all
    // (no stored endpoints) ends the match.
    conditions_.push_back(fmt::format(
        "NOT EXISTS (\n  SELECT 1\n  FROM json_each({0}) je\n  LEFT JOIN edge le\n"
        "    ON le.id = CAST(json_extract(je.value, '$.identity') AS INTEGER){1}\n"
        "  WHERE le.id IS NULL\n"
        "     OR le.from_node IS NOT CAST(json_extract(je.value, '$.start') AS INTEGER)\n"
        "     OR le.to_node IS NOT CAST(json_extract(je.value, '$.end') AS INTEGER)\n)",
        list, *types));
    // Fewer distinct ids than elements means a repeat. COUNT skips nulls, so an element without an
    // identity fails here as well.
    conditions_.push_back(fmt::format(
        "(SELECT COUNT(DISTINCT json_extract(lu.value, '$.identity')) FROM json_each({0}) lu) = {1}", list, length));
    for (const PartJoinedRel& rel : rels_) {
      if (rel.scope == v.scope) conditions_.push_back(walk_apart(epath, rel));
    }
    exprs_.insert_or_assign(varlen_epath_column(static_cast<std::uint64_t>(v.id)), epath);
    rels_.push_back(PartJoinedRel{v.scope, {}, epath});
    // The left end is handled first. If both ends are the same node, it is bound by the time the
    // right end is reached, and the second pass adds the condition that the list returns to it.
    for (const auto& [node, end] : {std::pair{v.from, first}, std::pair{v.to, last}}) {
      if (const std::string* id = bound(node)) {
        conditions_.push_back(fmt::format("{} = {}", *id, end));
      } else if (auto ok = bind_node(node, end); !ok) {
        return ok;
      }
    }
    return {};
  }

  // The part's WHERE, tested in full on the part's rows.
  Status<QueryError> where() {
    const auto& filter = in_.part->where;
    if (!filter) return {};
    // The refusal is limited to optional parts; for others the filter goes on to the full test
    // with its subquery.
    if (in_.optional && optional_where_has_subquery(*filter)) {
      return Err(msg::stage3_shape(msg::kOptionalWhereExists));
    }
    full_filters_.push_back(&*filter);
    return {};
  }

  const OptionalRowsInput& in_;
  const EmitterContext& ctx_;
  const ReadShape& shape_;
  // Indexed by node slot and filled completely by candidates() before anything reads it.
  std::vector<NodeCandidates> nodes_;
  // CTE name and body, in the order they are written out.
  std::vector<std::pair<std::string, std::string>> ctes_;
  std::map<std::string, std::string> exprs_;  // binds column -> SQL in the rows query
  // Nodes whose join is settled. A node can have an expression in exprs_ without being here, as
  // the outer row's nodes do until root() handles them.
  std::set<VarSlot> joined_;
  std::vector<PartJoinedRel> rels_;
  // Order is part of the meaning: text is appended only, and a walk copies what is there at that
  // moment into its start CTE.
  std::string joins_;
  // All of these must hold, and they are tested after the joins, so they may name any alias in
  // joins_.
  std::vector<std::string> conditions_;
  // Borrowed pointers into the input and nodes_, gathered by where() and row_conditions() and used
  // up in full_conditions().
  std::vector<const IRFilterIdT*> full_filters_;
  int filters_ = 0;
};

}  // namespace

// The builder lasts for this one call, and the returned text holds no reference to the input.
Result<std::string, QueryError> optional_rows_sql(const OptionalRowsInput& in) { return OptionalRows(in).write(); }

}  // namespace nuxo::core
