#pragma once
// A saved HNSW file mapped read-only, its trailer and layout checked before
// anything reads it. The check walks every neighbour list; a process-wide
// memo of the files that passed lets a later map of the same unchanged file
// skip it. The footer of a file with a trailer must name the generation of
// the file's name and the point count of its graph. A
// file is known by its path (database root and generation), device, inode,
// length and modification and change times, read from the mapped
// descriptor: a file replaced or written in place is checked again.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/backends/default/index/vector_index_definition.h"
#include "core/backends/default/index/vector_sidecar_points.h"

namespace nuxo::core {

class MappedVectorSidecar {
 public:
  MappedVectorSidecar() = default;
  MappedVectorSidecar(const MappedVectorSidecar&) = delete;
  MappedVectorSidecar& operator=(const MappedVectorSidecar&) = delete;
  MappedVectorSidecar(MappedVectorSidecar&& other) noexcept;
  MappedVectorSidecar& operator=(MappedVectorSidecar&& other) noexcept;
  ~MappedVectorSidecar();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  // The file split into the library's bytes and the entities of its points
  // (views of the mapping).
  const VectorSidecarParts& parts() const { return parts_; }

 private:
  friend IndexValue<MappedVectorSidecar> map_vector_sidecar(const std::string& path, std::string_view context);
  void release();

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  VectorSidecarParts parts_;
};

// The file mapped once its layout is checked (or known to be sound);
// "{context}: ..." otherwise.
[[nodiscard]] IndexValue<MappedVectorSidecar> map_vector_sidecar(const std::string& path, std::string_view context);

// Whether a file last changed at `ctime_ns` would show a later change in
// its times: the file system stamps writes from a clock that ticks every few
// milliseconds (whole seconds on some), so a write in the tick of the last
// one could leave them as they are.
bool vector_sidecar_change_settled(std::int64_t ctime_ns);

// Whether the memo holds the file as it is now (for tests).
bool vector_sidecar_layout_remembered(const std::string& path);

}  // namespace nuxo::core
