/*
 * Scores a candidate vector against a query vector by cosine similarity, scaled to the range 0 to
 * 1. The query is parsed once, with its norm, and kept in SQLite's auxiliary data so that later
 * rows can reuse it. Candidates take one of three paths: JSON array text and stored number lists
 * are multiplied with the query while being read, and everything else is decoded into a vector
 * first. The paths yield the same dot product and sum of squares, from which `similarity` computes
 * the score. An argument that holds no vector gives NULL, and a malformed one gives an error.
 */
#include "core/backends/default/value/vector_similarity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backends/default/value/float_text.h"
#include "core/backends/default/value/runtime_json.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/codec/property_codec.h"
#include "types/codec/runtime_format.h"
#include "types/list.h"
#include "types/little_endian.h"
#include "types/vector.h"

namespace nuxo::core {

namespace {

using types::SqlStorageClass;
using types::SqlValue;
using types::SqlValueRef;
using Blob = std::span<const std::uint8_t>;

constexpr std::string_view kPrefix = "Invalid input for 'vector.similarity.cosine()': ";

SqlFunctionError invalid_vector(char argument) {
  std::string message(kPrefix);
  message += "Argument ";
  message += argument;
  message += " is not a valid vector for this similarity function.";
  return function_error(std::move(message));
}
SqlFunctionError dimension_mismatch() {
  return function_error(std::string(kPrefix) + "The supplied vectors do not have the same number of dimensions.");
}
SqlFunctionError score_not_finite() {
  return function_error(std::string(kPrefix) + "cosine score is not finite.");
}

std::string_view bytes_text(Blob bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
std::string_view skip_json_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_json_space(text[i])) ++i;
  return text.substr(i);
}

// Squared norm usable as a divisor: strictly between 0 and infinity.
bool usable_square_sum(double s) { return s > 0.0 && std::isfinite(s); }

// ---- the vector parse --------------------------------------------------------

using Parsed = Result<std::optional<std::vector<double>>, SqlFunctionError>;
using Values = std::optional<std::vector<double>>;

// An array of JSON numbers as floats; none for anything else.
std::optional<std::vector<double>> json_numbers(const nlohmann::json& value) {
  // None covers both a non-array and an array with a non-number in it; the caller turns either
  // into the error that names the argument.
  if (!value.is_array()) return std::nullopt;
  std::vector<double> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_number()) return std::nullopt;
    out.push_back(element.get<double>());
  }
  return out;
}

std::optional<std::vector<double>> list_numbers(const types::ListValue& list) {
  std::vector<double> out;
  out.reserve(list.size());
  switch (list.shape()) {
    case types::ListShape::Int64:
      for (const auto& v : std::get<types::ListValue::Int64s>(list)) {
        // A null element has no coordinate to stand for it, so it makes the whole list unusable.
        if (!v) return std::nullopt;
        out.push_back(static_cast<double>(*v));
      }
      return out;
    case types::ListShape::Float64:
      for (const auto& v : std::get<types::ListValue::Float64s>(list)) {
        if (!v) return std::nullopt;
        out.push_back(*v);
      }
      return out;
    case types::ListShape::Generic:
      // A generic list may mix integers and floats; another kind of element, nested lists
      // included, refuses it.
      for (const auto& v : std::get<types::ListValue::Generic>(list)) {
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
          out.push_back(static_cast<double>(*i));
        } else if (const auto* d = std::get_if<double>(&v)) {
          out.push_back(*d);
        } else {
          return std::nullopt;
        }
      }
      return out;
    default: return std::nullopt;
  }
}

std::vector<double> vector_numbers(const types::VectorValue& vector) {
  std::vector<double> out;
  out.reserve(types::vector_len(vector));
  for (const types::VectorCoord c : types::vector_coords(vector)) {
    // Coordinates come as a variant of number types and are widened to double, the one type the
    // arithmetic uses.
    out.push_back(std::visit([](auto v) { return static_cast<double>(v); }, c));
  }
  return out;
}

// None for a value that holds no vector (NULL, JSON null, a stored null);
// every other refusal is the invalid-vector error of `argument`.
Parsed parse_vector(const SqlValueRef& value, char argument) {
  Values values;
  switch (value.storage_class()) {
    case SqlStorageClass::Null: return Values();
    case SqlStorageClass::Integer:
    case SqlStorageClass::Real: return Err(invalid_vector(argument));
    case SqlStorageClass::Text: {
      auto json = parse_runtime_json(std::get<std::string_view>(value));
      if (!json) return Err(invalid_vector(argument));
      // JSON null counts as a missing vector, not as a wrong one, and leads to a NULL result.
      if (json->is_null()) return Values();
      values = json_numbers(*json);
      break;
    }
    case SqlStorageClass::Blob: {
      const Blob blob = std::get<Blob>(value);
      // Decoding as a stored value comes first; the run-time JSON form is tried only when that
      // fails.
      if (auto decoded = types::decode_property_value(value)) {
        const types::PropertyValue& v = *decoded;
        if (v.kind() == types::PropertyKind::Null) return Values();
        if (const auto* vector = std::get_if<types::VectorValue>(&v)) {
          values = vector_numbers(*vector);
        } else if (const auto* list = std::get_if<types::ListValue>(&v)) {
          values = list_numbers(*list);
        }
      } else if (!blob.empty() && types::is_runtime_json_tag(blob[0])) {
        // A payload that does not parse is reported with the parser's own error, not with the
        // invalid-vector message.
        auto json = parse_runtime_json_payload(blob);
        if (!json) return Err(std::move(json).error());
        values = json_numbers(*json);
      }
      break;
    }
  }
  // Values left unset above, such as those of a stored string or a BLOB of another form, are
  // refused here together with empty vectors.
  if (!values || values->empty()) return Err(invalid_vector(argument));
  for (const double d : *values) {
    if (!std::isfinite(d)) return Err(invalid_vector(argument));
  }
  return values;
}

// ---- the query ---------------------------------------------------------------

struct QueryVector {
  std::vector<double> values;
  // Euclidean length of `values`, computed once so that it is not repeated for each candidate.
  double norm = 0.0;
};

// Matches the destructor signature SQLite calls with the auxiliary pointer; the object has to come
// from `new`, as make_unique provides.
void release_query(void* p) { delete static_cast<QueryVector*>(p); }

Result<std::unique_ptr<QueryVector>, SqlFunctionError> parse_query(const SqlValueRef& value) {
  auto parsed = parse_vector(value, 'b');
  if (!parsed) return Err(std::move(parsed).error());
  // A null pointer stands for a query that holds no vector.
  if (!*parsed) return std::unique_ptr<QueryVector>();
  double square_sum = 0.0;
  for (const double d : **parsed) square_sum += d * d;
  // Refuses the zero vector, which has no direction, and vectors whose squares overflow: 1e200 is
  // finite, but its square is infinite.
  if (!usable_square_sum(square_sum)) return Err(invalid_vector('b'));
  return std::make_unique<QueryVector>(QueryVector{std::move(**parsed), std::sqrt(square_sum)});
}

// ---- candidates read in place ------------------------------------------------

struct Accumulated {
  double dot = 0.0;
  double square_sum = 0.0;
};

// `text` begins with '['. A JSON array of finite numbers, multiplied with the
// query as it is read.
Result<Accumulated, SqlFunctionError> scan_json_candidate(std::string_view text, const QueryVector& query) {
  const std::size_t n = text.size();
  // Starts behind the opening bracket, which the caller has already seen.
  std::size_t i = 1;
  std::size_t count = 0;
  Accumulated acc;
  auto skip = [&] {
    while (i < n && is_json_space(text[i])) ++i;
  };
  auto digit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  skip();
  // An empty array is an invalid vector and not a dimension mismatch, as in parse_vector.
  if (i < n && text[i] == ']') return Err(invalid_vector('a'));
  while (true) {
    skip();
    const std::size_t start = i;
    if (i < n && text[i] == '-') ++i;
    // At least one digit must follow the optional minus. This also refuses a trailing comma: in
    // "[1,]" the next character is the bracket.
    if (!digit(i)) return Err(invalid_vector('a'));
    // JSON allows no leading zeros. After a 0 the integer part is over, so in "01" the 1 is met
    // where a comma or bracket must stand and is refused.
    if (text[i] == '0') {
      ++i;
    } else {
      while (digit(i)) ++i;
    }
    if (i < n && text[i] == '.') {
      ++i;
      if (!digit(i)) return Err(invalid_vector('a'));
      while (digit(i)) ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
      if (!digit(i)) return Err(invalid_vector('a'));
      while (digit(i)) ++i;
    }
    const std::optional<double> d = parse_float_text(text.substr(start, i - start));
    // Text with valid syntax can still be out of range for a double, so the parsed value is
    // checked too.
    if (!d || !std::isfinite(*d)) return Err(invalid_vector('a'));
    // Surplus elements are not multiplied, since the query has no partner for them, but the scan
    // goes on so that a later syntax error is reported before the mismatch.
    if (count < query.values.size()) acc.dot += *d * query.values[count];
    acc.square_sum += *d * *d;
    ++count;
    skip();
    if (i >= n) return Err(invalid_vector('a'));
    if (text[i] == ',') {
      ++i;
      continue;
    }
    if (text[i] != ']') return Err(invalid_vector('a'));
    ++i;
    break;
  }
  skip();
  // Only white space may follow the closing bracket.
  if (i != n) return Err(invalid_vector('a'));
  if (count != query.values.size()) return Err(dimension_mismatch());
  return acc;
}

// A stored integer or float list, read without decoding it.
Result<Accumulated, SqlFunctionError> scan_stored_candidate(Blob blob, const QueryVector& query) {
  // The header takes 9 bytes: the tag, a 4-byte count and a 4-byte null count. A list with nothing
  // behind it is empty or cut short.
  if (blob.size() <= 9) return Err(invalid_vector('a'));
  const std::uint32_t count = types::get_le<std::uint32_t>(blob.data() + 1);
  const std::uint32_t nulls = types::get_le<std::uint32_t>(blob.data() + 5);
  if (count != query.values.size()) return Err(dimension_mismatch());
  if (nulls > count) return Err(invalid_vector('a'));
  // The bitmap is present only when there are nulls, with one bit per element rounded up to bytes.
  // Ten elements with one null take (10 + 7) / 8 = 2 bytes, so the BLOB must have 9 + 2 + 80 = 91
  // bytes; without nulls it has 89.
  const std::size_t bitmap = nulls != 0 ? (static_cast<std::size_t>(count) + 7) / 8 : 0;
  // The exact size test comes before the loop and bounds all its reads.
  if (blob.size() != 9 + bitmap + 8 * static_cast<std::size_t>(count)) return Err(invalid_vector('a'));
  const std::uint8_t* validity = blob.data() + 9;
  const std::uint8_t* values = validity + bitmap;
  const bool integers = blob[0] == types::kInt64ListTag;
  Accumulated acc;
  for (std::size_t j = 0; j < count; ++j) {
    // A cleared bit marks a null. Element 10 is bit 2 of byte 1, as 10 / 8 = 1 and 10 % 8 = 2.
    if (bitmap != 0 && (validity[j / 8] & (1u << (j % 8))) == 0) return Err(invalid_vector('a'));
    const std::uint64_t bits = types::get_le<std::uint64_t>(values + 8 * j);
    double d = 0.0;
    if (integers) {
      d = static_cast<double>(static_cast<std::int64_t>(bits));
    } else {
      // Copies the bit pattern, because a numeric cast would convert the integer instead of
      // reinterpreting it as a double.
      std::memcpy(&d, &bits, sizeof d);
    }
    if (!std::isfinite(d)) return Err(invalid_vector('a'));
    acc.dot += d * query.values[j];
    acc.square_sum += d * d;
  }
  return acc;
}

// The text of a candidate that is read as JSON array text in place, if any.
std::optional<std::string_view> json_array_text(const SqlValueRef& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) {
    const std::string_view rest = skip_json_space(*text);
    if (!rest.empty() && rest.front() == '[') return rest;
    // Text that is not an array goes on to parse_vector, which tells JSON null from a malformed
    // vector.
    return std::nullopt;
  }
  const auto* blob = std::get_if<Blob>(&value);
  if (blob == nullptr || blob->empty()) return std::nullopt;
  // Here the bracket is itself the first byte of the text, so nothing is cut off; the tagged forms
  // below lose their tag byte first.
  if ((*blob)[0] == '[') return bytes_text(*blob);
  if ((*blob)[0] == types::kJsonValueBlobTag || (*blob)[0] == types::kGenericListTag) {
    const std::string_view rest = skip_json_space(bytes_text(blob->subspan(1)));
    if (!rest.empty() && rest.front() == '[') return rest;
  }
  return std::nullopt;
}

// None when the candidate holds no vector (the result is then NULL).
Result<std::optional<Accumulated>, SqlFunctionError> read_candidate(const SqlValueRef& value,
                                                                    const QueryVector& query) {
  using Out = std::optional<Accumulated>;
  if (auto text = json_array_text(value)) {
    auto acc = scan_json_candidate(*text, query);
    if (!acc) return Err(std::move(acc).error());
    return Out(*acc);
  }
  if (const auto* blob = std::get_if<Blob>(&value);
      blob != nullptr && !blob->empty() &&
      ((*blob)[0] == types::kInt64ListTag || (*blob)[0] == types::kFloat64ListTag)) {
    auto acc = scan_stored_candidate(*blob, query);
    if (!acc) return Err(std::move(acc).error());
    return Out(*acc);
  }
  // The remaining forms, such as stored vectors and generic lists that decode, are copied into
  // doubles before the sums are taken.
  auto parsed = parse_vector(value, 'a');
  if (!parsed) return Err(std::move(parsed).error());
  if (!*parsed) return Out();
  const std::vector<double>& values = **parsed;
  if (values.size() != query.values.size()) return Err(dimension_mismatch());
  Accumulated acc;
  for (std::size_t j = 0; j < values.size(); ++j) {
    acc.dot += values[j] * query.values[j];
    acc.square_sum += values[j] * values[j];
  }
  return Out(acc);
}

FunctionResult similarity(const SqlValueRef& candidate, const QueryVector& query) {
  auto acc = read_candidate(candidate, query);
  if (!acc) return Err(std::move(acc).error());
  if (!*acc) return SqlValue();
  // Applies the query's rule to the candidate: a zero or overflowing sum of squares cannot be a
  // divisor.
  if (!usable_square_sum((*acc)->square_sum)) return Err(invalid_vector('a'));
  const double score = (*acc)->dot / (std::sqrt((*acc)->square_sum) * query.norm);
  // Tested before the clamp, which would turn infinity into 1.0 and let NaN through.
  if (!std::isfinite(score)) return Err(score_not_finite());
  // Maps -1..1 to 0..1. For the query [1, 0] and the candidate [3, 4] the dot product is 3 and the
  // norms are 1 and 5, so the cosine 0.6 becomes 0.8. The clamp absorbs rounding that ends
  // slightly outside the range.
  return SqlValue(std::clamp((score + 1.0) / 2.0, 0.0, 1.0));
}

}  // namespace

FunctionResult cypher_vector_similarity_cosine(SqlArgs args, int) {
  // A NULL candidate is answered before the query is looked at, so an invalid query is not
  // reported for that row.
  if (args[0].storage_class() == SqlStorageClass::Null) return SqlValue();
  sqlite3_context* ctx = current_scalar_context();
  if (ctx != nullptr) {
    // The data belongs to argument 1, the query. SQLite may drop it at any time, so a miss is
    // normal and leads to a fresh parse.
    if (const auto* cached = static_cast<const QueryVector*>(sqlite3_get_auxdata(ctx, 1))) {
      return similarity(args[0], *cached);
    }
  }
  auto query = parse_query(args[1]);
  if (!query) return Err(std::move(query).error());
  // A query without a vector is not cached; it is parsed again on the next row.
  if (!*query) return SqlValue();
  // An error for this candidate does not keep the query from being cached, since the query itself
  // has parsed. The score must be taken first, because release() gives up ownership.
  FunctionResult result = similarity(args[0], **query);
  // Handed over last: SQLite may release it at once when it cannot keep it.
  if (ctx != nullptr) sqlite3_set_auxdata(ctx, 1, query->release(), &release_query);
  return result;
}

}  // namespace nuxo::core
