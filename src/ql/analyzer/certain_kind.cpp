/*
 * Works out the certain kind of an analysed expression from its construct, its inferred type, the
 * variable bindings and the function catalogue, and records refusals in the context. What is not
 * certain comes out as Unknown, which passes unless a caller lists it as refused. The search for
 * values no property stores goes its own way: it walks the expression tree through lists,
 * concatenations, constant indexing and map entries, and reports the first such value it meets.
 * Bindings are read as they stand at the call, so names must be declared before.
 */
#include "ql/analyzer/certain_kind.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ql/analyzer/column_name.h"
#include "ql/analyzer/function_catalog.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {
namespace {

// A scalar of known value, and any boolean: every operation that yields a
// boolean yields a boolean or null.
CertainKind atomic_kind(const InferredType::Atomic& atomic) {
  // An integer, float or string type without a value gives Unknown, so a sum whose result is not
  // known is not refused as a number.
  return std::visit(Overloaded{
                        [](const AtomicKind::Bool&) { return CertainKind::Boolean; },
                        [](const AtomicKind::Integer& v) { return v.value ? CertainKind::Integer : CertainKind::Unknown; },
                        [](const AtomicKind::Real& v) { return v.value ? CertainKind::Float : CertainKind::Unknown; },
                        [](const AtomicKind::String& v) { return v.value ? CertainKind::String : CertainKind::Unknown; },
                        [](const AtomicKind::Null&) { return CertainKind::Unknown; },
                    },
                    atomic.kind.kind);
}

bool is_graph_kind(CertainKind kind) {
  return kind == CertainKind::Node || kind == CertainKind::Relationship || kind == CertainKind::Path;
}

bool is_temporal_kind(CertainKind kind) { return kind == CertainKind::Duration || is_instant_kind(kind); }

// What no property stores: a graph value, a map, and inside a list a
// temporal value.
bool unstorable_kind(CertainKind kind, bool in_list) {
  // List is absent on purpose of the search: find_unstorable judges a list by its items, not as a
  // whole.
  return is_graph_kind(kind) || kind == CertainKind::Map || (in_list && is_temporal_kind(kind));
}

// A value no property can hold that `value` certainly holds, and whether
// inside a list.
struct Unstorable {
  CertainKind kind;
  // Changes the wording of the error only: "a list holding a node" instead of "a node".
  bool in_list;
};

// Declared ahead because it and concatenated call each other: a + is a list when an operand is
// one, and that operand may be a + itself. Each call goes one level down the tree, so the
// recursion ends.
bool certainly_list(const AnalysisContext& context, const ExprE& value);

// The operands of `+` when it certainly concatenates lists: one of them is
// certainly a list.
const std::vector<ExprE>* concatenated(const AnalysisContext& context, const ExprE& value) {
  const auto* plus = std::get_if<ArithmeticE>(&value.node);
  if (plus == nullptr || plus->op != ArithmeticOp::Plus) return nullptr;
  // One certain list is enough: in x + [1] the unknown x either brings its own items or becomes an
  // item.
  for (const ExprE& operand : plus->operands) {
    if (certainly_list(context, operand)) return &plus->operands;
  }
  return nullptr;
}

bool certainly_list(const AnalysisContext& context, const ExprE& value) {
  if (std::holds_alternative<ListE>(value.node)) return true;
  if (const auto* constant = std::get_if<ValueE>(&value.node)) {
    // Lists are recognised by exclusion, so a further scalar constant type would count as a list
    // until it is named here.
    return !std::holds_alternative<NullV>(constant->value) && !std::holds_alternative<BoolV>(constant->value) &&
           !std::holds_alternative<IntV>(constant->value) && !std::holds_alternative<FloatV>(constant->value) &&
           !std::holds_alternative<StringV>(constant->value);
  }
  if (const auto* var = std::get_if<VarE>(&value.node)) {
    auto it = context.bindings.find(var->name);
    return it != context.bindings.end() && it->second.certain == CertainKind::List;
  }
  return concatenated(context, value) != nullptr;
}

// The item `access` reads when it indexes a list literal by a constant
// integer in range; none otherwise.
const ExprE* indexed_item(const ListAccess& access) {
  const auto* list = std::get_if<ListE>(&access.list->node);
  const auto* index = std::get_if<ValueE>(&access.index->node);
  const auto* position = index != nullptr ? std::get_if<IntV>(&index->value) : nullptr;
  if (list == nullptr || position == nullptr) return nullptr;
  const auto size = static_cast<std::int64_t>(list->items.size());
  // A negative index counts from the end: with 3 items, -1 reads item 2, while -4 becomes -1 and
  // is out of range. The size is made signed above so that these comparisons work.
  const std::int64_t at = position->value < 0 ? position->value + size : position->value;
  if (at < 0 || at >= size) return nullptr;
  // Points into the literal itself, so it is valid only as long as the expression is.
  return &list->items[static_cast<std::size_t>(at)];
}

// `in_list`: `value` is an item of a list.
std::optional<Unstorable> find_unstorable(const AnalysisContext& context, const ExprE& value, bool top_level,
                                          bool in_list) {
  if (const auto* var = std::get_if<VarE>(&value.node)) {
    if (!top_level) {
      auto it = context.bindings.find(var->name);
      const CertainKind kind = it != context.bindings.end() ? it->second.certain : CertainKind::Unknown;
      if (unstorable_kind(kind, in_list)) return Unstorable{kind, false};
    }
    return std::nullopt;
  }
  // A call is looked at only as a list item. A temporal value alone can be stored, so date(...)
  // passes, but [date(...)] is refused.
  if (const auto* call = std::get_if<FunctionE>(&value.node); call && in_list && context.functions != nullptr) {
    const CertainKind kind = context.functions->result_kind(call->name);
    if (unstorable_kind(kind, in_list)) return Unstorable{kind, false};
    return std::nullopt;
  }
  // An item taken out of a list literal by a constant index in range is that item.
  if (const auto* general = std::get_if<GeneralOpE>(&value.node)) {
    if (const auto* access = std::get_if<ListAccess>(&general->op)) {
      // The item keeps the place of the access, not of the literal it came from: [date(...)][0]
      // passes as a single value, whereas [[date(...)][0]] is refused because the item lands in a
      // list again.
      if (const ExprE* item = indexed_item(*access)) return find_unstorable(context, *item, false, in_list);
    }
    return std::nullopt;
  }
  // A map is stored by no property; at the top of SET n = {...} its entries are.
  if (!top_level && std::holds_alternative<MapE>(value.node)) return Unstorable{CertainKind::Map, false};
  const auto items_of = [&](const std::vector<ExprE>& items) -> std::optional<Unstorable> {
    for (const ExprE& item : items) {
      // Nested lists are searched to the bottom, and the result is marked as held by a list on the
      // way out: [1, [n]] with n a node reports a list holding a node.
      if (auto found = find_unstorable(context, item, false, true)) return Unstorable{found->kind, true};
    }
    return std::nullopt;
  };
  if (const auto* list = std::get_if<ListE>(&value.node)) return items_of(list->items);
  if (const auto* operands = concatenated(context, value)) {
    // A list operand gives its items, any other operand is an item.
    for (const ExprE& operand : *operands) {
      // In [1] + date(...) the right operand becomes an item, so it is searched with in_list set
      // and refused. In [1] + [n] the right operand is a list, and its own items are searched.
      const bool list = certainly_list(context, operand);
      if (auto found = find_unstorable(context, operand, false, !list)) return Unstorable{found->kind, true};
    }
    return std::nullopt;
  }
  // Reached with a map only at the top level, since other maps were refused above. Each entry is
  // judged like a property value of its own: {a: date(...)} passes, {a: {b: 1}} is refused as a
  // map.
  if (const auto* map = std::get_if<MapE>(&value.node)) {
    for (const MapEntry& entry : map->entries) {
      if (auto found = find_unstorable(context, entry.value, false, false)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

void refuse_unstorable_value(AnalysisContext& context, const ExprE& analysed, const syntax::Expression& value,
                             bool map_entries_only) {
  std::optional<Unstorable> found;
  if (!map_entries_only) {
    found = find_unstorable(context, analysed, false, false);
  } else if (std::holds_alternative<MapE>(analysed.node)) {
    // Without a map literal nothing is searched here, so SET n = m with m a node passes: it copies
    // properties and stores no node.
    found = find_unstorable(context, analysed, true, false);
  }
  if (!found) return;
  std::string what = found->in_list ? "a list holding " : "";
  what += certain_kind_phrase(found->kind);
  // The quoted text is that of the whole written value, not of the item found in it, and stays
  // empty when no text can be given.
  std::string got = quoted_parsed_expr(value).value_or(std::string());
  context.errors.push_back(
      {SemanticError::InvalidPropertyType{std::move(what), std::move(got), syntax::expr_span(value)}});
}

CertainKind certain_kind(const AnalysisContext& context, const ExpressionAnalysis& analysis) {
  // The construct is the outermost form of the expression, so the branches need not look further
  // down the tree.
  switch (analysis.context.construct) {
    case Construct::Variable: {
      const auto* var = std::get_if<VarE>(&analysis.expr.node);
      if (var == nullptr) return CertainKind::Unknown;
      auto it = context.bindings.find(var->name);
      return it == context.bindings.end() ? CertainKind::Unknown : it->second.certain;
    }
    case Construct::ListLiteral:
    case Construct::ListComprehension:
    case Construct::PatternComprehension: return CertainKind::List;
    case Construct::MapLiteral: return CertainKind::Map;
    case Construct::LabelTest: return CertainKind::Boolean;
    case Construct::PatternPredicate: return CertainKind::Pattern;
    case Construct::CountStar: return CertainKind::Integer;
    case Construct::FunctionInvocation: {
      if (const auto* call = std::get_if<FunctionE>(&analysis.expr.node)) {
        // Without a function catalogue no result is certain.
        return context.functions != nullptr ? context.functions->result_kind(call->name) : CertainKind::Unknown;
      }
      // exists(value), a null test.
      const auto* atomic = std::get_if<InferredType::Atomic>(&analysis.kind.kind);
      return atomic != nullptr ? atomic_kind(*atomic) : CertainKind::Unknown;
    }
    case Construct::Literal:
    case Construct::InfixOperation:
    case Construct::PrefixOperation:
    case Construct::NullTest:
    case Construct::Quantifier:
    case Construct::ExistentialSubquery: {
      const auto* atomic = std::get_if<InferredType::Atomic>(&analysis.kind.kind);
      return atomic != nullptr ? atomic_kind(*atomic) : CertainKind::Unknown;
    }
    // Other constructs stay open until the statement runs.
    default: return CertainKind::Unknown;
  }
}

CertainKind certain_argument_kind(const AnalysisContext& context, const ExpressionAnalysis& analysis) {
  // Must come before certain_kind, whose reading of a null type is Unknown and would lose the
  // difference between null and an unknown value.
  if (const auto* value = std::get_if<ValueE>(&analysis.expr.node); value && std::holds_alternative<NullV>(value->value)) {
    return CertainKind::Null;
  }
  return certain_kind(context, analysis);
}

CertainKind certain_item_kind(const ExprE& list) {
  const auto* value = std::get_if<ValueE>(&list.node);
  // Only a constant list of one scalar type has a common item kind; a list still held as ListE
  // gives Unknown.
  if (value == nullptr) return CertainKind::Unknown;
  return std::visit(Overloaded{
                        [](const BoolListV&) { return CertainKind::Boolean; },
                        [](const IntListV&) { return CertainKind::Integer; },
                        [](const FloatListV&) { return CertainKind::Float; },
                        [](const StringListV&) { return CertainKind::String; },
                        [](const auto&) { return CertainKind::Unknown; },
                    },
                    value->value);
}

void record_invalid_argument_kind(AnalysisContext& context, CertainKind kind, const syntax::Expression& operand,
                                  std::string_view operation, std::string_view expected) {
  std::string got(certain_kind_phrase(kind));
  // For an operand written 1 the text is followed by its kind in brackets, "(an integer)". For
  // null the phrase stands alone, as the text would only repeat it.
  if (auto text = quoted_parsed_expr(operand); text && kind != CertainKind::Null) got = *text + " (" + got + ")";
  context.errors.push_back({SemanticError::InvalidArgumentKind{std::string(operation), std::string(expected),
                                                               std::move(got), syntax::expr_span(operand)}});
}

bool refuse_operand_kind(AnalysisContext& context, const ExpressionAnalysis& analysis,
                         const syntax::Expression& operand, std::string_view operation, std::string_view expected,
                         std::initializer_list<CertainKind> refused) {
  const CertainKind kind = certain_kind(context, analysis);
  // Only the listed kinds are refused, so a parameter, whose kind is Unknown, passes every list
  // that leaves Unknown out.
  if (std::find(refused.begin(), refused.end(), kind) == refused.end()) return false;
  record_invalid_argument_kind(context, kind, operand, operation, expected);
  return true;
}

}  // namespace nuxo::ql::analyzer
