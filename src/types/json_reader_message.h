#pragma once

#include <string>
#include <string_view>

namespace nuxo::types {

// The JSON reader's exception text (`what()`) without its "[json.exception...] "
// prefix. The text may quote the offending input; bytes that are not UTF-8
// become '?' so that the message itself is always valid UTF-8.
std::string json_reader_message(std::string_view what);

}  // namespace nuxo::types
