/*
 * Finds filter conditions that tie a property of one node variable to a property of another, with
 * or without a numeric offset, such as a.x = b.y + 1. collect_correlations walks the filter, reads
 * comparisons, IN lists and disjunctions, and merges what they give into a candidate list;
 * make_correlation holds each candidate to one target and one source property. select_correlations
 * then picks up to three for a given target. Candidates can point into the filter's expressions,
 * and a selection points into the candidate list, so each must outlive its users.
 */
#include "core/backends/default/staged/prop_correlations.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "core/backends/default/runtime/ordering_comparators.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

using CorrFilter = IRFilterIdT;
using CorrOperand = IROperandIdT;
using CorrExpr = IRExprIdT;

// Limits both the values of one candidate and the branches of one Or.
constexpr std::size_t kCorrMaxValues = 16;
constexpr int kCorrSingleScore = 1000;

// Falls by 10 per value: 1 value scores 890, 2 score 880 and 16 score 740, all below the 1000 of a
// single equality.
int corr_several_score(std::size_t count) { return 900 - 10 * static_cast<int>(count); }

// A node property inside an expression.
const GraphRef<VarSlot>::Prop* corr_expr_node_prop(const CorrExpr& e) {
  const auto* graph = std::get_if<CorrExpr::Graph>(&e.node);
  if (graph == nullptr) return nullptr;
  const auto* prop = std::get_if<GraphRef<VarSlot>::Prop>(&graph->ref.node);
  return prop != nullptr && prop->kind == VarKind::Node ? prop : nullptr;
}

// The numeric literal of a constant, into `value`.
bool corr_numeric_literal(const CorrExpr& e, CorrelationValue& value) {
  // For anything but an integer or float constant `value` stays untouched, which lets the caller
  // try its other operand with the same object.
  const auto* c = std::get_if<CorrExpr::Const>(&e.node);
  if (c == nullptr) return false;
  if (const auto* i = std::get_if<IntV>(&c->value)) {
    value.int_literal = i->value;
    return true;
  }
  if (const auto* f = std::get_if<FloatV>(&c->value)) {
    value.is_float = true;
    // Integer bits give operator< a strict order even where a NaN would not.
    value.float_bits = std::bit_cast<std::uint64_t>(f->value);
    return true;
  }
  return false;
}

// A source property, alone or plus or minus a numeric literal.
struct CorrSource {
  VarSlot var = 0;
  std::string key;
  CorrelationValue value;
};

// Accepts b.y, b.y + 3, b.y - 3 and 3 + b.y. The form 3 - b.y gives none, since it is not the
// property plus a constant.
std::optional<CorrSource> corr_source_of_expr(const CorrExpr& e) {
  if (const auto* prop = corr_expr_node_prop(e)) return CorrSource{prop->var, prop->key, CorrelationValue{}};
  const auto* bin = std::get_if<CorrExpr::Binary>(&e.node);
  if (bin == nullptr || (bin->op != IRBinOp::Add && bin->op != IRBinOp::Sub)) return std::nullopt;
  CorrelationValue value;
  // Points into the caller's filter tree and is valid only as long as that tree.
  value.expr = &e;
  const GraphRef<VarSlot>::Prop* prop = corr_expr_node_prop(*bin->lhs);
  if (prop != nullptr && corr_numeric_literal(*bin->rhs, value)) {
    value.form = bin->op == IRBinOp::Add ? CorrelationValue::Form::PlusAfter : CorrelationValue::Form::Minus;
    return CorrSource{prop->var, prop->key, value};
  }
  prop = corr_expr_node_prop(*bin->rhs);
  if (bin->op == IRBinOp::Add && prop != nullptr && corr_numeric_literal(*bin->lhs, value)) {
    value.form = CorrelationValue::Form::PlusBefore;
    return CorrSource{prop->var, prop->key, value};
  }
  return std::nullopt;
}

std::optional<CorrSource> corr_source_of(const CorrOperand& operand) {
  if (const auto* prop = std::get_if<CorrOperand::Prop>(&operand.node)) {
    if (prop->kind != VarKind::Node) return std::nullopt;
    return CorrSource{prop->var, prop->key, CorrelationValue{}};
  }
  if (const auto* e = std::get_if<CorrOperand::Expr>(&operand.node)) return corr_source_of_expr(e->expr);
  return std::nullopt;
}

// The number a value adds to the source's property: its literal, negated
// for a difference; 0 for the property itself.
TaggedNumber corr_offset(const CorrelationValue& value) {
  const bool minus = value.form == CorrelationValue::Form::Minus;
  if (value.is_float) {
    const double f = std::bit_cast<double>(value.float_bits);
    return minus ? -f : f;
  }
  if (!minus) return value.int_literal;
  // Negating the smallest 64-bit integer would overflow, so this one offset becomes the double
  // 9223372036854775808.
  if (value.int_literal == std::numeric_limits<std::int64_t>::min()) return -static_cast<double>(value.int_literal);
  return -value.int_literal;
}

// The values by the text of their offsets; equal texts by the rest of the
// value, so that equal values meet.
bool corr_value_order(const CorrelationValue& a, const CorrelationValue& b) {
  const TaggedNumber x = corr_offset(a);
  const TaggedNumber y = corr_offset(b);
  if (numeric_text_less(x, y)) return true;
  if (numeric_text_less(y, x)) return false;
  // b.y + 3 and 3 + b.y both have offset 3; here their form decides, which fixes their order.
  return a < b;
}

// Gives none for no sources, for more than 16, for sources that differ in variable or key, and for
// a source on the target variable itself. The first source sets the pair that the others must
// match.
std::optional<PropCorrelation> make_correlation(VarSlot target, const std::string& target_key,
                                           std::vector<CorrSource> sources, int score) {
  if (sources.empty() || sources.size() > kCorrMaxValues) return std::nullopt;
  PropCorrelation c{target, target_key, sources.front().var, sources.front().key, {}, score};
  for (CorrSource& s : sources) {
    if (s.var != c.source || s.key != c.source_key || s.var == target) return std::nullopt;
    c.values.push_back(s.value);
  }
  // unique removes equal neighbours only, hence the sort before it.
  std::stable_sort(c.values.begin(), c.values.end(), corr_value_order);
  c.values.erase(std::unique(c.values.begin(), c.values.end()), c.values.end());
  return c;
}

// The candidates of one equality: either side may be the target when it is
// a bare node property.
std::vector<PropCorrelation> corr_of_equality(const CorrOperand& lhs, const CorrOperand& rhs) {
  // a.x = b.y gives two candidates, one per direction; a.x = b.y + 1 gives only the one with
  // target a, because a sum cannot be a target.
  std::vector<PropCorrelation> out;
  const auto oriented = [&](const CorrOperand& target_side, const CorrOperand& source_side) {
    const auto* target = std::get_if<CorrOperand::Prop>(&target_side.node);
    if (target == nullptr || target->kind != VarKind::Node) return;
    std::optional<CorrSource> source = corr_source_of(source_side);
    if (!source) return;
    if (auto c = make_correlation(target->var, target->key, {std::move(*source)}, kCorrSingleScore)) {
      out.push_back(std::move(*c));
    }
  };
  oriented(lhs, rhs);
  oriented(rhs, lhs);
  return out;
}

// `target IN [v1, v2, ...]`, the list written in the query.
std::optional<PropCorrelation> corr_of_membership(VarSlot target, const std::string& key,
                                                      const CorrExpr& list_expr) {
  const auto* list = std::get_if<CorrExpr::List>(&list_expr.node);
  if (list == nullptr) return std::nullopt;
  std::vector<CorrSource> sources;
  for (const CorrExpr& item : list->items) {
    std::optional<CorrSource> source = corr_source_of_expr(item);
    // One unsuitable item voids the list, as the remaining values would no longer cover every
    // match.
    if (!source) return std::nullopt;
    sources.push_back(std::move(*source));
  }
  // Counts the items as written: [b.y, b.y] scores 880 even if the two merge later.
  const int score = corr_several_score(sources.size());
  return make_correlation(target, key, std::move(sources), score);
}

std::vector<PropCorrelation> corr_of_comparison(const IRPredicateIdT& p) {
  if (!p.rhs) return {};
  if (p.op == PropOp::Eq) {
    // x IN list as a truth test: (x IN list) = true.
    const auto* truth = std::get_if<CorrOperand::Const>(&p.rhs->node);
    const auto* tested = std::get_if<CorrOperand::Expr>(&p.lhs.node);
    if (truth != nullptr && tested != nullptr) {
      const auto* in = std::get_if<CorrExpr::Binary>(&tested->expr.node);
      const auto* b = std::get_if<BoolV>(&truth->value);
      // Only a test against true helps; being outside the list does not say which value the target
      // has.
      if (in == nullptr || in->op != IRBinOp::In || b == nullptr || !b->value) return {};
      const auto* target = corr_expr_node_prop(*in->lhs);
      if (target == nullptr) return {};
      if (auto c = corr_of_membership(target->var, target->key, *in->rhs)) return {std::move(*c)};
      return {};
    }
    return corr_of_equality(p.lhs, *p.rhs);
  }
  if (p.op == PropOp::In) {
    const auto* target = std::get_if<CorrOperand::Prop>(&p.lhs.node);
    const auto* list = std::get_if<CorrOperand::Expr>(&p.rhs->node);
    if (target == nullptr || target->kind != VarKind::Node || list == nullptr) return {};
    if (auto c = corr_of_membership(target->var, target->key, list->expr)) return {std::move(*c)};
  }
  return {};
}

bool corr_same_ends(const PropCorrelation& a, const PropCorrelation& b) {
  return a.target == b.target && a.target_key == b.target_key && a.source == b.source &&
         a.source_key == b.source_key;
}

// An Or of single-valued comparisons over one target and one source
// property: one candidate per such pair common to every branch.
std::vector<PropCorrelation> corr_of_disjunction(const std::vector<CorrFilter>& children) {
  // A row may pass through any branch, so one branch without a usable comparison voids the whole
  // disjunction. For a.x = b.y OR a.x = b.y + 1 the first branch offers both directions and the
  // second only target a, so one candidate results: target a.x, source b.y, two values, score 880.
  std::vector<std::vector<PropCorrelation>> branches;
  for (const CorrFilter& child : children) {
    const auto* pred = std::get_if<CorrFilter::Pred>(&child.node);
    if (pred == nullptr) return {};
    std::vector<PropCorrelation> found = corr_of_comparison(pred->predicate);
    // Drops IN lists of several values, so that a branch adds exactly one value per pair.
    std::erase_if(found, [](const PropCorrelation& c) { return c.values.size() != 1; });
    if (found.empty()) return {};
    branches.push_back(std::move(found));
  }
  std::vector<PropCorrelation> out;
  if (branches.empty() || branches.size() > kCorrMaxValues) return out;
  // A pair common to all branches is also in the first, so the first branch's candidates are
  // enough to try.
  for (const PropCorrelation& first : branches.front()) {
    std::vector<CorrSource> sources;
    for (const std::vector<PropCorrelation>& branch : branches) {
      auto it = std::find_if(branch.begin(), branch.end(),
                             [&](const PropCorrelation& c) { return corr_same_ends(c, first); });
      if (it == branch.end()) break;
      sources.push_back(CorrSource{it->source, it->source_key, it->values.front()});
    }
    if (sources.size() != branches.size()) continue;
    const int score = corr_several_score(sources.size());
    if (auto c = make_correlation(first.target, first.target_key, std::move(sources), score)) {
      out.push_back(std::move(*c));
    }
  }
  return out;
}

// a.x = b.y together with a.x IN [b.y] leaves one entry with the higher score, 1000 instead of
// 890.
void add_corr_candidate(PropCorrelation c, std::vector<PropCorrelation>& out) {
  for (PropCorrelation& known : out) {
    if (corr_same_ends(known, c) && known.values == c.values) {
      known.score = std::max(known.score, c.score);
      return;
    }
  }
  out.push_back(std::move(c));
}

}  // namespace

// Leaves out the expr pointer, so the order does not depend on memory addresses.
bool operator<(const CorrelationValue& a, const CorrelationValue& b) {
  return std::tie(a.form, a.is_float, a.int_literal, a.float_bits) <
         std::tie(b.form, b.is_float, b.int_literal, b.float_bits);
}

// Builds a run-time test on the source: null and real pass, text passes for a sum, an integer
// passes when the result fits in 64 bits, and a blob fails. A bare property involves no arithmetic
// and gets no test. `source` is pasted in several times.
std::optional<std::string> correlation_value_safe_sql(const CorrelationValue& value, std::string_view source) {
  if (value.form == CorrelationValue::Form::Same) return std::nullopt;
  const std::string s(source);
  const bool sum = value.form != CorrelationValue::Form::Minus;
  std::string safe = "typeof(" + s + ") IN ('null','real'" + (sum ? ",'text'" : "") + ")";
  // With a float literal the result is a real, so integers need no range.
  if (value.is_float) return "(typeof(" + s + ") = 'integer' OR " + safe + ")";
  // The integers s for which s + c (s - c) stays within 64 bits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t c = value.int_literal;
  std::string range;
  // The sign of c picks the one bound that can be crossed, which also keeps the bound's own
  // arithmetic from overflowing. For s + 5 the test is s <= 9223372036854775802, for s - 5 it is s
  // >= -9223372036854775803, and c = 0 adds no range.
  if (sum ? c > 0 : c < 0) {
    // Upper bound: kMax - c for a sum, kMax + c for a difference.
    range = " AND " + s + " <= " + int_sql_literal(sum ? kMax - c : kMax + c);
  } else if (sum ? c < 0 : c > 0) {
    range = " AND " + s + " >= " + int_sql_literal(sum ? kMin - c : kMin + c);
  }
  return "((typeof(" + s + ") = 'integer'" + range + ") OR " + safe + ")";
}

// Descends through And only, as each of its parts must hold by itself. `out` may already hold
// candidates, and equal new ones merge into them.
void collect_correlations(const IRFilterIdT& filter, std::vector<PropCorrelation>& out) {
  std::vector<const CorrFilter*> stack{&filter};
  while (!stack.empty()) {
    const CorrFilter* f = stack.back();
    stack.pop_back();
    if (const auto* all = std::get_if<CorrFilter::And>(&f->node)) {
      // Pushed in reverse so that the stack hands the children back in written order.
      for (auto it = all->children.rbegin(); it != all->children.rend(); ++it) stack.push_back(&*it);
      continue;
    }
    std::vector<PropCorrelation> found;
    if (const auto* pred = std::get_if<CorrFilter::Pred>(&f->node)) {
      found = corr_of_comparison(pred->predicate);
    } else if (const auto* any = std::get_if<CorrFilter::Or>(&f->node)) {
      found = corr_of_disjunction(any->children);
    }
    for (PropCorrelation& c : found) add_corr_candidate(std::move(c), out);
  }
}

std::vector<const PropCorrelation*> select_correlations(const std::vector<PropCorrelation>& candidates,
                                                        VarSlot target,
                                                        const std::function<bool(const PropCorrelation&)>& usable) {
  std::vector<const PropCorrelation*> usable_ones;
  std::vector<ScoredFilter> order;
  for (const PropCorrelation& c : candidates) {
    if (c.target != target || !usable(c)) continue;
    // The position indexes usable_ones, not `candidates`, because rejected candidates are left
    // out.
    order.push_back(ScoredFilter{usable_ones.size(), c.score});
    usable_ones.push_back(&c);
  }
  std::sort(order.begin(), order.end(), filter_score_order);
  std::vector<const PropCorrelation*> chosen;
  // Takes the first candidate for each target key in the sorted order, so two conditions on a.x
  // fill only one of the three places.
  for (const ScoredFilter& at : order) {
    const PropCorrelation* c = usable_ones[at.position];
    if (chosen.size() == 3) break;
    const bool key_used = std::any_of(chosen.begin(), chosen.end(),
                                      [&](const PropCorrelation* k) { return k->target_key == c->target_key; });
    if (!key_used) chosen.push_back(c);
  }
  return chosen;
}

}  // namespace nuxo::core
