#pragma once
// What the engine that compiles the analysed statements knows of functions:
// the analyzer itself knows no function names, so it asks the engine about
// every call it meets and reports the refusal where the call stands. Without
// a catalogue every call is taken as written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ql/analyzer/binding_kind.h"

namespace nuxo::ql::analyzer {

struct FunctionRefusal {
  // No function has the name; otherwise `message` says what the engine
  // refuses in the call (its argument count, DISTINCT).
  bool unknown = false;
  std::string message;
};

class FunctionCatalog {
 public:
  virtual ~FunctionCatalog() = default;
  // Why a call of `name` (namespace parts joined by ".", as written) with
  // `arguments` arguments cannot be compiled; nothing when it can.
  virtual std::optional<FunctionRefusal> refuse_call(std::string_view name, std::size_t arguments,
                                                     bool distinct) const = 0;
  // What argument `index` of a call of `name` takes ("a node or null"), when
  // it cannot take an argument that certainly is `kind`; nothing when it can.
  // A pattern is refused by every function that does not test it.
  virtual std::optional<std::string> refuse_argument(std::string_view name, std::size_t index,
                                                     CertainKind kind) const = 0;
  // Why `.key` cannot be read from what a call of `name` returns (a date has
  // no component 'foo'); nothing when it can, or when the kind of what the
  // call returns is not known.
  virtual std::optional<std::string> refuse_property(std::string_view name, std::string_view key) const = 0;
};

}  // namespace nuxo::ql::analyzer
