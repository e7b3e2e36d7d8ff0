#pragma once
// Error of every reader of the stored form of property values.

#include <cstdint>
#include <string>

namespace nuxo::types {

struct CodecError {
  enum class Kind : std::uint8_t {
    EmptyInput,
    UnknownTag,           // tag
    InvalidUtf8,
    InvalidJson,          // text: the JSON reader's message
    InvalidTemporal,      // text
    InvalidSpatial,       // text
    InvalidList,          // text
    InvalidVector,        // text
    InvalidStorageClass,  // text
    UnexpectedTag,        // text: what was expected; tag: the byte found
    Truncated,
    NonCanonical,         // text
  };
  Kind kind;
  std::string text;
  std::uint8_t tag = 0;

  static CodecError empty_input() { return {Kind::EmptyInput, {}}; }
  static CodecError unknown_tag(std::uint8_t tag) { return {Kind::UnknownTag, {}, tag}; }
  static CodecError invalid_utf8() { return {Kind::InvalidUtf8, {}}; }
  static CodecError invalid_json(std::string t) { return {Kind::InvalidJson, std::move(t)}; }
  static CodecError invalid_temporal(std::string t) { return {Kind::InvalidTemporal, std::move(t)}; }
  static CodecError invalid_spatial(std::string t) { return {Kind::InvalidSpatial, std::move(t)}; }
  static CodecError invalid_list(std::string t) { return {Kind::InvalidList, std::move(t)}; }
  static CodecError invalid_vector(std::string t) { return {Kind::InvalidVector, std::move(t)}; }
  static CodecError invalid_storage_class(std::string t) { return {Kind::InvalidStorageClass, std::move(t)}; }
  static CodecError unexpected_tag(std::string expected, std::uint8_t actual) {
    return {Kind::UnexpectedTag, std::move(expected), actual};
  }
  static CodecError truncated() { return {Kind::Truncated, {}}; }
  static CodecError non_canonical(std::string t) { return {Kind::NonCanonical, std::move(t)}; }

  bool operator==(const CodecError&) const = default;
};

// Display text, e.g. "unexpected tag 0x03, expected property tag".
std::string codec_error_to_text(const CodecError& error);

}  // namespace nuxo::types
