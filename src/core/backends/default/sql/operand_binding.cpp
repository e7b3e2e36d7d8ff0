/*
 * Recognizes by text alone the SQL operands that may be pasted repeatedly, and builds the one-row
 * subquery that computes the rest once. is_leaf_sql tries the literal scanners and then the column
 * scanner. bind_operands_once replaces each operand they turn down with a bound_column_ref and
 * hands the built template to binding_subquery, so both must derive the same column name from an
 * operand's index. check_generated_sql stands apart and tests the SQL text as a whole.
 */
#include "core/backends/default/sql/operand_binding.h"

#include "core/backends/default/sql/sql_messages.h"
#include "types/ascii.h"

namespace nuxo::core {

namespace {

constexpr std::string_view kBindingAlias = "\"__nuxo_once\"";

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_hex(char c) { return types::is_ascii_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// One quoted or plain name at `i`; advances past it.
bool scan_name(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return false;
  if (s[i] == '"') {
    for (++i; i < s.size(); ++i) {
      if (s[i] != '"') continue;
      // A doubled quote belongs to the name, so "a""b" is one name; a lone one closes it.
      if (i + 1 < s.size() && s[i + 1] == '"') {
        ++i;
        continue;
      }
      ++i;
      return true;
    }
    return false;
  }
  if (!is_ident_start(s[i])) return false;
  while (i < s.size() && is_ident_char(s[i])) ++i;
  return true;
}

bool is_number_literal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const std::size_t digits_start = i;
  while (i < s.size() && types::is_ascii_digit(s[i])) ++i;
  if (i == digits_start) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && types::is_ascii_digit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < s.size() && types::is_ascii_digit(s[i])) ++i;
    // An exponent needs a digit: 1e5 and 1e-5 pass, 1e does not.
    if (i == exp_start) return false;
  }
  return i == s.size();
}

bool is_text_literal(std::string_view s) {
  if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] != '\'') continue;
    // A quote inside must be doubled, and the pair may not borrow the closing quote: 'it''s'
    // passes, while 'a'' fails because the second quote of its pair is the last character.
    if (s[i + 1] != '\'' || i + 2 == s.size()) return false;
    ++i;
  }
  return true;
}

bool is_blob_literal(std::string_view s) {
  if (s.size() < 3 || (s[0] != 'X' && s[0] != 'x') || s[1] != '\'' || s.back() != '\'') return false;
  for (std::size_t i = 2; i + 1 < s.size(); ++i) {
    if (!is_hex(s[i])) return false;
  }
  // The frame X'' takes three characters, so an odd size means an even number of hex digits: X'AB'
  // has 5, X'A' has 4.
  return s.size() % 2 == 1;
}

bool is_column_ref(std::string_view s) {
  if (s.starts_with(kBindingAlias)) return false;
  std::size_t i = 0;
  if (!scan_name(s, i)) return false;
  // Names must alternate with dots to the end, so a call such as abs(x) stops at the parenthesis
  // and is no column reference.
  while (i < s.size()) {
    if (s[i] != '.') return false;
    ++i;
    if (!scan_name(s, i)) return false;
  }
  return true;
}

}  // namespace

bool is_leaf_sql(std::string_view sql) {
  if (sql == "NULL") return true;
  return is_number_literal(sql) || is_text_literal(sql) || is_blob_literal(sql) || is_column_ref(sql);
}

bool all_leaf_sql(std::initializer_list<std::string_view> operands) {
  for (std::string_view op : operands) {
    if (!is_leaf_sql(op)) return false;
  }
  return true;
}

namespace detail {

std::string bound_column_ref(std::size_t index) {
  return std::string(kBindingAlias) + ".\"v" + std::to_string(index) + "\"";
}

std::string binding_subquery(std::string_view body, const std::vector<std::string>& operands,
                             const std::vector<bool>& bound) {
  std::string out = "(SELECT ";
  out += body;
  out += " FROM (SELECT ";
  bool first = true;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    // Leaves are skipped but keep their index: for operands x and a + b the inner SELECT holds
    // only (a + b) AS "v1", the name the template already uses.
    if (!bound[i]) continue;
    if (!first) out += ", ";
    first = false;
    out += "(";
    out += operands[i];
    out += ") AS \"v" + std::to_string(i) + "\"";
  }
  out += ") AS ";
  out += kBindingAlias;
  out += ")";
  return out;
}

}  // namespace detail

Status<QueryError> check_generated_sql(std::string_view sql) {
  // Text of exactly the limit passes. Testing the size first also bounds the scan for a NUL.
  if (sql.size() > kMaxGeneratedSqlBytes) {
    return Err(QueryError::invalid_query(msg::generated_sql_too_long(kMaxGeneratedSqlBytes)));
  }
  if (sql.find('\0') != std::string_view::npos) return Err(QueryError::invalid_query(std::string(msg::kNulInName)));
  return {};
}

}  // namespace nuxo::core
