/*
 * Maps index names to sidecar directories and decides from two small identity files in a root
 * whether its sidecars may be used. Both files go through one reader that tells an absent file
 * from an unreadable or malformed one, and the check then compares their contents. A separate
 * marker file records postponed work; its functions ignore file system errors, whereas reading
 * identities and removing directories report them.
 */
#include "core/backends/default/index/sidecar_paths.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "types/utf8.h"

namespace nuxo::core {
namespace {

constexpr std::size_t kMaxIdentityBytes = 256;

Result<std::optional<std::string>, std::string> read_identity(std::string_view root, std::string_view file_name) {
  const std::filesystem::path path = std::filesystem::path(std::string(root)) / std::string(file_name);
  std::error_code ec;
  // exists() also returns false when the lookup itself fails, so the error code has to be examined
  // before the file is taken as absent. Absence is a success holding an empty optional.
  if (!std::filesystem::exists(path, ec)) {
    if (ec) return Err(ec.message());
    return std::optional<std::string>{};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err(fmt::format("cannot read {}", path.string()));
  // One byte past the limit is enough to tell an over-long file.
  std::string bytes(kMaxIdentityBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the eof and fail bits, which is the normal case here; only
  // the bad bit means a read error. gcount() then gives the true length: 5 for a file of 5 bytes,
  // 257 for one of 300, which the validation refuses.
  if (in.bad()) return Err(fmt::format("cannot read {}", path.string()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (auto fault = types::first_utf8_fault(bytes))
    return Err(fmt::format("auxiliary index identity is not UTF-8: invalid sequence at byte {}", fault->index));
  // The bytes are not trimmed, so even a trailing newline makes the identity invalid.
  if (auto r = validate_sidecar_identity(bytes); !r) return Err(std::move(r).error());
  return std::optional<std::string>{std::move(bytes)};
}

}  // namespace

std::filesystem::path index_sidecar_path(std::string_view root, std::string_view index_name) {
  std::string hex;
  // "ab/c" becomes "61622f63". Separators and dots in a name never reach the path, and different
  // names always get different directories, even on a file system that ignores case.
  for (unsigned char c : index_name) hex += fmt::format("{:02x}", c);
  return std::filesystem::path(std::string(root)) / hex;
}

Result<void, std::string> validate_sidecar_identity(std::string_view bytes) {
  if (bytes.empty()) return Err(std::string("auxiliary index identity cannot be empty"));
  if (bytes.size() > kMaxIdentityBytes)
    return Err(fmt::format("auxiliary index identity is {} bytes; maximum is {}", bytes.size(), kMaxIdentityBytes));
  // Taken as unsigned, so that bytes from 0x80 upwards compare as greater than 0x7E instead of
  // negative.
  for (unsigned char c : bytes) {
    if (c < 0x20 || c > 0x7E) return Err(std::string("auxiliary index identity must contain printable ASCII only"));
  }
  return {};
}

Result<std::optional<std::string>, std::string> read_required_identity(std::string_view root) {
  return read_identity(root, ".nuxo-required-identity");
}

Result<std::optional<std::string>, std::string> read_ready_identity(std::string_view root) {
  return read_identity(root, ".nuxo-ready-identity");
}

Result<bool, std::string> check_sidecar_identity(std::string_view root, std::string_view kind_word,
                                                 std::string_view index_name) {
  auto required = read_required_identity(root);
  if (!required)
    return Err(fmt::format("failed to read required {} sidecar identity for index '{}': {}", kind_word, index_name,
                           required.error()));
  // The Result holds an optional: the first test was for a failed read, this one is for an absent
  // file. With nothing required, the ready file is not read at all.
  if (!*required) return false;
  auto ready = read_ready_identity(root);
  if (!ready)
    return Err(fmt::format("failed to read ready {} sidecar identity for index '{}': {}", kind_word, index_name,
                           ready.error()));
  // A ready identity that is absent or different is an error rather than false, so callers can
  // tell "nothing required" from "not usable yet".
  if (*ready && **ready == **required) return true;
  return Err(fmt::format(
      "{} index '{}' is unavailable while its local sidecar is being reconciled; required identity is '{}', ready "
      "identity is {}",
      kind_word, index_name, **required, *ready ? fmt::format("'{}'", **ready) : std::string("absent")));
}

namespace {

std::filesystem::path pending_marker(std::string_view root) {
  return std::filesystem::path(std::string(root)) / ".nuxo-work-pending";
}

}  // namespace

void mark_sidecar_work_pending(std::string_view root) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(std::string(root)), ec);
  // The temporary stream creates the file and closes it at once. Append mode leaves an existing
  // marker as it is, so marking twice is harmless.
  std::ofstream(pending_marker(root), std::ios::binary | std::ios::app);
}

bool sidecar_work_pending(std::string_view root) {
  std::error_code ec;
  // A failed lookup counts as no pending work.
  return std::filesystem::exists(pending_marker(root), ec);
}

void clear_sidecar_work_pending(std::string_view root) {
  std::error_code ec;
  std::filesystem::remove(pending_marker(root), ec);
}

Result<void, std::string> remove_sidecar_dir(const std::filesystem::path& dir, std::string_view context) {
  std::error_code ec;
  // A directory that does not exist is no error for remove_all.
  std::filesystem::remove_all(dir, ec);
  if (ec) return Err(fmt::format("{}: {}", context, ec.message()));
  return {};
}

// Has to be called directly after the failing call, before another one overwrites errno.
std::string errno_text() { return std::strerror(errno); }

}  // namespace nuxo::core
