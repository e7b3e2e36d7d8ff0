/*
 * Turns the structs of the Arrow C data interface into the type tree and views that the bind code
 * reads, without copying the data buffers. The schema is converted first; the resulting type then
 * decides which buffers and children the array must have and which buffers a view points at. Both
 * conversions recurse through the children and stop at the first error. The array and its type
 * move into one heap holder, because the views point into both, and the root view shares ownership
 * of it.
 */
#include "core/arrow/arrow_c_import.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace nuxo::core {

namespace {

// One row links a whole format string to the type it stands for and to the buffers its arrays must
// bring.
struct ArrowcFormat {
  std::string_view format;
  ArrowKind kind;
  // The width sizes the values buffer in the address check of integers and floats. Rows with 0
  // have no fixed-width values that are read.
  int bit_width;
  // Compared with the array's n_buffers; -1 accepts two or more.
  int buffers;
  // More than message text: arrowc_schema compares names such as RunEndEncoded and the endings
  // Union and ListView to choose its rules, so a renamed row changes behaviour.
  const char* name;
};

// Formats with a fixed meaning.
constexpr ArrowcFormat kArrowcFormats[] = {
    {"n", ArrowKind::Null, 0, 0, "Null"},         {"b", ArrowKind::Bool, 1, 2, "Boolean"},
    {"c", ArrowKind::Int, 8, 2, "Int8"},          {"C", ArrowKind::UInt, 8, 2, "UInt8"},
    {"s", ArrowKind::Int, 16, 2, "Int16"},        {"S", ArrowKind::UInt, 16, 2, "UInt16"},
    {"i", ArrowKind::Int, 32, 2, "Int32"},        {"I", ArrowKind::UInt, 32, 2, "UInt32"},
    {"l", ArrowKind::Int, 64, 2, "Int64"},        {"L", ArrowKind::UInt, 64, 2, "UInt64"},
    {"e", ArrowKind::Unsupported, 16, 2, "Float16"}, {"f", ArrowKind::Float32, 32, 2, "Float32"},
    {"g", ArrowKind::Float64, 64, 2, "Float64"},  {"z", ArrowKind::Binary, 0, 3, "Binary"},
    {"Z", ArrowKind::LargeBinary, 0, 3, "LargeBinary"}, {"u", ArrowKind::Utf8, 0, 3, "Utf8"},
    {"U", ArrowKind::LargeUtf8, 0, 3, "LargeUtf8"}, {"+l", ArrowKind::List, 0, 2, "List"},
    {"+L", ArrowKind::LargeList, 0, 2, "LargeList"}, {"+s", ArrowKind::Struct, 0, 1, "Struct"},
    {"+m", ArrowKind::Map, 0, 2, "Map"},          {"+r", ArrowKind::Unsupported, 0, 0, "RunEndEncoded"},
    {"vz", ArrowKind::Unsupported, 0, -1, "BinaryView"}, {"vu", ArrowKind::Unsupported, 0, -1, "Utf8View"},
    {"+vl", ArrowKind::Unsupported, 0, 3, "ListView"}, {"+vL", ArrowKind::Unsupported, 0, 3, "LargeListView"},
};

// Parameterised formats, by prefix: all fixed-width with a validity bitmap
// except the unions.
struct ArrowcPrefix {
  std::string_view prefix;
  int buffers;
  // Tested by arrowc_schema as well, for FixedSizeList and the ending Union.
  const char* name;
};
// Whatever follows the prefix is ignored: "tsu:UTC" matches "ts" and becomes an Unsupported type
// named Timestamp.
constexpr ArrowcPrefix kArrowcPrefixes[] = {
    {"d:", 2, "Decimal"},   {"w:", 2, "FixedSizeBinary"}, {"tdD", 2, "Date32"},   {"tdm", 2, "Date64"},
    {"tt", 2, "Time"},      {"ts", 2, "Timestamp"},       {"tD", 2, "Duration"},  {"ti", 2, "Interval"},
    {"+w:", 1, "FixedSizeList"}, {"+ud:", 2, "DenseUnion"}, {"+us:", 1, "SparseUnion"},
};

Result<ArrowType, std::string> arrowc_schema(const ArrowSchema& schema, int depth) {
  // The root is depth 0, so 64 levels below it pass and the next is refused. The limit also ends
  // the recursion for a schema that contains itself.
  if (depth > kArrowMaxNestingDepth) return Err(std::string("Arrow type nesting is too deep"));
  if (schema.format == nullptr) return Err(std::string("Arrow schema format is null"));
  const std::string_view format(schema.format);
  if (schema.n_children < 0 || (schema.n_children > 0 && schema.children == nullptr)) {
    return Err(std::string("Arrow schema children are invalid"));
  }
  ArrowType type;
  bool known = false;
  for (const auto& f : kArrowcFormats) {
    if (f.format == format) {
      type.kind = f.kind;
      type.bit_width = f.bit_width;
      type.buffer_count = f.buffers;
      type.name = f.name;
      known = true;
    }
  }
  for (const auto& p : kArrowcPrefixes) {
    // Testing known makes an exact format win over a prefix, and the first matching prefix win
    // over later ones.
    if (!known && format.starts_with(p.prefix)) {
      type.kind = ArrowKind::Unsupported;
      type.buffer_count = p.buffers;
      type.name = p.name;
      known = true;
    }
  }
  if (!known) return Err("unknown Arrow format string: " + std::string(format));
  // Arrays of these types have no bitmap in buffer 0, so reading it as validity would take other
  // data for null bits.
  type.has_validity = type.kind != ArrowKind::Null && type.name != "RunEndEncoded" && !type.name.ends_with("Union");
  for (std::int64_t c = 0; c < schema.n_children; ++c) {
    const ArrowSchema* child = schema.children[c];
    if (child == nullptr) return Err(std::string("Arrow schema child is null"));
    auto t = arrowc_schema(*child, depth + 1);
    if (!t) return t;
    type.child_names.emplace_back(child->name == nullptr ? "" : child->name);
    type.children.push_back(std::move(*t));
  }
  const std::size_t n = type.children.size();
  // Lists, list views and maps need exactly one child and run-end encoding two. Structs and unions
  // take any number, and all other types must have none.
  const bool one_child = type.kind == ArrowKind::List || type.kind == ArrowKind::LargeList ||
                         type.kind == ArrowKind::Map || type.name == "FixedSizeList" || type.name.ends_with("ListView");
  if ((one_child && n != 1) || (type.name == "RunEndEncoded" && n != 2) ||
      (!one_child && type.kind != ArrowKind::Struct && type.name != "RunEndEncoded" && !type.name.ends_with("Union") && n != 0)) {
    return Err("Arrow schema of " + type.name + " has " + std::to_string(n) + " children");
  }
  if (schema.dictionary != nullptr) {
    // Dictionary-encoded: the array holds the indices; the values are not read.
    auto values = arrowc_schema(*schema.dictionary, depth + 1);
    if (!values) return values;
    // The format of a dictionary-encoded schema describes its indices, so type must be an integer
    // here.
    if (type.kind != ArrowKind::Int && type.kind != ArrowKind::UInt) return Err(std::string("Arrow dictionary index type is not an integer"));
    // The result has no children and two buffers, validity and indices, which is what arrowc_view
    // then demands of the array. Format "i" with a dictionary of "u" is named "Dictionary<Int32,
    // Utf8>".
    ArrowType dict;
    dict.kind = ArrowKind::Unsupported;
    dict.buffer_count = 2;
    dict.name = "Dictionary<" + type.name + ", " + values->name + ">";
    return dict;
  }
  return type;
}

// No process of a 64-bit platform has memory mapped at or above 2^57 (the
// widest user address space, five-level paging); a 32-bit one may use all.
constexpr std::uint64_t kArrowcAddressLimit =
    sizeof(std::uintptr_t) >= 8 ? (std::uint64_t{1} << 57) : std::numeric_limits<std::uintptr_t>::max();

// Bytes of `slots` slots of `bits` bits each, rounded up; none past the
// address space.
std::optional<std::uint64_t> arrowc_bytes(std::int64_t slots, int bits) {
  // Callers pass counts that are not negative, so the conversion to unsigned keeps their value.
  std::uint64_t total_bits = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(slots), static_cast<std::uint64_t>(bits), &total_bits)) {
    return std::nullopt;
  }
  // Adding the remainder separately cannot wrap, as adding 7 before the division could. Nine slots
  // of 1 bit need 9 / 8 + 1 = 2 bytes.
  const std::uint64_t bytes = total_bits / 8 + (total_bits % 8 != 0 ? 1 : 0);
  if (bytes > kArrowcAddressLimit) return std::nullopt;
  return bytes;
}

// Whether `bytes` bytes from `buffer` stay inside the address space.
bool arrowc_addressable(const std::uint8_t* buffer, std::optional<std::uint64_t> bytes) {
  if (!bytes) return false;
  const auto start = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer));
  // A present size is at most the limit, so the subtraction cannot go below zero, whereas start +
  // bytes might wrap.
  return start <= kArrowcAddressLimit - *bytes;
}

// The C data interface gives no buffer sizes: what the array claims, its
// slots up to offset + length, is checked for lying inside the address space,
// so that no slot address wraps around to memory before a buffer. The bytes
// of a variable-width array end at its last offset, read once here.
Status<std::string> arrowc_check_extents(const ArrowType& type, const ArrowArrayView& view, std::int64_t end) {
  const auto beyond = [&] { return Err("Arrow array of " + type.name + " reaches past the address space"); };
  if (view.validity != nullptr && !arrowc_addressable(view.validity, arrowc_bytes(end, 1))) return beyond();
  // Without slots there is nothing more to check, and the offsets buffer is not read.
  if (end == 0) return {};
  switch (type.kind) {
    case ArrowKind::Bool:
      if (!arrowc_addressable(view.values, arrowc_bytes(end, 1))) return beyond();
      break;
    case ArrowKind::Int:
    case ArrowKind::UInt:
    case ArrowKind::Float32:
    case ArrowKind::Float64:
      if (!arrowc_addressable(view.values, arrowc_bytes(end, type.bit_width))) return beyond();
      break;
    case ArrowKind::Binary:
    case ArrowKind::LargeBinary:
    case ArrowKind::Utf8:
    case ArrowKind::LargeUtf8:
    case ArrowKind::List:
    case ArrowKind::LargeList:
    case ArrowKind::Map: {
      const int width = arrow_kind_has_large_offsets(type.kind) ? 64 : 32;
      // n slots need n + 1 offsets: 3 slots with 32-bit offsets take 16 bytes. The largest end is
      // refused first because end + 1 would overflow.
      if (end == std::numeric_limits<std::int64_t>::max() || !arrowc_addressable(view.offsets, arrowc_bytes(end + 1, width))) {
        return beyond();
      }
      // Three buffers mark the string and binary types, whose last offset is a byte count in
      // values. For lists and maps it counts slots of the child, which has its own extent check.
      if (type.buffer_count == 3) {
        const std::int64_t last = view.offset_at(end);
        if (last < 0 || !arrowc_addressable(view.values, arrowc_bytes(last, 8))) return beyond();
      }
      break;
    }
    default: break;
  }
  return {};
}

// The holder of an imported array: releases it with the last view.
struct ArrowcHeld {
  // The views hold pointers into this type tree, so it must live as long as the array and must not
  // move.
  ArrowType type;
  ArrowArray array{};
  // The release function gets the holder's own copy of the struct. A null release means there is
  // nothing to give back.
  ~ArrowcHeld() {
    if (array.release != nullptr) array.release(&array);
  }
};

Result<ArrowArrayView, std::string> arrowc_view(const ArrowType& type, const ArrowArray& array, int depth) {
  if (depth > kArrowMaxNestingDepth) return Err(std::string("Arrow array nesting is too deep"));
  if (array.length < 0 || array.offset < 0 || array.n_buffers < 0 || array.n_children < 0) {
    return Err(std::string("Arrow array length, offset or counts are negative"));
  }
  std::int64_t end = 0;
  // end is one past the last physical slot. The later checks use it instead of length, because
  // slots before offset take up space in the buffers too.
  if (__builtin_add_overflow(array.offset, array.length, &end)) {
    return Err(std::string("Arrow array offset plus length overflows"));
  }
  // The counts are compared before any entry is read, so the buffer numbers used below exist in
  // the array.
  const bool buffers_ok = type.buffer_count < 0 ? array.n_buffers >= 2 : array.n_buffers == type.buffer_count;
  if (!buffers_ok) {
    return Err("Arrow array of " + type.name + " has " + std::to_string(array.n_buffers) + " buffers");
  }
  if (array.n_children != static_cast<std::int64_t>(type.children.size())) {
    return Err("Arrow array of " + type.name + " has " + std::to_string(array.n_children) + " children");
  }
  if ((array.n_buffers > 0 && array.buffers == nullptr) || (array.n_children > 0 && array.children == nullptr)) {
    return Err(std::string("Arrow array buffers or children are null"));
  }
  ArrowArrayView view;
  view.type = &type;
  view.length = array.length;
  view.offset = array.offset;
  auto buffer = [&](int k) { return static_cast<const std::uint8_t*>(array.buffers[k]); };
  // A null bitmap is accepted and leaves each slot present.
  if (type.has_validity && type.buffer_count != 0) view.validity = buffer(0);
  switch (type.kind) {
    case ArrowKind::Bool:
    case ArrowKind::Int:
    case ArrowKind::UInt:
    case ArrowKind::Float32:
    case ArrowKind::Float64: view.values = buffer(1); break;
    case ArrowKind::Binary:
    case ArrowKind::LargeBinary:
    case ArrowKind::Utf8:
    case ArrowKind::LargeUtf8:
      view.offsets = buffer(1);
      view.values = buffer(2);
      break;
    case ArrowKind::List:
    case ArrowKind::LargeList:
    case ArrowKind::Map: view.offsets = buffer(1); break;
    default: break;
  }
  // Null, struct and unsupported arrays have no data buffer that a view points at, so they are
  // exempt from the check.
  const bool reads_values = type.kind != ArrowKind::Null && type.kind != ArrowKind::Struct && type.kind != ArrowKind::Unsupported;
  // Fixed-width types leave offsets null and lists leave values null, so for them this condition
  // means that their one data buffer is missing.
  if (array.length > 0 && reads_values && (view.offsets == nullptr && view.values == nullptr)) {
    return Err("Arrow array of " + type.name + " has a null data buffer");
  }
  if (array.length > 0 && view.offsets == nullptr && type.buffer_count == 3) {
    return Err("Arrow array of " + type.name + " has a null offsets buffer");
  }
  static const std::int64_t kArrowcZero = 0;
  if (view.offsets == nullptr) view.offsets = reinterpret_cast<const std::uint8_t*>(&kArrowcZero);
  if (view.values == nullptr) view.values = reinterpret_cast<const std::uint8_t*>(&kArrowcZero);
  if (auto r = arrowc_check_extents(type, view, end); !r) return Err(std::move(r).error());
  for (std::int64_t c = 0; c < array.n_children; ++c) {
    if (array.children[c] == nullptr) return Err(std::string("Arrow array child is null"));
    // The child view points at the matching node of the same type tree; the count check above
    // ensures that there is one.
    auto child = arrowc_view(type.children[static_cast<std::size_t>(c)], *array.children[c], depth + 1);
    if (!child) return child;
    view.children.push_back(std::move(*child));
  }
  if (type.kind == ArrowKind::Struct) {
    for (const auto& child : view.children) {
      // Slot i of a struct is slot offset + i of each child, so the length alone is not enough:
      // offset 2 and length 3 need children of at least 5 slots.
      if (child.length < end) return Err(std::string("Arrow struct child is shorter than its parent"));
    }
  }
  return view;
}

}  // namespace

Result<ArrowType, std::string> import_arrow_c_schema(const ArrowSchema& schema) { return arrowc_schema(schema, 0); }

Result<ArrowArrayView, std::string> import_arrow_c_array(ArrowType type, ArrowArray& array) {
  // The holder is allocated before anything is taken over. If that throws, the array still belongs
  // to the host.
  auto held = std::make_shared<ArrowcHeld>();
  held->type = std::move(type);
  held->array = array;
  // A null release marks the struct as moved from, so the host does not release it again. This
  // comes before the checks: when they fail, the holder goes out of scope and releases the array.
  array.release = nullptr;
  // The views are built from the holder's type and array, not from the parameters, because they
  // keep pointers to the type.
  auto view = arrowc_view(held->type, held->array, 0);
  if (!view) return view;
  // Only the root receives the owner. Code that copies a child view out of the tree has to keep
  // the root or its owner as well.
  view->owner = held;
  return view;
}

}  // namespace nuxo::core
