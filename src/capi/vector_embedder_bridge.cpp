// The bridge from an embedder batch to the host's callback: the batch laid
// out as NuxoEmbedderInput records, the answer read back as vectors or an
// error text.

#include "capi/vector_embedder_bridge.h"

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/runtime/statement_text.h"
#include "types/codec/property_codec.h"
#include "types/render/value_display.h"
#include "types/render/value_json.h"
#include "types/utf8_lossy.h"

// The host reads these records by fixed offsets, so a moved or resized member must stop the build.
// The last pair, display and its length, starts at 80 and takes 16 bytes, which gives 96.
static_assert(sizeof(NuxoEmbedderField) == 96, "NuxoEmbedderField is a 96-byte record");
static_assert(offsetof(NuxoEmbedderField, key) == 8 && offsetof(NuxoEmbedderField, value_kind) == 24 &&
                  offsetof(NuxoEmbedderField, storage_class) == 28 && offsetof(NuxoEmbedderField, int_value) == 32 &&
                  offsetof(NuxoEmbedderField, float_value) == 40 && offsetof(NuxoEmbedderField, storage_bytes) == 48 &&
                  offsetof(NuxoEmbedderField, json) == 64 && offsetof(NuxoEmbedderField, display) == 80,
              "NuxoEmbedderField layout");
// The same rule holds for the input record: field_count starts at 56 and takes the last 8 of the
// 64 bytes.
static_assert(sizeof(NuxoEmbedderInput) == 64, "NuxoEmbedderInput is a 64-byte record");
static_assert(offsetof(NuxoEmbedderInput, dimensions) == 16 && offsetof(NuxoEmbedderInput, purpose) == 24 &&
                  offsetof(NuxoEmbedderInput, entity_kind) == 28 && offsetof(NuxoEmbedderInput, has_entity_id) == 32 &&
                  offsetof(NuxoEmbedderInput, entity_id) == 40 && offsetof(NuxoEmbedderInput, fields) == 48 &&
                  offsetof(NuxoEmbedderInput, field_count) == 56,
              "NuxoEmbedderInput layout");

namespace {

namespace core = nuxo::core;
namespace types = nuxo::types;

// This is the capacity told to the callback as well as the size of the buffer, so the two cannot
// drift apart.
constexpr std::uint64_t kEmbedderErrorBufferLen = 4096;

// What a field's pointers point at, kept for the length of the call.
struct EmbedderFieldText {
  // Text and blob values are handed to the host as pointers into this encoded form, not into the
  // request's value.
  types::SqlValue storage;
  std::string json;
  std::string display;
};

// Empty text becomes a null pointer, so the host sees null with length 0 and must go by the
// length.
const std::uint8_t* embedder_bytes(std::string_view text) {
  return text.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(text.data());
}

// Ties the life of user_data to the object: whoever holds the shared pointer keeps user_data
// usable for the callback, and the destructor gives it back.
class CapiVectorEmbedder final : public core::VectorEmbedder {
 public:
  CapiVectorEmbedder(nuxo_vector_embedder_fn callback, void* user_data, nuxo_vector_embedder_release_fn release)
      : callback_(callback), user_data_(user_data), release_(release) {}
  ~CapiVectorEmbedder() override {
    if (release_ != nullptr) release_(user_data_);
  }
  // A copy would hold the same user_data and release it a second time.
  CapiVectorEmbedder(const CapiVectorEmbedder&) = delete;
  CapiVectorEmbedder& operator=(const CapiVectorEmbedder&) = delete;

  // Works in two passes: it first encodes every value into texts, then lays out records that point
  // at them. The callback runs once for the whole batch and fills one flat float buffer, which is
  // cut into one vector per request in request order. An empty batch returns without calling the
  // host.
  core::IndexValue<core::EmbeddedVectors> embed(const std::vector<core::VectorEmbeddingRequest>& requests) override {
    core::EmbeddedVectors out;
    if (requests.empty()) return out;
    const std::uint64_t dims = requests.front().dimensions;
    // Zero is refused here also because dims is the divisor in the overflow check below.
    if (dims == 0) return nuxo::Err(std::string("vector embedding dimensions must be positive"));
    std::size_t value_count = 0;
    // One dims argument describes the whole output buffer, so the requests must agree on it. The
    // same loop counts the values, which sizes texts and fields up front.
    for (const auto& r : requests) {
      if (r.dimensions != dims) return nuxo::Err(std::string("mixed vector embedding dimensions in one callback batch"));
      value_count += r.values.size();
    }
    // Dividing the limit avoids forming the product that might wrap. Past this check
    // requests.size() * dims fits in 64 bits, so the output buffer is not allocated too small.
    if (requests.size() > std::numeric_limits<std::uint64_t>::max() / dims)
      return nuxo::Err(std::string("vector embedding output buffer length overflowed"));

    std::vector<EmbedderFieldText> texts;
    texts.reserve(value_count);  // no reallocation: fields point into it
    for (const auto& r : requests) {
      for (const auto& v : r.values) {
        // An encoding or rendering failure ends the batch before the host is called, so the
        // callback never sees part of a batch.
        auto storage = types::encode_property_value(v.value);
        if (!storage) return nuxo::Err(fmt::format("encode vector embedding field: {}", storage.error().display()));
        auto json = types::render_property_value_json(v.value);
        if (!json) return nuxo::Err(fmt::format("render vector embedding field as JSON: {}", json.error().display()));
        auto display = types::render_property_value_display(v.value);
        if (!display) return nuxo::Err(fmt::format("render vector embedding field: {}", display.error().display()));
        texts.push_back(EmbedderFieldText{std::move(*storage), std::move(*json), std::move(*display)});
      }
    }

    // Both vectors get their final size at once, so addresses such as &fields[f] stay valid. Their
    // elements start zeroed, and members not set below reach the host as 0 or null.
    std::vector<NuxoEmbedderField> fields(value_count);
    std::vector<NuxoEmbedderInput> inputs(requests.size());
    // f runs on across the requests in the order of the encoding loop, which is what pairs
    // fields[f] with texts[f]. With requests of 2, 0 and 3 values, the inputs point at fields[0],
    // null and fields[2].
    std::size_t f = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const core::VectorEmbeddingRequest& r = requests[i];
      NuxoEmbedderInput& in = inputs[i];
      in.index_name = embedder_bytes(r.index_name);
      in.index_name_len = r.index_name.size();
      in.dimensions = r.dimensions;
      in.purpose = r.query ? 1 : 0;
      // 0 means no entity kind, 1 a node and 2 any other kind.
      in.entity_kind = !r.entity_kind ? 0 : *r.entity_kind == core::EntityKind::Node ? 1 : 2;
      // The flag tells a missing id from a real id of 0, since both leave 0 in entity_id.
      in.has_entity_id = r.entity_id ? 1 : 0;
      in.entity_id = r.entity_id.value_or(0);
      // A last request without values would have f equal to fields.size(), so the element must not
      // be addressed then.
      in.fields = r.values.empty() ? nullptr : &fields[f];
      in.field_count = r.values.size();
      for (const core::VectorSourceValue& v : r.values) {
        NuxoEmbedderField& field = fields[f];
        const EmbedderFieldText& text = texts[f];
        ++f;
        // A missing name and an empty one both give a null key of length 0; has_key tells them
        // apart.
        field.has_key = v.name ? 1 : 0;
        field.key = v.name ? embedder_bytes(*v.name) : nullptr;
        field.key_len = v.name ? v.name->size() : 0;
        field.value_kind = static_cast<std::int32_t>(v.value.kind());
        field.storage_class = static_cast<std::int32_t>(text.storage.storage_class());
        // Booleans and integers share int_value, and doubles use float_value. Other kinds leave
        // both at 0 and are read through the storage bytes, the JSON or the display text.
        if (const bool* b = std::get_if<bool>(&v.value)) field.int_value = *b ? 1 : 0;
        if (const std::int64_t* n = std::get_if<std::int64_t>(&v.value)) field.int_value = *n;
        if (const double* d = std::get_if<double>(&v.value)) field.float_value = *d;
        if (const std::string* s = std::get_if<std::string>(&text.storage)) {
          field.storage_bytes = embedder_bytes(*s);
          field.storage_bytes_len = s->size();
        } else if (const auto* blob = std::get_if<std::vector<std::uint8_t>>(&text.storage)) {
          field.storage_bytes = blob->empty() ? nullptr : blob->data();
          field.storage_bytes_len = blob->size();
        }
        field.json = embedder_bytes(text.json);
        field.json_len = text.json.size();
        field.display = embedder_bytes(text.display);
        field.display_len = text.display.size();
      }
    }

    // Request i owns the dims floats from i * dims on. Slots the callback does not write stay 0.
    std::vector<float> vectors(static_cast<std::size_t>(requests.size() * dims), 0.0f);
    std::vector<std::uint8_t> error(kEmbedderErrorBufferLen, 0);
    // The records borrow from requests, texts and fields, which all live until this call has
    // returned. The pointers must not be used by the host after that.
    const std::int32_t rc = callback_(user_data_, inputs.data(), inputs.size(), dims, vectors.data(), error.data(),
                                      kEmbedderErrorBufferLen);
    if (rc != 0) {
      // The scan stops at the first zero byte or at the end of the buffer, so a message filling
      // all 4096 bytes needs no terminator.
      std::size_t len = 0;
      while (len < error.size() && error[len] != 0) ++len;
      // The host's bytes may not be valid UTF-8, so they are converted before they enter an error
      // text. The trimmed view points into this string, hence the copy on return.
      const std::string text =
          types::utf8_lossy(std::string_view(reinterpret_cast<const char*>(error.data()), len));
      const std::string_view trimmed = core::trim_ascii_whitespace(text);
      if (trimmed.empty()) return nuxo::Err(fmt::format("vector embedder callback returned {}", rc));
      return nuxo::Err(std::string(trimmed));
    }
    out.reserve(requests.size());
    // With dims 3, request 2 takes the floats 6 to 8.
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const auto first = vectors.begin() + static_cast<std::ptrdiff_t>(i * dims);
      out.emplace_back(first, first + static_cast<std::ptrdiff_t>(dims));
    }
    return out;
  }

 private:
  nuxo_vector_embedder_fn callback_;
  void* user_data_;
  nuxo_vector_embedder_release_fn release_;
};

}  // namespace

namespace nuxo::capi {

// If the allocation throws, release has not run and user_data is still the caller's to release.
std::shared_ptr<core::VectorEmbedder> make_host_vector_embedder(nuxo_vector_embedder_fn callback, void* user_data,
                                                                nuxo_vector_embedder_release_fn release) {
  return std::make_shared<CapiVectorEmbedder>(callback, user_data, release);
}

}  // namespace nuxo::capi
