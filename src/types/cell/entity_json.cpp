/*
 * Recognises node and relationship objects in parsed JSON, and rewrites JSON text without the
 * engine's type markers. The rewriting is driven by the parser's events: each open array or object
 * has a frame on a stack, and each value is written to the sink its parent frame provides. Arrays
 * write through at once, whereas an object's members wait until it closes, because only then is it
 * known whether the object is a marker wrapper and in which order its keys go. Any handler that
 * returns false ends the parse, and the caller then takes back what was already written.
 */
#include "types/cell/entity_json.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/codec/path_marker.h"
#include "types/codec/runtime_format.h"
#include "types/codec/temporal_marker.h"
#include "types/json_writer.h"

namespace nuxo::types {
namespace {

// A member that is missing, not an integer or too large gives none, and entity_identity then tries
// its next name.
std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  // The unsigned test has to come first: is_number_integer is also true for unsigned numbers, and
  // reading 2^63 as signed would give a negative identity.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

bool is_entity_of(const nlohmann::json& value, std::string_view type) {
  if (!value.is_object()) return false;
  const auto marker = value.find(kTypeMarkerKey);
  if (marker == value.end() || !marker->is_string()) return false;
  if (marker->get_ref<const std::string&>() != type) return false;
  return entity_identity(value).has_value();
}

}  // namespace

std::optional<std::int64_t> entity_identity(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  if (auto identity = integer_member(value, "identity")) return identity;
  return integer_member(value, "id");
}

bool is_node_entity_json(const nlohmann::json& value) { return is_entity_of(value, "node"); }

bool is_relationship_entity_json(const nlohmann::json& value) { return is_entity_of(value, "relationship"); }

std::string_view trim_json_whitespace(std::string_view text) {
  constexpr std::string_view kWhitespace = "\t\n\r ";
  const std::size_t first = text.find_first_not_of(kWhitespace);
  // All white space: the empty view still points into `text`, at its end.
  if (first == std::string_view::npos) return text.substr(text.size());
  const std::size_t last = text.find_last_not_of(kWhitespace);
  // For "\n [1] " first is 2 and last is 4, so three characters are kept: [1].
  return text.substr(first, last - first + 1);
}

namespace {

// Writes a JSON text as its parser reads it: arrays and scalars go straight
// to the output, the members of an object are held until it closes, then
// written in ascending key order (of a key given twice, the last value),
// markers left out. Values come out as write_without_markers writes them.
class MarkerStripper : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit MarkerStripper(std::string& out) : out_(out) {}

  bool null() override { return scalar("null"); }
  bool boolean(bool v) override { return scalar(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override {
    std::string* sink = value_sink();
    if (sink != nullptr) write_json_integer(*sink, v);
    return sink != nullptr;
  }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v)); }
  bool number_float(number_float_t v, const string_t&) override {
    std::string* sink = value_sink();
    return sink != nullptr && write_float_text(*sink, v).ok();
  }
  bool string(string_t& v) override {
    std::string* sink = value_sink();
    return sink != nullptr && write_json_string(*sink, v).ok();
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& k) override {
    frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() override {
    Frame& f = frames_.back();
    // The sort must be stable: equal keys stay in the order they were read, so the last of a run
    // is the one given last. {"b":1,"a":2,"a":3} sorts to a:2, a:3, b:1 and is written
    // {"a":3,"b":1}.
    std::stable_sort(f.members.begin(), f.members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string& sink = *f.sink;
    // A temporal value's marker object is its text, a path's its elements.
    if (is_temporal_marker(f.members) || is_path_marker(f.members)) {
      // After sorting, index 1 is "value". Its text is already in output form, so it replaces the
      // whole object; the frame is popped only after it has been copied.
      sink += f.members[1].second;
      frames_.pop_back();
      return true;
    }
    sink += '{';
    bool first = true;
    for (std::size_t i = 0; i < f.members.size(); ++i) {
      const auto& [key, value] = f.members[i];
      if ((i + 1 < f.members.size() && f.members[i + 1].first == key) || key == kTypeMarkerKey) continue;
      // The comma depends on what was written, not on `i`, since members may be skipped:
      // {"__nuxo$type":"node","id":7} becomes {"id":7} with no leading comma.
      if (!std::exchange(first, false)) sink += ',';
      if (!write_json_string(sink, key).ok()) return false;
      sink += ':';
      sink += value;
    }
    sink += '}';
    frames_.pop_back();
    return true;
  }
  // {"__nuxo$type": <temporal kind>, "value": <text>}, members sorted.
  static bool is_temporal_marker(const std::vector<std::pair<std::string, std::string>>& members) {
    // Relies on the sort: '_' comes before 'v', so the marker key is at index 0 in whatever order
    // the two were given.
    if (members.size() != 2 || members[0].first != kTypeMarkerKey || members[1].first != "value") return false;
    const std::string& kind = members[0].second;
    // Member values are held as JSON text, so a string still has its quotes here; a number or
    // object as the kind fails this test.
    if (kind.size() < 2 || kind.front() != '"' || kind.back() != '"') return false;
    return temporal_marker_tag(std::string_view(kind).substr(1, kind.size() - 2)).has_value() &&
           members[1].second.starts_with('"');
  }

  // {"__nuxo$type": "path", "value": [...]}, members sorted.
  static bool is_path_marker(const std::vector<std::pair<std::string, std::string>>& members) {
    if (members.size() != 2 || members[0].first != kTypeMarkerKey || members[1].first != "value") return false;
    const std::string& kind = members[0].second;
    // The name plus two quotes, 6 characters for "path". No closing quote is checked because a
    // JSON text that opens with one also ends with one.
    return kind.size() == kPathMarkerName.size() + 2 && kind.front() == '"' &&
           std::string_view(kind).substr(1, kPathMarkerName.size()) == kPathMarkerName &&
           members[1].second.starts_with('[');
  }

  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override {
    *frames_.back().sink += ']';
    frames_.pop_back();
    return true;
  }
  // Returning false makes sax_parse report failure instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    bool object = false;
    bool first = true;       // arrays: no element yet
    // Not owned: the output string, or the value text of a member in an enclosing object.
    std::string* sink = nullptr;  // where the container's text goes
    std::string key;         // objects: the key of the next member
    std::vector<std::pair<std::string, std::string>> members;
  };

  // Where the next value is written; none past the depth bound. Array
  // elements follow their array's text; a member's value gets a text of its
  // own, which stays in place while its object is open.
  std::string* value_sink() {
    // Counts the containers already open: a value directly inside 1000 of them is still taken, one
    // inside 1001 is refused.
    if (frames_.size() > kMaxJsonDepth) return nullptr;
    if (frames_.empty()) return &out_;
    Frame& top = frames_.back();
    if (!top.object) {
      if (!std::exchange(top.first, false)) *top.sink += ',';
      return top.sink;
    }
    top.members.emplace_back(std::move(top.key), std::string());
    // The pointer holds while a nested container is open, since this object gets no further member
    // until that one closes. Growing `frames_` moves the member vectors without moving their
    // elements.
    return &top.members.back().second;
  }
  bool scalar(std::string_view text) {
    std::string* sink = value_sink();
    if (sink != nullptr) *sink += text;
    return sink != nullptr;
  }
  bool open(bool object) {
    // Must run before the push: it treats the top frame as the parent and writes the parent's
    // comma or adds its member.
    std::string* sink = value_sink();
    if (sink == nullptr) return false;
    // An object writes no brace yet, because end_object may replace it by its "value" text.
    if (!object) *sink += '[';
    frames_.push_back(Frame{object, true, sink, {}, {}});
    return true;
  }

  std::string& out_;
  std::vector<Frame> frames_;
};

}  // namespace

std::optional<std::string> strip_type_markers(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size());
  if (!append_without_type_markers(out, json_text)) return std::nullopt;
  return out;
}

bool append_without_type_markers(std::string& out, std::string_view json_text) {
  // Text is written while parsing, so input that breaks off late has already left output behind;
  // the old size lets it be cut off again.
  const std::size_t size = out.size();
  MarkerStripper stripper(out);
  if (nlohmann::json::sax_parse(json_text.begin(), json_text.end(), &stripper)) return true;
  out.resize(size);
  return false;
}

}  // namespace nuxo::types
