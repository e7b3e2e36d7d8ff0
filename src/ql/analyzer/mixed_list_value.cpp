/*
 * Stores a list of mixed scalars as parallel arrays of kinds and 64-bit words, with string bytes
 * in one shared buffer. The builder fills a MixedListData and hands it to a MixedListV, which then
 * reads it through a pointer to const. Readers must ask for the accessor that fits the item's
 * kind, which `visit` does for them; equality and the conversion to PrimV are built on it.
 */
#include "ql/analyzer/mixed_list_value.h"

#include "ql/analyzer/mixed_list_item.h"

#include <bit>
#include <type_traits>

namespace nuxo::ql::analyzer {

// Per item a kind and its bits: the boolean, the integer, the double's bits,
// or the offset in `strings` of the string's length (LEB128) and bytes.
struct MixedListData {
  // `kinds` and `bits` have the same length, and index i in both describes item i. `push` is where
  // they grow, one element each.
  std::vector<MixedListV::Kind> kinds;
  std::vector<std::uint64_t> bits;
  std::string strings;
};

namespace {

const MixedListData& mixed_list_empty_data() {
  static const MixedListData empty;
  return empty;
}

}  // namespace

void MixedListV::Builder::reserve(std::size_t n) {
  if (!data_) data_ = std::make_shared<MixedListData>();
  data_->kinds.reserve(n);
  data_->bits.reserve(n);
}

// The data is allocated on first use, so a builder that got no items holds a null pointer.
void MixedListV::Builder::push(Kind kind, std::uint64_t bits) {
  if (!data_) data_ = std::make_shared<MixedListData>();
  data_->kinds.push_back(kind);
  data_->bits.push_back(bits);
}

void MixedListV::Builder::push_float(double value) { push(Kind::Float, std::bit_cast<std::uint64_t>(value)); }

void MixedListV::Builder::push_string(std::string_view value) {
  if (!data_) data_ = std::make_shared<MixedListData>();
  // Taken before anything is appended, as it has to point at the length and not at the text.
  const std::uint64_t offset = data_->strings.size();
  // Writes seven bits at a time, lowest first, with the high bit set on all bytes but the last. A
  // length of 300 becomes 0xAC 0x02: 300 & 0x7f is 44, marked as 0xAC, and 300 >> 7 is 2.
  for (std::uint64_t n = value.size();; n >>= 7) {
    const auto low = static_cast<char>(n & 0x7f);
    if (n < 0x80) {
      data_->strings.push_back(low);
      break;
    }
    data_->strings.push_back(static_cast<char>(low | 0x80));
  }
  data_->strings.append(value);
  push(Kind::String, offset);
}

// Moving the pointer out leaves the builder empty, so it keeps no way to change the finished list.
// Without items the pointer is null, which `size` reads as zero.
MixedListV MixedListV::Builder::finish() && {
  if (data_) {
    data_->kinds.shrink_to_fit();
    data_->bits.shrink_to_fit();
    data_->strings.shrink_to_fit();
  }
  return MixedListV(std::move(data_));
}

MixedListV::MixedListV() = default;

std::size_t MixedListV::size() const { return data_ ? data_->kinds.size() : 0; }
MixedListV::Kind MixedListV::kind(std::size_t i) const { return data_->kinds[i]; }
std::uint64_t MixedListV::bits(std::size_t i) const { return data_->bits[i]; }
bool MixedListV::boolean(std::size_t i) const { return bits(i) != 0; }
std::int64_t MixedListV::integer(std::size_t i) const { return static_cast<std::int64_t>(bits(i)); }
double MixedListV::real(std::size_t i) const { return std::bit_cast<double>(bits(i)); }

std::string_view MixedListV::text(std::size_t i) const {
  const std::string& strings = data_ ? data_->strings : mixed_list_empty_data().strings;
  std::size_t at = bits(i);
  std::uint64_t length = 0;
  // Undoes the encoding of `push_string`: 0xAC 0x02 gives 44 | (2 << 7) = 300. Afterwards `at`
  // stands on the first byte of the text.
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(strings[at++]);
    length |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80) == 0) break;
  }
  // The view points into the shared buffer and is valid only as long as some list still holds that
  // data.
  return std::string_view(strings).substr(at, length);
}

bool operator==(const MixedListV& a, const MixedListV& b) {
  // Copies share their data and are settled without a walk, as are two lists with no data.
  if (a.data_ == b.data_) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The integer 1 and the float 1.0 differ here. Equal kinds also make it right to read b with
    // the accessor chosen by a's kind below.
    if (a.kind(i) != b.kind(i)) return false;
    const bool same = a.visit(i, [&](auto x) {
      using T = decltype(x);
      if constexpr (std::is_same_v<T, std::monostate>) {
        return true;
      } else if constexpr (std::is_same_v<T, bool>) {
        return x == b.boolean(i);
      } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return x == b.integer(i);
      } else if constexpr (std::is_same_v<T, double>) {
        return x == b.real(i);
      } else {
        return x == b.text(i);
      }
    });
    if (!same) return false;
  }
  return true;
}

PrimV mixed_list_item(const MixedListV& list, std::size_t i) {
  return list.visit(i, [](auto x) -> PrimV {
    using T = decltype(x);
    if constexpr (std::is_same_v<T, std::monostate>) {
      return NullV{};
    } else if constexpr (std::is_same_v<T, bool>) {
      return BoolV{x};
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return IntV{x};
    } else if constexpr (std::is_same_v<T, double>) {
      return FloatV{x};
    } else {
      // Copies the text, so the result does not depend on the list's buffer.
      return StringV{std::string(x)};
    }
  });
}

}  // namespace nuxo::ql::analyzer
