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

}  // namespace nuxo::ql::analyzer
