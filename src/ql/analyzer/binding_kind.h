#pragma once
// What a variable is bound to: the kinds a pattern or a projection gives a
// name. Unknown (a list element, a procedure output, an expression of unknown
// kind) conflicts with nothing.

#include <cstdint>
#include <string_view>

namespace nuxo::ql::analyzer {

enum class BindingKind : std::uint8_t { Node, Relationship, Path, Value, Unknown };

// "node", "relationship", "path", "value" or "unknown".
std::string_view binding_kind_word(BindingKind kind);

// What a value certainly is when it is not null: what refusals of a misused
// operand rest on. Unknown wherever the analysis cannot be sure (a
// parameter, a property, a function's result, arithmetic over unknowns).
// Pattern is a pattern predicate, which is no value. The temporal kinds come
// from the constructors (date(...), duration(...)).
enum class CertainKind : std::uint8_t {
  Unknown, Node, Relationship, Path, Boolean, Integer, Float, String, List, Map, Pattern,
  Date, LocalTime, Time, LocalDateTime, DateTime, Duration,
  // The literal null, only as a function's argument.
  Null
};

// Date, LocalTime, Time, LocalDateTime or DateTime: a point in time.
bool is_instant_kind(CertainKind kind);

// "a node", "an integer", ..., "a value" for Unknown.
std::string_view certain_kind_phrase(CertainKind kind);

// The certain kind of a name bound as `kind`: a graph entity, else Unknown.
CertainKind certain_kind_of(BindingKind kind);

}  // namespace nuxo::ql::analyzer
