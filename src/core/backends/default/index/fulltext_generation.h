#pragma once
// The builds kept in a full-text index directory. Each build of the index
// lies in a directory of its own, "g<N>", and the file "current" names the
// one in use. A build is named only once it is committed whole, by a file
// written aside and renamed over "current", so that a reader finds the old
// build or the new one, never a part of one, and a build that a crash cut
// short is never used. Earlier versions kept the index in the directory
// itself; such a directory has no "current".

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/backends/default/index/vector_index_definition.h"

namespace nuxo::core {

// The build "current" names; none when the directory has no "current".
[[nodiscard]] IndexValue<std::optional<std::uint64_t>> read_current_fulltext_build(
    const std::filesystem::path& index_dir);

std::filesystem::path fulltext_build_dir(const std::filesystem::path& index_dir, std::uint64_t build);

// The number for a new build: above the current one and above every build
// directory present (a build that never became current included).
[[nodiscard]] IndexValue<std::uint64_t> next_fulltext_build(const std::filesystem::path& index_dir);

// Makes `build` the current one: "current" is written aside, flushed to disk
// and renamed into place.
[[nodiscard]] IndexResult publish_fulltext_build(const std::filesystem::path& index_dir, std::uint64_t build);

// Removes everything in the directory but "current" and the build `keep`:
// earlier builds, builds that never became current and the files of the
// earlier layout. What cannot be removed now stays for the next build.
void remove_other_fulltext_builds(const std::filesystem::path& index_dir, std::uint64_t keep);

}  // namespace nuxo::core
