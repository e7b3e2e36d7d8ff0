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

// Whether a later write is sure to move the change time: the file system
// stamps writes from a clock that ticks every few milliseconds (whole
// seconds on some), so a write in the tick of the last one could leave the
// times as they are.
bool change_settled(const SidecarIdentity& file) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const bool whole_seconds = file.ctime_ns % kNanosPerSecond == 0;
  const std::int64_t margin = whole_seconds ? 2 * kNanosPerSecond : kNanosPerSecond / 50;
  return timestamp_ns(now) - file.ctime_ns >= margin;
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
  if (sidecar_memo.size() == kSidecarMemoEntries) sidecar_memo.pop_front();
  sidecar_memo.push_back(std::move(file));
}

std::string with_errno_text(std::string_view context) { return fmt::format("{}: {}", context, std::strerror(errno)); }

}  // namespace

MappedVectorSidecar::MappedVectorSidecar(MappedVectorSidecar&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedVectorSidecar& MappedVectorSidecar::operator=(MappedVectorSidecar&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedVectorSidecar::~MappedVectorSidecar() { release(); }

void MappedVectorSidecar::release() {
  if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

IndexValue<MappedVectorSidecar> map_vector_sidecar(const std::string& path, std::string_view context) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(with_errno_text(context));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    std::string error = with_errno_text(context);
    close(fd);
    return Err(std::move(error));
  }
  void* data = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  const int mapped_errno = errno;
  close(fd);
  if (data == MAP_FAILED) {
    errno = mapped_errno;
    return Err(with_errno_text(context));
  }
  MappedVectorSidecar file;
  file.data_ = static_cast<const std::uint8_t*>(data);
  file.size_ = static_cast<std::size_t>(st.st_size);
  // The identity is read from the mapped descriptor: it names what is mapped.
  SidecarIdentity id = sidecar_identity(path, st);
  if (known_sound(id)) return file;
  if (auto r = check_vector_sidecar_layout(file.bytes()); !r) return Err(fmt::format("{}: {}", context, r.error()));
  if (change_settled(id)) remember_sound(std::move(id));
  return file;
}

bool vector_sidecar_layout_remembered(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && known_sound(sidecar_identity(path, st));
}

}  // namespace nuxo::core
