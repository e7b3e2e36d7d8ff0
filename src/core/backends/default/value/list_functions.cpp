/*
 * Implements SQL functions over lists, maps, strings and graph entities. Most calls answer NULL
 * for a NULL input, decode the argument into a parsed JSON tree, check its shape and return a
 * scalar or a tagged BLOB holding JSON text. Elements and members leave through one shared
 * conversion, so a value reads the same whether it came from a list or a map. Size and map lookup
 * first try to read the text in place and fall back to the full parse when the short way cannot
 * decide. Failures travel as error results, and no state is kept between calls.
 */
#include "core/backends/default/value/list_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/backends/default/value/argument_readers.h"
#include "core/backends/default/value/conversion_functions.h"
#include "core/backends/default/value/number_parse.h"
#include "core/backends/default/value/owned_value.h"
#include "core/backends/default/value/pattern_entity_id.h"
#include "core/backends/default/value/json_value_text.h"
#include "core/backends/default/value/runtime_args.h"
#include "core/backends/default/value/runtime_json.h"
#include "core/backends/default/value/sqlite_numeric.h"
#include "core/backends/default/value/utf8_text.h"
#include "ql/unicode/case_mapping.h"
#include "types/codec/path_marker.h"
#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"
#include "types/json_writer.h"
#include "types/list.h"
#include "types/utf8.h"
#include "types/vector.h"

namespace nuxo::core {

namespace {

using types::SqlValueRef;
using Blob = std::span<const std::uint8_t>;

constexpr std::string_view kLabelsMessage = "TypeError: InvalidArgumentValue: labels() expects a node or null";
constexpr std::string_view kTypeMessage =
    "TypeError: InvalidArgumentValue: type() expects a relationship or null";
constexpr std::string_view kStartNodeMessage =
    "TypeError: InvalidArgumentValue: startNode() expects a relationship or null";
constexpr std::string_view kEndNodeMessage =
    "TypeError: InvalidArgumentValue: endNode() expects a relationship or null";
constexpr std::string_view kInListMessage = "TypeError: InvalidArgumentType: IN expects a list or null on its right";
constexpr std::string_view kMapKeyMessage =
    "TypeError: MapElementAccessByNonString: map[key] expects a string or null key";
constexpr std::string_view kReverseOfPathMessage =
    "TypeError: InvalidArgumentType: reverse() expects a string, list or null, got Path";
constexpr std::string_view kSizeMessage = "TypeError: InvalidArgumentValue: size() expects a list, string, or null";

FunctionResult null_result() { return types::SqlValue(); }

// A path has no size: it is no list of its elements.
SqlFunctionError size_of_path_error() {
  return function_error("TypeError: InvalidArgumentType: size() expects a list, string or null, got Path");
}

// The Cypher type of `arg` as messages name it.
std::string_view type_name_of(const types::SqlValueRef& arg) {
  // An argument that does not decode is called "value", so building an error message cannot itself
  // fail with a different error.
  auto value = decode_equality_operand(arg);
  return value ? cypher_type_name(*value) : std::string_view("value");
}

// `place` (a function or an operation) given a value that is no list.
SqlFunctionError not_a_list_error(std::string_view place, const types::SqlValueRef& value) {
  return function_error(fmt::format("TypeError: InvalidArgumentType: {} expects a list or null, got {}", place,
                                    type_name_of(value)));
}

// target[index] where neither a list element nor a member answers it.
SqlFunctionError subscript_error(const types::SqlValueRef& target, const types::SqlValueRef& index) {
  const std::string_view target_type = type_name_of(target);
  // The type of the target decides what gets the blame. A list here means the index has the wrong
  // type, and a map or entity means the key has. With any other target it is the target itself
  // that cannot be subscripted.
  if (target_type == "List") {
    return function_error(fmt::format(
        "TypeError: ListElementAccessByNonInteger: list[index] expects an integer or null index, got {}",
        type_name_of(index)));
  }
  if (target_type == "Map" || target_type == "Node" || target_type == "Relationship") {
    return function_error(std::string(kMapKeyMessage));
  }
  return function_error(fmt::format(
      "TypeError: InvalidArgumentType: value[index] expects a list, map, node, relationship or null, got {}",
      target_type));
}

FunctionResult truth_result(std::optional<bool> truth) {
  if (!truth) return null_result();
  // A boolean travels as a BLOB of one byte, 1 or 0, which keeps it distinct from the integers 1
  // and 0. An unknown truth is NULL.
  return types::SqlValue(std::vector<std::uint8_t>{static_cast<std::uint8_t>(*truth ? 1 : 0)});
}

// Tags whose payload reads as a JSON value: run-time lists, maps and paths,
// and the stored lists.
bool is_json_value_tag(std::uint8_t tag) {
  return tag == types::kJsonValueBlobTag || tag == types::kMapJsonBlobTag || tag == types::kPathJsonBlobTag ||
         tag == types::kGenericListTag || tag == types::kStringListTag || tag == types::kBoolListTag ||
         tag == types::kInt64ListTag || tag == types::kFloat64ListTag;
}

// The forms of one entity kind: its tagged object, its reference and the
// marker value of engine-built objects.
struct EntityForms {
  std::uint8_t object_tag;
  std::uint8_t reference_tag;
  std::string_view marker;
  // The error text for an argument of another kind. It is a field because several functions share
  // the same tags but name themselves differently in the message.
  std::string_view wrong_kind_message;
};

constexpr EntityForms kNodeForms{types::kNodeJsonBlobTag, types::kNodeRefBlobTag, "node", kLabelsMessage};
constexpr EntityForms kRelationshipForms{types::kRelationshipJsonBlobTag, types::kRelationshipRefBlobTag,
                                         "relationship", kTypeMessage};

// The id of a node (or relationship) argument; none for NULL.
Result<std::optional<std::int64_t>, SqlFunctionError> entity_id_of(const SqlValueRef& arg,
                                                                    const EntityForms& forms) {
  using Id = std::optional<std::int64_t>;
  // NULL is no error: the empty optional becomes SQL NULL in id_result.
  if (is_null_argument(arg)) return Id();
  const auto wrong_kind = [&] { return function_error(std::string(forms.wrong_kind_message)); };
  const Blob* blob = std::get_if<Blob>(&arg);
  if (blob == nullptr || blob->empty()) return Err(wrong_kind());
  const std::uint8_t tag = (*blob)[0];
  if (tag == forms.object_tag) {
    auto json = parse_runtime_json_payload(*blob);
    if (!json) return Err(std::move(json).error());
    if (auto id = json_identity(*json)) return Id(*id);
    return Err(function_error("entity JSON payload is missing identity"));
  }
  // A reference is the tag followed by the id in decimal text, so a payload of "42" gives 42. Here
  // a malformed id reports its own parse error instead of the wrong-kind message.
  if (tag == forms.reference_tag) {
    auto text = checked_utf8(blob_bytes_text(blob->subspan(1)));
    if (!text) return Err(std::move(text).error());
    auto id = parse_decimal_i64(*text);
    if (!id) return Err(std::move(id).error());
    return Id(*id);
  }
  // A one-byte boolean is never JSON.
  if (blob->size() == 1 || !is_json_value_tag(tag)) return Err(wrong_kind());
  auto json = argument_json(arg);
  if (!json) return Err(std::move(json).error());
  // An entity may also arrive as a plain JSON object. It counts when its type marker is a string
  // naming the wanted kind and it has an identity. Anything less falls through to the wrong-kind
  // error.
  if (json->is_object()) {
    const auto marker = json->find(types::kTypeMarkerKey);
    if (marker != json->end() && marker->is_string() &&
        marker->get_ref<const std::string&>() == forms.marker) {
      if (auto id = json_identity(*json)) return Id(*id);
    }
  }
  return Err(wrong_kind());
}

FunctionResult id_result(Result<std::optional<std::int64_t>, SqlFunctionError> id) {
  // Three outcomes are folded into one result: an error stays an error, no id becomes NULL, and an
  // id becomes an integer.
  if (!id) return Err(std::move(id).error());
  if (!*id) return null_result();
  return types::SqlValue(**id);
}

// Writes a parsed value back as compact JSON; members come in ascending key
// order. Parsed JSON is finite, UTF-8 and at most kMaxRuntimeJsonDepth deep.
void write_json(types::JsonWriter& w, const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::object:
      w.begin_object();
      for (const auto& [key, member] : value.items()) {
        w.key(key);
        write_json(w, member);
      }
      w.end_object();
      return;
    case T::array:
      w.begin_array();
      for (const auto& element : value) write_json(w, element);
      w.end_array();
      return;
    case T::string: w.string(value.get_ref<const std::string&>()); return;
    case T::boolean: w.boolean(value.get<bool>()); return;
    case T::number_integer: w.integer(value.get<std::int64_t>()); return;
    // The parser stores non-negative integers as unsigned, so 5 comes here as well as
    // 18446744073709551615. The latter does not fit the signed integer call, hence the digits are
    // written directly.
    case T::number_unsigned: w.raw(std::to_string(value.get<std::uint64_t>())); return;
    case T::number_float: w.number(value.get<double>()); return;
    // Binary and discarded values do not arise from JSON text that parsed. They share the null
    // case so that each kind writes exactly one value and the output stays well formed.
    case T::null:
    case T::binary:
    case T::discarded: w.null(); return;
  }
}

// A run-time JSON list (tag 0x03) of the elements [first, last).
template <class It>
FunctionResult runtime_list(It first, It last) {
  // Works on iterators so that a slice can pass part of an array and reverse can pass reverse
  // iterators, neither copying the elements first. An empty range gives "[]", a BLOB of three
  // bytes with its tag.
  std::string text;
  types::JsonWriter w(text);
  w.begin_array();
  for (; first != last; ++first) write_json(w, *first);
  w.end_array();
  if (!w.ok()) return Err(function_error("run-time list is not valid JSON"));
  std::vector<std::uint8_t> blob;
  blob.reserve(text.size() + 1);
  blob.push_back(types::kJsonValueBlobTag);
  blob.insert(blob.end(), text.begin(), text.end());
  return types::SqlValue(std::move(blob));
}

// UTF-8 continuation bytes have the top bits 10. For 0xA9 the mask leaves 0x80, so it continues a
// character; a lead byte such as 0xC3 leaves 0xC0.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Number of characters (scalar values) of valid UTF-8.
std::size_t char_count(std::string_view text) {
  // Each character has exactly one byte that is not a continuation, so counting those counts
  // characters: "é" is 0xC3 0xA9 and counts once.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

// Byte offset of character `index` of valid UTF-8, or the size when the text
// has no more characters.
std::size_t char_offset(std::string_view text, std::int64_t index, std::size_t from = 0) {
  // REQUIRES: `from` lies on a character boundary. In "héllo", index 2 steps over "h" to byte 1
  // and over both bytes of "é" to byte 3. An index past the end stops at the size, so callers need
  // no range check.
  std::size_t i = from;
  while (i < text.size() && index > 0) {
    ++i;
    while (i < text.size() && is_continuation(text[i])) ++i;
    --index;
  }
  return i;
}

std::string reversed_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t end = text.size();
  while (end > 0) {
    // Steps back from the last byte to the lead byte, then copies the character whole, so its
    // bytes keep their order. "aé" appends the two bytes of "é" and then "a". Reversing plain
    // bytes would break the UTF-8.
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(text[start])) --start;
    out.append(text.substr(start, end - start));
    end = start;
  }
  return out;
}

// A slice flag: false for NULL, 0, 0.0, the text "0" and the empty BLOB.
bool slice_flag(const SqlValueRef& arg) {
  switch (arg.storage_class()) {
    case types::SqlStorageClass::Null: return false;
    case types::SqlStorageClass::Integer: return std::get<std::int64_t>(arg) != 0;
    case types::SqlStorageClass::Real: return std::get<double>(arg) != 0.0;  // NaN is true
    // The comparison is with the exact text, so "0.0" and the empty text both count as true.
    case types::SqlStorageClass::Text: return std::get<std::string_view>(arg) != "0";
    case types::SqlStorageClass::Blob: return !std::get<Blob>(arg).empty();
  }
  return false;
}

std::int64_t saturating_truncate(double v) {
  // 2^63 is exact as a double, while the largest int64 is not. Converting a double outside the
  // int64 range is undefined, so both ends are handled before the cast. The lower test is strict
  // because -2^63 itself fits. 2.9 gives 2, -2.9 gives -2 and 1e300 gives the maximum.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (v >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (v < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(v));
}

std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  // Text of nothing but space gives an empty view; without this test the length below would be
  // computed from npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A slice bound through its JSON view; none when the bound makes the slice
// NULL (null, a string that is no integer, a non-number).
Result<std::optional<std::int64_t>, SqlFunctionError> slice_bound(const SqlValueRef& arg) {
  using Bound = std::optional<std::int64_t>;
  auto json = argument_json(arg);
  if (!json) return Err(std::move(json).error());
  if (json->is_string()) {
    // A failed parse is dropped on purpose: " 2 " gives the bound 2, while "x" gives no bound and
    // so a NULL slice, not an error.
    auto parsed = parse_decimal_i64(trim_space(json->get_ref<const std::string&>()));
    return parsed ? Bound(*parsed) : Bound();
  }
  // Must come before the integer test, which is also true for unsigned values. A value above the
  // int64 maximum saturates there and is later clamped to the end of the list.
  if (json->is_number_unsigned()) {
    const auto u = json->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Bound(std::numeric_limits<std::int64_t>::max());
    }
    return Bound(static_cast<std::int64_t>(u));
  }
  if (json->is_number_integer()) return Bound(json->get<std::int64_t>());
  if (json->is_number_float()) return Bound(saturating_truncate(json->get<double>()));
  // Null, booleans, arrays and objects end here and make the slice NULL.
  return Bound();
}

// A bound from the end when negative, then clamped into [0, n].
std::size_t clamp_bound(std::int64_t bound, std::size_t n) {
  const auto size = static_cast<std::int64_t>(n);  // JSON arrays are far below 2^63 elements
  // With n = 5, the bound -2 becomes 3, -9 becomes -4 and is clamped to 0, and 9 is clamped to 5.
  // Adding a size to a negative bound cannot overflow.
  if (bound < 0) bound += size;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(bound, 0, size));
}

}  // namespace

// Gives the node's id, not its labels. The node forms carry the labels() message, so a wrong
// argument is reported under that name.
FunctionResult cypher_labels_node_id(SqlArgs args, int) { return id_result(entity_id_of(args[0], kNodeForms)); }

FunctionResult cypher_type_edge_id(SqlArgs args, int) {
  return id_result(entity_id_of(args[0], kRelationshipForms));
}

FunctionResult cypher_endpoint_edge_id(SqlArgs args, int end) {
  // `end` chooses the message alone: 0 reports as startNode(), anything else as endNode(). The
  // result is the id of the relationship itself, not of the node at that end.
  const EntityForms forms{types::kRelationshipJsonBlobTag, types::kRelationshipRefBlobTag, "relationship",
                          end != 0 ? kEndNodeMessage : kStartNodeMessage};
  return id_result(entity_id_of(args[0], forms));
}

FunctionResult cypher_graph_entity_kind(SqlArgs args, int) {
  auto ref = decode_graph_entity_ref(args[0]);
  if (!ref) return Err(std::move(ref).error());
  if (!*ref) return null_result();
  // The kind goes out as the number of its enumerator, so renumbering that enum changes what SQL
  // sees.
  return types::SqlValue(static_cast<std::int64_t>((*ref)->kind));
}

FunctionResult cypher_graph_entity_id(SqlArgs args, int) {
  // Decodes exactly as cypher_graph_entity_kind does, so for one argument the two agree on when
  // the answer is NULL and when it is an error.
  auto ref = decode_graph_entity_ref(args[0]);
  if (!ref) return Err(std::move(ref).error());
  if (!*ref) return null_result();
  return types::SqlValue((*ref)->id);
}

FunctionResult cypher_substring(SqlArgs args, int) {
  if (args.size() != 2 && args.size() != 3) {
    return Err(function_error("substring() takes 2 or 3 arguments"));
  }
  // Start and length are read before the text, so one that cannot be read is an error even when
  // the text is NULL.
  auto start = read_non_negative_integer(args[1], "substring() start argument");
  if (!start) return Err(std::move(start).error());
  std::optional<std::int64_t> length;
  if (args.size() == 3) {
    auto read = read_non_negative_integer(args[2], "substring() length argument");
    if (!read) return Err(std::move(read).error());
    length = *read;
  }
  auto text = read_string_argument(args[0], "substring() first argument");
  if (!text) return Err(std::move(text).error());
  if (!*text) return null_result();
  const std::string_view s = **text;
  const std::size_t begin = char_offset(s, *start);
  // The length is counted in characters from `begin`, not from the start of the text. For "héllo"
  // with start 1 and length 2, `begin` is byte 1 and `end` is byte 4, giving "él". A start past
  // the end makes both offsets the size and the result empty.
  const std::size_t end = length ? char_offset(s, *length, begin) : s.size();
  return types::SqlValue(std::string(s.substr(begin, end - begin)));
}

FunctionResult cypher_list_slice(SqlArgs args, int) {
  // The flags separate a bound that was left out from one that is NULL: an omitted bound takes the
  // default end of the list, while a NULL bound makes the whole slice NULL.
  const bool has_from = slice_flag(args[3]);
  const bool has_to = slice_flag(args[4]);
  if (is_null_argument(args[0])) return null_result();
  auto list = argument_json(args[0]);
  if (!list) return Err(std::move(list).error());
  if (!list->is_array()) return Err(not_a_list_error("list[from..to]", args[0]));
  const std::size_t n = list->size();
  std::int64_t from = 0;
  auto to = static_cast<std::int64_t>(n);
  if (has_from) {
    auto bound = slice_bound(args[1]);
    if (!bound) return Err(std::move(bound).error());
    if (!*bound) return null_result();
    from = **bound;
  }
  if (has_to) {
    auto bound = slice_bound(args[2]);
    if (!bound) return Err(std::move(bound).error());
    if (!*bound) return null_result();
    to = **bound;
  }
  const std::size_t first = clamp_bound(from, n);
  // Keeps the range from running backwards: from 3 to 1 gives last = 3 and an empty list. For five
  // elements sliced from -2 to 9, first is 3 and last is 5, which keeps the elements at 3 and 4.
  const std::size_t last = std::max(first, clamp_bound(to, n));
  const auto begin = list->cbegin();
  return runtime_list(begin + static_cast<std::ptrdiff_t>(first), begin + static_cast<std::ptrdiff_t>(last));
}

// Counts the items of the JSON array the text is as the parser reads them:
// no tree is built.
class SizeItemCounter : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return item(); }
  bool boolean(bool) override { return item(); }
  bool number_integer(number_integer_t) override { return item(); }
  bool number_unsigned(number_unsigned_t) override { return item(); }
  bool number_float(number_float_t, const string_t&) override { return item(); }
  bool string(string_t&) override { return item(); }
  // Returning false stops the parse, and runtime_list_size then gives no answer. JSON text has no
  // binary values.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(); }
  // A key is not an item; its value is reported by a callback of its own.
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  // Malformed text is not reported from here. The false result sends cypher_size to the full
  // parse, which produces the error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::int64_t count() const { return count_; }

 private:
  bool item() {
    // Depth 1 is directly inside the outer array, so deeper values are not counted. At depth 0
    // there is no enclosing array and false ends the parse.
    if (depth_ == 1) ++count_;
    return depth_ > 0;
  }
  bool open() {
    // A nested container is one item of its parent, so it is counted before the depth rises. In
    // [1,[2,3],{"a":4}] the items 1, the inner array and the object are counted at depth 1, while
    // 2, 3 and 4 lie at depth 2, giving 3.
    if (depth_ == 1) ++count_;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  // The number of containers now open. The parser reports an end just for a container it has
  // opened, so this does not drop below zero.
  std::size_t depth_ = 0;
  std::int64_t count_ = 0;
};

// The size of a run-time list value, read off its JSON text in place; none
// for any other value, which takes the general road (and its messages).
std::optional<std::int64_t> runtime_list_size(const SqlValueRef& arg) {
  const auto* blob = std::get_if<Blob>(&arg);
  // The bracket must directly follow the tag. A list with leading space is still sized, but
  // through the full parse. The length test guards the read of the second byte.
  if (blob == nullptr || blob->size() < 2 || (*blob)[0] != types::kJsonValueBlobTag || (*blob)[1] != '[') {
    return std::nullopt;
  }
  const std::string_view text = blob_bytes_text(blob->subspan(1));
  if (!checked_utf8(text)) return std::nullopt;
  SizeItemCounter counter;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &counter)) return std::nullopt;
  return counter.count();  // the text begins with '[': an array
}

// Tags of the values that may have a size: run-time JSON values, stored
// lists and vectors. Maps, paths, temporal values, bytes and entities do not.
bool is_sized_tag(std::uint8_t tag) {
  return tag == types::kJsonValueBlobTag || tag == types::kGenericListTag || tag == types::kStringListTag ||
         tag == types::kBoolListTag || tag == types::kInt64ListTag || tag == types::kFloat64ListTag ||
         tag == types::kVectorTag;
}

FunctionResult cypher_size(SqlArgs args, int) {
  if (is_null_argument(args[0])) return null_result();
  if (const auto* text = std::get_if<std::string_view>(&args[0])) {
    auto checked = checked_utf8(*text);
    if (!checked) return Err(std::move(checked).error());
    return types::SqlValue(static_cast<std::int64_t>(char_count(*checked)));
  }
  // Tried before the full parse to avoid building a tree for a long list. No answer means the
  // value is something else or is malformed, and the checks below sort that out.
  if (auto n = runtime_list_size(args[0])) return types::SqlValue(*n);
  const auto* blob = std::get_if<Blob>(&args[0]);
  if (blob != nullptr && !blob->empty() && (*blob)[0] == types::kPathJsonBlobTag) return Err(size_of_path_error());
  // Numbers are not BLOBs, and a BLOB under two bytes is empty or a boolean; none of these has a
  // size.
  if (blob == nullptr || blob->size() < 2 || !is_sized_tag((*blob)[0])) return Err(function_error(std::string(kSizeMessage)));
  auto json = argument_json(args[0]);
  if (!json) return Err(std::move(json).error());
  if (json->is_array()) return types::SqlValue(static_cast<std::int64_t>(json->size()));
  // A path can also arrive as a marked JSON object under the general tag, where the tag check
  // above does not see it.
  if (types::path_marker_elements(*json) != nullptr) return Err(size_of_path_error());
  if (json->is_string()) {
    return types::SqlValue(static_cast<std::int64_t>(char_count(json->get_ref<const std::string&>())));
  }
  return Err(function_error(std::string(kSizeMessage)));
}

FunctionResult runtime_element_value(const nlohmann::json& element) {
  using T = nlohmann::json::value_t;
  switch (element.type()) {
    case T::boolean: return truth_result(element.get<bool>());
    case T::array:
    case T::object: {
      // Temporal and path values inside a list are marked objects. They are tried first because
      // the general branch would turn them into ordinary maps and lose their type.
      if (auto temporal = json_temporal_marker_blob(element)) return types::SqlValue(std::move(*temporal));
      if (auto path = json_path_marker_blob(element)) return types::SqlValue(std::move(*path));
      std::string text;
      types::JsonWriter w(text);
      write_json_value(w, element);
      if (!w.ok()) return Err(function_error("run-time list is not valid JSON"));
      return types::SqlValue(runtime_json_blob(text));
    }
    case T::string: return types::SqlValue(element.get<std::string>());
    case T::number_integer: return types::SqlValue(element.get<std::int64_t>());
    case T::number_unsigned: {
      const auto u = element.get<std::uint64_t>();
      // Non-negative integers parse as unsigned, so this is the usual case for 0 and above.
      // 9223372036854775807 stays an integer; 9223372036854775808 does not fit and becomes a
      // double, which may round larger values.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return types::SqlValue(static_cast<std::int64_t>(u));
      }
      return types::SqlValue(static_cast<double>(u));
    }
    case T::number_float: return types::SqlValue(element.get<double>());
    case T::null:
    case T::binary:
    case T::discarded: return null_result();
  }
  return null_result();
}

FunctionResult json_element_value(SqlArgs args, int) {
  // The argument is JSON text, not a plain string: "a" with its quotes gives the string a, and 1
  // gives an integer. A value that is not TEXT gives NULL.
  const auto* text = std::get_if<std::string_view>(&args[0]);
  if (text == nullptr) return null_result();
  auto json = parse_runtime_json(*text);
  if (!json) return Err(std::move(json).error());
  return runtime_element_value(*json);
}

FunctionResult cypher_list_element(SqlArgs args, int) {
  if (is_null_argument(args[0]) || is_null_argument(args[1])) return null_result();
  auto list = argument_json(args[0]);
  if (!list) return Err(std::move(list).error());
  const auto* index = std::get_if<std::int64_t>(&args[1]);
  // The index must be stored as an integer; a REAL such as 1.0 is refused even though it is whole.
  if (!list->is_array() || index == nullptr) return Err(subscript_error(args[0], args[1]));
  const auto n = static_cast<std::int64_t>(list->size());
  // Negative indexes count from the end: with three elements -1 gives 2, while -4 gives -1 and so
  // NULL, as does 3.
  const std::int64_t i = *index < 0 ? n + *index : *index;
  if (i < 0 || i >= n) return null_result();
  return runtime_element_value((*list)[static_cast<std::size_t>(i)]);
}

namespace {

// A member found in a map's JSON text without parsing the map: its text, no
// member, or a text this reader leaves to the parser (not one plain object,
// an escaped key, nesting past the limit).
struct MemberText {
  enum class Found : std::uint8_t { Member, Missing, Unsure };
  // Unsure is the default, so any early exit from the reader leads to the full parse and not to a
  // wrong answer.
  Found found = Found::Unsure;
  // A view into the searched text, valid as long as the function's argument is.
  std::string_view text;
};

bool is_member_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t after_space(std::string_view t, std::size_t i) {
  while (i < t.size() && is_member_space(t[i])) ++i;
  return i;
}

// One past the closing quote of the string opening at t[i]; npos when it
// does not close. `escaped` is set when it holds a backslash.
std::size_t string_end(std::string_view t, std::size_t i, bool& escaped) {
  for (std::size_t j = i + 1; j < t.size(); ++j) {
    if (t[j] == '\\') {
      escaped = true;
      // Skips the character after the backslash, so an escaped quote does not close the string and
      // the second of two backslashes does not escape what follows.
      ++j;
    } else if (t[j] == '"') {
      return j + 1;
    }
  }
  return std::string_view::npos;
}

// One past the value that begins at t[i], nested at most `depth_left`
// levels; npos when it does not end or nests deeper.
std::size_t value_end(std::string_view t, std::size_t i, std::size_t depth_left) {
  if (i >= t.size()) return std::string_view::npos;
  bool escaped = false;
  if (t[i] == '"') return string_end(t, i, escaped);
  if (t[i] == '{' || t[i] == '[') {
    std::size_t depth = 0;
    for (std::size_t j = i; j < t.size(); ++j) {
      const char c = t[j];
      if (c == '"') {
        // Strings are jumped over whole, so brackets and commas inside them do not count. The
        // result is one past the closing quote, and the step back lets the loop's increment land
        // there.
        j = string_end(t, j, escaped);
        if (j == std::string_view::npos) return j;
        --j;
      } else if (c == '{' || c == '[') {
        if (++depth > depth_left) return std::string_view::npos;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return j + 1;
      }
    }
    return std::string_view::npos;
  }
  // A number or literal runs up to the next comma, closing bracket or space. It is not checked
  // here; an empty run, as in {"a":}, gives npos.
  std::size_t j = i;
  while (j < t.size() && t[j] != ',' && t[j] != '}' && t[j] != ']' && !is_member_space(t[j])) ++j;
  return j == i ? std::string_view::npos : j;
}

// The member `key` of the JSON object `t` (the last one of that name, as the
// parser keeps it), its other members skipped over unparsed.
MemberText member_text(std::string_view t, std::string_view key) {
  const MemberText unsure;
  std::size_t i = after_space(t, 0);
  if (i >= t.size() || t[i] != '{') return unsure;
  MemberText out{MemberText::Found::Missing, {}};
  i = after_space(t, i + 1);
  // The empty object has no first key for the loop to find. Anything but space after the closing
  // brace leaves the text to the parser.
  if (i < t.size() && t[i] == '}') return after_space(t, i + 1) == t.size() ? out : unsure;
  while (i < t.size() && t[i] == '"') {
    bool escaped = false;
    const std::size_t key_end = string_end(t, i, escaped);
    if (key_end == std::string_view::npos || escaped) return unsure;
    // Strips the quotes: "ab" at i = 0 has key_end 4, and 4 - 0 - 2 leaves a length of 2.
    const std::string_view name = t.substr(i + 1, key_end - i - 2);
    i = after_space(t, key_end);
    if (i >= t.size() || t[i] != ':') return unsure;
    i = after_space(t, i + 1);
    // The enclosing object already uses one of the permitted levels.
    const std::size_t end = value_end(t, i, kMaxRuntimeJsonDepth - 1);
    if (end == std::string_view::npos) return unsure;
    // The scan goes on after a match so that a later duplicate wins: {"a":1,"a":2} gives 2. Going
    // on also confirms that the object closes properly before an answer is given.
    if (name == key) out = {MemberText::Found::Member, t.substr(i, end - i)};
    i = after_space(t, end);
    if (i < t.size() && t[i] == ',') {
      // The loop goes on only at a quote, so a trailing comma ends in unsure.
      i = after_space(t, i + 1);
    } else if (i < t.size() && t[i] == '}' && after_space(t, i + 1) == t.size()) {
      return out;
    } else {
      return unsure;
    }
  }
  return unsure;
}

// A member's text that reads as a value without the parser: an integer in
// range, a string without escapes, true, false or null. Floats and nested
// values are parsed, so they read as everywhere else.
std::optional<types::SqlValue> plain_member_value(std::string_view t) {
  if (t == "null") return types::SqlValue();
  if (t == "true" || t == "false") {
    return types::SqlValue(std::vector<std::uint8_t>{static_cast<std::uint8_t>(t == "true" ? 1 : 0)});
  }
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    const std::string_view inner = t.substr(1, t.size() - 2);
    for (const char c : inner) {
      // Escapes need decoding and raw control characters are not valid JSON, so both are left to
      // the parser.
      if (c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    return types::SqlValue(std::string(inner));
  }
  // The position of the first digit: 1 after a minus sign, otherwise 0.
  const std::size_t digits = !t.empty() && t.front() == '-' ? 1 : 0;
  // Any 18 digits fit in an int64, so the sum below cannot overflow. Longer numbers are parsed,
  // even those that would still fit.
  if (t.size() == digits || t.size() - digits > 18) return std::nullopt;
  // JSON forbids leading zeros, so 007 goes to the parser instead of being read as 7. A lone 0
  // passes.
  if (t[digits] == '0' && t.size() > digits + 1) return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t i = digits; i < t.size(); ++i) {
    // A point or exponent stops the quick reading, so 1.5 and 1e3 are parsed as floats. For -42
    // the loop collects 42 and the sign is applied at the end.
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    n = n * 10 + (t[i] - '0');
  }
  return types::SqlValue(digits == 1 ? -n : n);
}

}  // namespace

FunctionResult cypher_map_member(SqlArgs args, int) {
  if (is_null_argument(args[0]) || is_null_argument(args[1])) return null_result();
  // A map built at run time, by a string key: the member is read in place.
  const auto* blob = std::get_if<Blob>(&args[0]);
  const auto* name = std::get_if<std::string_view>(&args[1]);
  if (blob != nullptr && name != nullptr && !blob->empty() && types::is_runtime_json_tag((*blob)[0])) {
    const std::string_view text = blob_bytes_text(blob->subspan(1));
    if (types::is_valid_utf8(text)) {
      const MemberText member = member_text(text, *name);
      // Missing is reported after the whole object was scanned without doubt, so NULL can be
      // answered without a parse.
      if (member.found == MemberText::Found::Missing) return null_result();
      if (member.found == MemberText::Found::Member) {
        // Simple values skip the parser. Otherwise just this member's text is parsed, not the map
        // around it.
        if (auto plain = plain_member_value(member.text)) return std::move(*plain);
        auto value = parse_runtime_json(member.text);
        if (!value) return Err(std::move(value).error());
        return runtime_element_value(*value);
      }
    }
  }
  auto map = argument_json(args[0]);
  if (!map) return Err(std::move(map).error());
  // A path is an object in JSON form as well, so it must be refused before the object check, or
  // its inner fields would be readable as map members.
  if (types::path_marker_elements(*map) != nullptr) return Err(subscript_error(args[0], args[1]));
  // A target that is no object gives NULL before the key is looked at, so a non-string key is an
  // error for objects alone.
  if (!map->is_object()) return null_result();
  const auto* key = std::get_if<std::string_view>(&args[1]);
  if (key == nullptr) return Err(function_error(std::string(kMapKeyMessage)));
  const auto member = map->find(std::string(*key));
  if (member == map->end()) return null_result();
  return runtime_element_value(*member);
}

namespace {

// These numbers are the result of cypher_property_road, so SQL that branches on them depends on
// the values.
enum PropertyRoad : std::int64_t { kEntityRoad = 0, kTemporalRoad = 1, kMapRoad = 2 };

bool is_entity_tag(std::uint8_t tag) {
  return tag == types::kNodeJsonBlobTag || tag == types::kRelationshipJsonBlobTag || tag == types::kNodeRefBlobTag ||
         tag == types::kRelationshipRefBlobTag;
}

// The road of a value's JSON text: a map unless it is no object or it is a
// node or relationship object the engine built (its type marker says so).
std::int64_t json_text_road(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r");
  // Text that is not an object has no members to read as a map and takes the entity road.
  if (first == std::string_view::npos || text[first] != '{') return kEntityRoad;
  constexpr std::string_view kQuotedMarker = "\"__nuxo$type\"";
  // A cheap search avoids parsing most maps. A hit may be a nested key or part of a string, so it
  // proves nothing yet and leads to the parse below.
  if (text.find(kQuotedMarker) == std::string_view::npos) return kMapRoad;
  // Parses without exceptions: malformed text gives a discarded value, which is no object and
  // takes the entity road.
  const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!json.is_object()) return kEntityRoad;
  // Looks at the top level alone, so a map that merely contains a node stays a map. Paths share
  // the entity road; an object with another marker value stays on the map road.
  const auto marker = json.find(types::kTypeMarkerKey);
  if (marker != json.end() && marker->is_string()) {
    const auto& kind = marker->get_ref<const std::string&>();
    if (kind == "node" || kind == "relationship" || kind == types::kPathMarkerName) return kEntityRoad;
  }
  return kMapRoad;
}

}  // namespace

FunctionResult cypher_property_road(SqlArgs args, int) {
  if (is_null_argument(args[0])) return null_result();
  if (const auto* blob = std::get_if<Blob>(&args[0]); blob != nullptr && !blob->empty()) {
    const std::uint8_t tag = (*blob)[0];
    // The range test relies on the temporal tags being consecutive, from date to duration.
    if (tag >= types::kDateTag && tag <= types::kDurationTag) return types::SqlValue(std::int64_t{kTemporalRoad});
    if (is_entity_tag(tag)) return types::SqlValue(std::int64_t{kEntityRoad});
    if (types::is_runtime_json_tag(tag)) {
      const std::string_view text = blob_bytes_text(blob->subspan(1));
      if (types::is_valid_utf8(text)) return types::SqlValue(json_text_road(text));
    }
  }
  // Reached by values that are not BLOBs, by other tags and by payloads that are not valid UTF-8.
  // Their JSON text is produced first and then sorted by the same rule.
  auto text = stored_value_json_text(args[0]);
  if (!text) return Err(std::move(text).error());
  return types::SqlValue(json_text_road(*text));
}

// Fails for whatever arguments it gets, with the same messages as a failed list or map access.
FunctionResult cypher_subscript_refused(SqlArgs args, int) { return Err(subscript_error(args[0], args[1])); }

FunctionResult cypher_list_argument(SqlArgs args, int) {
  if (is_null_argument(args[0])) return null_result();
  auto list = argument_json(args[0]);
  if (!list) return Err(std::move(list).error());
  // The parse serves as a check alone. The argument itself is returned, so its storage form does
  // not change on the way through.
  if (list->is_array()) return owned_value(args[0]);
  // The second argument names the operation in the message; when it is not TEXT a general phrase
  // stands in.
  const auto* place = std::get_if<std::string_view>(&args[1]);
  return Err(not_a_list_error(place != nullptr ? *place : std::string_view("a list operation"), args[0]));
}

FunctionResult cypher_in_list_check(SqlArgs args, int) {
  // A check with no answer of its own: each accepted input gives NULL, and the error is the useful
  // result. SQL NULL, the JSON text null and a JSON array pass. Other JSON and arguments that are
  // not TEXT are refused.
  if (is_null_argument(args[0])) return null_result();
  const auto* text = std::get_if<std::string_view>(&args[0]);
  if (text == nullptr) return Err(function_error(std::string(kInListMessage)));
  auto json = parse_runtime_json(*text);
  if (!json) return Err(std::move(json).error());
  if (json->is_null()) return null_result();
  if (!json->is_array()) return Err(function_error(std::string(kInListMessage)));
  return null_result();
}

FunctionResult cypher_lower(SqlArgs args, int) {
  auto text = read_string_argument(args[0], "toLower() argument");
  if (!text) return Err(std::move(text).error());
  // NULL comes back as an empty optional and stays NULL, while an argument that cannot be read as
  // a string has already failed above.
  if (!*text) return null_result();
  return types::SqlValue(ql::unicode::to_lower_full(**text));
}

FunctionResult cypher_reverse(SqlArgs args, int) {
  if (is_null_argument(args[0])) return null_result();
  auto json = argument_json(args[0]);
  if (!json) return Err(std::move(json).error());
  // Reverse iterators make runtime_list write from the back, so [1,2,3] gives [3,2,1]. Nested
  // lists keep their own order.
  if (json->is_array()) return runtime_list(json->crbegin(), json->crend());
  if (json->is_string()) return types::SqlValue(reversed_chars(json->get_ref<const std::string&>()));
  if (types::path_marker_elements(*json) != nullptr) return Err(function_error(std::string(kReverseOfPathMessage)));
  // Numbers, booleans and maps without a path marker have no reverse and give NULL, not an error.
  return null_result();
}

FunctionResult cypher_quantifier(SqlArgs args, int quantifier) {
  if (is_null_argument(args[0])) return null_result();
  auto json = argument_json(args[0]);
  if (!json) return Err(std::move(json).error());
  if (!json->is_array()) return null_result();
  std::size_t trues = 0;
  std::size_t falses = 0;
  std::size_t unknowns = 0;
  for (const auto& element : *json) {
    // Null and any element that is not a boolean count as unknown, which gives the three-valued
    // logic below its third state.
    if (!element.is_boolean()) {
      ++unknowns;
    } else if (element.get<bool>()) {
      ++trues;
    } else {
      ++falses;
    }
  }
  switch (static_cast<Quantifier>(quantifier)) {
    case Quantifier::All:
      // One false settles the answer whatever the unknowns are; without one, an unknown leaves it
      // open. An empty list gives true.
      if (falses > 0) return truth_result(false);
      return truth_result(unknowns > 0 ? std::nullopt : std::optional<bool>(true));
    case Quantifier::Any:
      // The mirror of the case above: one true settles it, and an empty list gives false.
      if (trues > 0) return truth_result(true);
      return truth_result(unknowns > 0 ? std::nullopt : std::optional<bool>(false));
    case Quantifier::Single:
      // Two trues rule out a single match even beside unknowns. With [true,null] the null might be
      // a second match, so the answer is NULL; [true,false] gives true and an empty list false.
      if (trues >= 2) return truth_result(false);
      return truth_result(unknowns > 0 ? std::nullopt : std::optional<bool>(trues == 1));
  }
  return null_result();
}

}  // namespace nuxo::core
