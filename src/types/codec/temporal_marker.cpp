/*
 * Converts temporal values between their storage BLOB, a tag byte followed by text, and the
 * two-member JSON marker object used inside lists and maps. Both directions use one table of tags
 * and kind names, so each name written can be read back.
 */
#include "types/codec/temporal_marker.h"

#include <array>
#include <utility>

#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"
#include "types/json_writer.h"

namespace nuxo::types {

namespace {

constexpr std::array<std::pair<std::uint8_t, std::string_view>, 6> kKinds{{
    {kDateTag, "date"},
    {kLocalTimeTag, "localtime"},
    {kZonedTimeTag, "time"},
    {kLocalDateTimeTag, "localdatetime"},
    {kZonedDateTimeTag, "datetime"},
    {kDurationTag, "duration"},
}};

}  // namespace

std::optional<std::string_view> temporal_marker_name(std::uint8_t tag) {
  // A linear search is enough for a table this small, and no match means the tag is not temporal.
  for (const auto& [t, name] : kKinds) {
    if (t == tag) return name;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> temporal_marker_tag(std::string_view name) {
  for (const auto& [tag, n] : kKinds) {
    if (n == name) return tag;
  }
  return std::nullopt;
}

bool append_temporal_marker_json(std::string& out, std::span<const std::uint8_t> blob) {
  if (blob.empty()) return false;
  const std::optional<std::string_view> name = temporal_marker_name(blob[0]);
  if (!name) return false;
  const std::string_view text(reinterpret_cast<const char*>(blob.data() + 1), blob.size() - 1);
  std::string object;
  JsonWriter w(object);
  w.begin_object();
  w.key(kTypeMarkerKey);
  w.string(*name);
  w.key("value");
  w.string(text);
  w.end_object();
  // The object is built aside and appended only on success, so a failed write leaves no half
  // object in the caller's text.
  if (!w.ok()) return false;
  out += object;
  return true;
}

std::optional<std::vector<std::uint8_t>> temporal_marker_blob(std::string_view name, std::string_view text) {
  const std::optional<std::uint8_t> tag = temporal_marker_tag(name);
  if (!tag) return std::nullopt;
  std::vector<std::uint8_t> blob;
  blob.reserve(text.size() + 1);
  blob.push_back(*tag);
  blob.insert(blob.end(), text.begin(), text.end());
  // Decoding is the check of the text: "date" with "2024-01-05" gives an 11-byte BLOB that must
  // decode before it is returned.
  if (!decode_property_blob(blob)) return std::nullopt;
  return blob;
}

}  // namespace nuxo::types
