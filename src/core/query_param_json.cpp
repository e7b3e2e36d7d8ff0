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

namespace qa = ql::analyzer;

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
  bool boolean(bool v) override { return add_scalar<qa::BoolListV>(v, &QueryParamValue::boolean); }
  bool number_integer(number_integer_t v) override {
    return add_scalar<qa::IntListV>(static_cast<std::int64_t>(v), &QueryParamValue::integer);
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(std::string(msg::kJsonIntegerTooLarge));
    }
    return add_scalar<qa::IntListV>(static_cast<std::int64_t>(v), &QueryParamValue::integer);
  }
  bool number_float(number_float_t v, const string_t& lexeme) override {
    // Integers beyond 64 bits arrive here as floats.
    if (is_integer_lexeme(lexeme) || !std::isfinite(v)) return fail(out_of_range_message(lexeme));
    return add_scalar<qa::FloatListV>(static_cast<double>(v), &QueryParamValue::floating);
  }
  bool string(string_t& v) override { return add_scalar<qa::StringListV>(std::move(v), &QueryParamValue::string); }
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
    // An array's leading items while they are all of one scalar kind, held
    // typed; `items` takes them over once another kind comes.
    std::optional<QueryParamValue::TypedList> typed = std::nullopt;
  };

  // An array item of the kind of list L, kept typed while the array's items
  // so far are all of that kind; anywhere else the value `make(v)`.
  template <class L, class T>
  bool add_scalar(T v, QueryParamValue (*make)(T)) {
    if (!stack_.empty() && !stack_.back().is_object) {
      Frame& top = stack_.back();
      if (!top.typed && top.items.empty()) top.typed = QueryParamValue::TypedList(L{});
      if (L* list = top.typed ? std::get_if<L>(&*top.typed) : nullptr) {
        list->values.push_back(std::move(v));
        return true;
      }
    }
    return add(make(std::move(v)));
  }

  // Moves an array's typed items into its general items.
  static void spill(Frame& frame) {
    if (!frame.typed) return;
    std::visit(
        [&](auto& list) {
          frame.items.reserve(list.values.size() + 1);
          for (const auto& v : list.values) frame.items.push_back(item_value(v));
        },
        *frame.typed);
    frame.typed.reset();
  }
  static QueryParamValue item_value(bool v) { return QueryParamValue::boolean(v); }
  static QueryParamValue item_value(std::int64_t v) { return QueryParamValue::integer(v); }
  static QueryParamValue item_value(double v) { return QueryParamValue::floating(v); }
  static QueryParamValue item_value(const std::string& v) { return QueryParamValue::string(v); }

  bool open(Frame frame) {
    if (stack_.size() >= kMaxDepth) return fail(std::string(msg::kJsonTooDeep));
    stack_.push_back(std::move(frame));
    return true;
  }
  bool close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.typed) return add(QueryParamValue::typed_list(std::move(*frame.typed)));
    return add(frame.is_object ? QueryParamValue::map(std::move(frame.entries))
                               : QueryParamValue::list(std::move(frame.items)));
  }
  bool add(QueryParamValue v) {
    if (stack_.empty()) {
      result_ = std::move(v);
    } else if (Frame& top = stack_.back(); top.is_object) {
      top.entries.emplace_back(std::move(top.pending_key), std::move(v));
    } else {
      spill(top);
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
