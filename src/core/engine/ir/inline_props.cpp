/*
 * Builds equality filters from a pattern element's inline properties in two passes. The first
 * turns each value into a constant, a bound column or an open reference to another variable's
 * property; the second runs once the slots are known and rewrites open references that name
 * pattern variables. Values that fit none of these forms are refused with their query text.
 */
#include "core/engine/ir/inline_props.h"

#include <string>
#include <utility>
#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/refusal.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/debug_print.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;
using OI = IROperandIdT;

Result<OI, QueryError> value_operand(const qa::ExprE& value) {
  if (const auto* literal = std::get_if<qa::ValueE>(&value.node)) return OI(OI::Const{literal->value});
  // Arithmetic is accepted only if it folds to a constant now: 1 + 2 can, n.x + 1 cannot.
  if (std::holds_alternative<qa::ArithmeticE>(value.node)) {
    if (std::optional<PrimV> folded = fold_const_arith(value)) return OI(OI::Const{std::move(*folded)});
    return Err(refuse(msg::inline_props_non_constant(ql::analyzer::cypher_text(value))));
  }
  // A bare variable is bound by name and stays so, since the second pass rewrites only RowField
  // operands.
  if (const auto* var = std::get_if<qa::VarE>(&value.node)) return OI(OI::BindCol{var->name});
  if (const auto* general = std::get_if<qa::GeneralOpE>(&value.node)) {
    if (const auto* access = std::get_if<qa::PropertyAccess>(&general->op)) {
      // Only one level of access is accepted: in a.b.c the object is itself an access, so it is
      // refused.
      const auto* base = std::get_if<qa::VarE>(&(*access->object).node);
      if (!base) return Err(refuse(msg::inline_props_rhs_base(ql::analyzer::cypher_text(*access->object))));
      const qa::ExprE& key = *access->key;
      // In v.k the key is parsed as a variable, but its name is taken as the property name. v['k']
      // gives the same operand, while v[0] is refused.
      if (const auto* name = std::get_if<qa::VarE>(&key.node)) return OI(OI::RowField{base->name, name->name});
      if (const auto* literal = std::get_if<qa::ValueE>(&key.node)) {
        if (const auto* text = std::get_if<StringV>(&literal->value)) return OI(OI::RowField{base->name, text->value});
      }
      return Err(refuse(msg::inline_props_rhs_key(ql::analyzer::cypher_text(key))));
    }
  }
  return Err(refuse(msg::inline_props_unsupported(ql::analyzer::cypher_text(value))));
}

}  // namespace

Result<std::optional<IRFilterIdT>, QueryError> pattern_props_to_filter(VarSlot slot, VarKind kind,
                                                                       const std::vector<qa::MapEntry>& properties) {
  std::vector<IRFilterIdT> comparisons;
  comparisons.reserve(properties.size());
  for (const qa::MapEntry& entry : properties) {
    Result<OI, QueryError> rhs = value_operand(entry.value);
    if (!rhs) return Err(std::move(rhs).error());
    comparisons.push_back(
        IRFilterIdT::Pred{IRPredicateIdT{OI::Prop{kind, slot, entry.key}, PropOp::Eq, std::move(rhs).value()}});
  }
  // No filter, rather than an empty And, stands for an empty map.
  if (comparisons.empty()) return std::optional<IRFilterIdT>();
  if (comparisons.size() == 1) return std::optional<IRFilterIdT>(std::move(comparisons.front()));
  return std::optional<IRFilterIdT>(IRFilterIdT::And{std::move(comparisons)});
}

Status<QueryError> complete_inline_prop_refs(IRFilterIdT& filter, const NameMap& outer, const NameMap& nodes,
                                             const NameMap& rels) {
  return ql::guarded_recursion([&]() -> Status<QueryError> {
    if (auto* pred = std::get_if<IRFilterIdT::Pred>(&filter.node)) {
      if (!pred->predicate.rhs) return {};
      auto* open = std::get_if<OI::RowField>(&pred->predicate.rhs->node);
      // Outer names are tested first, so a carried variable keeps its row field even if the
      // pattern also has a slot for it.
      if (!open || !open->field || outer.contains(open->alias)) return {};
      if (auto node = nodes.find(open->alias); node != nodes.end()) {
        // With a in node slot 0, a.y changes from RowField{a, y} to Prop{Node, 0, y}. The
        // assignment replaces the operand that `open` points into, so `open` must not be used
        // afterwards.
        pred->predicate.rhs = OI(OI::Prop{VarKind::Node, node->second, std::move(*open->field)});
      } else if (auto rel = rels.find(open->alias); rel != rels.end()) {
        pred->predicate.rhs = OI(OI::Prop{VarKind::Edge, rel->second, std::move(*open->field)});
      } else {
        return Err(refuse(msg::inline_props_unresolved(open->alias, *open->field)));
      }
      return {};
    }
    if (auto* conj = std::get_if<IRFilterIdT::And>(&filter.node)) {
      for (IRFilterIdT& child : conj->children) {
        // Stops at the first refusal; children before it are already rewritten, so a failed filter
        // may be partly settled.
        if (auto done = complete_inline_prop_refs(child, outer, nodes, rels); !done) return done;
      }
    }
    return {};
  });
}

}  // namespace nuxo::core
