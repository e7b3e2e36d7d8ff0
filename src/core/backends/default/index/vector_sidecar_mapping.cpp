/*
 * Maps a saved index read-only and runs the full check on it unless the same unchanged file has
 * passed before. The file's identity, taken from the open descriptor, is looked up in a
 * process-wide list guarded by a mutex. The check itself runs outside the lock, so two threads may
 * check one file at the same time. The returned handle owns the mapping that its parts point into.
 */
#include "core/backends/default/index/vector_sidecar_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/backends/default/index/vector_sidecar_layout.h"

namespace nuxo::core {
namespace {

constexpr std::size_t kSidecarMemoEntries = 64;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t timestamp_ns(const timespec& t) { return std::int64_t{t.tv_sec} * kNanosPerSecond + t.tv_nsec; }

// What tells one file from another and from its own earlier contents.
struct SidecarIdentity {
  // The path counts as well as the inode, because the check compares the generation in the name:
  // the same file under another name is checked anew.
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t length = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const SidecarIdentity&) const = default;
};

SidecarIdentity sidecar_identity(const std::string& path, const struct stat& st) {
  return SidecarIdentity{path, st.st_dev, st.st_ino, st.st_size, timestamp_ns(st.st_mtim), timestamp_ns(st.st_ctim)};
}


// Files whose layout passed the check, oldest first.
std::mutex sidecar_memo_mutex;
std::deque<SidecarIdentity> sidecar_memo;

bool known_sound(const SidecarIdentity& file) {
  const std::lock_guard lock(sidecar_memo_mutex);
  return std::find(sidecar_memo.begin(), sidecar_memo.end(), file) != sidecar_memo.end();
}

void remember_sound(SidecarIdentity file) {
  const std::lock_guard lock(sidecar_memo_mutex);
  if (std::find(sidecar_memo.begin(), sidecar_memo.end(), file) != sidecar_memo.end()) return;
  // At 64 entries the oldest goes; a lookup does not renew an entry's place.
  if (sidecar_memo.size() == kSidecarMemoEntries) sidecar_memo.pop_front();
  sidecar_memo.push_back(std::move(file));
}

// The generation a file's name carries: "index-{token}.usearch".
std::uint64_t named_generation(const std::string& path) {
  std::string_view name(path);
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  constexpr std::string_view kPrefix = "index-";
  constexpr std::string_view kSuffix = ".usearch";
  // Any other name, such as index.usearch, counts as generation 0, so a trailer under such a name
  // must state 0 to match.
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
  return vector_token_generation(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
}

// The graph's layout, and the footer's agreement with the graph and the name.
IndexResult check_whole_file(const std::string& path, const VectorSidecarParts& parts) {
  // Comes first, because counting the points reads at offsets that hold only once the layout has
  // passed.
  if (auto r = check_vector_sidecar_layout(parts.graph); !r) return r;
  if (!parts.has_trailer) return {};
  if (const std::uint64_t present = vector_sidecar_present_points(parts.graph); present != parts.points)
    return Err(fmt::format("trailer counts {} points but the graph holds {}", parts.points, present));
  if (const std::uint64_t named = named_generation(path); named != parts.generation)
    return Err(fmt::format("file of generation {} is named for generation {}", parts.generation, named));
  return {};
}

std::string with_errno_text(std::string_view context) { return fmt::format("{}: {}", context, std::strerror(errno)); }

}  // namespace

// Leaves the source empty, so its destructor unmaps nothing.
MappedVectorSidecar::MappedVectorSidecar(MappedVectorSidecar&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      parts_(std::exchange(other.parts_, VectorSidecarParts{})) {}

MappedVectorSidecar& MappedVectorSidecar::operator=(MappedVectorSidecar&& other) noexcept {
  // Assigning a handle to itself would otherwise unmap the bytes it goes on to keep.
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    parts_ = std::exchange(other.parts_, VectorSidecarParts{});
  }
  return *this;
}

MappedVectorSidecar::~MappedVectorSidecar() { release(); }

void MappedVectorSidecar::release() {
  parts_ = VectorSidecarParts{};
  if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

IndexValue<MappedVectorSidecar> map_vector_sidecar(const std::string& path, std::string_view context) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(with_errno_text(context));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // The text is made before close, which may change errno.
    std::string error = with_errno_text(context);
    close(fd);
    return Err(std::move(error));
  }
  // An empty file fails here, since a mapping of length 0 is refused.
  void* data = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  const int mapped_errno = errno;
  close(fd);
  if (data == MAP_FAILED) {
    errno = mapped_errno;
    return Err(with_errno_text(context));
  }
  // From here on the handle owns the mapping, so each error return below unmaps it.
  MappedVectorSidecar file;
  file.data_ = static_cast<const std::uint8_t*>(data);
  file.size_ = static_cast<std::size_t>(st.st_size);
  // The identity is read from the mapped descriptor: it names what is mapped.
  SidecarIdentity id = sidecar_identity(path, st);
  const bool known = known_sound(id);
  // A known file is split again too, because its parts are views of this new mapping.
  auto parts = split_vector_sidecar(file.bytes(), !known);
  if (!parts) return Err(fmt::format("{}: {}", context, parts.error()));
  file.parts_ = std::move(*parts);
  if (known) return file;
  if (auto r = check_whole_file(path, file.parts_); !r) return Err(fmt::format("{}: {}", context, r.error()));
  // A file changed just now is returned but not remembered, so the next map checks it again.
  if (vector_sidecar_change_settled(id.ctime_ns)) remember_sound(std::move(id));
  return file;
}

bool vector_sidecar_change_settled(std::int64_t ctime_ns) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const bool whole_seconds = ctime_ns % kNanosPerSecond == 0;
  // The margin is 2 s for a stamp with no fraction of a second and 20 ms otherwise: a change at
  // 10.000 s counts as settled from 12.000 s, one at 10.500 s from 10.520 s. A stamp ahead of the
  // clock is not settled.
  const std::int64_t margin = whole_seconds ? 2 * kNanosPerSecond : kNanosPerSecond / 50;
  return timestamp_ns(now) - ctime_ns >= margin;
}

bool vector_sidecar_layout_remembered(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && known_sound(sidecar_identity(path, st));
}

}  // namespace nuxo::core
