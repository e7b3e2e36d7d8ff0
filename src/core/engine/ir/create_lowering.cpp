/*
 * Turns the patterns of one CREATE clause into a CreateWrite: node records, relationship records
 * and the existing variables the write refers to. lower_create_clause builds a ClauseLowering for
 * the clause and runs it; run walks the patterns in order, lower_pattern follows the
 * node-relationship-node alternation, and lower_node and lower_properties fill the records. Nodes
 * declared earlier in the clause are kept as state, so a later mention of the same name lands on
 * the same record. expr_reads_row tells whether a computed value depends on the current row, which
 * is refused when the block supplies no rows. The first error ends the lowering.
 */
#include "core/engine/ir/create_lowering.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/dynamic_value_lowering.h"
#include "core/engine/ir/expr_children.h"
#include "core/engine/ir/set_clause_lowering.h"
#include "core/engine/refusal.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

// One lowered property map. A key goes to props when its value folds to a constant and to
// dyn_props when it must be computed; reads_row is set once one computed value depends on the row.
struct CreateProps {
  std::vector<std::pair<std::string, PrimV>> props;
  std::vector<std::pair<std::string, IRExprIdT>> dyn_props;
  bool reads_row = false;
};

// Holds the state of a single clause. run moves write_ out at the end, so an object serves one
// run, and scope_ is a reference that must stay alive until then.
class ClauseLowering {
 public:
  explicit ClauseLowering(const CreateClauseScope& scope) : scope_(scope) {
    // Names without a node slot are skipped here, but lower_node still treats them as existing
    // because it looks in scope_.bound_nodes itself.
    for (const std::string& name : scope.bound_nodes) {
      if (auto it = scope.nodes.find(name); it != scope.nodes.end()) {
        bound_node_slots_.insert(it->second);
        local_nodes_.insert_or_assign(name, it->second);
      }
    }
  }

  Result<std::optional<CreateWrite>, QueryError> run(const std::vector<Pattern>& patterns) {
    // A relationship the clause declares is one it creates; every other one
    // is read from the row.
    NameSet declared;
    // Collected over all patterns before any is lowered, because a property value in the first
    // pattern may name a relationship that a later pattern declares.
    for (const Pattern& pattern : patterns) {
      for (const PatternElement& element : pattern.pattern) {
        const auto* rel = std::get_if<RelationPattern>(&element.node);
        if (rel != nullptr && rel->var && !rel->var->empty()) declared.insert(*rel->var);
      }
    }
    // With rels {r: 0, s: 1} and a clause that creates s, only slot 0 counts as read from the row.
    for (const auto& [name, slot] : scope_.rels) {
      if (!declared.contains(name)) bound_rel_slots_.insert(slot);
    }
    for (const Pattern& pattern : patterns) {
      if (pattern.is_group_separator()) continue;
      if (auto ok = lower_pattern(pattern); !ok) return Err(std::move(ok).error());
    }
    // Checked after the patterns are lowered, so an error inside a pattern is reported in
    // preference to this one.
    if (non_literal_ && !scope_.has_row_driver) return Err(refuse(std::string(msg::kDetachedCreate)));
    // A clause such as CREATE (a) with a already bound records only a read variable, so there is
    // nothing to write.
    if (write_.nodes.empty() && write_.rels.empty()) return std::optional<CreateWrite>();
    // unique drops only adjacent duplicates, hence the sort: a variable used as an endpoint in
    // three patterns is listed once.
    std::sort(write_.read_vars.begin(), write_.read_vars.end());
    write_.read_vars.erase(std::unique(write_.read_vars.begin(), write_.read_vars.end()), write_.read_vars.end());
    return std::optional<CreateWrite>(std::move(write_));
  }

 private:
  const CreateClauseScope& scope_;
  NameMap local_nodes_;  // bound nodes, then the clause's nodes as they are declared
  std::set<VarSlot> bound_node_slots_;
  std::set<VarSlot> bound_rel_slots_;
  CreateWrite write_;
  NameMap created_index_;  // variable -> position in write_.nodes
  std::uint32_t anonymous_ = 0;
  // Set when a property of a node or relationship reads the row; run weighs it against
  // has_row_driver.
  bool non_literal_ = false;

  Status<QueryError> lower_pattern(const Pattern& pattern) {
    const std::vector<PatternElement>& elements = pattern.pattern;
    if (elements.empty()) return Err(refuse(std::string(msg::kCreatePatternEmpty)));
    const auto* first = std::get_if<NodePattern>(&elements[0].node);
    if (first == nullptr) return Err(refuse(std::string(msg::kCreatePatternStart)));
    auto previous = lower_node(*first);
    if (!previous) return Err(std::move(previous).error());
    // Each round takes a relationship at i and the node at i + 1. A pattern that ends in a
    // relationship has no such node and is refused below.
    for (std::size_t i = 1; i < elements.size(); i += 2) {
      const auto* rel = std::get_if<RelationPattern>(&elements[i].node);
      if (rel == nullptr) return Err(refuse(std::string(msg::kCreatePatternAlternate)));
      if (rel->range) return Err(refuse(std::string(msg::kCreateVarLength)));
      if (rel->type_.empty()) return Err(refuse(std::string(msg::kCreateRelTypeMissing)));
      const NodePattern* next_node =
          i + 1 < elements.size() ? std::get_if<NodePattern>(&elements[i + 1].node) : nullptr;
      if (next_node == nullptr) return Err(refuse(std::string(msg::kCreatePatternAlternate)));
      // The far node is lowered before the relationship's properties, so in (a)-[:R {x: b.y}]->(b)
      // a new b that has a slot is already in local_nodes_ when b.y is looked up.
      auto next = lower_node(*next_node);
      if (!next) return Err(std::move(next).error());
      if (rel->direction != RelDirection::LeftD && rel->direction != RelDirection::RightD) {
        return Err(refuse(std::string(msg::kCreateUndirected)));
      }
      auto props = lower_properties(rel->properties);
      if (!props) return Err(std::move(props).error());
      if (props->reads_row) non_literal_ = true;
      // The two endpoint references are swapped for a left arrow: (a)<-[:R]-(b) stores b before a.
      // The last value is the number of node records so far, which already includes the endpoints
      // this clause creates.
      const bool left = rel->direction == RelDirection::LeftD;
      CreatedRel created{rel->type_.front(), std::move(props->props), std::move(props->dyn_props), rel->var,
                         left ? *next : *previous, left ? *previous : *next, write_.nodes.size()};
      // An empty name means the same as no name, as it does for nodes.
      if (created.var && created.var->empty()) created.var.reset();
      write_.rels.push_back(std::move(created));
      // The far node becomes the near node of the next relationship in the chain; its reference
      // was copied into the record above, so it may be moved now.
      previous = std::move(next);
    }
    return {};
  }

  // Returns how a relationship should refer to this node. Bound and scalar names yield Existing
  // and no record; a new name yields Named, and an unnamed node gets the next Anonymous number, so
  // (), () become 0 and 1.
  Result<CreateNodeRef, QueryError> lower_node(const NodePattern& node) {
    std::optional<std::string> var;
    if (node.var && !node.var->empty()) var = node.var;
    if (var && (scope_.bound_nodes.contains(*var) || scope_.scalars.contains(*var))) {
      // Labels or properties on a bound node would be dropped silently.
      if (!node.labels.empty() || !node.properties.empty()) {
        return Err(refuse(msg::create_bound_variable_extended(*var)));
      }
      write_.read_vars.push_back(*var);
      return CreateNodeRef{CreateNodeRef::Existing{*var}};
    }
    CreateNodeRef ref = var ? CreateNodeRef{CreateNodeRef::Named{*var}} : CreateNodeRef{CreateNodeRef::Anonymous{anonymous_++}};
    // A new node's own name is not in local_nodes_ yet at this point; it is added only after its
    // properties are lowered.
    auto props = lower_properties(node.properties);
    if (!props) return Err(std::move(props).error());
    if (props->reads_row) non_literal_ = true;

    if (var) {
      if (auto it = created_index_.find(*var); it != created_index_.end()) {
        // The name was seen earlier in the clause, so labels and properties join that record and
        // no second node is pushed.
        if (auto merged = merge_into(write_.nodes[static_cast<std::size_t>(it->second)], node, std::move(*props));
            !merged) {
          return Err(std::move(merged).error());
        }
        return ref;
      }
      // The value is the index the record gets from the push_back below, not a block slot, though
      // the map type is shared with slots.
      created_index_.insert_or_assign(*var, static_cast<VarSlot>(write_.nodes.size()));
      if (auto slot = scope_.nodes.find(*var); slot != scope_.nodes.end()) local_nodes_.insert_or_assign(*var, slot->second);
    }
    write_.nodes.push_back(CreatedNode{node.labels, std::move(props->props), std::move(props->dyn_props), var, ref});
    return ref;
  }

  // A variable repeated within the clause: one node with the union of both.
  static Status<QueryError> merge_into(CreatedNode& into, const NodePattern& node, CreateProps props) {
    // Labels keep the order of first mention: (n:A) followed by (n:B:A) gives A, B.
    for (const std::string& label : node.labels) {
      if (std::find(into.labels.begin(), into.labels.end(), label) == into.labels.end()) into.labels.push_back(label);
    }
    const auto find_key = [](auto& list, const std::string& key) {
      return std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == key; });
    };
    // A repeated literal is accepted if it is equal: {x: 1} twice keeps one entry, while {x: 1}
    // and {x: 2} are refused. On an error the record may be half merged, which does no harm
    // because run then returns no write.
    for (auto& [key, value] : props.props) {
      if (find_key(into.dyn_props, key) != into.dyn_props.end()) return Err(refuse(msg::create_literal_and_dynamic(key)));
      auto existing = find_key(into.props, key);
      if (existing == into.props.end()) {
        into.props.emplace_back(key, std::move(value));
      } else if (!(existing->second == value)) {
        return Err(refuse(msg::create_conflicting_literals(key)));
      }
    }
    // A computed value has no result yet, so it cannot be compared with another value for the same
    // key; a repeat is refused even when both expressions look alike.
    for (auto& [key, value] : props.dyn_props) {
      if (find_key(into.props, key) != into.props.end()) return Err(refuse(msg::create_literal_and_dynamic(key)));
      if (find_key(into.dyn_props, key) != into.dyn_props.end()) return Err(refuse(msg::create_repeated_dynamic(key)));
      into.dyn_props.emplace_back(key, std::move(value));
    }
    return {};
  }

  Result<CreateProps, QueryError> lower_properties(const std::vector<MapEntry>& entries) {
    CreateProps out;
    for (const MapEntry& entry : entries) {
      // A null value, literal or folded, stores nothing.
      if (std::optional<PrimV> folded = fold_const_arith(entry.value)) {
        // A dropped null leaves no key behind, so merging {x: null} with {x: 1} is no conflict and
        // stores 1.
        if (!std::holds_alternative<NullV>(*folded)) out.props.emplace_back(entry.key, std::move(*folded));
        continue;
      }
      auto value = lower_stored_value(
          entry.value, DynamicValueScopes{scope_.scalars, local_nodes_, scope_.rels, scope_.unstorable_lists, scope_.paths},
          scope_.walks);
      if (!value) return Err(std::move(value).error());
      // Only slots bound before the clause count, so reading a node created by this same clause
      // does not demand a row.
      if (expr_reads_row(*value, bound_node_slots_, bound_rel_slots_)) out.reads_row = true;
      out.dyn_props.emplace_back(entry.key, std::move(*value));
    }
    return out;
  }
};

// Compiles only while all alternatives of the reference carry a var member.
template <class Ref>
VarSlot graph_var(const Ref& ref) {
  return std::visit([](const auto& access) { return access.var; }, ref.node);
}

// Tells whether var should be looked up among node slots or relationship slots. Kinds that serve
// both are settled by their kind field; StartNodeId and EdgeType hold a relationship's slot and
// fall to the generic branch.
bool graph_reads_node(const GraphRef<VarSlot>& ref) {
  using G = GraphRef<VarSlot>;
  return std::visit(ql::Overloaded{
                        [](const G::NodeId&) { return true; },
                        [](const G::Labels&) { return true; },
                        [](const G::HasLabel&) { return true; },
                        [](const G::Prop& p) { return p.kind == VarKind::Node; },
                        [](const G::Keys& k) { return k.kind == VarKind::Node; },
                        [](const G::Properties& p) { return p.kind == VarKind::Node; },
                        [](const G::KeyValueStrings& k) { return k.kind == VarKind::Node; },
                        [](const auto&) { return false; },
                    },
                    ref.node);
}

}  // namespace

Result<std::optional<CreateWrite>, QueryError> lower_create_clause(const std::vector<Pattern>& patterns,
                                                                   const CreateClauseScope& scope) {
  return ClauseLowering(scope).run(patterns);
}

// Walks the tree under the stack guard, since expressions nest as deep as the query. A variable or
// row field counts at once; a graph access counts only if its slot is in the matching set.
bool expr_reads_row(const IRExprIdT& expr, const std::set<VarSlot>& bound_nodes, const std::set<VarSlot>& bound_rels) {
  using E = IRExprIdT;
  return ql::guarded_recursion([&]() -> bool {
    if (std::holds_alternative<E::Var>(expr.node) || std::holds_alternative<E::RowField>(expr.node)) return true;
    if (const auto* graph = std::get_if<E::Graph>(&expr.node)) {
      const VarSlot var = graph_var(graph->ref);
      return graph_reads_node(graph->ref) ? bound_nodes.contains(var) : bound_rels.contains(var);
    }
    bool reads = false;
    // The remaining children are still visited after a hit, but the short circuit keeps them from
    // being searched.
    for_each_child(expr, [&](const E& child) { reads = reads || expr_reads_row(child, bound_nodes, bound_rels); });
    return reads;
  });
}

}  // namespace nuxo::core
