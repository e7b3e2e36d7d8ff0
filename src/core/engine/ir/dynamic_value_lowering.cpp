#include "core/engine/ir/dynamic_value_lowering.h"

#include <string>
#include <utility>
#include <vector>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/expr_lowering_base.h"
#include "core/engine/ir/set_clause_lowering.h"
#include "core/engine/ir/var_resolution.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/debug_print.h"
#include "ql/diagnostics/messages.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"
#include "types/codec/storage_refusals.h"
#include "types/value_error.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

class DynamicValueLowering : public ExprLoweringBase<DynamicValueLowering> {
 public:
  DynamicValueLowering(const DynamicValueScopes& scopes, const ExprE& top) : scopes_(scopes), top_(top) {}

  R lower(const ExprE& expr) const {
    return ql::guarded_recursion([&]() -> R {
      if (std::optional<PrimV> folded = fold_const_arith(expr)) return E(E::Const{std::move(*folded)});
      if (auto t = temporal(expr)) return std::move(*t);
      return std::visit([&](const auto& x) { return node(expr, x); }, expr.node);
    });
  }

 private:
  const DynamicValueScopes& scopes_;
  // The written value itself: a map, node, relationship or path is refused
  // there; inside an operation it is declined (the operation may still yield
  // a value a property holds, e.g. null + n).
  const ExprE& top_;

  // A form outside the small language: declined, with no text, for the
  // caller's next way.
  static R unsupported(const ExprE&) { return Err(QueryError{QueryError::Kind::Internal, {}}); }
  static R refuse_unstorable(std::string_view what) { return refuse(ql::msg::invalid_property_type(what)); }
  static R refuse_in_list(std::string_view element) { return refuse_unstorable("a list holding " + std::string(element)); }

  // What a lowered list item no property list can hold is.
  static std::string_view element_phrase(const E& item) {
    if (const auto* temporal = std::get_if<E::TemporalConstructor>(&item.node)) {
      return types::element_phrase(temporal->ctor.kind);
    }
    if (const auto* constant = std::get_if<E::PropertyConst>(&item.node)) return types::element_phrase(constant->value.kind());
    return "a value of this kind";
  }

  // A temporal value, folded or built per row, has no place in a generic list.
  static bool json_compatible(const E& item) {
    if (std::holds_alternative<E::TemporalConstructor>(item.node)) return false;
    const auto* constant = std::get_if<E::PropertyConst>(&item.node);
    if (constant == nullptr) return true;
    const types::PropertyKind kind = constant->value.kind();
    return kind <= types::PropertyKind::String || kind == types::PropertyKind::List;
  }

  std::optional<VarKind> graph_kind(const std::string& name) const {
    if (scopes_.nodes.contains(name)) return VarKind::Node;
    if (scopes_.rels.contains(name)) return VarKind::Edge;
    return std::nullopt;
  }

  R node(const ExprE&, const ValueE& v) const { return E(E::Const{v.value}); }

  // A written value is stored: a list may hold only what a generic list
  // can, which leaves out maps, temporal values, nodes and relationships.
  R node(const ExprE&, const ListE& l) const {
    std::vector<E> items;
    items.reserve(l.items.size());
    for (const ExprE& item : l.items) {
      if (std::holds_alternative<MapE>(item.node)) return refuse_in_list(types::kMapElement);
      if (const auto* var = std::get_if<VarE>(&item.node); var != nullptr) {
        if (auto kind = graph_kind(var->name)) {
          return refuse_in_list(*kind == VarKind::Node ? types::kNodeElement : types::kRelationshipElement);
        }
      }
      auto lowered = sub(item);
      if (!lowered) return lowered;
      if (!json_compatible(*lowered)) return refuse_in_list(element_phrase(*lowered));
      items.push_back(std::move(*lowered));
    }
    return E(E::List{std::move(items)});
  }

  R node(const ExprE& e, const MapE&) const {
    if (&e != &top_) return unsupported(e);
    return refuse_unstorable(types::kMapElement);
  }

  R node(const ExprE&, const ArithmeticE& a) const {
    if (a.op == ArithmeticOp::Neg) {
      auto operand = sub(a.operands[0]);
      if (!operand) return operand;
      return E(E::Negate{std::move(*operand)});
    }
    IRBinOp op = IRBinOp::Add;
    switch (a.op) {
      case ArithmeticOp::Plus: op = IRBinOp::Add; break;
      case ArithmeticOp::Minus: op = IRBinOp::Sub; break;
      case ArithmeticOp::Mul: op = IRBinOp::Mul; break;
      case ArithmeticOp::Div: op = IRBinOp::Div; break;
      case ArithmeticOp::Mod: op = IRBinOp::Mod; break;
      case ArithmeticOp::Pow: op = IRBinOp::Pow; break;
      case ArithmeticOp::Neg: break;
    }
    auto lhs = sub(a.operands[0]);
    if (!lhs) return lhs;
    auto rhs = sub(a.operands[1]);
    if (!rhs) return rhs;
    return E(E::Binary{op, std::move(*lhs), std::move(*rhs)});
  }

  R node(const ExprE& e, const VarE& v) const {
    const bool entity = graph_kind(v.name) || (scopes_.paths != nullptr && scopes_.paths->contains(v.name));
    if (entity && &e != &top_) return unsupported(e);
    if (scopes_.unstorable_lists != nullptr) {
      if (auto it = scopes_.unstorable_lists->find(v.name); it != scopes_.unstorable_lists->end()) {
        return refuse_in_list(it->second);
      }
    }
    // A node or relationship carried by WITH is also listed among the
    // block's scalars: it is the entity, which no property can hold.
    if (scopes_.nodes.contains(v.name)) return refuse_unstorable(types::kNodeElement);
    if (scopes_.rels.contains(v.name)) return refuse_unstorable(types::kRelationshipElement);
    if (scopes_.paths != nullptr && scopes_.paths->contains(v.name)) {
      return refuse_unstorable(types::kPathElement);
    }
    if (scopes_.scalars.contains(v.name)) return E(E::Var{v.name});
    return refuse(msg::dynamic_unknown_alias(v.name));
  }

  R node(const ExprE& e, const GeneralOpE& g) const {
    const auto* access = std::get_if<PropertyAccess>(&g.op);
    if (access == nullptr) return unsupported(e);
    const auto* object = std::get_if<VarE>(&access->object->node);
    if (object == nullptr) return unsupported(e);
    std::string key;
    if (const auto* name = std::get_if<VarE>(&access->key->node)) {
      key = name->name;
    } else if (const auto* text = std::get_if<ValueE>(&access->key->node);
               text != nullptr && std::holds_alternative<StringV>(text->value)) {
      key = std::get<StringV>(text->value).value;
    } else {
      return refuse(std::string(msg::kDynamicPropertyKey));
    }
    // A node or relationship carried by WITH is also listed among the
    // block's scalars; its property is the entity's, not a map member.
    if (auto kind = graph_kind(object->name)) return E(E::Graph{GraphRefT::Prop{*kind, object->name, std::move(key)}});
    if (scopes_.scalars.contains(object->name)) return E(E::RowField{object->name, std::move(key)});
    return refuse(msg::dynamic_unknown_property_alias(object->name));
  }

  R node(const ExprE& e, const FunctionE& f) const {
    if (f.distinct) return unsupported(e);
    if (types::ascii_iequals(f.name, "lower") || types::ascii_iequals(f.name, "toLower")) {
      if (f.args.size() != 1) return refuse(std::string(msg::kDynamicLowerArity));
      auto arg = sub(f.args[0]);
      if (!arg) return arg;
      return E(E::Lower{std::move(*arg)});
    }
    if (types::ascii_iequals(f.name, "trim")) {
      if (f.args.size() != 1) return refuse(std::string(msg::kDynamicTrimArity));
      auto arg = sub(f.args[0]);
      if (!arg) return arg;
      return E(E::Trim{std::move(*arg)});
    }
    if (types::ascii_iequals(f.name, "substring")) {
      if (f.args.size() != 2 && f.args.size() != 3) return refuse(std::string(msg::kDynamicSubstringArity));
      auto value = sub(f.args[0]);
      if (!value) return value;
      auto start = sub(f.args[1]);
      if (!start) return start;
      typename E::OptBox length;
      if (f.args.size() == 3) {
        auto l = sub(f.args[2]);
        if (!l) return l;
        length = std::move(*l);
      }
      return E(E::Substring{std::move(*value), std::move(*start), std::move(length)});
    }
    return unsupported(e);
  }

  template <class Other>
  R node(const ExprE& e, const Other&) const {
    return unsupported(e);
  }
};

}  // namespace

Result<IRExprIdT, QueryError> lower_string_function(const ExprE& expr, const DynamicValueScopes& scopes) {
  auto lowered = DynamicValueLowering(scopes, expr).lower(expr);
  const NameMap no_paths;
  if (lowered) return resolve_vars(*lowered, VarScopes{scopes.nodes, scopes.rels, no_paths, scopes.scalars});
  if (!lowered.error().message.empty()) return Err(std::move(lowered).error());
  // Any other value is computed as a SET value is (comparisons, CASE,
  // functions, graph values in expressions ...).
  const NameMap& paths = scopes.paths != nullptr ? *scopes.paths : no_paths;
  auto written = lower_written_value(expr, VarScopes{scopes.nodes, scopes.rels, paths, scopes.scalars}, nullptr);
  if (written) return written;
  return Err(QueryError::invalid_query(msg::unsupported_dynamic_expr(ql::analyzer::cypher_text(expr))));
}

}  // namespace nuxo::core
