/*
 * Evaluates Cypher equality, ordering and boolean logic in three values, where an undecided result
 * is an outcome of its own and not false. Arguments are decoded into typed operands, compared to a
 * Truth or an Order, and only at the end encoded as SQL, with NULL for the undecided case.
 * Equality and ordering are separate paths with their own operand types: values of different kinds
 * are unequal, but have no order. Comparisons return the integers 0 and 1, while the logic
 * functions return one-byte BLOBs.
 */
#include "core/backends/default/value/comparison_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/backends/default/value/runtime_json.h"
#include "types/cell/entity_json.h"
#include "types/codec/path_marker.h"

namespace nuxo::core {

namespace {

using types::SqlValue;

Truth from_bool(bool b) { return b ? Truth::True : Truth::False; }

// The integer is compared as a double, so 1 equals 1.0; infinities and NaN equal no integer.
bool int_equals_float(std::int64_t i, double f) {
  return std::isfinite(f) && static_cast<double>(i) == f;
}

// Pairwise equality of sequences: the first unequal pair decides at once,
// otherwise any unknown pair makes the whole unknown.
template <class Pairs>
Truth all_pairs(std::size_t n, Pairs&& pair) {
  // An unknown pair is only remembered, because a later pair can still settle the result: [null,
  // 1] = [null, 2] is False, [null, 1] = [null, 1] is Unknown. With n = 0 the result is True, so
  // two empty lists are equal.
  bool unknown = false;
  for (std::size_t i = 0; i < n; ++i) {
    const Truth t = pair(i);
    if (t == Truth::False) return Truth::False;
    if (t == Truth::Unknown) unknown = true;
  }
  return unknown ? Truth::Unknown : Truth::True;
}

// Elements with an identity compare by id alone; those of kind Other have none and fall back to
// their JSON, which may give Unknown.
Truth path_element_equality(const PathElement& a, const PathElement& b) {
  if (a.kind != b.kind) return Truth::False;
  if (a.kind == PathElement::Kind::Other) return json_equality(a.other, b.other);
  return from_bool(a.id == b.id);
}

// A temporal value against a list element that is its kind's marker object
// (a temporal value taken out of a list): equal when the values are.
Truth bytes_marker_equality(const EqBytes& bytes, const nlohmann::json& element) {
  const std::optional<std::vector<std::uint8_t>> blob = json_temporal_marker_blob(element);
  if (!blob) return Truth::False;
  // The four-iterator form of std::equal also compares the lengths, so a shorter blob that is a
  // prefix of the other is unequal.
  return from_bool(std::equal(bytes.bytes.begin(), bytes.bytes.end(), blob->begin(), blob->end()));
}

// Result form of the comparison functions: 1, 0, or NULL for Unknown.
SqlValue truth_integer(Truth t) {
  if (t == Truth::Unknown) return SqlValue();
  return SqlValue(static_cast<std::int64_t>(t == Truth::True ? 1 : 0));
}

// Result form of AND, OR, XOR and NOT: a BLOB holding the single byte 1 or 0, or NULL for Unknown.
SqlValue truth_blob(Truth t) {
  if (t == Truth::Unknown) return SqlValue();
  return SqlValue(std::vector<std::uint8_t>{static_cast<std::uint8_t>(t == Truth::True ? 1 : 0)});
}

// Uses only operator<, so two values that are unordered would come out Equal. Callers must rule
// out NaN first, as compare_ordering does.
template <class T>
Order three_way(const T& a, const T& b) {
  if (a < b) return Order::Less;
  if (b < a) return Order::Greater;
  return Order::Equal;
}

// An operand holds its string either borrowed or owned. The view returned for an owned one points
// into the operand and must not outlive it.
std::optional<std::string_view> string_of(const OrderingOperand& op) {
  if (const auto* s = std::get_if<std::string_view>(&op)) return *s;
  if (const auto* s = std::get_if<std::string>(&op)) return std::string_view(*s);
  return std::nullopt;
}

// Integers are widened to double here, which can round large ones; compare_ordering therefore
// handles two integers before it calls this.
std::optional<double> number_of(const OrderingOperand& op) {
  if (const auto* i = std::get_if<std::int64_t>(&op)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&op)) return *d;
  return std::nullopt;
}

bool is_number(const OrderingOperand& op) {
  return std::holds_alternative<std::int64_t>(op) || std::holds_alternative<double>(op);
}

// Shared by = and <>, so both fail on the same inputs. The arguments are decoded in order, and
// when both are bad the error of the first is returned.
Result<Truth, SqlFunctionError> equality_of_args(SqlArgs args) {
  auto a = decode_equality_operand(args[0]);
  if (!a) return Err(std::move(a).error());
  auto b = decode_equality_operand(args[1]);
  if (!b) return Err(std::move(b).error());
  return cypher_equality(*a, *b);
}

}  // namespace

Truth json_equality(const nlohmann::json& a, const nlohmann::json& b) {
  // Must come before the kind checks: null against a value of any kind is Unknown, where the
  // fall-through at the end would say False.
  if (a.is_null() || b.is_null()) return Truth::Unknown;
  if (a.is_boolean() && b.is_boolean()) return from_bool(a.get<bool>() == b.get<bool>());
  // Integers and floats share one branch, so 1 and 1.0 are equal inside lists and maps as they are
  // outside.
  if (a.is_number() && b.is_number()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    return from_bool(std::isfinite(x) && std::isfinite(y) && x == y);
  }
  if (a.is_string() && b.is_string()) {
    return from_bool(a.get_ref<const std::string&>() == b.get_ref<const std::string&>());
  }
  if (a.is_array() && b.is_array()) {
    // Lists of different length are unequal even when they hold nulls: [null] = [null, 1] is
    // False.
    if (a.size() != b.size()) return Truth::False;
    return all_pairs(a.size(), [&](std::size_t i) { return json_equality(a[i], b[i]); });
  }
  if (a.is_object() && b.is_object()) {
    // Entities in lists and maps are equal by identity, whatever their
    // properties were when the list was made.
    const bool nodes = types::is_node_entity_json(a) && types::is_node_entity_json(b);
    const bool rels = types::is_relationship_entity_json(a) && types::is_relationship_entity_json(b);
    if (nodes || rels) return from_bool(types::entity_identity(a) == types::entity_identity(b));
    // So are the elements of paths.
    const nlohmann::json* path_a = types::path_marker_elements(a);
    const nlohmann::json* path_b = types::path_marker_elements(b);
    if (path_a != nullptr || path_b != nullptr) {
      // A path never equals a plain map. Without this return a marker object would go on to the
      // key-by-key comparison below.
      if (path_a == nullptr || path_b == nullptr || path_a->size() != path_b->size()) return Truth::False;
      return all_pairs(path_a->size(), [&](std::size_t i) {
        return path_element_equality(path_element((*path_a)[i]), path_element((*path_b)[i]));
      });
    }
    // With equal sizes, finding each key of a in b proves that the key sets are the same, so b
    // needs no pass of its own. Values follow the list rule: {x: null} = {x: 1} is Unknown, but
    // {x: null, y: 1} = {x: null, y: 2} is False.
    if (a.size() != b.size()) return Truth::False;
    bool unknown = false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end()) return Truth::False;
      const Truth t = json_equality(it.value(), *other);
      if (t == Truth::False) return Truth::False;
      if (t == Truth::Unknown) unknown = true;
    }
    return unknown ? Truth::Unknown : Truth::True;
  }
  // Different kinds, such as 1 and "1", are unequal rather than unknown.
  return Truth::False;
}

Truth cypher_equality(const EqualityOperand& a, const EqualityOperand& b) {
  // The null test precedes the NaN test, so null = NaN is Unknown while NaN = NaN is False.
  if (std::holds_alternative<EqNull>(a) || std::holds_alternative<EqNull>(b)) return Truth::Unknown;
  if (std::holds_alternative<EqNaN>(a) || std::holds_alternative<EqNaN>(b)) return Truth::False;
  // Picks the rule at compile time from the pair of operand types. A pair without a branch of its
  // own reaches the last else and is False, so a new operand type compares unequal to everything
  // but null until a branch is added.
  return std::visit(
      [](const auto& x, const auto& y) -> Truth {
        using X = std::decay_t<decltype(x)>;
        using Y = std::decay_t<decltype(y)>;
        if constexpr (std::is_same_v<X, bool> && std::is_same_v<Y, bool>) {
          return from_bool(x == y);
        } else if constexpr (std::is_same_v<X, std::int64_t> && std::is_same_v<Y, std::int64_t>) {
          return from_bool(x == y);
        } else if constexpr (std::is_same_v<X, std::int64_t> && std::is_same_v<Y, double>) {
          return from_bool(int_equals_float(x, y));
        } else if constexpr (std::is_same_v<X, double> && std::is_same_v<Y, std::int64_t>) {
          return from_bool(int_equals_float(y, x));
        } else if constexpr (std::is_same_v<X, double> && std::is_same_v<Y, double>) {
          return from_bool(std::isfinite(x) && std::isfinite(y) && x == y);
        } else if constexpr (std::is_same_v<X, EqString> && std::is_same_v<Y, EqString>) {
          return from_bool(x.text == y.text);
        } else if constexpr ((std::is_same_v<X, EqNode> && std::is_same_v<Y, EqNode>) ||
                             (std::is_same_v<X, EqRelationship> && std::is_same_v<Y, EqRelationship>)) {
          return from_bool(x.id == y.id);
        } else if constexpr (std::is_same_v<X, EqPath> && std::is_same_v<Y, EqPath>) {
          if (x.elements.size() != y.elements.size()) return Truth::False;
          return all_pairs(x.elements.size(), [&](std::size_t i) {
            return path_element_equality(x.elements[i], y.elements[i]);
          });
        } else if constexpr (std::is_same_v<X, EqJson> && std::is_same_v<Y, EqJson>) {
          return json_equality(x.value, y.value);
        } else if constexpr (std::is_same_v<X, EqBytes> && std::is_same_v<Y, EqBytes>) {
          return from_bool(std::equal(x.bytes.begin(), x.bytes.end(), y.bytes.begin(), y.bytes.end()));
        } else if constexpr (std::is_same_v<X, EqBytes> && std::is_same_v<Y, EqJson>) {
          return bytes_marker_equality(x, y.value);
        } else if constexpr (std::is_same_v<X, EqJson> && std::is_same_v<Y, EqBytes>) {
          // The operands are swapped so that the temporal bytes come first; equality stays
          // symmetric.
          return bytes_marker_equality(y, x.value);
        } else {
          return Truth::False;
        }
      },
      a, b);
}

// Gives the order of a against b, with each kind ordered only among itself and integers and floats
// counted as one kind. Lists recurse into this function, so their elements follow the same rules.
Order compare_ordering(const OrderingOperand& a, const OrderingOperand& b) {
  if (is_number(a) && is_number(b)) {
    // Two integers are compared exactly. As doubles, 9007199254740993 and 9007199254740992 would
    // both become the latter and compare Equal.
    if (std::holds_alternative<std::int64_t>(a) && std::holds_alternative<std::int64_t>(b)) {
      return three_way(std::get<std::int64_t>(a), std::get<std::int64_t>(b));
    }
    const double x = *number_of(a);
    const double y = *number_of(b);
    // Must precede three_way, which would report NaN as Equal to any number.
    if (std::isnan(x) || std::isnan(y)) return Order::Incomparable;
    return three_way(x, y);
  }
  if (const auto* x = std::get_if<bool>(&a)) {
    if (const auto* y = std::get_if<bool>(&b)) return three_way(*x, *y);
    return Order::Incomparable;
  }
  if (const auto x = string_of(a)) {
    // Strings order by their bytes, not by locale, so "Z" comes before "a".
    if (const auto y = string_of(b)) return three_way(*x, *y);
    return Order::Incomparable;
  }
  if (const auto* x = std::get_if<OrdTemporal>(&a)) {
    const auto* y = std::get_if<OrdTemporal>(&b);
    // Temporal values order only within one kind; minor is looked at only when major ties.
    if (y == nullptr || x->kind != y->kind) return Order::Incomparable;
    if (x->major != y->major) return three_way(x->major, y->major);
    return three_way(x->minor, y->minor);
  }
  if (const auto* x = std::get_if<OrdList>(&a)) {
    const auto* y = std::get_if<OrdList>(&b);
    if (y == nullptr) return Order::Incomparable;
    const std::size_t n = std::min(x->items.size(), y->items.size());
    for (std::size_t i = 0; i < n; ++i) {
      const Order o = compare_ordering(x->items[i], y->items[i]);
      // The first pair that is not Equal decides, and that includes Incomparable: [1, null]
      // against [2, null] is Less, but [1, null] against [1, 2] is Incomparable.
      if (o != Order::Equal) return o;
    }
    // When the common part is equal the shorter list comes first: [1, 2] is less than [1, 2, 0],
    // and an empty list is less than any other.
    return three_way(x->items.size(), y->items.size());
  }
  // Null, NaN (inside lists) and Incomparable operands order with nothing.
  return Order::Incomparable;
}

// An argument that boolean_argument does not read as a boolean counts as Unknown, like null, and
// raises no error.
Truth argument_truth(const types::SqlValueRef& arg) {
  if (auto b = boolean_argument(arg)) return from_bool(*b);
  return Truth::Unknown;
}

FunctionResult cypher_eq(SqlArgs args, int) {
  auto t = equality_of_args(args);
  if (!t) return Err(std::move(t).error());
  return truth_integer(*t);
}

FunctionResult cypher_ne(SqlArgs args, int) {
  auto t = equality_of_args(args);
  if (!t) return Err(std::move(t).error());
  // Unknown must leave before the flip, which would otherwise turn it into True. Since NaN = NaN
  // is False, NaN <> NaN gives 1.
  if (*t == Truth::Unknown) return SqlValue();
  return truth_integer(*t == Truth::True ? Truth::False : Truth::True);
}

FunctionResult cypher_compare(SqlArgs args, int op) {
  auto a = decode_ordering_operand(args[0]);
  if (!a) return Err(std::move(a).error());
  auto b = decode_ordering_operand(args[1]);
  if (!b) return Err(std::move(b).error());
  // Null operands are settled before NaN, so null < NaN is NULL and not 0.
  if (std::holds_alternative<OrdNull>(*a) || std::holds_alternative<OrdNull>(*b)) return SqlValue();
  const bool a_nan = std::holds_alternative<OrdNaN>(*a);
  const bool b_nan = std::holds_alternative<OrdNaN>(*b);
  // NaN against a number or another NaN is 0 for all four operators; against any other kind, such
  // as a string, it is NULL because the kinds have no order.
  if (a_nan) return (is_number(*b) || b_nan) ? truth_integer(Truth::False) : SqlValue();
  if (b_nan) return is_number(*a) ? truth_integer(Truth::False) : SqlValue();
  const Order order = compare_ordering(*a, *b);
  // Incomparable has to be gone before the switch: Lte and Gte test for "not Greater" and "not
  // Less", which it would satisfy. So 1 <= "a" is NULL.
  if (order == Order::Incomparable) return SqlValue();
  bool holds = false;
  switch (static_cast<CompareOp>(op)) {
    case CompareOp::Lt: holds = order == Order::Less; break;
    case CompareOp::Lte: holds = order != Order::Greater; break;
    case CompareOp::Gt: holds = order == Order::Greater; break;
    case CompareOp::Gte: holds = order != Order::Less; break;
  }
  return truth_integer(from_bool(holds));
}

FunctionResult cypher_bool_logic(SqlArgs args, int op) {
  const Truth a = argument_truth(args[0]);
  const Truth b = argument_truth(args[1]);
  switch (static_cast<LogicOp>(op)) {
    case LogicOp::And:
      // False decides AND even beside an unknown operand, so it is tested first: false AND null is
      // false, true AND null is NULL.
      if (a == Truth::False || b == Truth::False) return truth_blob(Truth::False);
      if (a == Truth::Unknown || b == Truth::Unknown) return truth_blob(Truth::Unknown);
      return truth_blob(Truth::True);
    case LogicOp::Or:
      // The mirror case: true OR null is true, false OR null is NULL.
      if (a == Truth::True || b == Truth::True) return truth_blob(Truth::True);
      if (a == Truth::Unknown || b == Truth::Unknown) return truth_blob(Truth::Unknown);
      return truth_blob(Truth::False);
    case LogicOp::Xor:
      // XOR depends on both operands, so one unknown is enough for NULL. With Unknown excluded, a
      // != b is exactly the exclusive or.
      if (a == Truth::Unknown || b == Truth::Unknown) return truth_blob(Truth::Unknown);
      return truth_blob(from_bool(a != b));
  }
  return truth_blob(Truth::Unknown);
}

// NOT null stays NULL, and so does NOT of an argument that is not read as a boolean.
FunctionResult cypher_bool_not(SqlArgs args, int) {
  switch (argument_truth(args[0])) {
    case Truth::True: return truth_blob(Truth::False);
    case Truth::False: return truth_blob(Truth::True);
    case Truth::Unknown: break;
  }
  return truth_blob(Truth::Unknown);
}

}  // namespace nuxo::core
