#pragma once
// A writer of Arrow IPC files (the Arrow project's file format, metadata
// version 5, little-endian, no compression) for flat nullable columns of
// Bool, Int64, Float64 and LargeUtf8, all rows in one record batch.

#include <cstdint>
#include <string>
#include <vector>

namespace nuxo::core {

enum class ArrowColumnType : std::uint8_t { Bool, Int64, Float64, LargeUtf8 };

// One column's buffers as Arrow lays them out: a validity bitmap (bit i set
// for a present value, least significant bit first), then the values: bits
// for Bool, 8-byte little-endian numbers for Int64 and Float64, 64-bit end
// offsets into `data` for LargeUtf8 (length + 1 of them, from 0).
struct ArrowColumnData {
  std::string name;
  ArrowColumnType type = ArrowColumnType::LargeUtf8;
  std::int64_t null_count = 0;
  std::vector<std::uint8_t> validity;
  std::vector<std::uint8_t> values;
  std::vector<std::int64_t> offsets;
  std::string data;
};

// The whole file. REQUIRES: every column holds `rows` values.
std::vector<std::uint8_t> write_arrow_ipc_file(const std::vector<ArrowColumnData>& columns, std::int64_t rows);

}  // namespace nuxo::core
