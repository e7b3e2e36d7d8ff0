#pragma once
// The form in which MERGE compares a stored list with a key list. Lists that
// Cypher finds equal may be stored apart: [1, 2] as integers, [1.0, 2.0] as
// floats, [1, 2.0] as a generic list. Their key form is one generic list
// (tag 0x30 and its JSON text) in which every float that equals an integer
// is that integer. Any other value is its own key form.

#include <cstdint>
#include <optional>
#include <span>

#include "core/backends/default/value/function_frame.h"
#include "types/property_value.h"

namespace nuxo::core {

// The key form of a stored list BLOB that may hold numbers; none for any
// other value or bytes that are no such list.
std::optional<types::ByteString> merge_list_key(std::span<const std::uint8_t> blob);

// nuxo_merge_list_key(value): the key form of the value.
FunctionResult merge_list_key_function(SqlArgs args, int param);

}  // namespace nuxo::core
