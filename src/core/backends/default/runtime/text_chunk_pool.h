#pragma once
// Memory for the texts of result rows, kept between tables: a table gives
// its chunks back to one pool of the process when it is dropped, and the
// next table takes them. A run of statements then reuses its result memory
// instead of handing it back to the system and faulting it in again. The
// pool keeps at most kTextChunkPoolBytes; any thread may take and give.

#include <cstddef>
#include <memory>

namespace nuxo::core {

struct TextChunk {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

inline constexpr std::size_t kTextChunkPoolBytes = std::size_t{4} << 20;

// A chunk of at least `size` bytes: the smallest kept one that is large
// enough, else a new one of `size` bytes.
TextChunk take_text_chunk(std::size_t size);

// Keeps `chunk` for a later take while the pool has room for it; frees it
// otherwise.
void give_text_chunk(TextChunk chunk);

// Frees every kept chunk.
void drop_text_chunks();

// The bytes of the chunks kept now.
std::size_t kept_text_chunk_bytes();

}  // namespace nuxo::core
