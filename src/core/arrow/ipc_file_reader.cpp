/*
 * Copies an Arrow IPC file into one aligned allocation and exposes each column as a list of array
 * views that point into that copy. The footer is located from the end of the file, verified and
 * turned into a tree of types per column; every record batch is then walked depth first with a
 * cursor that hands out field nodes and buffers in schema order. The flatbuffer tables are
 * declared by hand, and their Verify methods must pass before the accessors are used. Views hold
 * raw pointers to both the bytes and the types in a shared owner, so the type list must be
 * complete before the first batch is read.
 */
#include "core/arrow/ipc_file_reader.h"

#include <flatbuffers/flatbuffers.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/arrow/arrow_c_import.h"
#include "core/arrow/arrow_messages.h"

namespace nuxo::core {

namespace {

using flatbuffers::Offset;
using flatbuffers::String;
using flatbuffers::Table;
using flatbuffers::Vector;
using flatbuffers::Verifier;

// ---- Flatbuffers tables of the format, read through the raw table API ----
// Field n of a table sits at vtable offset 4 + 2n.

struct IpcrBlock {
  // Position of one message in the file. The body starts at offset + metadata_length, so
  // metadata_length also covers the length prefix and any padding after the flatbuffer.
  std::int64_t offset;
  std::int32_t metadata_length;
  // Spelled out so that body_length lands on byte 16, as in the stored form.
  std::int32_t padding;
  std::int64_t body_length;
};
// One node per array, nested arrays included, in the order ipcr_array visits them.
struct IpcrFieldNode {
  std::int64_t length;
  std::int64_t null_count;
};
struct IpcrBuffer {
  // Relative to the start of the message body, not of the file.
  std::int64_t offset;
  std::int64_t length;
};
// Elements are copied straight from the file by size and stride, so a layout change here would
// misread every entry after the first.
static_assert(sizeof(IpcrBlock) == 24 && sizeof(IpcrFieldNode) == 16 && sizeof(IpcrBuffer) == 16);

// Element i of a verified vector of structs, copied out: the verifier checks
// the vector's bounds but not that its elements are 8-byte aligned.
template <typename T>
T ipcr_struct_at(const flatbuffers::Vector<const T*>* v, flatbuffers::uoffset_t i) {
  T out;
  std::memcpy(&out, v->Data() + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
  return out;
}

// A table whose fields are never read.
struct IpcrAnyTable : private Table {
  // Checks the table's extent and vtable only, which is enough where presence alone matters.
  bool Verify(Verifier& v) const { return VerifyTableStart(v) && v.EndTable(); }
};

struct IpcrInt : private Table {
  // A field absent from the table reads as the default 0, a width that ipcr_field_type refuses.
  std::int32_t bit_width() const { return GetField<std::int32_t>(4, 0); }
  bool is_signed() const { return GetField<std::uint8_t>(6, 0) != 0; }
  // The last argument of VerifyField is the alignment. Absent fields pass, so verification does
  // not prove that a value was written.
  bool Verify(Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<std::int32_t>(v, 4, 4) && VerifyField<std::uint8_t>(v, 6, 1) && v.EndTable();
  }
};

struct IpcrFloatingPoint : private Table {
  std::int16_t precision() const { return GetField<std::int16_t>(4, 0); }
  bool Verify(Verifier& v) const { return VerifyTableStart(v) && VerifyField<std::int16_t>(v, 4, 2) && v.EndTable(); }
};

struct IpcrUnion : private Table {
  std::int16_t mode() const { return GetField<std::int16_t>(4, 0); }
  bool Verify(Verifier& v) const {
    // The type id vector is checked although no accessor reads it.
    return VerifyTableStart(v) && VerifyField<std::int16_t>(v, 4, 2) && VerifyOffset(v, 6) &&
           v.VerifyVector(GetPointer<const Vector<std::int32_t>*>(6)) && v.EndTable();
  }
};

struct IpcrDictionaryEncoding : private Table {
  // May be null, since a null table passes verification; ipcr_field_type then falls back to signed
  // 32-bit indices.
  const IpcrInt* index_type() const { return GetPointer<const IpcrInt*>(6); }
  bool Verify(Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<std::int64_t>(v, 4, 8) && VerifyOffset(v, 6) && v.VerifyTable(index_type()) &&
           VerifyField<std::uint8_t>(v, 8, 1) && VerifyField<std::int16_t>(v, 10, 2) && v.EndTable();
  }
};

// Union tags of Type.
enum : std::uint8_t {
  kIpcrNull = 1,
  kIpcrInt = 2,
  kIpcrFloatingPoint = 3,
  kIpcrBinary = 4,
  kIpcrUtf8 = 5,
  kIpcrBool = 6,
  kIpcrDecimal = 7,
  kIpcrDate = 8,
  kIpcrTime = 9,
  kIpcrTimestamp = 10,
  kIpcrInterval = 11,
  kIpcrList = 12,
  kIpcrStruct = 13,
  kIpcrUnion = 14,
  kIpcrFixedSizeBinary = 15,
  kIpcrFixedSizeList = 16,
  kIpcrMap = 17,
  kIpcrDuration = 18,
  kIpcrLargeBinary = 19,
  kIpcrLargeUtf8 = 20,
  kIpcrLargeList = 21,
  kIpcrRunEndEncoded = 22,
};

struct IpcrField : private Table {
  const String* name() const { return GetPointer<const String*>(4); }
  // The tag at 8 tells which table the pointer at 10 leads to, and the two are stored
  // independently of each other.
  std::uint8_t type_type() const { return GetField<std::uint8_t>(8, 0); }
  const void* type() const { return GetPointer<const void*>(10); }
  const IpcrDictionaryEncoding* dictionary() const { return GetPointer<const IpcrDictionaryEncoding*>(12); }
  const Vector<Offset<IpcrField>>* children() const { return GetPointer<const Vector<Offset<IpcrField>>*>(14); }

  // The tag picks the table type here, and the casts in ipcr_field_type must pick the same one, or
  // fields would be read that were never checked. A null table passes, which is why the casts
  // there are preceded by a null test.
  bool verify_type(Verifier& v) const {
    const void* t = type();
    if (t == nullptr) return true;
    switch (type_type()) {
      case kIpcrInt: return v.VerifyTable(static_cast<const IpcrInt*>(t));
      case kIpcrFloatingPoint: return v.VerifyTable(static_cast<const IpcrFloatingPoint*>(t));
      case kIpcrUnion: return v.VerifyTable(static_cast<const IpcrUnion*>(t));
      default: return v.VerifyTable(static_cast<const IpcrAnyTable*>(t));
    }
  }
  // The order of the terms matters: each VerifyOffset proves an offset before the accessor after
  // it follows that offset. Children are verified recursively, within the depth limit set in
  // IpcrFlatbuffer::load.
  bool Verify(Verifier& v) const {
    return VerifyTableStart(v) && VerifyOffset(v, 4) && v.VerifyString(name()) && VerifyField<std::uint8_t>(v, 6, 1) &&
           VerifyField<std::uint8_t>(v, 8, 1) && VerifyOffset(v, 10) && verify_type(v) && VerifyOffset(v, 12) &&
           v.VerifyTable(dictionary()) && VerifyOffset(v, 14) && v.VerifyVector(children()) &&
           v.VerifyVectorOfTables(children()) && v.EndTable();
  }
};

struct IpcrSchema : private Table {
  std::int16_t endianness() const { return GetField<std::int16_t>(4, 0); }
  const Vector<Offset<IpcrField>>* fields() const { return GetPointer<const Vector<Offset<IpcrField>>*>(6); }
  bool Verify(Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<std::int16_t>(v, 4, 2) && VerifyOffset(v, 6) && v.VerifyVector(fields()) &&
           v.VerifyVectorOfTables(fields()) && v.EndTable();
  }
};

struct IpcrFooter : private Table {
  std::int16_t version() const { return GetField<std::int16_t>(4, 0); }
  const IpcrSchema* schema() const { return GetPointer<const IpcrSchema*>(6); }
  // Blocks are stored inline, so they are read with ipcr_struct_at and not through Get.
  const Vector<const IpcrBlock*>* dictionaries() const { return GetPointer<const Vector<const IpcrBlock*>*>(8); }
  const Vector<const IpcrBlock*>* record_batches() const { return GetPointer<const Vector<const IpcrBlock*>*>(10); }
  bool Verify(Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<std::int16_t>(v, 4, 2) && VerifyOffset(v, 6) && v.VerifyTable(schema()) &&
           VerifyOffset(v, 8) && v.VerifyVector(dictionaries()) && VerifyOffset(v, 10) && v.VerifyVector(record_batches()) &&
           v.EndTable();
  }
};

struct IpcrRecordBatch : private Table {
  std::int64_t length() const { return GetField<std::int64_t>(4, 0); }
  const Vector<const IpcrFieldNode*>* nodes() const { return GetPointer<const Vector<const IpcrFieldNode*>*>(6); }
  const Vector<const IpcrBuffer*>* buffers() const { return GetPointer<const Vector<const IpcrBuffer*>*>(8); }
  // The presence of the table is enough; which codec it names does not matter, as compressed
  // bodies are refused.
  bool compressed() const { return GetPointer<const void*>(10) != nullptr; }
  bool Verify(Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<std::int64_t>(v, 4, 8) && VerifyOffset(v, 6) && v.VerifyVector(nodes()) &&
           VerifyOffset(v, 8) && v.VerifyVector(buffers()) && VerifyOffset(v, 10) &&
           v.VerifyTable(GetPointer<const IpcrAnyTable*>(10)) && v.EndTable();
  }
};

// Union tags of MessageHeader.
constexpr std::uint8_t kIpcrHeaderSchema = 1;
constexpr std::uint8_t kIpcrHeaderDictionaryBatch = 2;
constexpr std::uint8_t kIpcrHeaderRecordBatch = 3;
// MetadataVersion V4 and V5.
constexpr std::int16_t kIpcrMetadataV4 = 3;
constexpr std::int16_t kIpcrMetadataV5 = 4;

struct IpcrMessage : private Table {
  std::int16_t version() const { return GetField<std::int16_t>(4, 0); }
  std::uint8_t header_type() const { return GetField<std::uint8_t>(6, 0); }
  const void* header() const { return GetPointer<const void*>(8); }
  std::int64_t body_length() const { return GetField<std::int64_t>(10, 0); }
  // Dictionary batches take the default branch: their contents are never read, so only the table
  // itself is checked. Adding a reader for another header type needs a case here first.
  bool verify_header(Verifier& v) const {
    const void* h = header();
    if (h == nullptr) return true;
    switch (header_type()) {
      case kIpcrHeaderSchema: return v.VerifyTable(static_cast<const IpcrSchema*>(h));
      case kIpcrHeaderRecordBatch: return v.VerifyTable(static_cast<const IpcrRecordBatch*>(h));
      default: return v.VerifyTable(static_cast<const IpcrAnyTable*>(h));
    }
  }
  bool Verify(Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<std::int16_t>(v, 4, 2) && VerifyField<std::uint8_t>(v, 6, 1) &&
           VerifyOffset(v, 8) && verify_header(v) && VerifyField<std::int64_t>(v, 10, 8) && v.EndTable();
  }
};

// ---- Owned bytes ----

constexpr std::size_t kIpcrAlignment = 64;
constexpr char kIpcrMagic[] = "ARROW1";
// Leaves out the terminating NUL that the array above also holds.
constexpr std::size_t kIpcrMagicLen = 6;

// Keeps alive everything the views point to. Copying is deleted because two owners would free the
// same block.
struct IpcrOwner {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  // Views store addresses of these elements, so the vector must not grow or move its contents once
  // a batch has been read.
  std::vector<ArrowType> fields;
  IpcrOwner() = default;
  IpcrOwner(const IpcrOwner&) = delete;
  IpcrOwner& operator=(const IpcrOwner&) = delete;
  ~IpcrOwner() { std::free(bytes); }
};

// A flatbuffer copied out of the file into aligned storage and verified.
class IpcrFlatbuffer {
 public:
  template <typename Root>
  const Root* load(const std::uint8_t* data, std::size_t size) {
    // Rounds up to whole 8-byte words, so 13 bytes take two words. Word storage gives the buffer
    // the alignment the verifier expects. The returned root points into it, so this object must
    // outlive the root, and a second load invalidates the first.
    storage_.assign((size + 7) / 8, 0);
    if (size > 0) std::memcpy(storage_.data(), data, size);
    const auto* base = reinterpret_cast<const std::uint8_t*>(storage_.data());
    // Eight bytes is the smallest size accepted, and the upper bound is the library's own limit;
    // both are tested before the verifier is built.
    if (size < sizeof(flatbuffers::uoffset_t) * 2 || size >= FLATBUFFERS_MAX_BUFFER_SIZE) return nullptr;
    Verifier::Options opts;
    // Nested fields cost verification depth, so the limit follows the nesting depth the schema
    // reader accepts, with some room for the tables around them.
    opts.max_depth = 2 * kArrowMaxNestingDepth + 8;
    // Caps the total work when many offsets lead to the same tables.
    opts.max_tables = 1u << 20;
    Verifier verifier(base, size, opts);
    // The null argument means that no file identifier is expected.
    if (!verifier.VerifyBuffer<Root>(nullptr)) return nullptr;
    return flatbuffers::GetRoot<Root>(base);
  }

 private:
  std::vector<std::uint64_t> storage_;
};

// Copies the bytes because the position may be unaligned; they are taken in the host's byte order.
std::int32_t ipcr_read_i32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Subtracts instead of adding so that large values cannot overflow: with limit 100, offset 90 and
// length 20, the test is 20 <= 10 and fails. The offset must be tested first for the subtraction
// to be valid.
bool ipcr_in_range(std::int64_t offset, std::int64_t length, std::int64_t limit) {
  return offset >= 0 && length >= 0 && offset <= limit && length <= limit - offset;
}

// ---- Schema ----

Result<ArrowType, std::string> ipcr_field_type(const IpcrField& field, int depth, std::int16_t version) {
  // Builds the type tree by recursion. A column starts at depth 0, and the limit itself is still
  // accepted.
  if (depth > kArrowMaxNestingDepth) return Err(std::string("field nesting is too deep"));
  ArrowType type;
  const void* t = field.type();
  // Leaves has_validity and bit_width at their defaults, so cases that need other values set them
  // after this call.
  auto set = [&](ArrowKind kind, int buffers, std::string name) {
    type.kind = kind;
    type.buffer_count = buffers;
    type.name = std::move(name);
  };
  switch (field.type_type()) {
    case kIpcrNull:
      set(ArrowKind::Null, 0, "Null");
      type.has_validity = false;
      break;
    case kIpcrInt: {
      if (t == nullptr) return Err(std::string("Int field without its type table"));
      const auto* it = static_cast<const IpcrInt*>(t);
      const int w = it->bit_width();
      // Restricting widths to these four lets later code divide by 8 for the element size and
      // choose a load by width.
      if (w != 8 && w != 16 && w != 32 && w != 64) return Err("Int bit width " + std::to_string(w));
      set(it->is_signed() ? ArrowKind::Int : ArrowKind::UInt, 2, (it->is_signed() ? "Int" : "UInt") + std::to_string(w));
      type.bit_width = w;
      break;
    }
    case kIpcrFloatingPoint: {
      if (t == nullptr) return Err(std::string("FloatingPoint field without its type table"));
      switch (static_cast<const IpcrFloatingPoint*>(t)->precision()) {
        // Unsupported types still need their true buffer count. The batch cursor has to step over
        // their buffers, and a wrong count would shift every column that follows.
        case 0: set(ArrowKind::Unsupported, 2, "Float16"); break;
        case 1:
          set(ArrowKind::Float32, 2, "Float32");
          type.bit_width = 32;
          break;
        case 2:
          set(ArrowKind::Float64, 2, "Float64");
          type.bit_width = 64;
          break;
        default: return Err(std::string("unknown floating point precision"));
      }
      break;
    }
    // Three buffers: validity, offsets and data. The fixed-width types have two, validity and
    // values.
    case kIpcrBinary: set(ArrowKind::Binary, 3, "Binary"); break;
    case kIpcrUtf8: set(ArrowKind::Utf8, 3, "Utf8"); break;
    case kIpcrBool: set(ArrowKind::Bool, 2, "Boolean"); break;
    case kIpcrLargeBinary: set(ArrowKind::LargeBinary, 3, "LargeBinary"); break;
    case kIpcrLargeUtf8: set(ArrowKind::LargeUtf8, 3, "LargeUtf8"); break;
    case kIpcrDecimal: set(ArrowKind::Unsupported, 2, "Decimal"); break;
    case kIpcrDate: set(ArrowKind::Unsupported, 2, "Date"); break;
    case kIpcrTime: set(ArrowKind::Unsupported, 2, "Time"); break;
    case kIpcrTimestamp: set(ArrowKind::Unsupported, 2, "Timestamp"); break;
    case kIpcrInterval: set(ArrowKind::Unsupported, 2, "Interval"); break;
    case kIpcrFixedSizeBinary: set(ArrowKind::Unsupported, 2, "FixedSizeBinary"); break;
    case kIpcrDuration: set(ArrowKind::Unsupported, 2, "Duration"); break;
    // Validity and offsets only; the elements live in the child array.
    case kIpcrList: set(ArrowKind::List, 2, "List"); break;
    case kIpcrLargeList: set(ArrowKind::LargeList, 2, "LargeList"); break;
    case kIpcrStruct: set(ArrowKind::Struct, 1, "Struct"); break;
    case kIpcrMap: set(ArrowKind::Map, 2, "Map"); break;
    case kIpcrFixedSizeList: set(ArrowKind::Unsupported, 1, "FixedSizeList"); break;
    case kIpcrUnion: {
      if (t == nullptr) return Err(std::string("Union field without its type table"));
      // The older metadata version gives unions a validity buffer as well, so the counts below
      // would not match its layout.
      if (version < kIpcrMetadataV5) return Err(std::string("Union fields need metadata version 5"));
      // A dense union has type ids and offsets, a sparse one only type ids.
      const bool dense = static_cast<const IpcrUnion*>(t)->mode() == 1;
      set(ArrowKind::Unsupported, dense ? 2 : 1, dense ? "DenseUnion" : "SparseUnion");
      type.has_validity = false;
      break;
    }
    // Has no buffers of its own; everything sits in its two children.
    case kIpcrRunEndEncoded:
      set(ArrowKind::Unsupported, 0, "RunEndEncoded");
      type.has_validity = false;
      break;
    default: return Err("unsupported Arrow IPC field type tag " + std::to_string(field.type_type()));
  }
  if (const auto* children = field.children()) {
    // Names and child types are pushed in step, so child_names[f] belongs to children[f]. A
    // missing name becomes an empty string.
    for (flatbuffers::uoffset_t c = 0; c < children->size(); ++c) {
      const IpcrField* child = children->Get(c);
      auto child_type = ipcr_field_type(*child, depth + 1, version);
      if (!child_type) return child_type;
      type.child_names.emplace_back(child->name() == nullptr ? "" : child->name()->str());
      type.children.push_back(std::move(*child_type));
    }
  }
  const std::size_t n = type.children.size();
  // FixedSizeList and the unions share the Unsupported kind with other types, so they are told
  // apart by name. Renaming a type above would change these tests.
  const bool one_child = type.kind == ArrowKind::List || type.kind == ArrowKind::LargeList ||
                         type.kind == ArrowKind::Map || type.name == "FixedSizeList";
  const bool any_children = type.kind == ArrowKind::Struct || type.name.ends_with("Union");
  // Guarantees that lists and maps have the one child that ipcr_array and the value conversion
  // index without looking. A List with two children fails with "List field with 2 children".
  if ((one_child && n != 1) || (type.name == "RunEndEncoded" && n != 2) ||
      (!one_child && !any_children && type.name != "RunEndEncoded" && n != 0)) {
    return Err(type.name + " field with " + std::to_string(n) + " children");
  }
  if (const auto* dict = field.dictionary()) {
    // The column holds the indices; the dictionary values are never read.
    int width = 32;
    // These defaults apply when the encoding has no index table.
    bool is_signed = true;
    if (const auto* index = dict->index_type()) {
      width = index->bit_width();
      is_signed = index->is_signed();
    }
    if (width != 8 && width != 16 && width != 32 && width != 64) return Err(std::string("dictionary index width"));
    // A fresh type drops the children and buffer count of the value type, because a batch stores
    // only validity and indices for such a column. A Utf8 value type has three buffers, but
    // Dictionary<Int32, Utf8> has two; the value type survives only in the name.
    ArrowType encoded;
    encoded.kind = ArrowKind::Unsupported;
    encoded.buffer_count = 2;
    encoded.name = std::string("Dictionary<") + (is_signed ? "Int" : "UInt") + std::to_string(width) + ", " + type.name + ">";
    return encoded;
  }
  return type;
}

// ---- Record batches ----

struct IpcrBatchCursor {
  // Either vector may be null when the batch leaves it out, so users test the pointer before the
  // size.
  const Vector<const IpcrFieldNode*>* nodes;
  const Vector<const IpcrBuffer*>* buffers;
  // Both counters only move forward. After the last column they must equal the vector sizes, which
  // ipcr_batch checks.
  flatbuffers::uoffset_t next_node = 0;
  flatbuffers::uoffset_t next_buffer = 0;
  const std::uint8_t* body;
  std::int64_t body_length;
};

// Borrowed from the file copy; nothing here frees it.
struct IpcrSpan {
  const std::uint8_t* data;
  std::int64_t length;
};

// Hands out the next buffer in stored order and moves the cursor, so callers must ask for exactly
// the buffers their type has. The range is checked against the body before a pointer is formed.
Result<IpcrSpan, std::string> ipcr_next_buffer(IpcrBatchCursor& c) {
  if (c.buffers == nullptr || c.next_buffer >= c.buffers->size()) return Err(std::string("fewer buffers than the schema needs"));
  const IpcrBuffer b = ipcr_struct_at(c.buffers, c.next_buffer++);
  if (!ipcr_in_range(b.offset, b.length, c.body_length)) return Err(std::string("buffer lies outside the message body"));
  return IpcrSpan{c.body + b.offset, b.length};
}

// The division test comes first so that the product cannot overflow. Needs a positive width. Three
// elements of 8 bytes need 24 bytes, and a longer buffer is fine.
bool ipcr_fits(std::int64_t count, std::int64_t width, std::int64_t have) {
  return count <= (std::numeric_limits<std::int64_t>::max() - 7) / width && count * width <= have;
}

// Checks n + 1 offsets of `width` bytes: from >= 0, non-decreasing, the last
// at most `limit`.
Status<std::string> ipcr_check_offsets(const IpcrSpan& offsets, std::int64_t n, bool large, std::int64_t limit) {
  const std::int64_t width = large ? 8 : 4;
  if (!ipcr_fits(n + 1, width, offsets.length)) return Err(std::string("offsets buffer is too short"));
  // The first offset need not be zero, only non-negative. With limit 7, the offsets 0, 3, 3, 7
  // pass, while 0, 5, 3 fail at the third.
  std::int64_t previous = 0;
  for (std::int64_t i = 0; i <= n; ++i) {
    std::int64_t v;
    if (large) {
      std::memcpy(&v, offsets.data + i * 8, 8);
    } else {
      std::int32_t v32;
      std::memcpy(&v32, offsets.data + i * 4, 4);
      v = v32;
    }
    if (v < 0 || (i > 0 && v < previous)) return Err(std::string("offsets are not monotonic"));
    previous = v;
  }
  // The sequence never decreases, so comparing the last offset with the limit covers all of them.
  if (previous > limit) return Err(std::string("offsets point past their data"));
  return {};
}

// Builds the view of one array and its children, consuming the cursor in the order the format
// writes: own node, own buffers, then each child in turn. Changing that order would pair arrays
// with each other's data. The view keeps a pointer to the type, which must outlive it.
Result<ArrowArrayView, std::string> ipcr_array(const ArrowType& type, IpcrBatchCursor& c, int depth) {
  if (depth > kArrowMaxNestingDepth) return Err(std::string("array nesting is too deep"));
  if (c.nodes == nullptr || c.next_node >= c.nodes->size()) return Err(std::string("fewer field nodes than the schema needs"));
  const IpcrFieldNode node = ipcr_struct_at(c.nodes, c.next_node++);
  if (node.length < 0 || node.null_count < 0 || node.null_count > node.length) {
    return Err(std::string("field node length or null count is invalid"));
  }
  const std::int64_t n = node.length;
  ArrowArrayView view;
  view.type = &type;
  view.length = n;
  std::vector<IpcrSpan> buffers;
  // All buffers are taken before any is examined, so the cursor moves on equally for kinds that
  // ignore their contents.
  for (int k = 0; k < type.buffer_count; ++k) {
    auto b = ipcr_next_buffer(c);
    if (!b) return Err(b.error());
    buffers.push_back(*b);
  }
  if (type.has_validity && type.buffer_count > 0) {
    // A zero-length bitmap stands for an array without nulls, so view.validity is left unset; a
    // non-zero null count then contradicts it.
    if (buffers[0].length == 0) {
      if (node.null_count != 0 && n > 0) return Err(std::string("nulls without a validity bitmap"));
    } else {
      // One bit per slot, rounded up to whole bytes: 9 slots need 2 bytes.
      if (buffers[0].length < (n + 7) / 8) return Err(std::string("validity bitmap is too short"));
      view.validity = buffers[0].data;
    }
  }
  // Eight zero bytes that serve as default offsets and values, so the pointers are never null. An
  // empty array without an offsets buffer still reads a first offset of 0 in either width.
  static const std::int64_t kIpcrZero = 0;
  const auto* zero = reinterpret_cast<const std::uint8_t*>(&kIpcrZero);
  view.offsets = zero;
  view.values = zero;
  switch (type.kind) {
    case ArrowKind::Bool:
      if (buffers[1].length < (n + 7) / 8) return Err(std::string("boolean values buffer is too short"));
      view.values = buffers[1].data;
      break;
    case ArrowKind::Int:
    case ArrowKind::UInt:
    case ArrowKind::Float32:
    case ArrowKind::Float64:
      if (!ipcr_fits(n, type.bit_width / 8, buffers[1].length)) {
        return Err(std::string("values buffer is too short"));
      }
      view.values = buffers[1].data;
      break;
    case ArrowKind::Binary:
    case ArrowKind::LargeBinary:
    case ArrowKind::Utf8:
    case ArrowKind::LargeUtf8:
      // An empty array may come without offsets and then keeps the zero default. If the buffer has
      // any bytes, it must hold the full n + 1 offsets even for n = 0.
      if (n > 0 || buffers[1].length > 0) {
        if (auto r = ipcr_check_offsets(buffers[1], n, arrow_kind_has_large_offsets(type.kind), buffers[2].length); !r) {
          return Err(r.error());
        }
        view.offsets = buffers[1].data;
      }
      if (buffers[2].length > 0) view.values = buffers[2].data;
      break;
    // List and map offsets wait until the children are read. The remaining kinds have no contents
    // that are checked here.
    default: break;
  }
  // Runs for unsupported types as well, since their children's nodes and buffers also have to be
  // consumed.
  for (const ArrowType& child_type : type.children) {
    auto child = ipcr_array(child_type, c, depth + 1);
    if (!child) return child;
    view.children.push_back(std::move(*child));
  }
  // A second switch is needed because these checks compare against child lengths, which are known
  // only now.
  switch (type.kind) {
    case ArrowKind::List:
    case ArrowKind::LargeList:
    case ArrowKind::Map:
      if (n > 0 || buffers[1].length > 0) {
        if (auto r = ipcr_check_offsets(buffers[1], n, type.kind == ArrowKind::LargeList, view.children[0].length); !r) {
          return Err(r.error());
        }
        view.offsets = buffers[1].data;
      }
      break;
    case ArrowKind::Struct:
      for (const auto& child : view.children) {
        // A longer child is accepted, as only its first n slots belong to the struct. This is what
        // lets a struct slot be used directly as a child slot.
        if (child.length < n) return Err(std::string("struct child is shorter than its parent"));
      }
      break;
    default: break;
  }
  return view;
}

// The message points into metadata, so the two must stay together; copying the pointer out and
// dropping this object would leave it dangling.
struct IpcrMessageAt {
  IpcrFlatbuffer metadata;
  const IpcrMessage* message = nullptr;
  const std::uint8_t* body = nullptr;
  std::int64_t body_length = 0;
};

// The message of `block`, verified, with its body located inside the file.
Status<std::string> ipcr_message(const IpcrOwner& file, std::int64_t data_end, const IpcrBlock& block, IpcrMessageAt& out) {
  // At least 8 metadata bytes make both prefix reads below stay inside the block. The sum in the
  // second range test is evaluated only after the first has passed, which keeps it at or below
  // data_end.
  if (block.metadata_length < 8 || !ipcr_in_range(block.offset, block.metadata_length, data_end) ||
      !ipcr_in_range(block.offset + block.metadata_length, block.body_length, data_end)) {
    return Err(std::string("block lies outside the file"));
  }
  const std::uint8_t* at = file.bytes + block.offset;
  std::int64_t prefix = 4;
  std::int32_t length = ipcr_read_i32(at);
  // The value -1 marks the longer prefix, where the real length follows in the next four bytes.
  // Without the marker, the first word is the length itself.
  if (length == -1) {
    prefix = 8;
    length = ipcr_read_i32(at + 4);
  }
  // With metadata_length 136 and an 8-byte prefix, the flatbuffer may take at most 128 bytes; the
  // rest is padding.
  if (length <= 0 || length > block.metadata_length - prefix) return Err(std::string("message length does not fit its block"));
  out.message = out.metadata.load<IpcrMessage>(at + prefix, static_cast<std::size_t>(length));
  if (out.message == nullptr) return Err(std::string("message flatbuffer does not verify"));
  // The message may declare less than its block reserves, but not more. ipcr_batch uses the
  // smaller, declared length to bound the buffers.
  if (out.message->body_length() < 0 || out.message->body_length() > block.body_length) {
    return Err(std::string("message body length does not fit its block"));
  }
  // Counted from the block start with the full metadata length, so padding after the flatbuffer is
  // skipped.
  out.body = at + block.metadata_length;
  out.body_length = block.body_length;
  return {};
}

// Adds one view per column to chunks, which must already have an entry for each column. On
// failure, chunks is left as it was.
Status<std::string> ipcr_batch(const IpcrOwner& file, std::int64_t data_end, const IpcrBlock& block, std::int16_t version,
                               std::vector<std::vector<ArrowArrayView>>& chunks) {
  IpcrMessageAt m;
  if (auto r = ipcr_message(file, data_end, block, m); !r) return r;
  if (m.message->header_type() != kIpcrHeaderRecordBatch || m.message->header() == nullptr) {
    return Err(std::string("block does not hold a record batch"));
  }
  // The cast relies on verify_header having checked this table as a record batch, which it does
  // only for the header type tested above.
  const auto* batch = static_cast<const IpcrRecordBatch*>(m.message->header());
  if (batch->compressed()) return Err(std::string("compressed bodies are not supported"));
  // The field types were built under the footer's version, so a message of another version could
  // have a different buffer layout.
  if (m.message->version() != version) return Err(std::string("message metadata version differs from the footer's"));
  IpcrBatchCursor cursor{batch->nodes(), batch->buffers(), 0, 0, m.body, m.message->body_length()};
  std::vector<ArrowArrayView> columns;
  for (const ArrowType& field : file.fields) {
    auto array = ipcr_array(field, cursor, 0);
    if (!array) return Err(array.error());
    // Equal lengths keep the columns aligned row by row within each batch.
    if (array->length != batch->length()) return Err(std::string("column length differs from the batch length"));
    columns.push_back(std::move(*array));
  }
  const auto nodes = cursor.nodes == nullptr ? 0 : cursor.nodes->size();
  const auto buffers = cursor.buffers == nullptr ? 0 : cursor.buffers->size();
  // Leftover entries mean that the batch was written for another schema, even though each column
  // read so far looked valid.
  if (cursor.next_node != nodes || cursor.next_buffer != buffers) {
    return Err(std::string("more field nodes or buffers than the schema needs"));
  }
  // Done only after every check, so all columns always have the same number of chunks.
  for (std::size_t i = 0; i < columns.size(); ++i) chunks[i].push_back(std::move(columns[i]));
  return {};
}

// These two prefixes tell a fault in the file's structure from one in a batch.
std::string ipcr_metadata_error(std::string_view why) { return std::string(msg::kArrowIpcMetadata) + std::string(why); }
std::string ipcr_batch_error(std::string_view why) { return std::string(msg::kArrowIpcBatch) + std::string(why); }

}  // namespace

// Entry point: lays out the copy, reads the footer and schema, checks the dictionary blocks, then
// reads the batches in footer order. The input span is needed only during the call, as the result
// refers to the copy.
Result<ArrowIpcColumns, std::string> read_arrow_ipc_for_bind(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Err(std::string(msg::kArrowIpcEmpty));
  auto file = std::make_shared<IpcrOwner>();
  // aligned_alloc is given a multiple of the alignment, so 100 bytes become 128.
  const std::size_t padded = (bytes.size() + kIpcrAlignment - 1) / kIpcrAlignment * kIpcrAlignment;
  file->bytes = static_cast<std::uint8_t*>(std::aligned_alloc(kIpcrAlignment, padded));
  if (file->bytes == nullptr) return Err(ipcr_metadata_error("out of memory"));
  std::memcpy(file->bytes, bytes.data(), bytes.size());
  // Clears the tail so that no uninitialised bytes remain in the block.
  std::memset(file->bytes + bytes.size(), 0, padded - bytes.size());
  file->size = bytes.size();
  const std::uint8_t* data = file->bytes;
  const auto size = static_cast<std::int64_t>(bytes.size());

  // "ARROW1", two padding bytes, the messages, the footer, its int32 length, "ARROW1".
  if (size < 8 + 4 + 6 || std::memcmp(data, kIpcrMagic, kIpcrMagicLen) != 0 ||
      std::memcmp(data + size - 6, kIpcrMagic, kIpcrMagicLen) != 0) {
    return Err(ipcr_metadata_error("not an Arrow IPC file (magic bytes missing)"));
  }
  // The last ten bytes are the length and the magic. In a 1000-byte file the length sits at 990,
  // and a footer of 200 bytes starts at 790.
  const std::int32_t footer_length = ipcr_read_i32(data + size - 10);
  // The 18 bytes are the 8 at the front and the 10 at the end, so the footer cannot reach into
  // either.
  if (footer_length <= 0 || footer_length > size - 18) return Err(ipcr_metadata_error("footer length is out of range"));
  const std::int64_t footer_start = size - 10 - footer_length;
  // Must live until the end of the function, because the footer, the schema and the block vectors
  // all point into its storage.
  IpcrFlatbuffer footer_buffer;
  const IpcrFooter* footer = footer_buffer.load<IpcrFooter>(data + footer_start, static_cast<std::size_t>(footer_length));
  if (footer == nullptr) return Err(ipcr_metadata_error("footer flatbuffer does not verify"));
  const std::int16_t version = footer->version();
  // A missing version field reads as 0 and is refused here.
  if (version != kIpcrMetadataV4 && version != kIpcrMetadataV5) return Err(ipcr_metadata_error("unsupported metadata version"));
  const IpcrSchema* schema = footer->schema();
  if (schema == nullptr) return Err(ipcr_metadata_error("footer has no schema"));
  // Values are loaded without byte swapping, so only little-endian data can be read.
  if (schema->endianness() != 0) return Err(ipcr_metadata_error("big-endian files are not supported"));

  ArrowIpcColumns out;
  if (const auto* fields = schema->fields()) {
    for (flatbuffers::uoffset_t i = 0; i < fields->size(); ++i) {
      const IpcrField* field = fields->Get(i);
      auto type = ipcr_field_type(*field, 0, version);
      if (!type) return Err(ipcr_metadata_error(type.error()));
      out.names.emplace_back(field->name() == nullptr ? "" : field->name()->str());
      // Filled completely before any batch is read, because growing the vector later would
      // invalidate the type pointers in the views.
      file->fields.push_back(std::move(*type));
    }
  }
  if (out.names.empty()) return Err(std::string(msg::kArrowIpcNoColumns));

  // Dictionary messages are verified but never read: dictionary-encoded
  // columns read only their null slots.
  if (const auto* dictionaries = footer->dictionaries()) {
    for (flatbuffers::uoffset_t i = 0; i < dictionaries->size(); ++i) {
      IpcrMessageAt m;
      // The footer start is the limit for each block, so no message can run into the footer.
      if (auto r = ipcr_message(*file, footer_start, ipcr_struct_at(dictionaries, i), m); !r) return Err(ipcr_metadata_error(r.error()));
      if (m.message->header_type() != kIpcrHeaderDictionaryBatch) {
        return Err(ipcr_metadata_error("dictionary block does not hold a dictionary batch"));
      }
    }
  }
  // Sized before the batches are read, as ipcr_batch indexes chunks by column.
  out.chunks.resize(out.names.size());
  if (const auto* batches = footer->record_batches()) {
    for (flatbuffers::uoffset_t i = 0; i < batches->size(); ++i) {
      if (auto r = ipcr_batch(*file, footer_start, ipcr_struct_at(batches, i), version, out.chunks); !r) {
        return Err(ipcr_batch_error(r.error()));
      }
    }
  }
  for (std::size_t i = 0; i < out.chunks.size(); ++i) {
    // A file without record batches still gives each column one empty chunk, so its type stays
    // available.
    if (out.chunks[i].empty()) {
      ArrowArrayView empty = empty_arrow_view(file->fields[i]);
      out.chunks[i].push_back(std::move(empty));
    }
    // Shares the bytes and types with each column view, keeping them alive after this function
    // returns. Child views are not given the owner and depend on the column view that holds them.
    for (ArrowArrayView& chunk : out.chunks[i]) chunk.owner = file;
  }
  return out;
}

}  // namespace nuxo::core
