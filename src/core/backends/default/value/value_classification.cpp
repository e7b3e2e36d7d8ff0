/*
 * Describes a stored value by its SQLite storage class and leading tag byte, and turns query
 * constants into the SQL values that store them. Constants go through two steps: the IR constant
 * is first narrowed to a ConstPrimitive, then converted to an SqlValue. An empty optional means
 * "not a scalar constant" and must be kept apart from a null constant, which converts to SQL NULL.
 */
#include "core/backends/default/value/value_classification.h"

#include <span>
#include <vector>

#include "core/engine/ir/expr.h"

namespace nuxo::core {

std::optional<std::pair<std::string_view, std::string>> value_storage_class_and_tag(
    const std::optional<types::SqlValueRef>& value) {
  // An absent value and an SQL NULL give the same answer, so callers cannot tell them apart by the
  // result.
  if (!value) return std::nullopt;
  switch (value->storage_class()) {
    case types::SqlStorageClass::Null: return std::nullopt;
    case types::SqlStorageClass::Integer: return std::pair<std::string_view, std::string>{"integer", ""};
    case types::SqlStorageClass::Real: return std::pair<std::string_view, std::string>{"real", ""};
    case types::SqlStorageClass::Text: return std::pair<std::string_view, std::string>{"text", ""};
    case types::SqlStorageClass::Blob: break;
  }
  const auto& blob = std::get<std::span<const std::uint8_t>>(*value);
  std::string tag;
  // The empty BLOB has no first byte to read and keeps the empty tag.
  if (!blob.empty()) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // High half first, in upper case as SQLite's hex() writes it: the byte 0x1A gives "1A", and
    // 0x05 gives "05" with its leading zero.
    tag = {kHex[blob[0] >> 4], kHex[blob[0] & 0x0F]};
  }
  return std::pair<std::string_view, std::string>{"blob", std::move(tag)};
}

types::SqlValue const_primitive_to_sql_value(const ConstPrimitive& value) {
  struct Convert {
    types::SqlValue operator()(std::monostate) const { return types::SqlValue(); }
    types::SqlValue operator()(bool b) const {
      // A vector with one element, the byte 1 or 0, so that the boolean is stored as a BLOB and
      // stays distinct from an integer.
      return types::SqlValue(std::vector<std::uint8_t>{static_cast<std::uint8_t>(b ? 1 : 0)});
    }
    types::SqlValue operator()(std::int64_t i) const { return types::SqlValue(i); }
    types::SqlValue operator()(double d) const { return types::SqlValue(d); }
    types::SqlValue operator()(const std::string& s) const { return types::SqlValue(s); }
  };
  return std::visit(Convert{}, value);
}

std::optional<types::SqlValue> const_to_sql_value(const PrimV& value) {
  struct Primitive {
    // Returns a filled optional that holds monostate; returning nullopt here would report a null
    // constant as unconvertible.
    std::optional<ConstPrimitive> operator()(const NullV&) const { return ConstPrimitive(std::monostate{}); }
    std::optional<ConstPrimitive> operator()(const BoolV& v) const { return ConstPrimitive(v.value); }
    std::optional<ConstPrimitive> operator()(const IntV& v) const { return ConstPrimitive(v.value); }
    std::optional<ConstPrimitive> operator()(const FloatV& v) const { return ConstPrimitive(v.value); }
    std::optional<ConstPrimitive> operator()(const StringV& v) const { return ConstPrimitive(v.value); }
    std::optional<ConstPrimitive> operator()(const BoolListV&) const { return std::nullopt; }
    std::optional<ConstPrimitive> operator()(const IntListV&) const { return std::nullopt; }
    std::optional<ConstPrimitive> operator()(const FloatListV&) const { return std::nullopt; }
    std::optional<ConstPrimitive> operator()(const StringListV&) const { return std::nullopt; }
    std::optional<ConstPrimitive> operator()(const MixedListV&) const { return std::nullopt; }
  };
  auto primitive = std::visit(Primitive{}, value);
  if (!primitive) return std::nullopt;
  return const_primitive_to_sql_value(*primitive);
}

std::optional<types::SqlValue> const_to_sql_value(const IRExprT& expr) {
  // Only the top node is examined: an expression that merely computes a constant, such as a sum of
  // two literals, is not folded.
  const auto* constant = std::get_if<IRExprT::Const>(&expr.node);
  if (constant == nullptr) return std::nullopt;
  return const_to_sql_value(constant->value);
}

}  // namespace nuxo::core
