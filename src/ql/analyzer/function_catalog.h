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
#include "ql/analyzer/expression.h"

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
  // What a call of `name` certainly returns when it returns no null
  // (date() a date, count() an integer); Unknown when that is not certain.
  virtual CertainKind result_kind(std::string_view name) const = 0;
  // Why the analysed call `call`, whose arguments are known before the
  // statement runs (date('2020-13-01')), can never succeed, in the words the
  // engine would fail it with; nothing when it can, or when it is not known.
  virtual std::optional<std::string> refuse_constant_call(const FunctionE& call) const = 0;
  // Whether a call of `name` reads calls among its arguments in its own way
  // (duration.between(time('14:30'), ...)), so they are checked with it.
  virtual bool reads_argument_calls(std::string_view name) const = 0;
};

}  // namespace nuxo::ql::analyzer
