/*
 * Turns analysed clauses and patterns into name sets, slots and checked shapes. The collectors for
 * expressions, patterns and clauses call one another and add to a set the caller owns; they ignore
 * scope, so the set can hold names local to a comprehension or subquery. The functions that assign
 * element slots keep one rule: a slot is the name's index in its list, and -1 stands for no slot.
 * Path binding uses the names to translate positions in a read into such slots. MERGE patterns and
 * procedure arguments are checked here too and come back as a value or an error.
 */
#include "core/engine/ir/block_operations.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>

#include "core/engine/empty_variable_name.h"
#include "core/engine/engine_messages.h"
#include "core/engine/ir/helpers.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

void collect_all(const std::vector<ExprE>& items, NameSet& names) {
  for (const ExprE& item : items) collect_expr_var_names(item, names);
}

// An absent bound adds nothing.
void collect_bound(const RangeBound& bound, NameSet& names) {
  if (const auto* present = std::get_if<Bound>(&bound)) collect_expr_var_names(*present->expr, names);
}

// Property keys are not variables: {age: x} adds x and not age.
void collect_properties(const std::vector<MapEntry>& properties, NameSet& names) {
  for (const MapEntry& entry : properties) collect_expr_var_names(entry.value, names);
}

void collect_where(const std::optional<Where>& where, NameSet& names) {
  if (where) collect_expr_var_names(where->expr, names);
}

// The lambda's spelled-out return type matters: with a deduced one it would return a copy, and the
// function would hand out a reference to a dead temporary. The reference lives as long as
// `element` does.
const std::optional<std::string>& element_var(const PatternElement& element) {
  return std::visit([](const auto& e) -> const std::optional<std::string>& { return e.var; }, element.node);
}

}  // namespace

// An empty name answers -1 without a lookup, so an unnamed element is never taken for a bound one,
// and callers can pass it without a test.
VarSlot lookup_var_slot(std::string_view name, const NameMap& slots) {
  if (name.empty()) return -1;
  auto it = slots.find(name);
  return it == slots.end() ? -1 : it->second;
}

// Names that is_engine_name picks out are refused unless they start with "__merge_"; other names
// pass, except the empty one.
bool is_bindable_name(std::string_view name) {
  if (name.empty()) return false;
  if (is_engine_name(name)) return name.starts_with("__merge_");
  return true;
}

// Adds to `names` without clearing it, so one set can gather several expressions. Unlike
// expr_references_var it also looks into patterns, pattern comprehensions and subqueries. The
// result says which names occur, not which are free: [x IN xs | x + y] adds x, xs and y. A caller
// that needs the outer ones has to compare the set with what its scope binds.
void collect_expr_var_names(const ExprE& expr, NameSet& names) {
  ql::guarded_recursion([&] {
    std::visit(
        ql::Overloaded{
            [&](const VarE& x) {
              // The star arrives as a VarE but names no variable.
              if (x.name != "*") names.insert(x.name);
            },
            [&](const StringOpE& x) { collect_all(x.operands, names); },
            [&](const ListOpE& x) { collect_all(x.operands, names); },
            [&](const ComparisonOpE& x) { collect_all(x.operands, names); },
            [&](const BooleanOpE& x) { collect_all(x.operands, names); },
            [&](const ArithmeticE& x) { collect_all(x.operands, names); },
            [&](const ListE& x) { collect_all(x.items, names); },
            [&](const FunctionE& x) { collect_all(x.args, names); },
            [&](const AliasE& x) { collect_expr_var_names(*x.expr, names); },
            [&](const MapE& x) { collect_properties(x.entries, names); },
            [&](const CaseE& x) {
              auto arms = [&](const std::vector<When>& when, const ExprE& else_) {
                for (const When& arm : when) {
                  collect_expr_var_names(arm.predicate_or_value, names);
                  collect_expr_var_names(*arm.result, names);
                }
                collect_expr_var_names(else_, names);
              };
              std::visit(ql::Overloaded{
                             [&](const SCase& c) {
                               collect_expr_var_names(*c.test, names);
                               arms(c.when, *c.else_);
                             },
                             [&](const GCase& c) { arms(c.when, *c.else_); },
                         },
                         x.form);
            },
            [&](const ListComprehensionE& x) {
              // The iterator's own name is not added here; it enters the set when the condition or
              // transform reads it. [x IN xs WHERE y] adds xs and y.
              collect_expr_var_names(*x.iterator.expression, names);
              if (x.condition) collect_expr_var_names(**x.condition, names);
              if (x.transform) collect_expr_var_names(**x.transform, names);
            },
            [&](const PatternComprehensionE& x) {
              collect_pattern_var_names(x.comprehension->pattern, names);
              if (x.comprehension->where_) collect_expr_var_names(x.comprehension->where_->expr, names);
              collect_expr_var_names(*x.comprehension->expr, names);
            },
            [&](const PatternPredicateE& x) { collect_pattern_var_names(x.pattern, names); },
            [&](const GeneralOpE& x) {
              std::visit(ql::Overloaded{
                             [&](const PropertyAccess& o) {
                               collect_expr_var_names(*o.object, names);
                               // A static key is a property name even though it is written as a
                               // VarE, so n.age adds n alone. A computed key is an expression
                               // whose variables count.
                               if (!expr_static_string(*o.key)) collect_expr_var_names(*o.key, names);
                             },
                             [&](const PlusPrime& o) {
                               collect_expr_var_names(*o.lhs, names);
                               collect_expr_var_names(*o.rhs, names);
                             },
                             [&](const ListAccess& o) {
                               collect_expr_var_names(*o.list, names);
                               collect_expr_var_names(*o.index, names);
                             },
                             [&](const ListSlice& o) {
                               collect_expr_var_names(*o.list, names);
                               collect_bound(o.range.start, names);
                               collect_bound(o.range.end, names);
                             },
                             [&](const Assign& o) {
                               collect_expr_var_names(*o.target, names);
                               collect_expr_var_names(*o.value, names);
                             },
                             [&](const PlusAssign& o) {
                               collect_expr_var_names(*o.target, names);
                               collect_expr_var_names(*o.value, names);
                             },
                             [&](const AddLabels& o) { collect_expr_var_names(*o.target, names); },
                             [&](const RemoveLabels& o) { collect_expr_var_names(*o.target, names); },
                         },
                         x.op);
            },
            // Every name of a subquery: those the enclosing scope binds are
            // the ones it reads from there.
            [&](const ExistentialSubqueryE& x) {
              // Both forms lead back to this function through the pattern and clause collectors,
              // so nested subqueries are covered at each level.
              std::visit(ql::Overloaded{
                             [&](const ExistentialPatternWhere& form) {
                               for (const Pattern& p : form.pattern) collect_pattern_var_names(p.pattern, names);
                               collect_where(form.where_, names);
                             },
                             [&](const RegularQuery& query) {
                               for (const Clause& clause : query.clauses) collect_clause_var_names(clause, names);
                             },
                         },
                         x.subquery->form);
            },
            [](const ValueE&) {},
            [](const ParameterE&) {},
            [](const ErrorE&) {},
        },
        expr.node);
  });
}

// An element without a variable still has its properties read, since they may refer to variables
// bound elsewhere: ({id: x}) adds x.
void collect_pattern_var_names(const std::vector<PatternElement>& elements, NameSet& names) {
  for (const PatternElement& element : elements) {
    if (const auto& var = element_var(element)) names.insert(*var);
    std::visit(ql::Overloaded{
                   [&](const NodePattern& n) { collect_properties(n.properties, names); },
                   [&](const RelationPattern& r) {
                     collect_properties(r.properties, names);
                     // The hop bounds of a variable-length relationship are expressions and may
                     // read variables of their own.
                     if (r.range) {
                       collect_bound(r.range->start, names);
                       collect_bound(r.range->end, names);
                     }
                   },
               },
               element.node);
  }
}

// Collects the names a clause binds in its patterns together with those it reads. An output name
// given with AS is not added by itself: WITH n.age AS a adds n, and a enters when WHERE or ORDER
// BY reads it.
void collect_clause_var_names(const Clause& clause, NameSet& names) {
  auto match = [&](const Match& m) {
    for (const Pattern& p : m.pattern) collect_pattern_var_names(p.pattern, names);
    collect_where(m.where_, names);
  };
  auto order = [&](const std::vector<OrderBy>& keys) {
    for (const OrderBy& key : keys) collect_expr_var_names(key.expr, names);
  };
  // std::visit needs a handler for each alternative, so a new clause kind does not compile until
  // its expressions are collected here.
  std::visit(ql::Overloaded{
                 [&](const Match& c) { match(c); },
                 [&](const OptionalMatch& c) { match(c.match_); },
                 [&](const MandatoryMatch& c) { match(c.match_); },
                 [&](const Create& c) {
                   for (const Pattern& p : c.patterns) collect_pattern_var_names(p.pattern, names);
                 },
                 [&](const Merge& c) {
                   collect_pattern_var_names(c.pattern.pattern, names);
                   collect_all(c.on_create_set, names);
                   collect_all(c.on_match_set, names);
                 },
                 [&](const Set& c) { collect_all(c.items, names); },
                 [&](const With& c) {
                   collect_all(c.exprs, names);
                   collect_where(c.where_, names);
                   order(c.order_by);
                   if (c.skip) collect_expr_var_names(c.skip->expr, names);
                   if (c.limit) collect_expr_var_names(c.limit->expr, names);
                 },
                 [&](const Return& c) {
                   collect_all(c.exprs, names);
                   order(c.order_by);
                   if (c.skip) collect_expr_var_names(c.skip->expr, names);
                   if (c.limit) collect_expr_var_names(c.limit->expr, names);
                 },
                 [&](const Unwind& c) { collect_expr_var_names(c.expr, names); },
                 [&](const FulltextQueryNodes& c) {
                   collect_expr_var_names(c.index_name, names);
                   collect_expr_var_names(c.query, names);
                   if (c.limit) collect_expr_var_names(*c.limit, names);
                   collect_where(c.where_, names);
                 },
                 [&](const VectorQueryNodes& c) {
                   collect_expr_var_names(c.index_name, names);
                   collect_expr_var_names(c.k, names);
                   collect_expr_var_names(c.query, names);
                   collect_where(c.where_, names);
                 },
                 [&](const Delete& c) { collect_all(c.exprs, names); },
                 [&](const DetachDelete& c) { collect_all(c.exprs, names); },
             },
             clause.node);
}

// Returns the node names first and the relationship names second, each without duplicates and in
// name order, not pattern order: (b)-[r]->(a) gives {a, b} and {r}.
std::pair<std::vector<std::string>, std::vector<std::string>> merge_pattern_var_names(
    const std::vector<PatternElement>& elements) {
  std::set<std::string> nodes;
  std::set<std::string> rels;
  for (const PatternElement& element : elements) {
    if (const auto& var = element_var(element)) {
      (std::holds_alternative<NodePattern>(element.node) ? nodes : rels).insert(*var);
    }
  }
  return {{nodes.begin(), nodes.end()}, {rels.begin(), rels.end()}};
}

// Gives slots to the names that optional matches introduce, after those already present. Names
// from all parts are gathered first and then appended in name order, so the slots do not depend on
// the order of the parts. With node_names {n} and parts that name n, m and k, n keeps 0, k gets 1
// and m gets 2. A second call with the same parts adds nothing.
void append_optional_match_vars(const std::vector<OptionalMatchPart>& parts, std::vector<std::string>& node_names,
                                NameMap& node_slots, std::vector<std::string>& rel_names, NameMap& rel_slots) {
  std::set<std::string> nodes;
  std::set<std::string> rels;
  for (const OptionalMatchPart& part : parts) {
    for (const Pattern& pattern : part.patterns) {
      for (const PatternElement& element : pattern.pattern) {
        const auto& var = element_var(element);
        // Elements without a name get no slot, as nothing could look them up.
        if (!var || var->empty()) continue;
        (std::holds_alternative<NodePattern>(element.node) ? nodes : rels).insert(*var);
      }
    }
  }
  auto append = [](const std::set<std::string>& names, std::vector<std::string>& list, NameMap& slots) {
    for (const std::string& name : names) {
      if (slots.contains(name)) continue;
      // The slot has to be taken before push_back: the current size is the index the name is about
      // to get. List and map must grow together, or later slots would point at the wrong names.
      slots.emplace(name, static_cast<VarSlot>(list.size()));
      list.push_back(name);
    }
  };
  append(nodes, node_names, node_slots);
  append(rels, rel_names, rel_slots);
}

// Fills empty names and rebuilds both indexes from scratch. For block 2, the nodes {a, "", b}
// become {a, "__anon_n1_b2", b} and the index holds a -> 0 and b -> 2. The position keeps made-up
// names apart within a block, and the suffix keeps them apart between blocks; block 0 has no
// suffix.
void name_anonymous_elements(ReadShape& read, std::uint32_t block) {
  const std::string suffix = block == 0 ? std::string() : "_b" + std::to_string(block);
  auto name = [&suffix](std::vector<std::string>& names, std::string_view prefix, NameMap& slots) {
    slots.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].empty()) names[i] = std::string(prefix) + std::to_string(i) + suffix;
      // Tested after the fill, so a name made just now stays out of the index, as does one made by
      // an earlier call. When a name occurs twice, the later position wins.
      if (!names[i].starts_with(prefix)) slots.insert_or_assign(names[i], static_cast<VarSlot>(i));
    }
  };
  name(read.node_vars, "__anon_n", read.node_index);
  name(read.edge_vars, "__anon_r", read.edge_index);
}

// With `convert` false the positions are passed on unchanged; with it true they become slots of
// the given maps. For node_vars {a, b} and node_slots a -> 3, b -> 0, the positions 0, 1, 5 become
// 3, 0, -1.
std::vector<PathBinding> bind_read_paths(const ReadShape& read, const NameMap& node_slots, const NameMap& rel_slots,
                                         NameMap& path_vars, VarSlot& next_path, bool convert) {
  std::vector<PathBinding> out;
  if (read.path_index.empty() || read.paths.empty()) return out;
  // path_index runs from name to id, while the loop below starts from an id, so the map is turned
  // round first.
  std::unordered_map<VarSlot, std::string> names;
  for (const auto& [name, id] : read.path_index) names.insert_or_assign(id, name);
  auto slots = [&](const std::vector<VarSlot>& positions, const std::vector<std::string>& list, const NameMap& map) {
    if (!convert) return positions;
    std::vector<VarSlot> converted;
    for (VarSlot position : positions) {
      const bool in_range = position >= 0 && static_cast<std::size_t>(position) < list.size();
      // A position that is out of range or whose name has no slot becomes -1 instead of being
      // dropped, which keeps the elements of a path aligned with its positions.
      converted.push_back(in_range ? lookup_var_slot(list[static_cast<std::size_t>(position)], map) : -1);
    }
    return converted;
  };
  for (const PathSlot& path : read.paths) {
    auto name = names.find(path.id);
    // A path without a name cannot be referred to and gets no binding.
    if (name == names.end()) continue;
    // A name that is already bound keeps its slot, and next_path moves on for new names alone.
    // With p -> 0 and next_path 2, the paths p and q get 0 and 2, and next_path ends at 3.
    auto [entry, added] = path_vars.try_emplace(name->second, next_path);
    if (added) ++next_path;
    out.push_back(PathBinding{slots(path.nodes, read.node_vars, node_slots), slots(path.edges, read.edge_vars, rel_slots),
                              entry->second});
  }
  return out;
}

// Accepts a single node, or a node, a relationship and a node. The checks run from left to right
// and the first that fails decides the message, so their order is visible to the user.
Result<MergeShape, std::string> parse_merge_pattern(const std::vector<PatternElement>& elements) {
  auto node_of = [](const PatternElement& e) -> const NodePattern* { return std::get_if<NodePattern>(&e.node); };
  auto shape_node = [](const NodePattern& n) { return MergeShape::Node{n.var, n.labels, n.properties}; };
  if (elements.size() == 1) {
    const NodePattern* node = node_of(elements[0]);
    if (node == nullptr) return Err(std::string(msg::kMergeSingleElement));
    return MergeShape{shape_node(*node), std::nullopt, std::nullopt, 1};
  }
  // Also refuses an empty pattern and longer chains, so the indexes 0 to 2 used below exist.
  if (elements.size() != 3) return Err(std::string(msg::kMergeSimplePatterns));
  const NodePattern* left = node_of(elements[0]);
  if (left == nullptr) return Err(std::string(msg::kMergeLeftNode));
  const auto* rel = std::get_if<RelationPattern>(&elements[1].node);
  if (rel == nullptr) return Err(std::string(msg::kMergeMiddleRelationship));
  if (rel->range) return Err(std::string(msg::kMergeVariableLength));
  if (rel->type_.empty()) return Err(std::string(msg::kMergeTypeRequired));
  const NodePattern* right = node_of(elements[2]);
  if (right == nullptr) return Err(std::string(msg::kMergeRightNode));
  // Reading type_[0] depends on the test for an empty type list above.
  MergeShape::Relationship relationship{rel->var, rel->type_[0], rel->properties};
  // The shape lists the start node first. (a)<-[r]-(b) therefore comes back as b, r, a, just like
  // (b)-[r]->(a).
  switch (rel->direction) {
    case RelDirection::RightD:
      return MergeShape{shape_node(*left), std::move(relationship), shape_node(*right), 1};
    case RelDirection::LeftD:
      return MergeShape{shape_node(*right), std::move(relationship), shape_node(*left), 1};
    case RelDirection::AnyD:
    case RelDirection::UNDEFINED: break;
  }
  // Without a direction the nodes keep their written order, and the last field is 2 where the
  // directed shapes have 1.
  return MergeShape{shape_node(*left), std::move(relationship), shape_node(*right), 2};
}

// Zero is accepted. The argument has to be an integer literal as it stands: 1 + 1, a parameter or
// the float 3.0 is refused with the same message as a negative number.
Result<std::int64_t, std::string> expect_nonneg_int_literal(const ExprE& arg, std::string_view name,
                                                            std::string_view procedure) {
  if (const auto* literal = std::get_if<ValueE>(&arg.node)) {
    if (const auto* i = std::get_if<IntV>(&literal->value); i != nullptr && i->value >= 0) return i->value;
  }
  return Err(msg::nonneg_int_literal(procedure, name));
}

// The empty string passes, since just the kind of the literal is checked.
Result<std::string, QueryError> expect_string_literal_arg(const ExprE& arg, std::string_view label,
                                                          std::string_view procedure) {
  if (const auto* literal = std::get_if<ValueE>(&arg.node)) {
    if (const auto* text = std::get_if<StringV>(&literal->value)) return text->value;
  }
  return Err(QueryError::invalid_query(msg::string_literal_arg(procedure, label)));
}

// Lists and maps count when all their values do, at any nesting: [1, {a: 2}] is a literal, [1, n]
// is not. Empty ones count too, as all_of is true over nothing. Arithmetic is not folded here, so
// 1 + 1 answers false although fold_const_arith would give 2.
bool is_literal_value(const ExprE& expr) {
  return ql::guarded_recursion([&] {
    if (std::holds_alternative<ValueE>(expr.node)) return true;
    if (const auto* list = std::get_if<ListE>(&expr.node)) {
      return std::all_of(list->items.begin(), list->items.end(), [](const ExprE& item) { return is_literal_value(item); });
    }
    if (const auto* map = std::get_if<MapE>(&expr.node)) {
      return std::all_of(map->entries.begin(), map->entries.end(),
                         [](const MapEntry& entry) { return is_literal_value(entry.value); });
    }
    return false;
  });
}

}  // namespace nuxo::core
