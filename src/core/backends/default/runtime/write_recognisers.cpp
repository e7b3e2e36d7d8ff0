/*
 * Matches analysed clauses against a few fixed write shapes and turns them into plain structs of
 * names and stored constants, or declines with nullopt. The public functions check the outer form
 * of a clause and pass its values to wrec_constant, so a shape is accepted only when its values
 * are known before anything runs. merge_node_of builds on keyed_node_of, and
 * trailing_constant_sets on constant_set_items; keyed_match_nodes shares wrec_keyed with
 * keyed_node_of. No state is kept between calls, and the structs own copies of the names they
 * hold.
 */
#include "core/backends/default/runtime/write_recognisers.h"

#include <algorithm>
#include <variant>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/engine/ir/set_expr_lowering.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// A stored constant folded from a literal (typed lists included); a list
// written out item by item, or a value without a stored form, declines.
std::optional<types::SqlValue> wrec_constant(const qa::ExprE& expr) {
  // Tested ahead of the conversion, so a written-out list declines whatever
  // literal_expr_stored_value would make of it.
  if (std::holds_alternative<qa::ListE>(expr.node)) return std::nullopt;
  return literal_expr_stored_value(expr);
}

bool wrec_null(const types::SqlValue& value) { return value.storage_class() == types::SqlStorageClass::Null; }

// One value that is not constant declines the whole map, so a caller never gets part of the
// properties. Null values stay in the list, unlike in wrec_keyed, and an empty map gives an empty
// vector rather than nullopt.
std::optional<std::vector<ConstantItem>> wrec_constant_map(std::span<const qa::MapEntry> entries) {
  std::vector<ConstantItem> out;
  for (const qa::MapEntry& entry : entries) {
    auto value = wrec_constant(entry.value);
    if (!value) return std::nullopt;
    out.emplace_back(entry.key, std::move(*value));
  }
  return out;
}

const qa::NodePattern* wrec_node(const qa::PatternElement& element) {
  return std::get_if<qa::NodePattern>(&element.node);
}

// A node element with a variable and nothing else.
const std::string* wrec_bare_var(const qa::PatternElement& element) {
  const qa::NodePattern* node = wrec_node(element);
  if (node == nullptr || !node->var || !node->labels.empty() || !node->properties.empty()) return nullptr;
  // Points into the clause, so it is valid only while the analysed statement lives.
  return &*node->var;
}

// (n:Person {id: 7}) gives n, Person and (id, 7). A second label, a second property, a null value
// or an absent variable declines.
std::optional<KeyedNode> wrec_keyed(const qa::NodePattern& node) {
  if (!node.var || node.labels.size() != 1 || node.properties.size() != 1) return std::nullopt;
  auto value = wrec_constant(node.properties[0].value);
  if (!value || wrec_null(*value)) return std::nullopt;
  return KeyedNode{*node.var, node.labels[0], ConstantItem{node.properties[0].key, std::move(*value)}};
}

// The top-level conjuncts of `expr`, in order.
void wrec_conjuncts(const qa::ExprE& expr, std::vector<const qa::ExprE*>& out) {
  const auto* boolean = std::get_if<qa::BooleanOpE>(&expr.node);
  if (boolean != nullptr && boolean->op == qa::BooleanOp::And) {
    // Nested ANDs flatten: a AND (b AND c) yields a, b, c. Any other operator stays one conjunct,
    // which wrec_key_equality then refuses.
    for (const qa::ExprE& operand : boolean->operands) wrec_conjuncts(operand, out);
    return;
  }
  out.push_back(&expr);
}

// v.key = constant or constant = v.key, the constant not null: (var, item).
std::optional<std::pair<std::string, ConstantItem>> wrec_key_equality(const qa::ExprE& expr) {
  const auto* comparison = std::get_if<qa::ComparisonOpE>(&expr.node);
  if (comparison == nullptr || comparison->op != qa::ComparisonOp::Equals) return std::nullopt;
  // The second round handles 7 = n.id. Once one side is a property the other must be a constant;
  // the loop does not go on to try the reverse.
  for (std::size_t side = 0; side < 2; ++side) {
    auto target = match_var_property(comparison->operands[side]);
    if (!target) continue;
    auto value = wrec_constant(comparison->operands[1 - side]);
    if (!value || wrec_null(*value)) return std::nullopt;
    return std::pair{std::move(target->first), ConstantItem{std::move(target->second), std::move(*value)}};
  }
  return std::nullopt;
}

}  // namespace

// Callers should find nodes by variable, not by position: MATCH (a:A), (b:B {k: 2}) WHERE a.k = 1
// returns b first, then a.
std::optional<std::vector<KeyedNode>> keyed_match_nodes(const qa::Match& match) {
  std::vector<KeyedNode> nodes;
  std::vector<const qa::NodePattern*> unkeyed;
  for (const qa::Pattern* pattern : match_patterns(match)) {
    if (pattern->var || pattern->pattern.size() != 1) return std::nullopt;
    const qa::NodePattern* node = wrec_node(pattern->pattern[0]);
    if (node == nullptr) return std::nullopt;
    // A node without an inline key needs a variable, since the WHERE can name it in no other way.
    if (node->properties.empty()) {
      if (!node->var || node->labels.size() != 1) return std::nullopt;
      unkeyed.push_back(node);
      continue;
    }
    auto keyed = wrec_keyed(*node);
    if (!keyed) return std::nullopt;
    nodes.push_back(std::move(*keyed));
  }
  std::vector<const qa::ExprE*> conjuncts;
  // Without a WHERE the conjunct list stays empty, so the count check below passes only when every
  // node has an inline key.
  if (match.where_) wrec_conjuncts(match.where_->expr, conjuncts);
  // The WHERE keys every node the patterns leave unkeyed, one equality each.
  if (conjuncts.size() != unkeyed.size()) return std::nullopt;
  for (const qa::ExprE* conjunct : conjuncts) {
    auto equality = wrec_key_equality(*conjunct);
    if (!equality) return std::nullopt;
    // Nodes already keyed are null here and are skipped. With equal counts, that gives each node
    // exactly one equality: for (a:A), (b:B) WHERE a.x = 1 AND a.y = 2 the second equality finds
    // no node and the match declines.
    const auto node = std::find_if(unkeyed.begin(), unkeyed.end(),
                                   [&](const qa::NodePattern* n) { return n != nullptr && *n->var == equality->first; });
    if (node == unkeyed.end()) return std::nullopt;
    nodes.push_back(KeyedNode{equality->first, (*node)->labels[0], std::move(equality->second)});
    *node = nullptr;
  }
  return nodes;
}

// The pointers refer to elements of match.pattern, so the Match must outlive them unchanged.
std::vector<const qa::Pattern*> match_patterns(const qa::Match& match) {
  std::vector<const qa::Pattern*> out;
  for (const qa::Pattern& pattern : match.pattern) {
    if (!pattern.is_group_separator()) out.push_back(&pattern);
  }
  return out;
}

std::optional<KeyedNode> keyed_node_of(const qa::Pattern& pattern) {
  if (pattern.var || pattern.pattern.size() != 1) return std::nullopt;
  const qa::NodePattern* node = wrec_node(pattern.pattern[0]);
  return node != nullptr ? wrec_keyed(*node) : std::nullopt;
}

std::optional<KeyedNode> merge_node_of(const qa::Merge& merge) {
  // KeyedNode has no place for ON CREATE or ON MATCH items, so accepting them would lose their
  // effect.
  if (!merge.on_create_set.empty() || !merge.on_match_set.empty()) return std::nullopt;
  return keyed_node_of(merge.pattern);
}

std::optional<NewNode> new_node_of(const qa::Create& create) {
  if (create.patterns.size() != 1) return std::nullopt;
  const qa::Pattern& pattern = create.patterns[0];
  if (pattern.var || pattern.pattern.size() != 1) return std::nullopt;
  const qa::NodePattern* node = wrec_node(pattern.pattern[0]);
  if (node == nullptr) return std::nullopt;
  auto properties = wrec_constant_map(node->properties);
  if (!properties) return std::nullopt;
  return NewNode{node->var, node->labels, std::move(*properties)};
}

std::optional<EdgeShape> edge_shape_of(const qa::Pattern& pattern, bool with_properties) {
  if (pattern.var || pattern.pattern.size() != 3) return std::nullopt;
  const std::string* left = wrec_bare_var(pattern.pattern[0]);
  const std::string* right = wrec_bare_var(pattern.pattern[2]);
  const auto* rel = std::get_if<qa::RelationPattern>(&pattern.pattern[1].node);
  // Both ends need different variables, so a loop such as (a)-[:T]->(a) declines.
  if (left == nullptr || right == nullptr || rel == nullptr || *left == *right) return std::nullopt;
  if (rel->type_.size() != 1 || rel->range || rel->direction == qa::RelDirection::AnyD) return std::nullopt;
  if (!with_properties && !rel->properties.empty()) return std::nullopt;
  auto properties = wrec_constant_map(rel->properties);
  if (!properties) return std::nullopt;
  // (a)<-[:T]-(b) keeps left a and right b as written and sets reversed, which makes b the start
  // node.
  return EdgeShape{*left, *right, rel->type_[0], rel->direction == qa::RelDirection::LeftD, std::move(*properties)};
}

std::optional<std::vector<ConstantItem>> constant_set_items(const qa::Set& set, std::string_view var) {
  std::vector<ConstantItem> out;
  for (const qa::ExprE& item : set.items) {
    const auto* op = std::get_if<qa::GeneralOpE>(&item.node);
    const auto* assign = op != nullptr ? std::get_if<qa::Assign>(&op->op) : nullptr;
    if (assign == nullptr) return std::nullopt;
    auto target = match_var_property(*assign->target);
    // An assignment to another variable declines the whole clause, not just that item.
    if (!target || target->first != var) return std::nullopt;
    auto value = wrec_constant(*assign->value);
    if (!value) return std::nullopt;
    out.emplace_back(std::move(target->second), std::move(*value));
  }
  return out;
}

std::optional<std::vector<ConstantItem>> trailing_constant_sets(std::span<const qa::Clause> clauses,
                                                                std::string_view var) {
  std::vector<ConstantItem> out;
  for (const qa::Clause& clause : clauses) {
    const auto* set = std::get_if<qa::Set>(&clause.node);
    if (set == nullptr) return std::nullopt;
    auto items = constant_set_items(*set, var);
    if (!items) return std::nullopt;
    // Items keep clause order and repeated keys, so in SET n.x = 1 SET n.x = 2 the later value
    // comes last. With no clauses the result is an empty vector, not nullopt.
    for (ConstantItem& item : *items) out.push_back(std::move(item));
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> set_key_to_null_item(const qa::ExprE& item) {
  const auto* op = std::get_if<qa::GeneralOpE>(&item.node);
  const auto* assign = op != nullptr ? std::get_if<qa::Assign>(&op->op) : nullptr;
  if (assign == nullptr) return std::nullopt;
  auto target = match_var_property(*assign->target);
  auto value = target ? wrec_constant(*assign->value) : std::nullopt;
  // The reverse of the test in wrec_key_equality: here only a null constant is accepted.
  if (!value || !wrec_null(*value)) return std::nullopt;
  return target;
}

}  // namespace nuxo::core
