// libFuzzer target for the readers of stored and run-time values, of Arrow
// IPC files and of vector sidecar files. Every input is one column value (as
// a BLOB and as TEXT); when it starts with the Arrow magic, an IPC file to
// bind; when it starts with "sidecar:", the rest is the current file of a
// vector index, opened as the index's open does. The readers must not crash,
// must not trip a sanitizer and must not allocate out of proportion to the
// input. A value that decodes and encodes must read back to the same stored
// form (compared as bytes, so NaN coordinates compare equal).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/arrow/ipc_file_reader.h"
#include "core/backends/default/index/vector_sidecar.h"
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
  auto rows = nuxo::core::arrow_rows(file->names, file->chunks, nuxo::core::ArrowColumnsForm::Chunks);
  if (!rows) return;
  std::int64_t budget = kIpcCells;
  for (std::int64_t r = 0; r < rows->rows && budget > 0; ++r) {
    for (std::size_t c = 0; c < rows->columns.size() && budget > 0; ++c, --budget) {
      (void)nuxo::core::arrow_rows_value_at(*rows, static_cast<std::uint64_t>(r), c);
    }
  }
}

// The sidecar root of the index the sidecar inputs open (made once).
constexpr std::string_view kSidecarPrefix = "sidecar:";
std::string& sidecar_root() {
  static std::string root;
  return root;
}

nuxo::core::VectorIndexDefinition sidecar_definition() {
  nuxo::core::VectorIndexDefinition d;
  d.index_name = "v";
  d.properties = {"vec"};
  d.dimensions = 4;
  d.metric = "cosine";
  d.scalar_kind = "f32";
  d.sidecar_engine = "usearch";
  d.sidecar_options_json = "{}";
  d.cache_policy = "none";
  d.cache_engine = "row_blob_v1";
  d.cache_options_json = "{}";
  d.sidecar_token = nuxo::core::vector_sidecar_token(1);
  return d;
}

// The bytes as the index's current file, opened as a memory-mapped view
// (the cache off) and loaded (the cache on); whatever opens is searched.
void exercise_sidecar(std::span<const std::uint8_t> bytes) {
  static const nuxo::core::VectorIndexDefinition definition = sidecar_definition();
  auto path = nuxo::core::vector_sidecar_file_path(sidecar_root(), definition.index_name, *definition.sidecar_token);
  if (!path) return;
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
  std::ofstream(*path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (const char* entries : {"0", "1"}) {
    setenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES", entries, 1);
    auto opened = nuxo::core::open_vector_sidecar(sidecar_root(), definition);
    if (opened) (void)nuxo::core::search_opened_vector_index(**opened, {1.0F, 0.0F, 0.0F, 0.0F}, 1);
  }
  // Empties the cache: the next input's file is never taken for this one.
  setenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES", "0", 1);
  (void)nuxo::core::open_vector_sidecar(sidecar_root(), definition);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuxo-fuzz-sidecar-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) sidecar_root() = pattern;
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
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!sidecar_root().empty() && text.starts_with(kSidecarPrefix)) exercise_sidecar(blob.subspan(kSidecarPrefix.size()));

  const std::size_t largest = nuxo::fuzz::stop_watching_allocations();
  check(largest <= kBytesPerInputByte * size + kSlack, "allocation out of proportion to the input");
  return 0;
}
