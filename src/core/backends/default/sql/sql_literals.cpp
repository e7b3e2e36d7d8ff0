/*
 * Turns query constants into text that SQLite can evaluate, and constant lists into JSON text.
 * prim_literal_sql writes scalars directly; lists first take their stored encoding, through
 * literal_to_property_value or, for mixed lists, mixed_list_stored_value, and are then rendered.
 * The json_extract and IN variants depart from that form because the other side of the comparison
 * differs. The JSON functions share one appender and build no SQL. No state is kept between calls;
 * failures come back as a Result or an empty optional.
 */
#include "core/backends/default/sql/sql_literals.h"

#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "ql/support/overloaded.h"
#include "types/codec/property_codec.h"
#include "types/json_writer.h"
#include "types/list.h"
#include "types/value_error.h"
#include "types/render/sql_literal.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

template <class T, class Src>
std::vector<std::optional<T>> optionals(const Src& values) {
  std::vector<std::optional<T>> out;
  out.reserve(values.size());
  for (const auto& v : values) out.emplace_back(v);
  return out;
}

}  // namespace

// The visitor has a case per constant type and no catch-all. A mixed list is passed as shaped, so
// [1, null] becomes an integer list with a null.
types::PropertyValue literal_to_property_value(const PrimV& value) {
  return std::visit(
      ql::Overloaded{
          [](const NullV&) { return types::PropertyValue(); },
          [](const BoolV& v) { return types::PropertyValue(v.value); },
          [](const IntV& v) { return types::PropertyValue(v.value); },
          [](const FloatV& v) { return types::PropertyValue(v.value); },
          [](const StringV& v) { return types::PropertyValue(v.value); },
          [](const BoolListV& v) { return types::PropertyValue(types::ListValue(optionals<bool>(v.values))); },
          [](const IntListV& v) {
            return types::PropertyValue(types::ListValue(optionals<std::int64_t>(v.values)));
          },
          [](const FloatListV& v) { return types::PropertyValue(types::ListValue(optionals<double>(v.values))); },
          [](const StringListV& v) {
            return types::PropertyValue(types::ListValue(optionals<std::string>(v.values)));
          },
          [](const MixedListV& v) { return mixed_list_property_value(v, true); },
      },
      value);
}

// Scans for one shared kind, then builds a typed or a generic list. [1, null, 2] stays an integer
// list; [1, 2.5] meets Integer, then Float, and becomes generic. With shaped false the scan is
// skipped and the generic form always results.
types::PropertyValue mixed_list_property_value(const MixedListV& list, bool shaped) {
  // The one kind of the present items, if they share one.
  std::optional<MixedListV::Kind> present;
  bool one_kind = shaped;
  for (std::size_t i = 0; one_kind && i < list.size(); ++i) {
    const MixedListV::Kind kind = list.kind(i);
    if (kind == MixedListV::Kind::Null) continue;
    if (present && *present != kind) one_kind = false;
    present = kind;
  }
  // Must run only after the scan found one kind: an item that matches neither branch would be
  // dropped and shorten the list. The constexpr tests are there because the visitor is compiled
  // for every item type, including pairs such as text to bool.
  const auto typed = [&]<class T>(std::vector<std::optional<T>> items) {
    items.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      list.visit(i, [&](auto x) {
        if constexpr (std::is_same_v<decltype(x), std::monostate>) {
          items.emplace_back();
        } else if constexpr (std::is_constructible_v<T, decltype(x)>) {
          items.emplace_back(T(x));
        }
      });
    }
    return types::PropertyValue(types::ListValue(std::move(items)));
  };
  if (one_kind) {
    switch (present.value_or(MixedListV::Kind::Bool)) {
      case MixedListV::Kind::Bool: return typed(types::ListValue::Bools{});
      case MixedListV::Kind::Integer: return typed(types::ListValue::Int64s{});
      case MixedListV::Kind::Float: return typed(types::ListValue::Float64s{});
      case MixedListV::Kind::String: return typed(types::ListValue::Strings{});
      // Not reached, since the scan skips nulls before it sets present.
      case MixedListV::Kind::Null: break;
    }
  }
  types::ListValue::Generic items;
  items.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    items.push_back(list.visit(i, [](auto x) {
      if constexpr (std::is_same_v<decltype(x), std::monostate>) {
        return types::PropertyValue();
      } else if constexpr (std::is_same_v<decltype(x), std::string_view>) {
        return types::PropertyValue(std::string(x));
      } else {
        return types::PropertyValue(x);
      }
    }));
  }
  return types::PropertyValue(types::ListValue(std::move(items)));
}

// Repeats the kind scan of mixed_list_property_value for a shaped list. The two must agree, or the
// same list would be stored in one form and converted to another.
Result<types::SqlValue, std::string> mixed_list_stored_value(const MixedListV& list) {
  std::optional<MixedListV::Kind> present;
  bool one_kind = true;
  for (std::size_t i = 0; one_kind && i < list.size(); ++i) {
    const MixedListV::Kind kind = list.kind(i);
    if (kind == MixedListV::Kind::Null) continue;
    one_kind = !present || *present == kind;
    present = kind;
  }
  if (one_kind) {
    auto encoded = types::encode_property_value(mixed_list_property_value(list, true));
    if (!encoded) return Err(encoded.error().message);
    return std::move(*encoded);
  }
  // A generic list: its tag and JSON text, written item by item as the
  // list codec writes a generic list's elements.
  std::string stored(1, static_cast<char>(types::kGenericListTag));
  stored.reserve(list.size() * 4 + 2);
  types::JsonWriter w(stored);
  w.begin_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    list.visit(i, ql::Overloaded{
                      [&](std::monostate) { w.null(); },
                      [&](bool b) { w.boolean(b); },
                      [&](std::int64_t n) { w.integer(n); },
                      [&](double d) { w.number(d); },
                      [&](std::string_view t) { w.string(t); },
                  });
  }
  w.end_array();
  // Checked once, after the whole array, so a partly written text is not returned as a value.
  if (!w.ok()) return Err(types::invalid_list("failed to encode generic list").message);
  return types::SqlValue(std::vector<std::uint8_t>(stored.begin(), stored.end()));
}

Result<std::string, std::string> property_value_sql_literal(const types::PropertyValue& value) {
  auto encoded = types::encode_property_value(value);
  if (!encoded) return Err(encoded.error().message);
  const types::SqlValueRef ref = types::sql_value_ref(*encoded);
  // A REAL as SQLite reads it exactly (render_sql_literal knows no SQLite).
  if (ref.storage_class() == types::SqlStorageClass::Real) return float_sql_literal(std::get<double>(ref));
  return types::render_sql_literal(ref);
}

// The case numbers are positions in the PrimV variant, with the lists from 5 on. Reordering its
// alternatives would make std::get throw here and mislead the index test in
// json_extract_literal_sql.
Result<SqlLiteral, QueryError> prim_literal_sql(const PrimV& value) {
  switch (value.index()) {
    case 0: return SqlLiteral{"NULL", true};
    // One-byte blobs keep true apart from the integer 1, since SQLite never finds a BLOB equal to
    // an integer.
    case 1: return SqlLiteral{std::get<BoolV>(value).value ? "X'01'" : "X'00'", false};
    case 2: return SqlLiteral{int_sql_literal(std::get<IntV>(value).value), false};
    case 3: return SqlLiteral{float_sql_literal(std::get<FloatV>(value).value), false};
    case 4: return SqlLiteral{sql_string_literal(std::get<StringV>(value).value), false};
    default: break;
  }
  if (const auto* floats = std::get_if<FloatListV>(&value)) {
    for (double d : floats->values) {
      // Tested before encoding so that the caller gets an invalid-query error; encoding failures
      // below are reported as internal.
      if (!std::isfinite(d)) return Err(QueryError::invalid_query(std::string(msg::kNonFiniteFloatList)));
    }
  }
  if (const auto* mixed = std::get_if<MixedListV>(&value)) {
    auto stored = mixed_list_stored_value(*mixed);
    if (!stored) return Err(internal_error(std::string(msg::kCanonicalPropertyValue) + ": " + stored.error()));
    return SqlLiteral{types::render_sql_literal(types::sql_value_ref(*stored)), false};
  }
  // Typed lists of finite elements always encode.
  auto literal = property_value_sql_literal(literal_to_property_value(value));
  if (!literal) return Err(internal_error(std::string(msg::kCanonicalPropertyValue) + ": " + literal.error()));
  return SqlLiteral{std::move(*literal), false};
}

Result<SqlLiteral, QueryError> json_extract_literal_sql(const PrimV& value) {
  // Must come before the call to prim_literal_sql, whose X'01' would not equal the integer 1 that
  // json_extract yields for true.
  if (const auto* b = std::get_if<BoolV>(&value)) return SqlLiteral{b->value ? "1" : "0", false};
  if (value.index() >= 5) return Err(internal_error(std::string(msg::kListInJsonExtract)));
  return prim_literal_sql(value);
}

// Writes one literal per element instead of one blob for the list, so [1, 2] gives (1, 2). A mixed
// list ends in the last branch along with the scalars, even when its present items share a kind.
Result<SqlLiteral, QueryError> in_list_literal_sql(const PrimV& value) {
  std::vector<std::string> items;
  if (const auto* bools = std::get_if<BoolListV>(&value)) {
    for (bool b : bools->values) items.emplace_back(b ? "X'01'" : "X'00'");
  } else if (const auto* ints = std::get_if<IntListV>(&value)) {
    for (std::int64_t i : ints->values) items.push_back(int_sql_literal(i));
  } else if (const auto* floats = std::get_if<FloatListV>(&value)) {
    for (double d : floats->values) items.push_back(float_shortest_sql(d));
  } else if (const auto* texts = std::get_if<StringListV>(&value)) {
    for (const auto& t : texts->values) items.push_back(sql_string_literal(t));
  } else {
    return Err(QueryError::invalid_query(std::string(msg::kInListHomogeneous)));
  }
  return SqlLiteral{parenthesized(join_sql(items, ", ")), false};
}

namespace {

// Room for the text of `items` before any is written, so the buffer is never
// grown (and copied) on the way; an upper bound for all but texts, whose
// pages are only touched as far as the text goes.
template <class T>
std::size_t json_text_room(const std::vector<T>& items) {
  if constexpr (std::is_same_v<T, bool>) {
    // Room for "false" and a comma, the longer of the two words.
    return items.size() * 6;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    std::size_t room = 0;
    for (std::int64_t v : items) {
      // Negation in unsigned arithmetic is also defined for the smallest int64, where -v would
      // overflow.
      std::uint64_t rest = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      // One digit and a comma, plus any sign; the loop adds the further digits. For -120 that is 3
      // + 2 = 5, the length of "-120,".
      room += v < 0 ? 3 : 2;
      while (rest >= 10) {
        rest /= 10;
        ++room;
      }
    }
    return room;
  } else if constexpr (std::is_same_v<T, double>) {
    return items.size() * 26;
  } else {
    std::size_t room = 0;
    // Counts two quotes and a comma but no escapes, so a heavily escaped text can still grow the
    // buffer.
    for (const auto& s : items) room += s.size() + 3;
    return room;
  }
}

// Appends the JSON text of a constant list to `out`; false for a scalar or a
// list without one.
bool append_list_json(std::string& out, const PrimV& value) {
  bool ok = true;
  // Taken before the bracket, so separators are placed correctly even when list_json_blob has
  // already put a tag byte in out.
  const std::size_t start = out.size();
  const auto item = [&](const auto& v) {
    // At start + 1 only the bracket is present. For [1,2] the size is 1 at the first item, so no
    // comma, and 2 at the second, so one is added.
    if (out.size() > start + 1) out += ',';
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, bool>) {
      out += v ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      types::write_json_integer(out, v);
    } else if constexpr (std::is_same_v<T, double>) {
      // After a failure no further element text is written, but out keeps what it had. Both
      // callers then drop the buffer and return no value.
      ok = ok && types::write_float_text(out, v).ok();
    } else {
      ok = ok && types::write_json_string(out, v).ok();
    }
  };
  const bool list = std::visit(
      [&](const auto& v) {
        // Typed lists are recognised by their values member; a mixed list has its own branch, and
        // anything else counts as a scalar.
        if constexpr (requires { v.values; }) {
          out.reserve(out.size() + json_text_room(v.values.get()) + 2);
          out += '[';
          for (const auto& x : v.values) item(x);
          return true;
        } else if constexpr (std::is_same_v<std::decay_t<decltype(v)>, MixedListV>) {
          out += '[';
          for (std::size_t i = 0; i < v.size(); ++i) {
            v.visit(i, [&](auto x) {
              if constexpr (std::is_same_v<decltype(x), std::monostate>) {
                // Nulls place their own comma, because item handles only the four value kinds.
                if (out.size() > start + 1) out += ',';
                out += "null";
              } else {
                item(x);
              }
            });
          }
          return true;
        } else {
          return false;
        }
      },
      value);
  if (!list || !ok) return false;
  out += ']';
  return true;
}

}  // namespace

std::optional<std::string> list_json_text(const PrimV& value) {
  std::string out;
  if (!append_list_json(out, value)) return std::nullopt;
  return out;
}

std::optional<std::string> list_json_blob(const PrimV& value, std::uint8_t tag) {
  std::string out(1, static_cast<char>(tag));
  if (!append_list_json(out, value)) return std::nullopt;
  return out;
}

std::string float_shortest_sql(double value) {
  // Has to come first: the writer's status is ignored below on the ground that the value is
  // finite.
  if (!std::isfinite(value)) return float_sql_literal(value);
  std::string out;
  (void)types::write_float_plain(out, value);  // finite: cannot fail
  return float_sql_text_or_exact(std::move(out), value);
}

}  // namespace nuxo::core
