#include "core/backends/default/staged/node_seed_ctes.h"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/label_comparison.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/match_filter_sql.h"
#include "core/backends/default/staged/row_lookup_score.h"

namespace nuxo::core {

namespace {

using FI = IRFilterIdT;
using OI = IROperandIdT;

// The top-level conjuncts of a filter.
void conjuncts(const FI& filter, std::vector<const IRPredicateIdT*>& out) {
  if (const auto* a = std::get_if<FI::And>(&filter.node)) {
    for (const FI& child : a->children) conjuncts(child, out);
  } else if (const auto* p = std::get_if<FI::Pred>(&filter.node)) {
    out.push_back(&p->predicate);
  }
}

bool is_id_of(const OI& operand, VarKind kind, VarSlot slot) {
  const auto* e = std::get_if<OI::Expr>(&operand.node);
  if (e == nullptr) return false;
  const auto* g = std::get_if<IRExprIdT::Graph>(&e->expr.node);
  if (g == nullptr) return false;
  if (kind == VarKind::Node) {
    const auto* id = std::get_if<GraphRef<VarSlot>::NodeId>(&g->ref.node);
    return id != nullptr && id->var == slot;
  }
  const auto* id = std::get_if<GraphRef<VarSlot>::EdgeId>(&g->ref.node);
  return id != nullptr && id->var == slot;
}

const PrimV* constant(const std::optional<OI>& operand) {
  if (!operand) return nullptr;
  if (const auto* c = std::get_if<OI::Const>(&operand->node)) return &c->value;
  if (const auto* e = std::get_if<OI::Expr>(&operand->node)) {
    if (const auto* c = std::get_if<IRExprIdT::Const>(&e->expr.node)) return &c->value;
  }
  return nullptr;
}

struct Anchor {
  std::string key;
  const PrimV* value;
  int score;
};

// The integer ids of a constant: one integer, or a list of integers; none
// for anything else (a float or text id matches no node).
std::optional<std::vector<std::int64_t>> constant_ids(const PrimV& value, bool list) {
  if (!list) {
    if (const auto* i = std::get_if<IntV>(&value)) return std::vector<std::int64_t>{i->value};
    return std::nullopt;
  }
  const auto* ints = std::get_if<IntListV>(&value);
  if (ints == nullptr) return std::nullopt;
  std::vector<std::int64_t> out(ints->values.begin(), ints->values.end());
  return out;
}

// The equality of the node's own property with a number or a text constant
// that scores highest (the first of equal ones): a lookup on node_property
// answers it.
std::optional<Anchor> anchor_of(const NodeSlot& node, const PlanDictionaryIds& ids) {
  if (!node.filter) return std::nullopt;
  std::vector<const IRPredicateIdT*> preds;
  conjuncts(*node.filter, preds);
  std::optional<Anchor> best;
  for (const IRPredicateIdT* p : preds) {
    if (p->op != PropOp::Eq) continue;
    const auto* prop = std::get_if<OI::Prop>(&p->lhs.node);
    if (prop == nullptr || prop->kind != VarKind::Node || prop->var != node.node) continue;
    const PrimV* value = constant(p->rhs);
    if (value == nullptr) continue;
    const auto* f = std::get_if<FloatV>(value);
    LookupKind kind = LookupKind::Other;
    if (std::holds_alternative<IntV>(*value)) kind = LookupKind::IntLiteral;
    if (f != nullptr && f->value == f->value) kind = LookupKind::FloatLiteral;
    if (std::holds_alternative<StringV>(*value)) kind = LookupKind::StringLiteral;
    if (kind == LookupKind::Other) continue;
    const int score = row_lookup_score(kind, ids.text_equality_indexes.contains(plan_key_id(ids, prop->key)));
    if (!best || score > best->score) best = Anchor{prop->key, value, score};
  }
  return best;
}

}  // namespace

std::optional<int> anchor_score(const PlanDictionaryIds& ids, const NodeSlot& node) {
  auto anchor = anchor_of(node, ids);
  if (!anchor) return std::nullopt;
  return anchor->score;
}

namespace {

// The test of the property row `np` for the anchor's constant. A text
// without an equality index of its key also compares its first 12
// characters, which idx_np_key_txt12 serves.
std::string anchor_test_sql(const PlanDictionaryIds& ids, std::int64_t key, const PrimV& value,
                            const std::string& np) {
  if (const auto* i = std::get_if<IntV>(&value)) return numeric_value_cmp_sql(np, "=", std::to_string(i->value));
  if (const auto* f = std::get_if<FloatV>(&value)) return numeric_value_cmp_sql(np, "=", float_shortest_sql(f->value));
  const std::string literal = sql_string_literal(std::get<StringV>(value).value);
  if (ids.text_equality_indexes.contains(key)) return text_value_eq_sql(np, literal);
  return text_value_test_sql(np) + " AND " + text_prefix12_eq_sql(np, literal) + " AND " + text_value_eq_sql(np, literal);
}

// The labels of a top-level disjunction of the node's label tests
// (n:A OR n:B): every candidate carries one of them.
std::optional<std::vector<std::string>> alternative_labels(const FI& filter, VarSlot slot) {
  std::vector<const FI*> tops;
  if (const auto* a = std::get_if<FI::And>(&filter.node)) {
    for (const FI& child : a->children) tops.push_back(&child);
  } else {
    tops.push_back(&filter);
  }
  for (const FI* top : tops) {
    const auto* either = std::get_if<FI::Or>(&top->node);
    if (either == nullptr || either->children.empty()) continue;
    std::vector<std::string> labels;
    for (const FI& child : either->children) {
      const auto* p = std::get_if<FI::Pred>(&child.node);
      const auto* label = p != nullptr ? std::get_if<OI::Label>(&p->predicate.lhs.node) : nullptr;
      if (label == nullptr || label->var != slot || label_comparison(p->predicate) != LabelComparison::Holds) break;
      labels.push_back(label->label);
    }
    if (labels.size() == either->children.size()) return labels;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::int64_t>> pinned_ids(const IRFilterIdT& filter, VarKind kind, VarSlot slot) {
  std::vector<const IRPredicateIdT*> preds;
  conjuncts(filter, preds);
  std::optional<std::vector<std::int64_t>> pinned;
  for (const IRPredicateIdT* p : preds) {
    if (p->op != PropOp::Eq && p->op != PropOp::In) continue;
    if (!is_id_of(p->lhs, kind, slot)) continue;
    const PrimV* value = constant(p->rhs);
    if (value == nullptr) continue;
    auto ids = constant_ids(*value, p->op == PropOp::In);
    if (!ids) {
      // A constant that is no integer (or list of them) matches no id.
      if (std::holds_alternative<NullV>(*value)) continue;
      ids.emplace();
    }
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    if (!pinned) {
      pinned = std::move(ids);
    } else {
      std::vector<std::int64_t> both;
      std::set_intersection(pinned->begin(), pinned->end(), ids->begin(), ids->end(), std::back_inserter(both));
      pinned = std::move(both);
    }
  }
  return pinned;
}

std::string id_condition_sql(std::string_view id, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return "0";
  if (ids.size() == 1) return fmt::format("{} = {}", id, ids.front());
  return fmt::format("{} IN ({})", id, fmt::join(ids, ", "));
}

namespace {

// A label scan over more groups than this is sorted rather than merged.
constexpr std::size_t kMergedGroups = 16;

// The groups holding every one of `labels` (`every`) or any of them, as
// `ids` knows them; none when it does not know a label's groups.
std::optional<std::vector<std::int64_t>> known_groups(const PlanDictionaryIds& ids,
                                                      const std::vector<std::int64_t>& labels, bool every) {
  std::optional<std::vector<std::int64_t>> out;
  for (const std::int64_t label : labels) {
    auto it = ids.label_groups.find(label);
    if (it == ids.label_groups.end()) return std::nullopt;
    if (!out) {
      out = it->second;
      continue;
    }
    std::vector<std::int64_t> both;
    if (every) {
      std::set_intersection(out->begin(), out->end(), it->second.begin(), it->second.end(), std::back_inserter(both));
    } else {
      std::set_union(out->begin(), out->end(), it->second.begin(), it->second.end(), std::back_inserter(both));
    }
    out = std::move(both);
  }
  return out;
}

}  // namespace

NodeSeed node_seed_cte(const PlanDictionaryIds& ids, const std::string& var, const NodeSlot* node,
                       const std::optional<IRFilterIdT>& extra, bool groups_fixed) {
  NodeSeed out{var + "_seed", {}, {}};
  const std::string column = sql_quote_ident(var + "__id");
  std::vector<std::int64_t> labels;
  if (node != nullptr) {
    for (const std::string& label : node->labels) {
      const std::int64_t id = plan_label_id(ids, label);
      if (id <= 0) {
        out.sql = "SELECT CAST(NULL AS INTEGER) AS " + column + "\nWHERE 0";
        return out;
      }
      if (std::find(labels.begin(), labels.end(), id) == labels.end()) labels.push_back(id);
    }
  }
  std::sort(labels.begin(), labels.end());
  // The groups as planned, when they are those the statement reads.
  std::optional<std::vector<std::int64_t>> fixed;
  if (groups_fixed && !labels.empty()) fixed = known_groups(ids, labels, true);
  std::string groups =
      labels.empty() ? std::string() : "\n  AND n.label_group_id IN (" + label_groups_with_all_sql(labels) + ")";
  // Without labels of its own, a node tested for one of several labels
  // takes the groups that hold any of them.
  if (labels.empty() && node != nullptr) {
    std::optional<std::vector<std::string>> any;
    if (node->filter) any = alternative_labels(*node->filter, node->node);
    if (!any && extra) any = alternative_labels(*extra, node->node);
    if (any) {
      std::vector<std::int64_t> any_ids;
      for (const std::string& label : *any) {
        const std::int64_t id = plan_label_id(ids, label);
        if (id > 0 && std::find(any_ids.begin(), any_ids.end(), id) == any_ids.end()) any_ids.push_back(id);
      }
      std::sort(any_ids.begin(), any_ids.end());
      if (groups_fixed && !any_ids.empty()) fixed = known_groups(ids, any_ids, false);
      groups = any_ids.empty() ? std::string("\n  AND 0")
                               : fmt::format("\n  AND n.label_group_id IN (SELECT DISTINCT group_id FROM "
                                             "label_group_member WHERE type_id IN ({}))",
                                             fmt::join(any_ids, ", "));
    }
  }

  // Id lookup: the node's filter or the block's WHERE pins the id.
  std::optional<std::vector<std::int64_t>> pins;
  if (node != nullptr && node->filter) pins = pinned_ids(*node->filter, VarKind::Node, node->node);
  if (node != nullptr && extra) {
    if (auto more = pinned_ids(*extra, VarKind::Node, node->node)) {
      if (!pins) {
        pins = std::move(more);
      } else {
        std::vector<std::int64_t> both;
        std::set_intersection(pins->begin(), pins->end(), more->begin(), more->end(), std::back_inserter(both));
        pins = std::move(both);
      }
    }
  }
  if (pins) {
    out.sql = "SELECT n.id AS " + column + "\nFROM node n\nWHERE " + id_condition_sql("n.id", *pins) + groups;
    return out;
  }

  // Anchor lookup on a property equal to a constant.
  if (node != nullptr) {
    if (auto anchor = anchor_of(*node, ids)) {
      const std::int64_t key = plan_key_id(ids, anchor->key);
      if (key <= 0) {
        out.sql = "SELECT CAST(NULL AS INTEGER) AS " + column + "\nWHERE 0";
        return out;
      }
      const std::string alias = sql_quote_ident("np_seed_anchor_" + var);
      std::string sql = fmt::format("SELECT {0}.node_id AS {1}\nFROM node_property {0}", alias, column);
      if (!groups.empty()) sql += fmt::format("\nJOIN node n ON n.id = {}.node_id{}", alias, groups);
      sql += fmt::format("\nWHERE {}.key_id = {}\n  AND ({})", alias, key,
                         anchor_test_sql(ids, key, *anchor->value, alias));
      out.sql = std::move(sql);
      return out;
    }
  }

  // Label scan, or every node.
  out.sql = "SELECT n.id AS " + column + "\nFROM node n";
  if (!groups.empty()) out.sql += "\nWHERE 1" + groups;
  // Every node: the table itself is in id order; an index of it is not.
  if (groups.empty()) {
    out.ordered_sql = "SELECT n.id AS " + column + " FROM node n NOT INDEXED";
    out.one_range = true;
  }
  // Each group's index range is in id order; merged, so are they all.
  if (fixed && !fixed->empty() && fixed->size() <= kMergedGroups) {
    std::vector<std::string> ranges;
    for (const std::int64_t group : *fixed) {
      ranges.push_back(fmt::format("SELECT n.id AS {} FROM node n WHERE n.label_group_id = {}", column, group));
    }
    out.one_range = ranges.size() == 1;
    out.ordered_sql = ranges.size() == 1 ? ranges.front()
                                         : fmt::format("{}\nORDER BY 1", fmt::join(ranges, "\nUNION ALL\n"));
  }
  return out;
}

}  // namespace nuxo::core
