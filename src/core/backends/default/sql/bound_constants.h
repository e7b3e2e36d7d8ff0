#pragma once
// Long constants of a result SELECT, bound as its SQL parameters rather than
// written into its text: SQLite then holds no copy of them in the SQL, its
// saved text or its program, and the result column is the bound value itself.
// Only constants of at least kMinBytes take this road; shorter ones stay
// literals, so the SQL of ordinary statements is unchanged.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuxo::core {

// A bound value: the bytes of a BLOB, shared by the plan and what runs it;
// SQLite reads them in place. Made from a text or a byte string without a
// copy.
class BoundBlob {
 public:
  static BoundBlob of(std::string bytes) { return BoundBlob(std::make_shared<const std::string>(std::move(bytes))); }
  static BoundBlob of(std::vector<std::uint8_t> bytes) {
    return BoundBlob(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
  }

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

 private:
  template <class Owner>
  explicit BoundBlob(std::shared_ptr<const Owner> owner)
      : bytes_(reinterpret_cast<const std::uint8_t*>(owner->data()), owner->size()), owner_(std::move(owner)) {}

  std::span<const std::uint8_t> bytes_;
  std::shared_ptr<const void> owner_;
};

class BoundConstants {
 public:
  static constexpr std::size_t kMinBytes = 4096;

  // Parameters are numbered after `first` - 1 values bound before them.
  explicit BoundConstants(std::size_t first = 1) : first_(first) {}

  // The parameter ("?N") that stands for `blob`.
  std::string bind(std::string blob);

  std::vector<BoundBlob> take() { return std::move(blobs_); }

 private:
  std::size_t first_;
  std::vector<BoundBlob> blobs_;
};

// `sql` with each parameter ?N (N from 1, outside quoted text) of a bound
// constant written back as the literal of its BLOB: for a SELECT taken into
// other SQL, where nothing binds its parameters.
std::string inline_bound_constants(std::string_view sql, const std::vector<BoundBlob>& constants);

}  // namespace nuxo::core
