/*
 * Searches a list expression for an element that a stored list may not contain and returns the
 * phrase naming that element. Two pairs of functions call each other: one walks lists that are
 * already constant values, the other walks expressions and hands constants to the first. In both,
 * the list function looks at the items and the element function judges one item, going back to the
 * list function when the item is a list itself. The search stops at the first element found.
 */
#include "core/engine/ir/unstorable_lists.h"

#include <string>
#include <type_traits>
#include <variant>

#include "ql/support/stack_guard.h"
#include "types/codec/storage_refusals.h"
#include "types/list.h"

namespace nuxo::core {
namespace {

using types::PropertyKind;
using types::PropertyValue;

bool is_list(const PropertyValue& value) { return value.kind() == PropertyKind::List; }

// The refusal of an element of a constant list, or of a list inside it.
std::optional<std::string_view> constant_element_refusal(const PropertyValue& element);

std::optional<std::string_view> constant_list_refusal(const PropertyValue& list) {
  const auto* value = std::get_if<types::ListValue>(&list);
  const auto* elements = value != nullptr ? std::get_if<types::ListValue::Generic>(value) : nullptr;
  if (elements == nullptr) return std::nullopt;  // typed lists hold scalars only
  for (const PropertyValue& element : *elements) {
    if (auto refusal = constant_element_refusal(element)) return refusal;
  }
  return std::nullopt;
}

// Lists are tested first because they are judged by their contents, not their kind. The guard is
// needed as constant lists can be nested to any depth.
std::optional<std::string_view> constant_element_refusal(const PropertyValue& element) {
  return ql::guarded_recursion([&]() -> std::optional<std::string_view> {
    if (is_list(element)) return constant_list_refusal(element);
    // This relies on the order of PropertyKind: kinds up to String are accepted as elements and
    // later ones are refused. A new kind has to be placed with that in mind.
    if (element.kind() > PropertyKind::String) return types::element_phrase(element.kind());
    return std::nullopt;
  });
}

template <class V>
std::optional<std::string_view> element_refusal(const IRExpr<V>& item, const UnstorableLists* known);

// Only lists are judged here. A map or a date standing alone gives nothing, because it is refused
// only as an element of a list.
template <class V>
std::optional<std::string_view> list_refusal(const IRExpr<V>& expr, const UnstorableLists* known) {
  using E = IRExpr<V>;
  if (const auto* list = std::get_if<typename E::List>(&expr.node)) {
    for (const E& item : list->items) {
      if (auto refusal = element_refusal(item, known)) return refusal;
    }
    return std::nullopt;
  }
  if (const auto* constant = std::get_if<typename E::PropertyConst>(&expr.node)) {
    return is_list(constant->value) ? constant_list_refusal(constant->value) : std::nullopt;
  }
  // The lookup exists only for expressions that refer to variables by name. A row field counts as
  // a variable when it names no field, that is, when it stands for the whole alias.
  if constexpr (std::is_same_v<V, VarName>) {
    const std::string* name = nullptr;
    if (const auto* var = std::get_if<typename E::Var>(&expr.node)) name = &var->name;
    if (const auto* row = std::get_if<typename E::RowField>(&expr.node); row != nullptr && !row->field) {
      name = &row->alias;
    }
    if (name != nullptr && known != nullptr) {
      if (auto it = known->find(*name); it != known->end()) return it->second;
    }
  }
  return std::nullopt;
}

template <class V>
std::optional<std::string_view> element_refusal(const IRExpr<V>& item, const UnstorableLists* known) {
  using E = IRExpr<V>;
  return ql::guarded_recursion([&]() -> std::optional<std::string_view> {
    if (std::holds_alternative<typename E::Map>(item.node)) return types::kMapElement;
    if (const auto* temporal = std::get_if<typename E::TemporalConstructor>(&item.node)) {
      return types::element_phrase(temporal->ctor.kind);
    }
    if (std::holds_alternative<typename E::RuntimeNodeRef>(item.node)) return types::kNodeElement;
    if (std::holds_alternative<typename E::RuntimeEdgeRef>(item.node)) return types::kRelationshipElement;
    if (std::holds_alternative<typename E::RuntimePathRef>(item.node)) return types::kPathElement;
    if (const auto* constant = std::get_if<typename E::PropertyConst>(&item.node)) {
      return constant_element_refusal(constant->value);
    }
    // What remains may be a nested list or a variable. If x is known to hold a list with a date,
    // [x] is refused with the phrase recorded for x.
    return list_refusal(item, known);
  });
}

}  // namespace

std::optional<std::string_view> unstorable_list_refusal(const IRExprT& expr, const UnstorableLists& known) {
  return list_refusal(expr, &known);
}

std::optional<std::string_view> unstorable_element_refusal(const IRExprIdT& expr) {
  using E = IRExprIdT;
  if (const auto* list = std::get_if<E::List>(&expr.node)) {
    for (const E& item : list->items) {
      // Items go to list_refusal and not to element_refusal, because unwinding removes the outer
      // list. [date()] therefore gives nothing, while [[1, date()], 2] is refused for the date in
      // its first item. No known variables are passed, so a variable among the items gives
      // nothing.
      if (auto refusal = list_refusal(item, nullptr)) return refusal;
    }
    return std::nullopt;
  }
  if (const auto* constant = std::get_if<E::PropertyConst>(&expr.node)) {
    const auto* value = std::get_if<types::ListValue>(&constant->value);
    const auto* elements = value != nullptr ? std::get_if<types::ListValue::Generic>(value) : nullptr;
    if (elements == nullptr) return std::nullopt;
    for (const PropertyValue& element : *elements) {
      // As with written lists, a constant element counts only if it is a list; a plain temporal
      // value is skipped.
      if (is_list(element)) {
        if (auto refusal = constant_list_refusal(element)) return refusal;
      }
    }
  }
  return std::nullopt;
}

}  // namespace nuxo::core
