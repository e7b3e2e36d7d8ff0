/*
 * Exercises a pool of text buffers: a chunk handed back is kept, up to a byte cap, for a later
 * take that it is large enough for. The pool outlives a single test, so the cases that compare
 * addresses or count bytes first drop whatever earlier ones left. The last case looks at reuse
 * from the side of ReadAheadRows, where a wrongly shared chunk would show up as altered text.
 */
#include "core/backends/default/runtime/text_chunk_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/backends/default/runtime/result_table.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

constexpr std::size_t kOdd = 123457;

TEST(TextChunkPool, AGivenChunkServesTheNextTakeItFits) {
  drop_text_chunks();
  TextChunk first = take_text_chunk(kOdd);
  ASSERT_GE(first.size, kOdd);
  // The address is noted before the move, since it is what tells later whether the same buffer
  // came back.
  const char* kept = first.bytes.get();
  give_text_chunk(std::move(first));
  TextChunk larger = take_text_chunk(kOdd + 1);  // too large for it
  EXPECT_NE(larger.bytes.get(), kept);
  TextChunk again = take_text_chunk(kOdd);
  // The take that was too large did not push the kept chunk out; it is still there for a request
  // of its own size.
  EXPECT_EQ(again.bytes.get(), kept);
  EXPECT_EQ(again.size, kOdd);
  give_text_chunk(std::move(larger));
  give_text_chunk(std::move(again));
}

TEST(TextChunkPool, KeepsNoMoreThanItsCap) {
  // Two chunks of 3/4 of the cap: the second does not fit beside the first.
  constexpr std::size_t kBig = kTextChunkPoolBytes / 4 * 3 + 1;
  drop_text_chunks();
  EXPECT_EQ(kept_text_chunk_bytes(), 0u);
  TextChunk a = take_text_chunk(kBig);
  TextChunk b = take_text_chunk(kBig);
  give_text_chunk(std::move(a));
  EXPECT_EQ(kept_text_chunk_bytes(), kBig);
  give_text_chunk(std::move(b));
  // Two chunks would need about one and a half times the cap, so the count stays at one chunk.
  EXPECT_EQ(kept_text_chunk_bytes(), kBig);
  TextChunk back = take_text_chunk(kBig);
  // The count covers chunks resting in the pool, so one that has been taken out no longer adds to
  // it.
  EXPECT_EQ(kept_text_chunk_bytes(), 0u);
  give_text_chunk(std::move(back));
  drop_text_chunks();
  EXPECT_EQ(kept_text_chunk_bytes(), 0u);
}

// Rows dropped give their chunks to the next rows; rows still held keep
// their texts whatever the others do.
TEST(TextChunkPool, RowsKeepTheirTextsWhileOthersReuseChunks) {
  const auto fill = [](ReadAheadRows& rows, char c) {
    for (int r = 0; r < 2000; ++r) {
      types::CellValue cell;
      cell.kind = types::CellKind::OwnedText;
      // The repeated letter names the fill and the number names the row, so bytes overwritten by
      // another fill or read from a wrong row would not match.
      cell.owned = std::string(100, c) + std::to_string(r);
      rows.append(cell);
      rows.end_row();
    }
  };
  auto held = std::make_unique<ReadAheadRows>(1);
  fill(*held, 'h');
  for (char c : {'a', 'b', 'c'}) {
    // Destroyed at the end of each pass, before the next fill starts, while the rows in held stay
    // alive throughout.
    ReadAheadRows passing(1);
    fill(passing, c);
  }
  ReadAheadRows last(1);
  fill(last, 'z');
  std::vector<types::CellValue> loaded;
  for (std::size_t r = 0; r < 2000; ++r) {
    held->load_row(r, loaded);
    EXPECT_EQ(loaded[0].text(), std::string(100, 'h') + std::to_string(r));
    last.load_row(r, loaded);
    EXPECT_EQ(loaded[0].text(), std::string(100, 'z') + std::to_string(r));
  }
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::core
