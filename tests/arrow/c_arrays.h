/*
 * Turns plain vectors of optional values into column trees, then exports a tree through the two C
 * structs. Export copies names, formats and buffers into heap-allocated private data that the
 * structs point into, so the tree may be destroyed before they are released. Children are exported
 * and released recursively. Each array release, parent or child, raises one counter shared by the
 * whole program, so tests can check that a consumer let go of what it took.
 */
#pragma once
// Arrow C data interface arrays built by hand for tests: a column tree
// (format, buffers, children) exported as an ArrowSchema / ArrowArray pair
// whose release callbacks free what they own and count array releases.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifndef ARROW_C_DATA_INTERFACE
#include "core/arrow/arrow_c_data.h"
#endif

namespace nuxo::testing::arrow {

// Nothing checks that the buffers fit `format` and `length`; whoever fills a column by hand must
// supply them in the order Arrow expects for that format.
struct CCol {
  std::string format;
  std::string name;
  std::int64_t length = 0;
  std::int64_t null_count = 0;
  std::int64_t offset = 0;
  std::vector<std::optional<std::vector<std::uint8_t>>> buffers;  // nullopt: a NULL pointer
  std::vector<CCol> children;
};

// A column of `format` and `length` without buffers or children.
inline CCol ccol(const char* format, std::int64_t length) {
  CCol c;
  c.format = format;
  c.length = length;
  return c;
}

// Top-level and child arrays released so far.
inline int& array_releases() {
  // Handed out by reference and not reset here, so a test should compare against an earlier
  // reading or set it itself.
  static int n = 0;
  return n;
}

template <typename T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& v) {
  std::vector<std::uint8_t> out(v.size() * sizeof(T));
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// Validity bitmap and null count of optional slots.
template <typename T>
std::vector<std::uint8_t> validity_of(const std::vector<std::optional<T>>& v, std::int64_t& nulls) {
  // One bit per slot, rounded up to whole bytes: 9 slots take (9 + 7) / 8 = 2. Unused bits stay
  // zero.
  std::vector<std::uint8_t> bits((v.size() + 7) / 8, 0);
  nulls = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i]) {
      // Lowest bit first: slot 10 sets bit 2 of byte 1.
      bits[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    } else {
      ++nulls;
    }
  }
  return bits;
}

template <typename T>
CCol fixed(const char* format, const std::vector<std::optional<T>>& v) {
  CCol c = ccol(format, static_cast<std::int64_t>(v.size()));
  std::vector<T> values;
  // Null slots still take up a default value, so that slot i stays at position i in the data.
  for (const auto& x : v) values.push_back(x.value_or(T{}));
  c.buffers = {validity_of(v, c.null_count), bytes_of(values)};
  return c;
}

inline CCol booleans(const std::vector<std::optional<bool>>& v) {
  CCol c = ccol("b", static_cast<std::int64_t>(v.size()));
  std::vector<std::uint8_t> bits((v.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Null and false both leave the bit clear; only the validity bitmap tells them apart.
    if (v[i].value_or(false)) bits[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  c.buffers = {validity_of(v, c.null_count), bits};
  return c;
}

// Utf8 ("u") or Binary ("z") with 32-bit offsets.
inline CCol texts(const char* format, const std::vector<std::optional<std::string>>& v) {
  CCol c = ccol(format, static_cast<std::int64_t>(v.size()));
  // There is one more offset than slots, and a null adds no bytes: "ab", null, "c" gives 0, 2, 2,
  // 3.
  std::vector<std::int32_t> offsets{0};
  std::string data;
  for (const auto& x : v) {
    data += x.value_or("");
    offsets.push_back(static_cast<std::int32_t>(data.size()));
  }
  c.buffers = {validity_of(v, c.null_count), bytes_of(offsets), std::vector<std::uint8_t>(data.begin(), data.end())};
  return c;
}

// List ("+l") or Map ("+m") over `child`; slot i spans offsets[i]..offsets[i+1].
inline CCol nested(const char* format, CCol child, const std::vector<std::int32_t>& offsets,
                   const std::vector<bool>& present) {
  // The length comes from `present`, so `offsets` needs one entry more than that; this is not
  // checked.
  CCol c = ccol(format, static_cast<std::int64_t>(present.size()));
  std::vector<std::optional<bool>> slots;
  for (bool p : present) slots.push_back(p ? std::optional<bool>(true) : std::nullopt);
  c.buffers = {validity_of(slots, c.null_count), bytes_of(offsets)};
  child.name = child.name.empty() ? "item" : child.name;
  c.children.push_back(std::move(child));
  return c;
}

inline CCol structure(std::vector<CCol> fields, std::int64_t length) {
  CCol c = ccol("+s", length);
  // No slot is null, so the validity bitmap may be absent, but its place in the buffer list must
  // remain.
  c.buffers = {std::nullopt};
  c.children = std::move(fields);
  return c;
}

inline CCol named(CCol c, const char* name) {
  c.name = name;
  return c;
}

namespace detail {

struct SchemaPriv {
  std::string format;
  std::string name;
  std::vector<ArrowSchema*> children;
};
// Owns the buffer bytes and the pointer tables that the exported array refers to; all of it is
// freed together on release.
struct ArrayPriv {
  std::vector<std::vector<std::uint8_t>> storage;
  std::vector<const void*> pointers;
  std::vector<ArrowArray*> children;
};

inline void release_schema(ArrowSchema* s) {
  auto* p = static_cast<SchemaPriv*>(s->private_data);
  for (ArrowSchema* child : p->children) {
    // A consumer may have moved a child out, which by Arrow's convention leaves its `release`
    // null. The child struct itself was allocated during export and is still deleted here.
    if (child->release != nullptr) child->release(child);
    delete child;
  }
  delete p;
  s->release = nullptr;
}

inline void release_array(ArrowArray* a) {
  auto* p = static_cast<ArrayPriv*>(a->private_data);
  for (ArrowArray* child : p->children) {
    if (child->release != nullptr) child->release(child);
    delete child;
  }
  delete p;
  // A null `release` marks the struct as released, which stops owners from releasing it twice.
  a->release = nullptr;
  // Children have counted themselves by now: a struct column with two plain fields adds 3 if
  // neither was moved out.
  ++array_releases();
}

}  // namespace detail

inline void export_schema(const CCol& c, ArrowSchema* out) {
  auto* p = new detail::SchemaPriv{c.format, c.name, {}};
  for (const CCol& child : c.children) {
    auto* s = new ArrowSchema();
    export_schema(child, s);
    p->children.push_back(s);
  }
  *out = ArrowSchema{p->format.c_str(), p->name.c_str(), nullptr, 2, static_cast<std::int64_t>(p->children.size()),
                     p->children.empty() ? nullptr : p->children.data(), nullptr, detail::release_schema, p};
}

inline void export_array(const CCol& c, ArrowArray* out) {
  auto* p = new detail::ArrayPriv();
  p->storage.reserve(c.buffers.size());
  for (const auto& b : c.buffers) {
    if (b) {
      p->storage.push_back(*b);
      // Points into the stored copy, not into `c`. An empty buffer may yield a null pointer here
      // too.
      p->pointers.push_back(p->storage.back().data());
    } else {
      // Keeps later buffers at their expected index.
      p->pointers.push_back(nullptr);
    }
  }
  for (const CCol& child : c.children) {
    auto* a = new ArrowArray();
    export_array(child, a);
    p->children.push_back(a);
  }
  *out = ArrowArray{c.length, c.null_count, c.offset, static_cast<std::int64_t>(p->pointers.size()),
                    static_cast<std::int64_t>(p->children.size()), p->pointers.empty() ? nullptr : p->pointers.data(),
                    p->children.empty() ? nullptr : p->children.data(), nullptr, detail::release_array, p};
}

// A schema and array pair for one column; releases what the host still owns.
struct Exported {
  ArrowSchema schema{};
  ArrowArray array{};
  explicit Exported(const CCol& c) {
    export_schema(c, &schema);
    export_array(c, &array);
  }
  // A copy would share the same private data and release it a second time.
  Exported(const Exported&) = delete;
  Exported& operator=(const Exported&) = delete;
  ~Exported() {
    // Skipped when a consumer has taken over the struct and cleared its `release`.
    if (schema.release != nullptr) schema.release(&schema);
    if (array.release != nullptr) array.release(&array);
  }
};

}  // namespace nuxo::testing::arrow
