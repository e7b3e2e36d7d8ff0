// The Arrow IPC file reader: files of our own writer read back, and hostile
// files (truncated, bit-flipped, hand-broken) refused with the reader's
// messages, never read out of bounds (run under ASan/UBSan).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/arrow/ipc_file_reader.h"
#include "core/arrow/ipc_file_writer.h"
#include "core/bound/arrow_rows.h"
#include "types/render/sql_literal.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

namespace fs = std::filesystem;

std::vector<std::uint8_t> sample_file() {
  ArrowColumnData ints{"i", ArrowColumnType::Int64, 1, {0b101}, {}, {}, {}};
  for (std::int64_t v : {std::int64_t{-5}, std::int64_t{0}, INT64_MAX}) {
    ints.values.insert(ints.values.end(), reinterpret_cast<const std::uint8_t*>(&v), reinterpret_cast<const std::uint8_t*>(&v) + 8);
  }
  ArrowColumnData texts{"s", ArrowColumnType::LargeUtf8, 0, {0b111}, {}, {0, 1, 1, 4}, "a\xc3\xa9z"};
  ArrowColumnData bools{"b", ArrowColumnType::Bool, 1, {0b011}, {0b001}, {}, {}};
  ArrowColumnData floats{"f", ArrowColumnType::Float64, 0, {0b111}, {}, {}, {}};
  for (double v : {1.5, -0.0, 1e20}) {
    floats.values.insert(floats.values.end(), reinterpret_cast<const std::uint8_t*>(&v), reinterpret_cast<const std::uint8_t*>(&v) + 8);
  }
  return write_arrow_ipc_file({ints, texts, bools, floats}, 3);
}

// Every cell as an SQL literal, rows joined by "|"; or the first failure.
std::string read_all(std::span<const std::uint8_t> bytes) {
  auto file = read_arrow_ipc_for_bind(bytes);
  if (!file) return "error: " + file.error();
  auto rows = arrow_rows(file->names, file->chunks, ArrowColumnsForm::Chunks);
  if (!rows) return "error: " + rows.error();
  std::string out;
  for (std::int64_t r = 0; r < rows->rows; ++r) {
    if (r > 0) out += "|";
    for (std::size_t c = 0; c < rows->columns.size(); ++c) {
      if (c > 0) out += ",";
      auto v = arrow_rows_value_at(*rows, static_cast<std::uint64_t>(r), c);
      out += v ? types::render_sql_literal(types::sql_value_ref(*v)) : "<" + v.error() + ">";
    }
  }
  return out;
}

TEST(ArrowIpcReader, ReadsOurOwnFilesBack) {
  const std::vector<std::uint8_t> file = sample_file();
  auto read = read_arrow_ipc_for_bind(file);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->names, (std::vector<std::string>{"i", "s", "b", "f"}));
  EXPECT_EQ(read_all(file), "-5,'a',X'01',1.5|NULL,'',X'00',-0.0|9223372036854775807,'éz',NULL,100000000000000000000.0");
}

TEST(ArrowIpcReader, RefusesFilesItCannotTrust) {
  const std::vector<std::uint8_t> good = sample_file();
  auto broken = [&](auto edit) {
    std::vector<std::uint8_t> b = good;
    edit(b);
    return read_all(b);
  };
  // Offsets of the footer length and of the first record batch's message.
  const std::size_t footer_len_at = good.size() - 10;
  std::int32_t footer_len;
  std::memcpy(&footer_len, good.data() + footer_len_at, 4);
  struct Case {
    const char* what;
    std::string result;
    const char* expected_prefix;
  };
  const std::string stream_like(good.begin() + 8, good.end() - 10 - footer_len);
  const Case cases[] = {
      {"empty", read_all({}), "error: Arrow IPC file is empty"},
      {"magic only", read_all(std::vector<std::uint8_t>{'A', 'R', 'R', 'O', 'W', '1', 0, 0}),
       "error: failed to read Arrow IPC file metadata: "},
      {"stream format (no footer)",
       read_all(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(stream_like.data()), stream_like.size())),
       "error: failed to read Arrow IPC file metadata: "},
      {"footer length past the start",
       broken([&](auto& b) { std::int32_t v = 1 << 30; std::memcpy(b.data() + footer_len_at, &v, 4); }),
       "error: failed to read Arrow IPC file metadata: footer length is out of range"},
      {"negative footer length",
       broken([&](auto& b) { std::int32_t v = -8; std::memcpy(b.data() + footer_len_at, &v, 4); }),
       "error: failed to read Arrow IPC file metadata: footer length is out of range"},
      {"trailing magic broken", broken([&](auto& b) { b.back() = 'X'; }),
       "error: failed to read Arrow IPC file metadata: not an Arrow IPC file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.substr(0, std::strlen(c.expected_prefix)), c.expected_prefix) << c.what << ": " << c.result;
  }
}

// Files of our writer and of the reference writer (kept as decoder fuzz seeds).
std::vector<std::vector<std::uint8_t>> corpus_bases() {
  std::vector<std::vector<std::uint8_t>> bases{sample_file()};
  for (const char* seed : {"b3dbde59b34a30db5958bc90041e699012401076", "5f6d4376db7fd78227929477e8befce21091983f",
                           "328e9e29bc0ea4e256c9ae96a1a4de9040cc6cee"}) {
    std::ifstream in(fs::path(NUXO_SOURCE_DIR) / "fuzz/seeds/decoders" / seed, std::ios::binary);
    bases.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return bases;
}

TEST(ArrowIpcReader, TruncatedAndBitFlippedFilesNeverReadOutOfBounds) {
  int accepted = 0;
  int refused = 0;
  for (const auto& base : corpus_bases()) {
    ASSERT_GT(base.size(), 100u);
    ASSERT_EQ(read_all(base).rfind("error: failed", 0), std::string::npos) << read_all(base);
    // Every proper prefix loses the trailing magic or the footer (every
    // length near the end, where the footer is, then every 7th).
    for (std::size_t n = 1; n < base.size(); n += n + 512 >= base.size() ? 1 : 7) {
      const std::string r = read_all(std::span(base.data(), n));
      EXPECT_EQ(r.rfind("error: ", 0), 0u) << "prefix " << n;
    }
    // Each byte replaced (0xff at even positions, its low bit flipped at odd
    // ones); whatever the reader accepts must read without a fault.
    for (std::size_t at = 0; at < base.size(); ++at) {
      const std::uint8_t v = at % 2 == 0 ? std::uint8_t{0xff} : static_cast<std::uint8_t>(base[at] ^ 0x01);
      if (base[at] == v) continue;
      std::vector<std::uint8_t> b = base;
      b[at] = v;
      const std::string r = read_all(b);
      if (r.rfind("error: failed to read Arrow IPC", 0) == 0 || r.rfind("error: Arrow", 0) == 0) {
        ++refused;
      } else {
        ++accepted;
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace nuxo::core
