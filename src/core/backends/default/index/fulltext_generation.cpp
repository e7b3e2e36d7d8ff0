#include "core/backends/default/index/fulltext_generation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/index/sidecar_paths.h"

namespace nuxo::core {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCurrentFile = "current";
constexpr const char* kCurrentAside = "current.new";

// "g" and decimal digits: the number of a build directory.
std::optional<std::uint64_t> build_number(const std::string& name) {
  if (name.size() < 2 || name[0] != 'g') return std::nullopt;
  std::uint64_t n = 0;
  const char* end = name.data() + name.size();
  auto [at, ec] = std::from_chars(name.data() + 1, end, n);
  if (ec != std::errc() || at != end) return std::nullopt;
  return n;
}

// Writes `bytes` to a new file at `path` and flushes it to disk.
IndexResult write_synced(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Err(errno_text());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string message = errno_text();
      ::close(fd);
      return Err(message);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const std::string message = errno_text();
    ::close(fd);
    return Err(message);
  }
  if (::close(fd) != 0) return Err(errno_text());
  return {};
}

// A rename is durable once its directory is flushed.
void sync_dir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

IndexValue<std::optional<std::uint64_t>> read_current_fulltext_build(const fs::path& index_dir) {
  std::ifstream in(index_dir / kCurrentFile, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(index_dir / kCurrentFile, ec) && !ec) return std::optional<std::uint64_t>{};
    return Err(fmt::format("open index: cannot read {}", (index_dir / kCurrentFile).string()));
  }
  std::string text(32, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::uint64_t build = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, build);
  if (text.empty() || ec != std::errc() || at != end)
    return Err(fmt::format("open index: {} does not name a build", (index_dir / kCurrentFile).string()));
  return std::optional<std::uint64_t>{build};
}

fs::path fulltext_build_dir(const fs::path& index_dir, std::uint64_t build) {
  return index_dir / fmt::format("g{}", build);
}

IndexValue<std::uint64_t> next_fulltext_build(const fs::path& index_dir) {
  std::uint64_t highest = 0;
  // An unreadable "current" is replaced by the new build.
  if (auto current = read_current_fulltext_build(index_dir); current && *current) highest = **current;
  std::error_code ec;
  for (fs::directory_iterator it(index_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto n = build_number(it->path().filename().string()); n && *n > highest) highest = *n;
  }
  if (ec) return Err(fmt::format("create fulltext sidecar: {}", ec.message()));
  return highest + 1;
}

IndexResult publish_fulltext_build(const fs::path& index_dir, std::uint64_t build) {
  const fs::path aside = index_dir / kCurrentAside;
  if (auto r = write_synced(aside, fmt::format("{}\n", build)); !r)
    return Err(fmt::format("publish fulltext sidecar: {}", r.error()));
  std::error_code ec;
  fs::rename(aside, index_dir / kCurrentFile, ec);
  if (ec) return Err(fmt::format("publish fulltext sidecar: {}", ec.message()));
  sync_dir(index_dir);
  return {};
}

void remove_other_fulltext_builds(const fs::path& index_dir, std::uint64_t keep) {
  const std::string kept = fulltext_build_dir(index_dir, keep).filename().string();
  std::vector<fs::path> others;
  std::error_code ec;
  for (fs::directory_iterator it(index_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != kCurrentFile && name != kept) others.push_back(it->path());
  }
  for (const fs::path& other : others) fs::remove_all(other, ec);
}

}  // namespace nuxo::core
