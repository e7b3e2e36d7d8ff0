/*
 * Runs the JSON library's event parser over a text with a handler that accepts each value and
 * keeps only the fault text.
 */
#include "types/json_value_check.h"

#include <nlohmann/json.hpp>

#include "types/json_reader_message.h"

namespace nuxo::types {
namespace {

class JsonAcceptor final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // Converted to a string here because the exception is only borrowed for this call. Returning
    // false then makes sax_parse report failure.
    fault = json_reader_message(e.what());
    return false;
  }
  std::optional<std::string> fault;
};

}  // namespace

std::optional<std::string> json_value_fault(std::string_view text) {
  JsonAcceptor acceptor;
  // sax_parse is strict by default, so a second value, as in `1 2`, is a fault too.
  if (nlohmann::json::sax_parse(text.begin(), text.end(), &acceptor)) return std::nullopt;
  // The fallback applies when parsing fails without parse_error having set a text.
  return acceptor.fault.value_or("incomplete JSON value");
}

}  // namespace nuxo::types
