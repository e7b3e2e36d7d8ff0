/*
 * Builds a complete Arrow IPC file in memory: the leading magic, a schema message, one record
 * batch message, an end-of-stream mark, and a footer with its length and the closing magic. The
 * flatbuffers tables are assembled by field number, so each number and element type must match the
 * Arrow schema. The schema is built twice, once for its message and once for the footer. Appending
 * the batch yields the block that the footer points to, so the footer comes last. Column buffers
 * are copied as given and must already fit the row count.
 */
#include "core/arrow/ipc_file_writer.h"

#include <flatbuffers/flatbuffers.h>

#include <cstring>

namespace nuxo::core {

namespace {

// Field numbers of the Arrow flatbuffers tables, as vtable offsets.
constexpr flatbuffers::voffset_t arrow_field(int index) { return static_cast<flatbuffers::voffset_t>(4 + 2 * index); }

// The format counts metadata versions from V1 = 0, so V5 is stored as 4.
constexpr std::int16_t kArrowMetadataV5 = 4;
// Union tags of Type and MessageHeader.
constexpr std::uint8_t kArrowTypeInt = 2;
constexpr std::uint8_t kArrowTypeFloatingPoint = 3;
constexpr std::uint8_t kArrowTypeBool = 6;
constexpr std::uint8_t kArrowTypeLargeUtf8 = 20;
constexpr std::uint8_t kArrowHeaderSchema = 1;
constexpr std::uint8_t kArrowHeaderRecordBatch = 3;
constexpr std::int16_t kArrowPrecisionDouble = 2;

// Flatbuffers structs of the format: FieldNode, Buffer and Block.
struct ArrowFieldNode {
  std::int64_t length;
  std::int64_t null_count;
};
// The offset counts from the start of the message body, not of the file.
struct ArrowBufferRef {
  std::int64_t offset;
  std::int64_t length;
};
struct ArrowBlock {
  std::int64_t offset;
  std::int32_t metadata_length;
  // Spelled out so that body_length starts at byte 16 (8 + 4 + 4) and no unset bytes are copied
  // when the struct is written as raw memory.
  std::int32_t padding;
  std::int64_t body_length;
};

// Adds 7 and clears the low three bits: 13 becomes 20, then 16, while 16 stays 16.
std::size_t padded_to_8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// A null `data` is fine with `n` of 0: the range is empty and nothing is added.
void append_bytes(std::vector<std::uint8_t>& out, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}
// The shifts work on the unsigned value, so -1 comes out as four 0xFF bytes, the continuation
// marker.
void append_int32_le(std::vector<std::uint8_t>& out, std::int32_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
void pad_to_8(std::vector<std::uint8_t>& out) { out.resize(padded_to_8(out.size()), 0); }

// The fields written here must agree with the tag arrow_type_tag gives for the same type, since a
// reader uses the tag to interpret this table.
flatbuffers::uoffset_t arrow_type_table(flatbuffers::FlatBufferBuilder& fbb, ArrowColumnType type) {
  const flatbuffers::uoffset_t start = fbb.StartTable();
  switch (type) {
    case ArrowColumnType::Int64:
      fbb.AddElement<std::int32_t>(arrow_field(0), 64, 0);
      fbb.AddElement<std::uint8_t>(arrow_field(1), 1, 0);
      break;
    case ArrowColumnType::Float64: fbb.AddElement<std::int16_t>(arrow_field(0), kArrowPrecisionDouble, 0); break;
    case ArrowColumnType::Bool:
    // These types have no parameters, but the union still needs a table to point to, so an empty
    // one is written.
    case ArrowColumnType::LargeUtf8: break;
  }
  return fbb.EndTable(start);
}

std::uint8_t arrow_type_tag(ArrowColumnType type) {
  switch (type) {
    case ArrowColumnType::Bool: return kArrowTypeBool;
    case ArrowColumnType::Int64: return kArrowTypeInt;
    case ArrowColumnType::Float64: return kArrowTypeFloatingPoint;
    case ArrowColumnType::LargeUtf8: return kArrowTypeLargeUtf8;
  }
  return kArrowTypeLargeUtf8;
}

// Flatbuffers cannot nest tables under construction: a field's name, type and children are
// finished before its own table starts, and the same holds for the field vector and the schema
// table.
flatbuffers::Offset<void> arrow_schema_table(flatbuffers::FlatBufferBuilder& fbb,
                                             const std::vector<ArrowColumnData>& columns) {
  std::vector<flatbuffers::Offset<void>> fields;
  for (const ArrowColumnData& column : columns) {
    auto name = fbb.CreateString(column.name);
    const flatbuffers::uoffset_t type = arrow_type_table(fbb, column.type);
    auto children = fbb.CreateVector(std::vector<flatbuffers::Offset<void>>{});
    const flatbuffers::uoffset_t start = fbb.StartTable();
    fbb.AddOffset(arrow_field(0), name);
    // Every field is marked nullable, even when its column has no nulls.
    fbb.AddElement<std::uint8_t>(arrow_field(1), 1, 0);
    fbb.AddElement<std::uint8_t>(arrow_field(2), arrow_type_tag(column.type), 0);
    fbb.AddOffset(arrow_field(3), flatbuffers::Offset<void>(type));
    // Slot 4, the dictionary encoding, is skipped because values are stored directly.
    fbb.AddOffset(arrow_field(5), children);
    fields.emplace_back(fbb.EndTable(start));
  }
  auto field_vector = fbb.CreateVector(fields);
  const flatbuffers::uoffset_t start = fbb.StartTable();
  // Slot 0, the endianness, is left out and so reads as its default, little-endian.
  fbb.AddOffset(arrow_field(1), field_vector);
  return flatbuffers::Offset<void>(fbb.EndTable(start));
}

// A Message table around `header`, finished.
void finish_arrow_message(flatbuffers::FlatBufferBuilder& fbb, std::uint8_t header_type,
                          flatbuffers::Offset<void> header, std::int64_t body_length) {
  const flatbuffers::uoffset_t start = fbb.StartTable();
  fbb.AddElement<std::int16_t>(arrow_field(0), kArrowMetadataV5, 0);
  fbb.AddElement<std::uint8_t>(arrow_field(1), header_type, 0);
  fbb.AddOffset(arrow_field(2), header);
  // A length of 0, as for the schema, equals the default and is not stored; it still reads back as
  // 0.
  fbb.AddElement<std::int64_t>(arrow_field(3), body_length, 0);
  fbb.Finish(flatbuffers::Offset<void>(fbb.EndTable(start)));
}

// Appends an encapsulated message (continuation marker, length, metadata
// padded to 8 bytes, body) and returns its block.
ArrowBlock append_arrow_message(std::vector<std::uint8_t>& out, const flatbuffers::FlatBufferBuilder& fbb,
                                const std::vector<std::uint8_t>& body) {
  // The offset is taken before anything is appended, so it points at the continuation marker.
  ArrowBlock block{static_cast<std::int64_t>(out.size()), 0, 0, static_cast<std::int64_t>(body.size())};
  // The 8 prefix bytes count towards the alignment. A flatbuffer of 100 bytes gives 108, rounded
  // to 112, so the stored length is 104 and pad_to_8 adds 4 bytes.
  const std::size_t metadata = padded_to_8(8 + fbb.GetSize()) - 8;
  append_int32_le(out, -1);
  append_int32_le(out, static_cast<std::int32_t>(metadata));
  append_bytes(out, fbb.GetBufferPointer(), fbb.GetSize());
  pad_to_8(out);
  // Unlike the length stored in the message, the block's length includes the prefix: 112 in the
  // same example.
  block.metadata_length = static_cast<std::int32_t>(8 + metadata);
  append_bytes(out, body.data(), body.size());
  return block;
}

}  // namespace

std::vector<std::uint8_t> write_arrow_ipc_file(const std::vector<ArrowColumnData>& columns, std::int64_t rows) {
  // The file magic, padded to 8 bytes.
  std::vector<std::uint8_t> out{'A', 'R', 'R', 'O', 'W', '1', 0, 0};

  flatbuffers::FlatBufferBuilder schema_fbb;
  finish_arrow_message(schema_fbb, kArrowHeaderSchema, arrow_schema_table(schema_fbb, columns), 0);
  append_arrow_message(out, schema_fbb, {});

  // The body: per column its validity bitmap, then its value buffers.
  std::vector<std::uint8_t> body;
  std::vector<ArrowFieldNode> nodes;
  std::vector<ArrowBufferRef> buffers;
  // Records the unpadded length, then pads so that the next buffer starts on a multiple of 8.
  // Buffers of 3 and 16 bytes get offsets 0 and 8 and leave a body of 24 bytes.
  auto add_buffer = [&](const void* data, std::size_t n) {
    buffers.push_back(ArrowBufferRef{static_cast<std::int64_t>(body.size()), static_cast<std::int64_t>(n)});
    append_bytes(body, data, n);
    pad_to_8(body);
  };
  for (const ArrowColumnData& column : columns) {
    nodes.push_back(ArrowFieldNode{rows, column.null_count});
    if (column.null_count == 0) {
      // The empty entry must stay: readers match buffers to columns by position, and leaving it
      // out would shift all that follow.
      add_buffer(nullptr, 0);
    } else {
      add_buffer(column.validity.data(), column.validity.size());
    }
    if (column.type == ArrowColumnType::LargeUtf8) {
      add_buffer(column.offsets.data(), column.offsets.size() * sizeof(std::int64_t));
      add_buffer(column.data.data(), column.data.size());
    } else {
      add_buffer(column.values.data(), column.values.size());
    }
  }
  flatbuffers::FlatBufferBuilder batch_fbb;
  auto node_vector = batch_fbb.CreateVectorOfStructs(nodes.data(), nodes.size());
  auto buffer_vector = batch_fbb.CreateVectorOfStructs(buffers.data(), buffers.size());
  const flatbuffers::uoffset_t batch_start = batch_fbb.StartTable();
  batch_fbb.AddElement<std::int64_t>(arrow_field(0), rows, 0);
  batch_fbb.AddOffset(arrow_field(1), node_vector);
  batch_fbb.AddOffset(arrow_field(2), buffer_vector);
  const flatbuffers::Offset<void> batch(batch_fbb.EndTable(batch_start));
  finish_arrow_message(batch_fbb, kArrowHeaderRecordBatch, batch, static_cast<std::int64_t>(body.size()));
  // Needs the finished body, and must run before the footer, which stores this block.
  const ArrowBlock batch_block = append_arrow_message(out, batch_fbb, body);

  // End of stream, then the footer and its length.
  append_int32_le(out, -1);
  // A zero length after the marker tells a sequential reader that no more messages follow.
  append_int32_le(out, 0);
  flatbuffers::FlatBufferBuilder footer_fbb;
  const flatbuffers::Offset<void> schema = arrow_schema_table(footer_fbb, columns);
  auto dictionaries = footer_fbb.CreateVectorOfStructs(static_cast<const ArrowBlock*>(nullptr), 0);
  auto record_batches = footer_fbb.CreateVectorOfStructs(&batch_block, 1);
  const flatbuffers::uoffset_t footer_start = footer_fbb.StartTable();
  footer_fbb.AddElement<std::int16_t>(arrow_field(0), kArrowMetadataV5, 0);
  footer_fbb.AddOffset(arrow_field(1), schema);
  footer_fbb.AddOffset(arrow_field(2), dictionaries);
  footer_fbb.AddOffset(arrow_field(3), record_batches);
  footer_fbb.Finish(flatbuffers::Offset<void>(footer_fbb.EndTable(footer_start)));
  append_bytes(out, footer_fbb.GetBufferPointer(), footer_fbb.GetSize());
  // The length sits after the footer because readers start from the end of the file: the last 6
  // bytes are the magic and the 4 before them give the footer's size.
  append_int32_le(out, static_cast<std::int32_t>(footer_fbb.GetSize()));
  append_bytes(out, "ARROW1", 6);
  return out;
}

}  // namespace nuxo::core
