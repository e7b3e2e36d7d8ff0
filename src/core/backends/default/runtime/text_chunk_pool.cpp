/*
 * Keeps returned buffers in one list for the process and serves each request from the tightest
 * fit. The list and its byte count change together under one mutex, so the count stays the sum of
 * the kept sizes. Chunk memory is allocated and freed outside the lock.
 */
#include "core/backends/default/runtime/text_chunk_pool.h"

#include <mutex>
#include <utility>
#include <vector>

namespace nuxo::core {
namespace {

struct TextChunkPool {
  std::mutex mutex;
  std::vector<TextChunk> chunks;
  std::size_t bytes = 0;
};

// Never destroyed: a table dropped by an exit handler still gives back.
TextChunkPool& text_chunk_pool() {
  static TextChunkPool* const pool = new TextChunkPool();
  return *pool;
}

}  // namespace

TextChunk take_text_chunk(std::size_t size) {
  TextChunkPool& pool = text_chunk_pool();
  {
    const std::lock_guard lock(pool.mutex);
    auto best = pool.chunks.end();
    for (auto it = pool.chunks.begin(); it != pool.chunks.end(); ++it) {
      // For 100 bytes with 64, 256 and 128 kept, this picks 128.
      if (it->size >= size && (best == pool.chunks.end() || it->size < best->size)) best = it;
    }
    if (best != pool.chunks.end()) {
      TextChunk out = std::move(*best);
      // The last chunk fills the gap, so nothing shifts and the list has no fixed order. The test
      // avoids moving a chunk onto itself.
      if (best != pool.chunks.end() - 1) *best = std::move(pool.chunks.back());
      pool.chunks.pop_back();
      pool.bytes -= out.size;
      return out;
    }
  }
  // The bytes are uninitialised, and a reused chunk is not cleared either, so write before
  // reading.
  return TextChunk{std::make_unique_for_overwrite<char[]>(size), size};
}

void give_text_chunk(TextChunk chunk) {
  TextChunkPool& pool = text_chunk_pool();
  {
    const std::lock_guard lock(pool.mutex);
    // A chunk larger than the whole limit is never kept.
    if (pool.bytes + chunk.size <= kTextChunkPoolBytes) {
      pool.bytes += chunk.size;
      pool.chunks.push_back(std::move(chunk));
      return;
    }
  }
  // Freed here, outside the lock.
}

void drop_text_chunks() {
  TextChunkPool& pool = text_chunk_pool();
  // Declared outside the locked block, so the chunks are freed after the mutex is released.
  std::vector<TextChunk> dropped;
  {
    const std::lock_guard lock(pool.mutex);
    dropped.swap(pool.chunks);
    pool.bytes = 0;
  }
}

std::size_t kept_text_chunk_bytes() {
  TextChunkPool& pool = text_chunk_pool();
  const std::lock_guard lock(pool.mutex);
  return pool.bytes;
}

}  // namespace nuxo::core
