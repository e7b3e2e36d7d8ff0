#include "core/query_param_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/query_param_messages.h"

namespace nuxo::core {
namespace {

constexpr std::size_t kMaxDepth = 512;
// The parser's one out-of-range failure: a number beyond the double range.
constexpr int kParserNumberOverflow = 406;

// Numbers are classified by their lexeme, so that one the parser cannot
// represent gets this module's message rather than the library's. A lexeme
// without fraction or exponent is an integer whatever its size.
bool is_integer_lexeme(std::string_view lexeme) { return lexeme.find_first_of(".eE") == std::string_view::npos; }

std::string out_of_range_message(std::string_view lexeme) {
  return std::string(is_integer_lexeme(lexeme) ? msg::kJsonIntegerTooLarge : msg::kJsonFloatNotFinite);
}

// Builds the value while the parser reads, so no intermediate JSON tree exists
// and the nesting never recurses on the C++ stack.
class ParamBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(QueryParamValue::null()); }
  bool boolean(bool v) override { return add(QueryParamValue::boolean(v)); }
  bool number_integer(number_integer_t v) override { return add(QueryParamValue::integer(v)); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(std::string(msg::kJsonIntegerTooLarge));
    }
    return add(QueryParamValue::integer(static_cast<std::int64_t>(v)));
  }
  bool number_float(number_float_t v, const string_t& lexeme) override {
    // Integers beyond 64 bits arrive here as floats.
    if (is_integer_lexeme(lexeme) || !std::isfinite(v)) return fail(out_of_range_message(lexeme));
    return add(QueryParamValue::floating(v));
  }
  bool string(string_t& v) override { return add(QueryParamValue::string(std::move(v))); }
  bool binary(binary_t&) override { return fail("JSON binary values are not supported"); }
  bool start_object(std::size_t) override { return open(Frame{true, {}, {}, {}}); }
  bool key(string_t& k) override {
    stack_.back().pending_key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Frame{false, {}, {}, {}}); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& ex) override {
    if (ex.id == kParserNumberOverflow) return fail(out_of_range_message(token));
    return fail(ex.what());
  }

  std::optional<std::string>& error() { return error_; }
  std::optional<QueryParamValue>& result() { return result_; }

 private:
  struct Frame {
    bool is_object;
    QueryParamValue::List items;
    QueryParamValue::Map entries;
    std::string pending_key;
  };

  bool open(Frame frame) {
    if (stack_.size() >= kMaxDepth) return fail(std::string(msg::kJsonTooDeep));
    stack_.push_back(std::move(frame));
    return true;
  }
  bool close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return add(frame.is_object ? QueryParamValue::map(std::move(frame.entries))
                               : QueryParamValue::list(std::move(frame.items)));
  }
  bool add(QueryParamValue v) {
    if (stack_.empty()) {
      result_ = std::move(v);
    } else if (Frame& top = stack_.back(); top.is_object) {
      top.entries.emplace_back(std::move(top.pending_key), std::move(v));
    } else {
      top.items.push_back(std::move(v));
    }
    return true;
  }
  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  std::vector<Frame> stack_;
  std::optional<QueryParamValue> result_;
  std::optional<std::string> error_;
};

}  // namespace

Result<QueryParamValue, std::string> query_param_from_json(std::string_view json) {
  ParamBuilder builder;
  bool ok = nlohmann::json::sax_parse(json.begin(), json.end(), &builder);
  if (!ok || builder.error() || !builder.result()) {
    return Err(builder.error().value_or("JSON document is incomplete"));
  }
  return std::move(*builder.result());
}

}  // namespace nuxo::core
