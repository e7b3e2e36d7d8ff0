#pragma once
// A reader of Arrow IPC files (the Arrow project's file format, with its
// footer) for binding: the schema's field names and, per column, one array
// per record batch. The bytes are untrusted: they are copied into an owned
// aligned buffer, every flatbuffer is verified, and every buffer, offset and
// length is checked before an array is handed out.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/arrow/arrow_array.h"
#include "types/result.h"

namespace nuxo::core {

struct ArrowIpcColumns {
  std::vector<std::string> names;
  // Per column, its arrays in batch order; at least one (an empty array of
  // the field's type when the file has no batches).
  std::vector<std::vector<ArrowArrayView>> chunks;
};

Result<ArrowIpcColumns, std::string> read_arrow_ipc_for_bind(std::span<const std::uint8_t> bytes);

}  // namespace nuxo::core
