/*
 * Turns constants of the query tree into property values and into the SqlValue forms they are
 * stored in, and runs the checks made over a column of literals. Expressions go through
 * fold_const_arith first; one that does not fold is accepted only as a list literal, item by item,
 * by expr_property_value. Stored forms of folded constants come from constant_stored_form, which
 * encodes typed lists straight from their elements and sends scalars through a property value. The
 * storage kind and distinct checks keep their state in arguments that the caller carries from one
 * literal to the next.
 */
#include "core/backends/default/runtime/literal_conversion.h"

#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/value/value_classification.h"
#include "core/engine/ir/arith_folding.h"
#include "ql/support/stack_guard.h"
#include "types/codec/property_codec.h"
#include "types/list.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

bool is_plus(const ExprE& e) {
  const auto* arith = std::get_if<ArithmeticE>(&e.node);
  return arith != nullptr && arith->op == ArithmeticOp::Plus;
}

// The codec's error is dropped here: callers learn only that the value has no stored form.
std::optional<types::SqlValue> encoded(const types::PropertyValue& value) {
  auto stored = types::encode_property_value(value);
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

// The stored form of a constant; a typed list is encoded from its elements.
std::optional<types::SqlValue> constant_stored_form(const PrimV& literal) {
  const auto blob = [](auto bytes) -> std::optional<types::SqlValue> {
    if (!bytes) return std::nullopt;
    return types::SqlValue(std::move(*bytes));
  };
  if (const auto* bools = std::get_if<BoolListV>(&literal)) return blob(types::encode_bool_list(bools->values));
  if (const auto* ints = std::get_if<IntListV>(&literal)) return blob(types::encode_int64_list(ints->values));
  if (const auto* floats = std::get_if<FloatListV>(&literal)) return blob(types::encode_float64_list(floats->values));
  if (const auto* texts = std::get_if<StringListV>(&literal)) return blob(types::encode_string_list(texts->values));
  if (const auto* mixed = std::get_if<MixedListV>(&literal)) {
    auto stored = mixed_list_stored_value(*mixed);
    if (!stored) return std::nullopt;
    return std::move(*stored);
  }
  return encoded(literal_to_property_value(literal));
}

}  // namespace

// Walks down the left operands, which yields the right ones last first, so they are appended in
// reverse: (a + b) + c collects c, then b, stops at a and returns a, b, c. A + inside a right
// operand is not opened, so a + (b + c) returns a and b + c. The pointers lead into `expr` and
// must not outlive it.
std::vector<const ExprE*> flatten_plus_chain(const ExprE& expr) {
  std::vector<const ExprE*> rights;
  const ExprE* cur = &expr;
  while (is_plus(*cur)) {
    const auto& operands = std::get<ArithmeticE>(cur->node).operands;
    rights.push_back(&operands[1]);
    cur = &operands[0];
  }
  std::vector<const ExprE*> out{cur};
  out.insert(out.end(), rights.rbegin(), rights.rend());
  return out;
}

bool is_internal_projection_name(std::string_view name) {
  return name.starts_with("__ob_") || name.starts_with("__agg_");
}

types::PropertyValue literal_property_value(const PrimV& literal) { return literal_to_property_value(literal); }

std::optional<types::PropertyValue> literal_list_value(std::span<const PrimV> literals) {
  // `kind` is the position of an alternative in PrimV: 1 boolean, 2 integer, 3 float, 4 string. An
  // empty span passes whichever test runs first, so the boolean test has to stay in front for the
  // empty list to keep its type.
  const auto all = [&](std::size_t kind) {
    for (const auto& l : literals) {
      if (l.index() != kind) return false;
    }
    return true;
  };
  if (all(1)) {
    types::ListValue::Bools out;
    for (const auto& l : literals) out.emplace_back(std::get<BoolV>(l).value);
    return types::PropertyValue(types::ListValue(std::move(out)));
  }
  if (all(2)) {
    types::ListValue::Int64s out;
    for (const auto& l : literals) out.emplace_back(std::get<IntV>(l).value);
    return types::PropertyValue(types::ListValue(std::move(out)));
  }
  if (all(3)) {
    types::ListValue::Float64s out;
    for (const auto& l : literals) out.emplace_back(std::get<FloatV>(l).value);
    return types::PropertyValue(types::ListValue(std::move(out)));
  }
  if (all(4)) {
    types::ListValue::Strings out;
    for (const auto& l : literals) out.emplace_back(std::get<StringV>(l).value);
    return types::PropertyValue(types::ListValue(std::move(out)));
  }
  // Integers and floats are not widened to a common type: [1, 2.5] fails each test above and keeps
  // an integer and a float element.
  types::ListValue::Generic out;
  for (const auto& l : literals) out.push_back(literal_property_value(l));
  return types::PropertyValue(types::ListValue(std::move(out)));
}

std::optional<types::SqlValue> literal_stored_value(const PrimV& literal) {
  return constant_stored_form(literal);
}

namespace {

// A mixed list nested in a list written out item by item is a generic list.
std::optional<types::PropertyValue> expr_property_value(const ExprE& expr, bool outermost) {
  if (auto folded = fold_const_arith(expr)) {
    const auto* mixed = std::get_if<MixedListV>(&*folded);
    if (mixed != nullptr && !outermost) return mixed_list_property_value(*mixed, false);
    return literal_property_value(*folded);
  }
  const auto* list = std::get_if<ListE>(&expr.node);
  if (list == nullptr) return std::nullopt;
  // The recursion is as deep as the lists are nested in the query, hence the stack guard.
  return ql::guarded_recursion([&]() -> std::optional<types::PropertyValue> {
    types::ListValue::Generic out;
    for (const auto& item : list->items) {
      auto value = expr_property_value(item, false);
      // One item that does not convert rejects the whole list, at whatever depth it stands.
      if (!value) return std::nullopt;
      out.push_back(std::move(*value));
    }
    return types::PropertyValue(types::ListValue(std::move(out)));
  });
}

}  // namespace

std::optional<types::PropertyValue> expr_to_property_value(const ExprE& expr) {
  return expr_property_value(expr, true);
}

std::optional<types::SqlValue> literal_expr_stored_value(const ExprE& expr) {
  // A constant that folds skips the property value step, so a typed list is encoded from its
  // elements. Past this line only a list literal that did not fold as a whole can still convert.
  if (auto folded = fold_const_arith(expr)) return constant_stored_form(*folded);
  auto value = expr_to_property_value(expr);
  if (!value) return std::nullopt;
  return encoded(*value);
}

std::optional<types::SqlValue> scalar_constant_value(const ExprE& expr) {
  auto folded = fold_const_arith(expr);
  if (!folded) return std::nullopt;
  return const_to_sql_value(*folded);
}

// One null or unconvertible value gives up the whole map, so the caller never gets part of it.
// Repeated keys are not merged: {a: 1, a: 2} gives two pairs.
std::optional<StoredProperties> fold_inline_property_map(std::span<const MapEntry> properties) {
  StoredProperties out;
  out.reserve(properties.size());
  for (const auto& entry : properties) {
    auto value = scalar_constant_value(entry.value);
    if (!value || value->storage_class() == types::SqlStorageClass::Null) return std::nullopt;
    out.emplace_back(entry.key, std::move(*value));
  }
  return out;
}

bool literal_is_storable(const std::optional<PrimV>& literal) {
  return literal && !std::holds_alternative<NullV>(*literal);
}

// `current` changes only when the result is true. Boolean then List turns it into List, and a
// later Boolean leaves it there; Number then Text returns false and leaves Number.
bool merge_storage_kind(StorageKind code, std::optional<StorageKind>& current) {
  if (!current) {
    current = code;
    return true;
  }
  const bool bool_list = (code == StorageKind::Boolean && *current == StorageKind::List) ||
                         (code == StorageKind::List && *current == StorageKind::Boolean);
  if (bool_list) {
    current = StorageKind::List;
    return true;
  }
  return *current == code;
}

bool literal_storage_kind(const std::optional<PrimV>& literal, std::optional<StorageKind>& current) {
  if (!literal || std::holds_alternative<NullV>(*literal)) return true;
  // The cases are positions in PrimV, so reordering its alternatives would break them. Integers
  // and floats share Number, which lets 1 and 2.5 stand in one column; the default takes the list
  // alternatives, null having returned above.
  switch (literal->index()) {
    case 1: return merge_storage_kind(StorageKind::Boolean, current);
    case 2:
    case 3: return merge_storage_kind(StorageKind::Number, current);
    case 4: return merge_storage_kind(StorageKind::Text, current);
    default: return merge_storage_kind(StorageKind::List, current);
  }
}

// The sets must be the same ones for the whole column, as each call adds its value to them.
// Integers and strings can share a set because a variant compares its alternative first: 1 and "1"
// both count as new.
int distinct_literal_check(const std::optional<PrimV>& literal, SeenScalars& scalars, SeenBytes& bytes) {
  if (!literal) return 2;
  if (const auto* i = std::get_if<IntV>(&*literal)) return scalars.insert(i->value).second ? 1 : 0;
  if (const auto* s = std::get_if<StringV>(&*literal)) return scalars.insert(s->value).second ? 1 : 0;
  // Floats leave before anything is encoded, so 1 followed by 1.0 answers 1 and then 2, not two
  // new values.
  if (std::holds_alternative<NullV>(*literal) || std::holds_alternative<FloatV>(*literal)) return 2;
  auto stored = literal_stored_value(*literal);
  if (!stored) return 2;
  const auto* blob = std::get_if<std::vector<std::uint8_t>>(&*stored);
  // Values that reach this point are compared by their encoded bytes; a stored form that is not a
  // byte vector is left undecided.
  if (blob == nullptr) return 2;
  return bytes.insert(*blob).second ? 1 : 0;
}

}  // namespace nuxo::core
