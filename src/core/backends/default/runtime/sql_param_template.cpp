#include "core/backends/default/runtime/sql_param_template.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {
namespace {

using Kind = QueryParamValue::Kind;

// Stand-in magnitudes: digit runs no generated SQL writes for its own ends.
constexpr std::int64_t kSptIntBase[2] = {3141592653589793, 2718281828459045};
constexpr double kSptIntegralBase[2] = {1234567.0, 7654321.0};
// Both fractions are whole multiples of 1/64, so adding small even steps stays exact in a double.
constexpr double kSptFractionBase[2] = {1234567.890625, 7654321.109375};
constexpr const char* kSptTextBase[2] = {"nuxo param stand-in a ", "nuxo param stand-in b "};

// The arrays are static because the returned span only points at them. Order counts: when both
// float forms write the same text, the first one listed gets the slot. A kind without forms gives
// an empty span and thus no pattern.
std::span<const ParamLiteralForm> spt_forms_of(Kind kind) {
  static constexpr ParamLiteralForm kInt[] = {ParamLiteralForm::Integer};
  static constexpr ParamLiteralForm kFloat[] = {ParamLiteralForm::Float, ParamLiteralForm::FloatShortest};
  static constexpr ParamLiteralForm kText[] = {ParamLiteralForm::Text};
  switch (kind) {
    case Kind::Integer: return kInt;
    case Kind::Float: return kFloat;
    case Kind::String: return kText;
    default: return {};
  }
}

std::string spt_literal(ParamLiteralForm form, const QueryParamValue& value) {
  switch (form) {
    case ParamLiteralForm::Integer: return int_sql_literal(value.as_integer());
    case ParamLiteralForm::Float: return float_sql_literal(value.as_float());
    case ParamLiteralForm::FloatShortest: return float_shortest_sql(value.as_float());
    case ParamLiteralForm::Text: return sql_string_literal(value.as_string());
  }
  return {};
}

// A character that would make a number found at this place part of a longer
// token (a name, a longer number, a quoted text).
bool spt_joins_number(char c) {
  // isalnum is undefined for negative values, hence the cast. Bytes from 0x80 up belong to
  // multi-byte UTF-8 characters, which may be part of a name.
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '_' || c == '.' || c == '\'' || c == '"' || c == '$' || u >= 0x80;
}

struct SptPattern {
  std::string text;
  ParamSlot slot;
};

// The end of the quoted token that starts at `at` (a text, a BLOB's body or
// a quoted name), past its closing quote; the end of `sql` if unclosed.
std::size_t spt_quoted_end(std::string_view sql, std::size_t at) {
  const char quote = sql[at];
  std::size_t i = at + 1;
  while (i < sql.size()) {
    if (sql[i] == quote) {
      // A doubled quote is an escaped one and does not end the token. For 'a''b' starting at 0 the
      // scan steps over the pair in the middle and returns 6.
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

}  // namespace

bool param_value_is_bindable(const QueryParamValue& value) {
  switch (value.kind()) {
    case Kind::Integer: return value.as_integer() != 0;
    case Kind::Float: return value.as_float() != 0.0;
    case Kind::String: return !value.as_string().empty();
    default: return false;
  }
}

QueryParamValue param_stand_in(const QueryParamValue& value, std::size_t index, int set) {
  const auto step = static_cast<std::int64_t>(index);
  switch (value.kind()) {
    case Kind::Integer: {
      // The index keeps parameters apart and set, which must be 0 or 1, picks the base. Index 3 in
      // set 0 gives 3141592653589799, negated for a negative value so that SQL depending on the
      // sign comes out alike.
      const std::int64_t v = kSptIntBase[set] + 2 * step;
      return QueryParamValue::integer(value.as_integer() < 0 ? -v : v);
    }
    case Kind::Float: {
      const double d = value.as_float();
      const double base = std::trunc(d) == d ? kSptIntegralBase[set] : kSptFractionBase[set];
      const double v = base + 2.0 * static_cast<double>(step);
      return QueryParamValue::floating(std::signbit(d) ? -v : v);
    }
    default: return QueryParamValue::string(kSptTextBase[set] + std::to_string(index));
  }
}

SqlParamTemplate sql_param_template(std::string_view sql, std::span<const std::optional<QueryParamValue>> stand_ins) {
  std::vector<SptPattern> patterns;
  for (std::size_t i = 0; i < stand_ins.size(); ++i) {
    if (!stand_ins[i]) continue;
    for (ParamLiteralForm form : spt_forms_of(stand_ins[i]->kind())) {
      std::string text = spt_literal(form, *stand_ins[i]);
      // Forms that write the stand-in alike give one slot, the first form.
      const bool same = std::any_of(patterns.begin(), patterns.end(),
                                    [&](const SptPattern& p) { return p.text == text; });
      if (!same) patterns.push_back(SptPattern{std::move(text), ParamSlot{i, form}});
    }
  }
  // Longer literals are tried first, so that one which merely begins another cannot take its
  // place.
  std::stable_sort(patterns.begin(), patterns.end(),
                   [](const SptPattern& a, const SptPattern& b) { return a.text.size() > b.text.size(); });

  SqlParamTemplate out;
  // The first piece exists before any slot, so the joining functions can read it even for empty
  // SQL.
  out.pieces.emplace_back();
  std::size_t at = 0;
  while (at < sql.size()) {
    const SptPattern* found = nullptr;
    for (const SptPattern& p : patterns) {
      if (sql.substr(at, p.text.size()) != p.text) continue;
      const std::size_t end = at + p.text.size();
      if (p.slot.form == ParamLiteralForm::Text) {
        // A doubled quote would continue the text past the stand-in.
        if (end < sql.size() && sql[end] == '\'') continue;
      } else if ((at > 0 && spt_joins_number(sql[at - 1])) || (end < sql.size() && spt_joins_number(sql[end]))) {
        continue;
      }
      found = &p;
      break;
    }
    if (found != nullptr) {
      out.slots.push_back(found->slot);
      out.pieces.emplace_back();
      at += found->text.size();
      continue;
    }
    const char c = sql[at];
    const std::size_t next = (c == '\'' || c == '"') ? spt_quoted_end(sql, at) : at + 1;
    out.pieces.back().append(sql.substr(at, next - at));
    at = next;
  }
  return out;
}

// values is indexed by parameter, not by slot, and needs a non-null entry for each parameter a
// slot names.
std::string param_template_literal_sql(const SqlParamTemplate& t, std::span<const QueryParamValue* const> values) {
  std::string out = t.pieces.front();
  for (std::size_t i = 0; i < t.slots.size(); ++i) {
    out += spt_literal(t.slots[i].form, *values[t.slots[i].param]);
    out += t.pieces[i + 1];
  }
  return out;
}

// Placeholders are numbered by slot from 1, not by parameter. A parameter found twice becomes ?1
// and ?2, and param_template_values supplies its value twice to match.
std::string param_template_bound_sql(const SqlParamTemplate& t) {
  std::string out = t.pieces.front();
  for (std::size_t i = 0; i < t.slots.size(); ++i) {
    out += '?';
    out += std::to_string(i + 1);
    out += t.pieces[i + 1];
  }
  return out;
}

// Gives the value the type its literal would have had in the SQL. A text result is a view, so the
// parameter must outlive it.
types::SqlValueRef param_slot_value(const ParamSlot& slot, std::span<const QueryParamValue* const> values) {
  const QueryParamValue& value = *values[slot.param];
  switch (slot.form) {
    case ParamLiteralForm::Integer: return value.as_integer();
    case ParamLiteralForm::Float: return value.as_float();
    case ParamLiteralForm::FloatShortest: {
      // A shortest form without fraction or exponent reads as an INTEGER
      // when it fits one.
      const std::string text = float_shortest_sql(value.as_float());
      std::int64_t whole = 0;
      // The whole text must be consumed: "2" gives the integer 2, "1e20" stops at the e and stays
      // a float, and a number too large for 64 bits fails with an error code and stays one too.
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
      if (ec == std::errc() && end == text.data() + text.size()) return whole;
      return value.as_float();
    }
    case ParamLiteralForm::Text: return std::string_view(value.as_string());
  }
  return {};
}

std::vector<types::SqlValue> param_template_values(const SqlParamTemplate& t,
                                                   std::span<const QueryParamValue* const> values) {
  std::vector<types::SqlValue> out;
  out.reserve(t.slots.size());
  for (const ParamSlot& slot : t.slots) {
    const types::SqlValueRef ref = param_slot_value(slot, values);
    switch (ref.storage_class()) {
      case types::SqlStorageClass::Integer: out.emplace_back(std::get<std::int64_t>(ref)); break;
      case types::SqlStorageClass::Real: out.emplace_back(std::get<double>(ref)); break;
      // The text is copied, so the returned values no longer depend on the parameters.
      case types::SqlStorageClass::Text: out.emplace_back(std::string(std::get<std::string_view>(ref))); break;
      case types::SqlStorageClass::Null:
      case types::SqlStorageClass::Blob: out.emplace_back(); break;
    }
  }
  return out;
}

}  // namespace nuxo::core
