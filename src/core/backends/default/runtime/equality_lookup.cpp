/*
 * Recognises the few expression shapes that tie one variable to known ids or property values and
 * turns them into an EqualityLookup. Any other shape gives nullopt, which means no lookup and not
 * an error. A WHERE is matched as a whole, an inline map must have a single entry, and
 * varlen_anchor picks between the two sources. value_lookup_key stands apart: it turns a stored
 * value into an owned key for in-memory maps.
 */
#include "core/backends/default/runtime/equality_lookup.h"

#include "core/backends/default/runtime/literal_conversion.h"
#include "ql/analyzer/mixed_list_item.h"
#include "core/backends/default/value/value_classification.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// The expression is folded first and the result must be an integer; one that does not fold, or
// folds to another type, gives nothing.
std::optional<std::int64_t> int_constant(const ExprE& e) {
  auto folded = fold_const_arith(e);
  if (!folded) return std::nullopt;
  if (const auto* i = std::get_if<IntV>(&*folded)) return i->value;
  return std::nullopt;
}

// The stored values of a list of constants: a list literal of scalar
// constants or a typed or mixed list constant.
std::optional<std::vector<types::SqlValue>> constant_list(const ExprE& e) {
  // The conversion is all or nothing: one item without a stored form gives up the whole list,
  // since a shortened list would silently lose matches. An empty list is still a result, an empty
  // vector and not nullopt. Duplicates are kept.
  std::vector<types::SqlValue> out;
  if (const auto* list = std::get_if<ListE>(&e.node)) {
    for (const auto& item : list->items) {
      auto value = scalar_constant_value(item);
      if (!value) return std::nullopt;
      out.push_back(std::move(*value));
    }
    return out;
  }
  const auto* value = std::get_if<ValueE>(&e.node);
  if (value == nullptr) return std::nullopt;
  if (const auto* l = std::get_if<BoolListV>(&value->value)) {
    // Booleans go through the conversion because they are stored as BLOBs; pushed as plain
    // integers they would be compared with stored 0 and 1.
    for (bool b : l->values) out.push_back(const_primitive_to_sql_value(b));
  } else if (const auto* l = std::get_if<IntListV>(&value->value)) {
    for (std::int64_t i : l->values) out.emplace_back(i);
  } else if (const auto* l = std::get_if<FloatListV>(&value->value)) {
    for (double d : l->values) out.emplace_back(d);
  } else if (const auto* l = std::get_if<StringListV>(&value->value)) {
    for (const auto& s : l->values) out.emplace_back(s);
  } else if (const auto* l = std::get_if<MixedListV>(&value->value)) {
    // Items of a mixed list can each be of another type, so this is the one list constant whose
    // conversion can fail.
    for (std::size_t i = 0; i < l->size(); ++i) {
      auto item = const_to_sql_value(mixed_list_item(*l, i));
      if (!item) return std::nullopt;
      out.push_back(std::move(*item));
    }
  } else {
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::int64_t>> int_list(const ExprE& e) {
  std::vector<std::int64_t> out;
  if (const auto* list = std::get_if<ListE>(&e.node)) {
    for (const auto& item : list->items) {
      auto i = int_constant(item);
      if (!i) return std::nullopt;
      out.push_back(*i);
    }
    return out;
  }
  // Of the list constants just the typed integer list is taken; a mixed list gives nothing even if
  // all its items are integers.
  const auto* value = std::get_if<ValueE>(&e.node);
  if (value == nullptr) return std::nullopt;
  const auto* ints = std::get_if<IntListV>(&value->value);
  if (ints == nullptr) return std::nullopt;
  return ints->values;
}

// v.key = c or id(v) = i, the operands in this order.
std::optional<EqualityLookup> equality(const ExprE& lhs, const ExprE& rhs) {
  // Once the left side is a property access the id form is not tried. For a.x = b.y the right side
  // is no constant, so the result is nullopt in both orders.
  if (auto access = variable_property_access(lhs)) {
    auto value = scalar_constant_value(rhs);
    if (!value) return std::nullopt;
    return EqualityLookup{std::string(access->first),
                          EqualityLookup::PropertyIn{std::string(access->second), {std::move(*value)}}};
  }
  if (auto var = id_call_variable(lhs)) {
    auto id = int_constant(rhs);
    if (!id) return std::nullopt;
    return EqualityLookup{std::string(*var), EqualityLookup::Ids{{*id}}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<EqualityLookup> equality_lookup_from_where(const ExprE* where) {
  if (where == nullptr) return std::nullopt;
  if (const auto* cmp = std::get_if<ComparisonOpE>(&where->node)) {
    // A chained comparison such as 1 = v.x = 2 has three operands and is turned down, because a
    // lookup could carry just one of its conditions.
    if (cmp->op != ComparisonOp::Equals || cmp->operands.size() != 2) return std::nullopt;
    // The second order is tried when the first finds nothing: for 5 = id(v) the left side 5 is
    // neither a property nor an id call, and the swapped call gives id 5.
    if (auto found = equality(cmp->operands[0], cmp->operands[1])) return found;
    return equality(cmp->operands[1], cmp->operands[0]);
  }
  // IN is not symmetric, so the variable must be on the left. An AND of several conditions ends
  // here too, even if one of them alone would qualify.
  const auto* in = std::get_if<BooleanOpE>(&where->node);
  if (in == nullptr || in->op != BooleanOp::In || in->operands.size() != 2) return std::nullopt;
  const ExprE& lhs = in->operands[0];
  const ExprE& rhs = in->operands[1];
  if (auto access = variable_property_access(lhs)) {
    auto values = constant_list(rhs);
    if (!values) return std::nullopt;
    return EqualityLookup{std::string(access->first),
                          EqualityLookup::PropertyIn{std::string(access->second), std::move(*values)}};
  }
  if (auto var = id_call_variable(lhs)) {
    auto ids = int_list(rhs);
    if (!ids) return std::nullopt;
    return EqualityLookup{std::string(*var), EqualityLookup::Ids{std::move(*ids)}};
  }
  return std::nullopt;
}

std::optional<EqualityLookup> single_prop_lookup(const std::string& var, std::span<const MapEntry> properties) {
  // With two entries a lookup on one key would drop the other condition, so such a map gives
  // nothing.
  if (properties.size() != 1) return std::nullopt;
  auto value = scalar_constant_value(properties[0].value);
  if (!value) return std::nullopt;
  return EqualityLookup{var, EqualityLookup::PropertyIn{properties[0].key, {std::move(*value)}}};
}

std::optional<EqualityLookup> varlen_anchor(const ExprE* where, const LookupEndpoint& left,
                                            const LookupEndpoint& right) {
  if (where != nullptr) {
    // A lookup holds one condition, so a WHERE together with an inline map gives no anchor rather
    // than losing one of them.
    if (!left.properties.empty() || !right.properties.empty()) return std::nullopt;
    return equality_lookup_from_where(where);
  }
  if (!left.properties.empty() && right.properties.empty()) return single_prop_lookup(left.var, left.properties);
  // Both ends without a map also arrive here, and the empty right map then gives nullopt. With
  // maps on both ends neither test holds and the function ends without an anchor.
  if (left.properties.empty()) return single_prop_lookup(right.var, right.properties);
  return std::nullopt;
}

std::optional<LookupKey> value_lookup_key(const types::SqlValueRef& value) {
  // Text and blob bytes are copied, so the key outlives the value it came from. Integer 1 and text
  // '1' become different variant alternatives and never compare equal. REAL has no key: SQL takes
  // 1.0 = 1 as true, which keys of different alternatives could not express.
  switch (value.storage_class()) {
    case types::SqlStorageClass::Integer: return LookupKey(std::get<std::int64_t>(value));
    case types::SqlStorageClass::Text: return LookupKey(std::string(std::get<std::string_view>(value)));
    case types::SqlStorageClass::Blob: {
      const auto bytes = std::get<std::span<const std::uint8_t>>(value);
      return LookupKey(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    case types::SqlStorageClass::Null:
    case types::SqlStorageClass::Real: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace nuxo::core
