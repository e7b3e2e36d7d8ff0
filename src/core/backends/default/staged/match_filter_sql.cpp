/*
 * Turns the filter tree and expressions of a pattern match into SQL over one binds row.
 * ConditionWriter walks the tree and writes comparisons; MatchNames, which it owns, resolves
 * variables, slots, properties and paths to the SQL the scope gives for the row. Nested
 * expressions go to the shared expression writer, which calls back into MatchNames for names.
 * Dictionary names are replaced by ids resolved beforehand, and an unresolvable name or shape
 * comes back as an error. Both classes keep references into the caller's scope, so it must outlive
 * them.
 */
#include "core/backends/default/staged/match_filter_sql.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "core/backends/default/sql/balanced_join.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/expr_sql_writer.h"
#include "core/backends/default/sql/graph_access_sql.h"
#include "core/backends/default/sql/label_comparison.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/staged_names.h"
#include "core/backends/default/staged/carried_paths.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/row_lookup_score.h"
#include "core/backends/default/staged/staged_messages.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using FI = IRFilterIdT;
using OI = IROperandIdT;
using GI = GraphRef<VarSlot>;
using Text = Result<std::string, QueryError>;

// Unwraps a Result into `var` or returns its error from the enclosing function or lambda. It
// expands to several statements, so it needs a braced block, and `var` must be unique within it.
#define NUXO_TRY_MATCH(var, e)                                    \
  auto var##_result = (e);                                        \
  if (!var##_result) return Err(std::move(var##_result).error()); \
  auto var = std::move(*var##_result)

// A name missing from the map gives -1, which the property and label builders below treat as
// matching nothing.
std::int64_t lookup(const OrderedNameIdMap& map, std::string_view name) {
  auto it = map.find(name);
  return it == map.end() ? -1 : it->second;
}

// Names of the statement's dictionaries as the ids resolved before the
// statement ran: the binding stage never reads the dictionaries themselves.
class PlanDictIds final : public DictIdResolver {
 public:
  explicit PlanDictIds(const PlanDictionaryIds& ids) : ids_(ids) {}
  std::string label_id(std::string_view label) const override {
    return std::to_string(plan_label_id(ids_, label));
  }
  std::string edge_type_id(std::string_view type) const override { return std::to_string(plan_type_id(ids_, type)); }
  std::string key_id(std::string_view key) const override { return std::to_string(plan_key_id(ids_, key)); }
  NameTables name_tables() const override { return NameTables::StatementCopies; }

 private:
  // A reference, so the scope's id tables must live as long as the resolver.
  const PlanDictionaryIds& ids_;
};

class MatchNames;
// Declared ahead of MatchNames because the two call each other: the writer asks MatchNames for
// names, and MatchNames writes path lengths and entity lists through the writer.
Text expr_sql(const IRExprIdT& expr, const MatchNames& names, bool filter = true);

// Answers the expression writer's questions about names and slots for one binds row. Ordinary
// values come from `row_`; graph variables go through their "__id" columns, and paths are rebuilt
// from pattern slots, row columns or a carried side table.
class MatchNames final : public StagedNames {
 public:
  explicit MatchNames(const MatchFilterScope& scope)
      : scope_(scope), row_(scope.values, scope.scalar_vars, BindsRowReader::BindingStage) {}

  Text var(std::string_view name) const override {
    if (auto path = path_var(name)) return path_value(*path);
    return row_.var(name);
  }
  Text scalar_slot(VarSlot slot) const override {
    // An in-range slot is turned into its name and sent through var(), so that a slot naming a
    // path yields the path value; the row reader deals with the rest.
    if (slot >= 0 && static_cast<std::size_t>(slot) < scope_.scalar_vars.size()) {
      return var(scope_.scalar_vars[static_cast<std::size_t>(slot)]);
    }
    return row_.scalar_slot(slot);
  }
  Text row_field(std::string_view alias, std::optional<std::string_view> field) const override {
    // Only the bare alias can mean a path here; an access with a field goes straight to the row
    // reader.
    if (!field) {
      if (auto path = path_var(alias)) return path_value(*path);
    }
    return row_.row_field(alias, field);
  }

  Text graph_slot(const GI& ref) const override {
    return std::visit(
        ql::Overloaded{
            [&](const GI::NodeId& g) { return id(VarKind::Node, g.var); },
            [&](const GI::EdgeId& g) { return id(VarKind::Edge, g.var); },
            [&](const GI::StartNodeId& g) { return endpoint(g.var, "from_node"); },
            [&](const GI::EndNodeId& g) { return endpoint(g.var, "to_node"); },
            [&](const GI::StartNodeProp& g) -> Text {
              // Property access on an endpoint takes two steps: a subquery finds the node id from
              // the relationship, and that SQL then serves as the id in the property lookup.
              NUXO_TRY_MATCH(node, endpoint(g.var, "from_node"));
              return stored_property_sql(true, node, plan_key_id(scope_.ids, g.key));
            },
            [&](const GI::EndNodeProp& g) -> Text {
              NUXO_TRY_MATCH(node, endpoint(g.var, "to_node"));
              return stored_property_sql(true, node, plan_key_id(scope_.ids, g.key));
            },
            [&](const GI::Prop& g) -> Text {
              NUXO_TRY_MATCH(entity, id(g.kind, g.var));
              return stored_property_sql(g.kind == VarKind::Node, entity, plan_key_id(scope_.ids, g.key));
            },
            [&](const GI::HasLabel& g) -> Text {
              NUXO_TRY_MATCH(node, id(VarKind::Node, g.var));
              // The label test itself yields 0 for a NULL node, so the wrapper checks the node
              // separately to make the value NULL.
              return bool_blob_of(node_label_test_sql(node, plan_label_id(scope_.ids, g.label)), node);
            },
            [&](const GI::Labels& g) -> Text {
              NUXO_TRY_MATCH(node, id(VarKind::Node, g.var));
              return labels_value_sql(node, NameTables::StatementCopies);
            },
            [&](const GI::Keys& g) -> Text {
              NUXO_TRY_MATCH(entity, id(g.kind, g.var));
              return g.kind == VarKind::Node ? node_keys_json_sql(entity, NameTables::StatementCopies)
                                             : edge_keys_json_sql(entity, NameTables::StatementCopies);
            },
            [&](const GI::EdgeType& g) -> Text {
              NUXO_TRY_MATCH(edge, id(VarKind::Edge, g.var));
              const RelTypeNames types = rel_type_names_sql(NameTables::StatementCopies);
              return fmt::format("(SELECT t.{} FROM edge e_t JOIN {} t ON t.id = e_t.type_id WHERE e_t.id = ({}))",
                                 types.name_column, types.table, edge);
            },
            [&](const GI::PathNodes& g) -> Text { return path_part(g.var, VarKind::Node); },
            [&](const GI::PathRels& g) -> Text { return path_part(g.var, VarKind::Edge); },
            [&](const GI::PathLength& g) -> Text {
              // A path of fixed shape has a length known while the SQL is written: 3 node slots
              // and 2 relationship slots give the constant 2. The other two sources must compute
              // it per row.
              if (const PathBinding* path = fixed_path(g.var)) {
                return expr_sql(
                    IRExprIdT(IRExprIdT::Const{IntV{static_cast<std::int64_t>(path->rel_slots.size())}}), *this);
              }
              if (const RowPath* path = row_path(g.var)) return row_path_length(*path);
              if (auto row = carried_row(g.var)) return carried_path_length_sql(g.var, *row);
              return Err(msg::stage3_shape(kUnsupportedAccess));
            },
            [&](const auto&) -> Text { return Err(msg::stage3_shape(kUnsupportedAccess)); },
        },
        ref.node);
  }

  // A whole node or relationship is a reference to its id; NULL stays NULL.
  Text entity_slot(StagedEntity kind, VarSlot slot) const override {
    switch (kind) {
      case StagedEntity::Node: {
        NUXO_TRY_MATCH(node, id(VarKind::Node, slot));
        return runtime_node_ref_sql(node);
      }
      case StagedEntity::Relationship: {
        NUXO_TRY_MATCH(edge, id(VarKind::Edge, slot));
        return runtime_edge_ref_sql(edge);
      }
      // A path has no single id to refer to, so its full value is built instead of a reference.
      case StagedEntity::Path: return path_value(slot);
    }
    return Err(msg::stage3_shape(kUnsupportedAccess));
  }

  Text correlated_id(VarKind kind, std::string_view alias) const override {
    // Node and relationship ids share one column naming scheme, alias "a" being looked up as
    // "a__id", which is why `kind` plays no part.
    auto it = scope_.values.find(std::string(alias) + "__id");
    if (it == scope_.values.end()) return Err(internal_error(msg::unknown_bind_reference(alias)));
    (void)kind;
    return it->second;
  }

  // Maps a slot to its variable name and then to the SQL of that variable's id column: slot 1 in a
  // list holding "a" and "b" reads "b__id". Both a slot out of range and a column absent from the
  // scope are errors.
  Text id(VarKind kind, VarSlot slot) const {
    const auto list = kind == VarKind::Node ? scope_.node_vars : scope_.rel_vars;
    if (slot < 0 || static_cast<std::size_t>(slot) >= list.size()) {
      return Err(msg::stage3_shape(kind == VarKind::Node ? msg::kNodeVarOutOfBounds : msg::kEdgeVarOutOfBounds));
    }
    const std::string column = list[static_cast<std::size_t>(slot)] + "__id";
    auto it = scope_.values.find(column);
    if (it == scope_.values.end()) return Err(internal_error(msg::unknown_bind_reference(column)));
    return it->second;
  }

 private:
  // The path a name the row holds no value for stands for (one carried in
  // by WITH).
  std::optional<VarSlot> path_var(std::string_view name) const {
    // A value the row holds under this name wins over a path of the same name.
    if (scope_.path_vars == nullptr || row_.holds(name)) return std::nullopt;
    auto it = scope_.path_vars->find(name);
    if (it == scope_.path_vars->end()) return std::nullopt;
    return it->second;
  }

  static constexpr std::string_view kUnsupportedAccess = "this graph function in the binding stage";

  // A named path of this pattern without variable-length parts: its nodes
  // and relationships are the pattern's own, one each per step.
  const PathBinding* fixed_path(VarSlot path) const {
    for (const PathBinding& binding : scope_.paths) {
      if (binding.path != path) continue;
      // A path with n relationships must list n + 1 nodes. When the counts differ nullptr is
      // returned, and callers go on to try the row path and then the carried one.
      if (binding.node_slots.size() != binding.rel_slots.size() + 1) return nullptr;
      return &binding;
    }
    return nullptr;
  }

  // The pointer leads into the scope's own list and is not owned by the caller.
  const RowPath* row_path(VarSlot path) const {
    for (const RowPath& row : scope_.row_paths) {
      if (row.path == path) return &row;
    }
    return nullptr;
  }

  // The "__path_rn" of the row when `path` is carried in.
  std::optional<std::string> carried_row(VarSlot path) const {
    // Being listed as carried is not enough: the scope must also supply the row number column that
    // links this row to the path's side table.
    const auto& carried = scope_.carried_paths;
    if (std::find(carried.begin(), carried.end(), path) == carried.end()) return std::nullopt;
    auto it = scope_.values.find(kPathRowColumn);
    if (it == scope_.values.end()) return std::nullopt;
    return it->second;
  }

  Text column(std::string_view name) const {
    auto it = scope_.values.find(name);
    if (it == scope_.values.end()) return Err(internal_error(msg::unknown_bind_reference(name)));
    return it->second;
  }

  // The test that the row leaves the path unbound: its first node or any
  // step's column is NULL (an OPTIONAL MATCH part's path may start at a node
  // bound before the part).
  Text row_path_unbound(const RowPath& path) const {
    NUXO_TRY_MATCH(start, column(path.start_column));
    // The start node's test is added first, so the OR has at least one term even for a path
    // without steps.
    std::vector<std::string> tests{"(" + start + ") IS NULL"};
    for (const RowPathStep& step : path.steps) {
      NUXO_TRY_MATCH(rels, column(step.rels_column));
      tests.push_back("(" + rels + ") IS NULL");
    }
    return join_sql(tests, " OR ");
  }

  // length(p) read through the row: one per single relationship, the hops
  // of each walk (the bars of "|id|...|" less one); NULL for a path the row
  // leaves unbound.
  Text row_path_length(const RowPath& path) const {
    NUXO_TRY_MATCH(unbound, row_path_unbound(path));
    // Single relationships are counted while writing and walks while the statement runs. For one
    // single step and a walk "|4|9|" the sum is 1 + (5 - 2 - 1) = 3; a walk of no hops, "|", adds
    // 1 - 0 - 1 = 0.
    std::size_t single = 0;
    std::string hops;
    for (const RowPathStep& step : path.steps) {
      if (!step.walk) {
        ++single;
        continue;
      }
      NUXO_TRY_MATCH(ids, column(step.rels_column));
      const std::string text = "CAST(" + parenthesized(ids) + " AS TEXT)";
      hops += fmt::format(" + (length({0}) - length(replace({0}, '|', '')) - 1)", text);
    }
    return fmt::format("(CASE WHEN {} THEN NULL ELSE ({}{}) END)", unbound, single, hops);
  }

  // nodes(p) or relationships(p) read through the row: the items of each
  // step in path order, a walk's relationships and the nodes it passes
  // included; NULL for a path the row leaves unbound. Nodes and single
  // relationships are the objects of their identity, as the list literal
  // of the variables reads; a walk's relationships as its variable reads.
  Text row_path_list(const RowPath& path, VarKind kind) const {
    NUXO_TRY_MATCH(start, column(path.start_column));
    // Wraps one object in an array of its own, so that single items and the arrays from walks can
    // be joined by the same concatenation.
    const auto identity = [](const std::string& id, VarKind of) {
      return "json_array(json(" + typed_identity_json_sql(id, of == VarKind::Node ? "node" : "relationship") + "))";
    };
    std::vector<std::string> parts;
    if (kind == VarKind::Node) parts.push_back(identity(start, VarKind::Node));
    // Follows the node the path has reached, because a walk's node list has to be computed from
    // where the walk begins.
    std::string current = start;
    for (const RowPathStep& step : path.steps) {
      // Refused for relationship lists too, since the loop reads the reached node for both kinds.
      if (step.node_column.empty()) return Err(msg::stage3_shape(kUnsupportedAccess));
      NUXO_TRY_MATCH(rels, column(step.rels_column));
      NUXO_TRY_MATCH(reached, column(step.node_column));
      if (!step.walk) {
        parts.push_back(kind == VarKind::Node ? identity(reached, VarKind::Node) : identity(rels, VarKind::Edge));
      } else if (kind == VarKind::Node) {
        // The walk leaves out its starting node, which an earlier part already contributed; its
        // last node is included, so the reached column is not added again. The third argument
        // picks the end to continue at when neither end of a relationship is the current node.
        parts.push_back(walk_node_identities_json_sql(
            current, rels, step.direction == EdgeDirection::Left ? "e.from_node" : "e.to_node"));
      } else {
        parts.push_back(walk_relationships_json_sql(rels, NameTables::StatementCopies));
      }
      // Must follow the use of `current` above: the next step starts where this one ended.
      current = std::move(reached);
    }
    std::string list;
    // Happens only for the relationships of a path without steps, as a node list has at least its
    // start.
    if (parts.empty()) {
      list = "json_array()";
    } else if (parts.size() == 1) {
      // A lone part is already a JSON array and needs no concatenation.
      list = std::move(parts.front());
    } else {
      list = "json(nuxo_json_concat(" + join_sql(parts, ", ") + "))";
    }
    // The guard keeps an unbound path from reading as a shortened or empty list.
    NUXO_TRY_MATCH(unbound, row_path_unbound(path));
    return fmt::format("(CASE WHEN {} THEN NULL ELSE {} END)", unbound, json_value_sql(list));
  }

  // nodes(p) or relationships(p): the list of the path's entities, as the
  // list literal of those variables reads.
  Text path_part(VarSlot path, VarKind kind) const {
    // The sources are tried in a fixed order: pattern slots, then row columns, then the carried
    // side table. path_value and the length case keep the same order, so the three functions agree
    // on which one describes a path.
    const PathBinding* binding = fixed_path(path);
    if (binding == nullptr) {
      if (const RowPath* row = row_path(path)) return row_path_list(*row, kind);
      if (auto row = carried_row(path)) return carried_path_list_sql(path, *row, kind);
      return Err(msg::stage3_shape(kUnsupportedAccess));
    }
    std::vector<IRExprIdT> items;
    // Builds a list expression of entity references and hands it to the normal writer, which keeps
    // the result equal to a list the query spells out itself.
    for (VarSlot slot : kind == VarKind::Node ? binding->node_slots : binding->rel_slots) {
      items.push_back(kind == VarKind::Node ? IRExprIdT(IRExprIdT::RuntimeNodeRef{slot})
                                            : IRExprIdT(IRExprIdT::RuntimeEdgeRef{slot}));
    }
    return expr_sql(IRExprIdT(IRExprIdT::List{std::move(items)}), *this);
  }

  // The whole path, as the projection reads a path: the walk from its first
  // node over its relationship ids in path order ("|id|id|...|"); NULL for a
  // path the row leaves unbound.
  Text path_value(VarSlot path) const {
    std::string start;
    // The text begins with one bar and each piece appended ends with one. Single relationships 4
    // and 9 therefore give "|4|" and then "|4|9|", the form the path builder expects.
    std::string rels = "'|'";
    const auto single = [&](const std::string& rel) { rels += " || CAST(" + parenthesized(rel) + " AS TEXT) || '|'"; };
    if (const PathBinding* binding = fixed_path(path)) {
      NUXO_TRY_MATCH(first, id(VarKind::Node, binding->node_slots.front()));
      start = std::move(first);
      for (VarSlot rel : binding->rel_slots) {
        NUXO_TRY_MATCH(edge, id(VarKind::Edge, rel));
        single(edge);
      }
    } else if (const RowPath* row = row_path(path)) {
      NUXO_TRY_MATCH(first, column(row->start_column));
      start = std::move(first);
      for (const RowPathStep& step : row->steps) {
        NUXO_TRY_MATCH(ids, column(step.rels_column));
        // A walk's text has its own leading bar, which substr drops because the text so far
        // already ends in one: "|4|" followed by the walk "|7|8|" becomes "|4|7|8|". An empty
        // walk, "|", adds nothing.
        if (step.walk) {
          rels += " || substr(CAST(" + parenthesized(ids) + " AS TEXT), 2)";
        } else {
          single(ids);
        }
      }
    } else if (auto carried = carried_row(path)) {
      return carried_path_value_sql(path, *carried);
    } else {
      return Err(msg::stage3_shape(kUnsupportedAccess));
    }
    // Parentheses hold the concatenation together where the path builder inserts it as a column.
    return path_value_named_by_sql(MaterializedPath{std::move(start), "(" + rels + ")", true},
                                   NameTables::StatementCopies);
  }

  // SQL for the node id at one end of a relationship; `end` is the column name in the edge table.
  // A NULL relationship matches no row, so the subquery gives NULL.
  Text endpoint(VarSlot rel, std::string_view end) const {
    NUXO_TRY_MATCH(edge, id(VarKind::Edge, rel));
    return fmt::format("(SELECT e_end.{} FROM edge e_end WHERE e_end.id = ({}))", end, edge);
  }

  // A boolean value: NULL for a NULL node, else X'01' or X'00'.
  static std::string bool_blob_of(const std::string& test, const std::string& node) {
    // The NULL check has to come first, as the test may answer 0 for a NULL node and would then
    // read as false.
    return fmt::format("(CASE WHEN ({}) IS NULL THEN NULL WHEN {} THEN X'01' ELSE X'00' END)", node, test);
  }

  const MatchFilterScope& scope_;
  BindsRowNames row_;
};

// `filter`: the expression is a condition's, whose values never leave it.
Text expr_sql(const IRExprIdT& expr, const MatchNames& names, bool filter) {
  ExprSqlContext ctx;
  ctx.mode = ExprSqlMode::Staged;
  // Sends variable and slot lookups back to `names`, so an expression nested in a filter reads the
  // row exactly as the filter's own operands do.
  ctx.staged = &names;
  ctx.names = NameTables::StatementCopies;
  ctx.filter_values = filter;
  return write_expr_sql(expr, ctx);
}

// Writes the conditions of one filter. With `lookup_node` set, top-level equalities between that
// node's property and a row value take the two-valued row_lookup_sql form; without it they are
// written as ordinary equalities.
class ConditionWriter {
 public:
  ConditionWriter(const MatchFilterScope& scope, std::optional<VarSlot> lookup_node)
      : scope_(scope), names_(scope), ids_(scope.ids), lookup_node_(lookup_node) {}

  // The top-level row lookup of the node whose value reads nothing but the
  // scope and which scores highest (the first of equal ones).
  std::optional<std::pair<std::string, std::string>> first_row_lookup(const FI& tree) {
    std::optional<std::pair<std::string, std::string>> best;
    // Starts below zero so that a candidate scoring 0 can still be chosen.
    int best_score = -1;
    std::vector<const FI*> stack{&tree};
    while (!stack.empty()) {
      const FI* f = stack.back();
      stack.pop_back();
      if (const auto* a = std::get_if<FI::And>(&f->node)) {
        // Children are pushed in reverse so that they are popped in written order; with the strict
        // comparison below, the earliest of equally scored lookups wins.
        for (auto it = a->children.rbegin(); it != a->children.rend(); ++it) stack.push_back(&*it);
        continue;
      }
      const auto* p = std::get_if<FI::Pred>(&f->node);
      // Predicates under OR or NOT are not reached, because the walk descends through AND alone. A
      // lookup found there would not have to hold for each matching row.
      if (p == nullptr || !row_lookup(p->predicate)) continue;
      // A value that cannot be written from this scope rules out the candidate but is no error for
      // the caller.
      auto value = operand(*p->predicate.rhs);
      if (!value) continue;
      const std::string& key = std::get<OI::Prop>(p->predicate.lhs.node).key;
      // The score takes into account whether the key is listed among the text equality indexes.
      const int score =
          row_lookup_score(LookupKind::RowValue, scope_.ids.text_equality_indexes.contains(plan_key_id(scope_.ids, key)));
      if (score > best_score) {
        best_score = score;
        best = std::pair{key, std::move(*value)};
      }
    }
    return best;
  }

  Text filter(const FI& tree) {
    // Filters can nest deeply, and this function calls itself for each level, so the recursion
    // runs under the stack guard.
    return ql::guarded_recursion([&]() -> Text {
      return std::visit(
          ql::Overloaded{
              [&](const FI::Pred& p) -> Text { return comparison(p.predicate); },
              [&](const FI::ExistsPattern& e) -> Text {
                const CorrelationResolver<VarSlot> correlate =
                    [&](const IRPatternCorrelation<VarSlot>& c) -> std::optional<std::string> {
                  auto sql = names_.id(c.kind, c.var);
                  // An id this scope cannot supply is reported as "no correlation", leaving the
                  // decision to the pattern writer.
                  if (!sql) return std::nullopt;
                  return *sql;
                };
                return pattern_predicate_sql(e.pattern, PatternSqlForm::Exists, correlate, ids_);
              },
              // The block splits its subqueries off before the binding stage
              // (and refuses them anywhere but as top-level conjuncts).
              [&](const FI::ExistsSubquery&) -> Text { return Err(internal_error(std::string(kUnsplitSubquery))); },
              [&](const FI::And& a) { return connective(a.children, " AND ", "1"); },
              [&](const FI::Or& o) {
                // Lookups are top-level conjuncts only.
                const Nested nested(nested_);
                return connective(o.children, " OR ", "0");
              },
              [&](const FI::Not& n) -> Text {
                // Raising the depth keeps the lookup form out of NOT. That form gives 0 where an
                // ordinary equality gives NULL, and NOT would turn the 0 into true: with n.age
                // missing, NOT (n.age = row.x) would wrongly keep the row.
                const Nested nested(nested_);
                NUXO_TRY_MATCH(child, filter(*n.child));
                return "NOT (" + child + ")";
              },
          },
          tree.node);
    });
  }

 private:
  Text connective(const std::vector<FI>& children, std::string_view sep, std::string_view empty) {
    // An empty AND is true and an empty OR is false, the neutral values passed in by filter().
    if (children.empty()) return std::string(empty);
    std::vector<std::string> parts;
    for (const FI& child : children) {
      NUXO_TRY_MATCH(part, filter(child));
      // Each child gets its own parentheses, so an OR inside an AND keeps its grouping.
      parts.push_back("(" + part + ")");
    }
    return "(" + join_associative_sql(parts, sep) + ")";
  }

  // Writes one side of a comparison as a value. Labels are refused because they have no value form
  // here; comparison() handles them before it asks for operands.
  Text operand(const OI& op) {
    return std::visit(
        ql::Overloaded{
            [&](const OI::Prop& p) -> Text {
              NUXO_TRY_MATCH(entity, names_.id(p.kind, p.var));
              return stored_property_sql(p.kind == VarKind::Node, entity, plan_key_id(scope_.ids, p.key));
            },
            [&](const OI::RowField& f) -> Text {
              return names_.row_field(f.alias, f.field ? std::optional<std::string_view>(*f.field) : std::nullopt);
            },
            [&](const OI::Label&) -> Text { return Err(internal_error("label operand outside a label test")); },
            [&](const OI::Const& c) -> Text {
              NUXO_TRY_MATCH(literal, prim_literal_sql(c.value));
              return std::move(literal.sql);
            },
            [&](const OI::BindCol& b) -> Text { return names_.var(b.column); },
            [&](const OI::Expr& e) -> Text { return expr_sql(e.expr, names_); },
        },
        op.node);
  }

  // A comparison against a label test is decided while writing: label_comparison reduces the
  // operator and right side to the test, its negation or NULL, and the remaining outcomes are
  // errors.
  Text label(const OI::Label& l, const IRPredicateIdT& p) {
    NUXO_TRY_MATCH(node, names_.id(VarKind::Node, l.var));
    const std::string test = node_label_test_sql(node, plan_label_id(scope_.ids, l.label));
    switch (label_comparison(p)) {
      case LabelComparison::Holds: return test;
      case LabelComparison::Lacks: return "NOT (" + test + ")";
      case LabelComparison::NullOperand: return std::string("NULL");
      case LabelComparison::NotBoolean:
      case LabelComparison::MissingOperand:
      case LabelComparison::Unsupported: break;
    }
    return Err(internal_error("unsupported label comparison in a MATCH filter"));
  }

  // An equality of the node's own property with a value of the row.
  bool row_lookup(const IRPredicateIdT& p) const {
    // Depth 0 means that just ANDs surround the comparison, the one position where 0 may stand in
    // for NULL, since both reject the row.
    if (!lookup_node_ || nested_ > 0 || p.op != PropOp::Eq || !p.rhs) return false;
    const auto* prop = std::get_if<OI::Prop>(&p.lhs.node);
    if (prop == nullptr || prop->kind != VarKind::Node || prop->var != *lookup_node_) return false;
    if (std::holds_alternative<OI::RowField>(p.rhs->node) || std::holds_alternative<OI::BindCol>(p.rhs->node)) {
      return true;
    }
    const auto* e = std::get_if<OI::Expr>(&p.rhs->node);
    // Computed expressions count as row values but constants do not: n.name = row.name qualifies,
    // while n.name = 'x' stays an ordinary equality.
    return e != nullptr && !std::holds_alternative<IRExprIdT::Const>(e->expr.node);
  }

  // The node or relationship variable an operand compares as an entity.
  static std::optional<std::pair<VarKind, VarSlot>> entity_operand(const OI& operand) {
    // Recognises bare node and relationship references; a property or a larger expression gives
    // nullopt.
    const auto* e = std::get_if<OI::Expr>(&operand.node);
    if (e == nullptr) return std::nullopt;
    if (const auto* node = std::get_if<IRExprIdT::RuntimeNodeRef>(&e->expr.node)) {
      return std::pair{VarKind::Node, node->var};
    }
    if (const auto* edge = std::get_if<IRExprIdT::RuntimeEdgeRef>(&e->expr.node)) {
      return std::pair{VarKind::Edge, edge->var};
    }
    return std::nullopt;
  }

  // A graph variable tested for equality with a value: true when the value
  // is its row's node or relationship, whatever its form.
  std::optional<Text> entity_comparison(const IRPredicateIdT& p) {
    // The outer optional says whether this is an entity comparison at all, the inner Result
    // whether writing it succeeded. Nullopt sends the caller on to the ordinary operators.
    if (!p.rhs || (p.op != PropOp::Eq && p.op != PropOp::Ne)) return std::nullopt;
    const auto left = entity_operand(p.lhs);
    const auto right = entity_operand(*p.rhs);
    if (!left && !right) return std::nullopt;
    // When both sides are entities, the left one supplies the id and the right one is written as
    // the value, so n = m tests the value of m against the id of n.
    const auto [kind, slot] = left ? *left : *right;
    auto id = names_.id(kind, slot);
    if (!id) return Text(Err(std::move(id).error()));
    auto other = operand(left ? *p.rhs : p.lhs);
    if (!other) return other;
    // The middle argument tells the kinds apart, 1 for a node and 2 for a relationship, so a node
    // and a relationship with the same id are not taken as equal.
    const std::string same = entity_equals_sql(*other, kind == VarKind::Node ? 1 : 2, *id);
    return Text(p.op == PropOp::Eq ? same : "NOT " + same);
  }

  Text comparison(const IRPredicateIdT& p) {
    // The order of these checks matters. Labels would fail in operand(), entities need identity
    // rather than plain value equality, and a row lookup would otherwise be caught by the general
    // Eq case.
    if (const auto* l = std::get_if<OI::Label>(&p.lhs.node)) return label(*l, p);
    if (auto entity = entity_comparison(p)) return std::move(*entity);
    NUXO_TRY_MATCH(lhs, operand(p.lhs));
    if (row_lookup(p)) {
      NUXO_TRY_MATCH(value, operand(*p.rhs));
      return row_lookup_sql(lhs, value);
    }
    // Evaluated on demand, because the null and existence tests at the end of the switch have no
    // use for a right operand and must not fail without one.
    const auto rhs = [&]() -> Text {
      if (!p.rhs) return Err(internal_error("comparison without a right operand"));
      return operand(*p.rhs);
    };
    switch (p.op) {
      case PropOp::Eq: {
        NUXO_TRY_MATCH(r, rhs());
        return eq_sql(lhs, r);
      }
      case PropOp::Ne: {
        NUXO_TRY_MATCH(r, rhs());
        return ne_sql(lhs, r);
      }
      case PropOp::Lt:
      case PropOp::Lte:
      case PropOp::Gt:
      case PropOp::Gte: {
        NUXO_TRY_MATCH(r, rhs());
        const std::string_view symbol =
            p.op == PropOp::Lt ? "<" : p.op == PropOp::Lte ? "<=" : p.op == PropOp::Gt ? ">" : ">=";
        return ordered_cmp_sql(lhs, symbol, r);
      }
      case PropOp::In: {
        if (!p.rhs) return Err(internal_error("IN without a list"));
        // A constant list is spelled out in the SQL for a plain IN; other lists exist only at run
        // time and go through in_list_sql.
        if (const auto* c = std::get_if<OI::Const>(&p.rhs->node)) {
          NUXO_TRY_MATCH(list, in_list_literal_sql(c->value));
          // IN over a NULL list is unknown for any left side, so the condition admits no row.
          if (list.is_null) return std::string("NULL");
          return "(" + lhs + ") IN " + list.sql;
        }
        NUXO_TRY_MATCH(r, operand(*p.rhs));
        return in_list_sql(lhs, r);
      }
      case PropOp::StartsWith:
      case PropOp::EndsWith:
      case PropOp::Contains: {
        NUXO_TRY_MATCH(r, rhs());
        const StringPredicate kind = p.op == PropOp::StartsWith ? StringPredicate::StartsWith
                                     : p.op == PropOp::EndsWith ? StringPredicate::EndsWith
                                                                : StringPredicate::Contains;
        return string_predicate_sql(lhs, r, kind);
      }
      // A missing property and a NULL one look alike here: the property subquery yields NULL when
      // it finds no row, so both operators share one test.
      case PropOp::IsNull:
      case PropOp::NotExists: return "(" + lhs + ") IS NULL";
      case PropOp::IsNotNull:
      case PropOp::Exists: return "(" + lhs + ") IS NOT NULL";
    }
    return Err(internal_error("unknown comparison in a MATCH filter"));
  }

  static constexpr std::string_view kUnsplitSubquery = "an EXISTS subquery reached the binding stage's filter";

  const MatchFilterScope& scope_;
  // Declared after `scope_` and built from the same scope, whose lifetime must cover this member
  // and `ids_` as well.
  MatchNames names_;
  PlanDictIds ids_;
  std::optional<VarSlot> lookup_node_;
  int nested_ = 0;  // Or and Not around the current comparison

  // Counts one OR or NOT for as long as it lives. The destructor restores the depth on early error
  // returns too, and copying is disabled because a copy would lower the count twice.
  struct Nested {
    explicit Nested(int& depth) : depth_(depth) { ++depth_; }
    ~Nested() { --depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    int& depth_;
  };
};

}  // namespace

// The three lookups share one convention: a name that was not resolved gives -1.
std::int64_t plan_key_id(const PlanDictionaryIds& ids, std::string_view key) { return lookup(ids.property_keys, key); }
std::int64_t plan_label_id(const PlanDictionaryIds& ids, std::string_view label) { return lookup(ids.labels, label); }
std::int64_t plan_type_id(const PlanDictionaryIds& ids, std::string_view type) {
  return lookup(ids.relationship_types, type);
}

std::string stored_property_sql(bool node, std::string_view id, std::int64_t key_id) {
  // No stored row can match an unresolved key, so the read becomes a plain NULL without touching
  // the property table.
  if (key_id <= 0) return "NULL";
  if (node) {
    return fmt::format("(SELECT np_v.value FROM node_property np_v WHERE np_v.node_id = ({}) AND np_v.key_id = {})", id,
                       key_id);
  }
  return fmt::format("(SELECT ep_v.value FROM edge_property ep_v WHERE ep_v.edge_id = ({}) AND ep_v.key_id = {})", id,
                     key_id);
}

// Writes a test that yields 0 or 1, including 0 for a NULL id. Labels hang on the node's group, so
// the test goes from node to group to member. An unresolved label gives the constant 0.
std::string node_label_test_sql(std::string_view id, std::int64_t label_id) {
  if (label_id <= 0) return "0";
  return fmt::format(
      "EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm_lbl ON lgm_lbl.group_id = n_lbl.label_group_id "
      "WHERE n_lbl.id = ({}) AND lgm_lbl.type_id = {})",
      id, label_id);
}

// An equality that yields 0 or 1 but not NULL. Numbers compare with numbers, so 3 equals 3.0, and
// the typeof guard makes text '3' against 3 give 0, as does a missing property. Remaining value
// types, NULL among them, go to nuxo_cypher_eq, whose NULL result coalesce turns into 0. The SQL
// of both arguments is repeated, so it must give the same result at each evaluation.
std::string row_lookup_sql(std::string_view property, std::string_view value) {
  return fmt::format(
      "(CASE WHEN typeof({1}) IN ('integer','real') THEN typeof({0}) IN ('integer','real') AND {0} = {1}\n"
      "      WHEN typeof({1}) = 'text' THEN typeof({0}) = 'text' AND {0} = {1}\n"
      "      ELSE coalesce(nuxo_cypher_eq({0}, {1}) = 1, 0) END)",
      property, value);
}

// With no lookup node given, equalities keep their three-valued form throughout the filter.
Result<std::string, QueryError> match_filter_sql(const IRFilterIdT& filter, const MatchFilterScope& scope) {
  return ConditionWriter(scope, std::nullopt).filter(filter);
}

// Returns the property key and the SQL of the value to look up. `row_scope` should describe the
// row as it is before `node` is found, since the value must be readable at that point.
std::optional<std::pair<std::string, std::string>> first_row_lookup(const IRFilterIdT& filter,
                                                                    const MatchFilterScope& row_scope, VarSlot node) {
  return ConditionWriter(row_scope, node).first_row_lookup(filter);
}

// The temporary MatchNames lives until the call returns, long enough for the writer that refers to
// it.
Result<std::string, QueryError> binding_stage_expr_sql(const IRExprIdT& expr, const MatchFilterScope& scope) {
  return expr_sql(expr, MatchNames(scope), true);
}

// Differs from match_filter_sql in passing `node`, which lets top-level equalities on its
// properties use the same lookup rule that first_row_lookup applies when choosing one.
Result<std::string, QueryError> node_filter_sql(const IRFilterIdT& filter, const MatchFilterScope& scope,
                                                VarSlot node) {
  return ConditionWriter(scope, node).filter(filter);
}

}  // namespace nuxo::core
