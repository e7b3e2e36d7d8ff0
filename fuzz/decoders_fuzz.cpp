// libFuzzer target for the readers of stored and run-time values and of Arrow
// IPC files. Every input is one column value (as a BLOB and as TEXT) and,
// when it starts with the Arrow magic, an IPC file to bind; the readers must not crash,
// must not trip a sanitizer and must not allocate out of proportion to the
// input. A value that decodes and encodes must read back to the same stored
// form (compared as bytes, so NaN coordinates compare equal).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/arrow/ipc_file_reader.h"
#include "core/bound/arrow_rows.h"
#include "fuzz_checks.h"
#include "types/cell/cell_value.h"
#include "types/codec/property_codec.h"
#include "types/cypher_order/cypher_order_key.h"
#include "types/render/sql_literal.h"
#include "types/render/value_display.h"
#include "types/render/value_json.h"
#include "types/temporal/temporal_text_read.h"

namespace {

// Largest single allocation allowed for an input of n bytes. Decoded values
// are bigger than their bytes (a two-byte JSON element becomes a whole
// PropertyValue), so the factor is generous; what it catches is a count read
// from the input and trusted.
constexpr std::size_t kBytesPerInputByte = 256;
constexpr std::size_t kSlack = 64 * 1024;

void check(bool ok, const char* what) { nuxo::fuzz::check(ok, "decoder", what); }

void exercise(const nuxo::types::SqlValueRef& column) {
  using namespace nuxo::types;
  (void)render_sql_literal(column);
  (void)render_stored_value_json(column);
  (void)render_stored_value_display(column);
  (void)render_value_cell(column);
  (void)cypher_order_key(column);
}

// Reads the file for binding and at most kIpcCells of its cells: whatever the
// reader accepts must convert without a fault.
constexpr std::int64_t kIpcCells = 4096;
void exercise_ipc(std::span<const std::uint8_t> bytes) {
  auto file = nuxo::core::read_arrow_ipc_for_bind(bytes);
  if (!file) return;
  auto rows = nuxo::core::arrow_rows(file->names, file->chunks);
  if (!rows) return;
  std::int64_t budget = kIpcCells;
  for (std::int64_t r = 0; r < rows->rows && budget > 0; ++r) {
    for (std::size_t c = 0; c < rows->columns.size() && budget > 0; ++c, --budget) {
      (void)nuxo::core::arrow_rows_value_at(*rows, static_cast<std::uint64_t>(r), c);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nuxo::fuzz::install_allocation_hooks();
  // Load the time-zone database before measuring: it is read once per process.
  (void)nuxo::types::parse_zoned_datetime("2024-01-01T00:00:00[Europe/Paris]");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nuxo::types;
  const std::span<const std::uint8_t> blob(data, size);
  nuxo::fuzz::start_watching_allocations();

  auto decoded = decode_property_blob(blob);
  if (decoded) {
    if (auto stored = encode_property_value(*decoded)) {
      auto again = decode_property_value(sql_value_ref(*stored));
      check(again.ok(), "encode(v) does not decode");
      auto restored = encode_property_value(*again);
      check(restored.ok(), "decode(encode(v)) does not encode");
      check(*restored == *stored, "encode(decode(encode(v))) differs from encode(v)");
    }
  }
  exercise(SqlValueRef(blob));
  exercise(SqlValueRef(std::string_view(reinterpret_cast<const char*>(data), size)));
  if (size >= 6 && std::string_view(reinterpret_cast<const char*>(data), 6) == "ARROW1") exercise_ipc(blob);

  const std::size_t largest = nuxo::fuzz::stop_watching_allocations();
  check(largest <= kBytesPerInputByte * size + kSlack, "allocation out of proportion to the input");
  return 0;
}
