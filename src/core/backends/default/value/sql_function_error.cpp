/*
 * Words codec and rendering failures as SQL function errors. A run-time value met where a property
 * value was expected is named by its Cypher kind; other failures keep their own text.
 */
#include "core/backends/default/value/sql_function_error.h"

#include <optional>

#include <fmt/format.h>

#include "types/codec/runtime_format.h"

namespace nuxo::core {
namespace {

// The Cypher kind of a run-time value by its first byte.
std::optional<std::string_view> runtime_kind_name(std::uint8_t tag) {
  switch (tag) {
    case types::kNodeRefBlobTag:
    case types::kNodeJsonBlobTag: return "Node";
    case types::kRelationshipRefBlobTag:
    case types::kRelationshipJsonBlobTag: return "Relationship";
    case types::kPathRefBlobTag:
    case types::kPathJsonBlobTag: return "Path";
    case types::kMapJsonBlobTag: return "Map";
    case types::kJsonValueBlobTag: return "List or Map";
    // No name means the tag is not a known run-time value, and the caller falls back to the
    // codec's text.
    default: return std::nullopt;
  }
}

}  // namespace

SqlFunctionError function_error(const types::CodecError& e) {
  // Only this kind of error is reworded, using e.tag: kMapJsonBlobTag ends the message with "got
  // Map".
  if (e.kind == types::CodecErrorKind::UnexpectedTag) {
    if (std::optional<std::string_view> kind = runtime_kind_name(e.tag)) {
      return {fmt::format("TypeError: InvalidArgumentType: expected a null, boolean, number, string, temporal or list "
                          "property value, got {}",
                          *kind),
              0};
    }
  }
  return {e.display(), 0};
}

SqlFunctionError function_error(const types::RenderError& e) {
  // Unwraps the codec error so that it gets the same wording as a direct decode failure.
  if (e.kind == types::RenderErrorKind::Decode) return function_error(e.decode);
  return {e.display(), 0};
}

}  // namespace nuxo::core
