#pragma once
// The one rendering of IR and analysed values inside messages ("Unsupported
// expression in SET: {}", "... expects boolean operands, got {}"):
//  - a variant without payload: its name;                    NullV
//  - a variant with unnamed payload: name(values, ...);      IntV(1)
//  - a record or a variant with named fields:
//    name { field: value, ... }, or the name alone without fields;
//  - a text in double quotes, with \" \\ \n \r \t \0 and \u{hex} for the
//    other control characters;
//  - a boolean as true / false, an integer in decimal;
//  - a float in the fewest digits that read back to the same value, in
//    fixed notation, with ".0" when it is integral (1.0, 0.5, -0.0, NaN,
//    inf, -inf);
//  - an optional as None or Some(value), a list as [a, b], a pair as (a, b);
//  - an owned child as the child itself.
//
// Printers call the writer once per value; the writer places the ", "
// separators between the values of one level.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuxo::ql {

class DebugWriter {
 public:
  // REQUIRES: `out` outlives the writer.
  explicit DebugWriter(std::string& out) : out_(out) {}
  DebugWriter(const DebugWriter&) = delete;
  DebugWriter& operator=(const DebugWriter&) = delete;

  void unit(std::string_view name);
  void text(std::string_view value);
  void boolean(bool value);
  void integer(std::int64_t value);
  void real(double value);

  // name(...): `items` writes the payload values.
  template <class F>
  void tuple(std::string_view name, F&& items) {
    open(name, "(");
    nested(items);
    out_.push_back(')');
  }

  // name { ... }: `fields` calls field() once per field.
  template <class F>
  void record(std::string_view name, F&& fields) {
    open(name, " { ");
    nested(fields);
    out_.append(" }");
  }

  // "name: value" inside a record; `value` writes exactly one value.
  template <class F>
  void field(std::string_view name, F&& value) {
    separate();
    out_.append(name);
    out_.append(": ");
    first_ = true;  // the value follows the colon, not a separator
    value();
    first_ = false;
  }

  // [...]: `items` writes the elements.
  template <class F>
  void list(F&& items) {
    open({}, "[");
    nested(items);
    out_.push_back(']');
  }

  template <class Range, class F>
  void list_of(const Range& range, F&& each) {
    list([&] {
      for (const auto& element : range) each(element);
    });
  }

  // (a, b): `items` writes the two values.
  template <class F>
  void pair(F&& items) {
    open({}, "(");
    nested(items);
    out_.push_back(')');
  }

  template <class T, class F>
  void optional(const std::optional<T>& value, F&& each) {
    if (!value) {
      unit("None");
      return;
    }
    tuple("Some", [&] { each(*value); });
  }

 private:
  void separate() {
    if (!first_) out_.append(", ");
    first_ = false;
  }
  void open(std::string_view name, std::string_view bracket) {
    separate();
    out_.append(name);
    out_.append(bracket);
  }
  template <class F>
  void nested(F& body) {
    first_ = true;
    body();
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;
};

// The debug form of one value as a new text; write_debug(DebugWriter&,
// const T&) is found beside T.
template <class T>
std::string debug_text(const T& value) {
  std::string out;
  DebugWriter w(out);
  write_debug(w, value);
  return out;
}

}  // namespace nuxo::ql
