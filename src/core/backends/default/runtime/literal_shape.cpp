#include "core/backends/default/runtime/literal_shape.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

#include "ql/lexer/postprocess.h"

namespace nuxo::core {
namespace {

using ql::KeywordId;
using ql::PunctKind;
using ql::TokenKind;
using ql::TokenList;

// The names of the taken values: a quoted name no script needs, checked
// against the script's own names and the run's parameters.
constexpr std::string_view kNamePrefix = " literal ";

std::atomic<bool> shapes_enabled{true};

// Keywords of scripts that may write, change the schema, call out or explain:
// those keep their own text.
bool refuses_shape(KeywordId k) {
  switch (k) {
    case KeywordId::Create:
    case KeywordId::Merge:
    case KeywordId::Set:
    case KeywordId::Delete:
    case KeywordId::Detach:
    case KeywordId::Remove:
    case KeywordId::Foreach:
    case KeywordId::Call:
    case KeywordId::Load:
    case KeywordId::Drop:
    case KeywordId::Show:
    case KeywordId::Use:
    case KeywordId::Alter:
    case KeywordId::Insert:
    case KeywordId::Finish:
    case KeywordId::Yield:
      return true;
    default:
      return false;
  }
}

struct Taken {
  std::size_t token;
  QueryParamValue value;
};

// The value of a lone literal token, when a parameter can stand for it.
std::optional<QueryParamValue> literal_value(const TokenList& tokens, std::size_t i) {
  switch (tokens[i].kind()) {
    case TokenKind::StringLiteral:
      return QueryParamValue::string(std::string(tokens.string_value(i)));
    case TokenKind::IntegerLiteral: {
      const std::uint64_t magnitude = tokens.integer_value(i);
      if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return QueryParamValue::integer(static_cast<std::int64_t>(magnitude));
    }
    case TokenKind::FloatLiteral: {
      const double v = tokens.float_value(i);
      if (!std::isfinite(v)) return std::nullopt;
      return QueryParamValue::floating(v);
    }
    default:
      return std::nullopt;
  }
}

// EXPLAIN and PROFILE lex as names.
bool explain_word(const TokenList& tokens, std::size_t i) {
  if (!tokens[i].is_identifier() || tokens[i].quoted()) return false;
  const std::string_view name = tokens.identifier_name(i);
  auto same = [&](std::string_view word) {
    if (name.size() != word.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
      if ((name[k] | 0x20) != word[k]) return false;
    }
    return true;
  };
  return same("explain") || same("profile");
}

bool punct_at(const TokenList& tokens, std::size_t i, PunctKind kind) {
  return i < tokens.size() && tokens[i].is_punct(kind);
}

// The entries `key: literal` of the property map opened at token `open`;
// any entry of another form is left as written.
void take_map_entries(const TokenList& tokens, std::size_t open, std::size_t close, std::vector<Taken>& taken) {
  std::size_t i = open + 1;
  while (i + 2 < close + 1) {
    const bool key = tokens[i].is_identifier() || tokens[i].is_reserved_word();
    if (!key || !punct_at(tokens, i + 1, PunctKind::Colon)) return;
    const std::size_t value = i + 2;
    const std::size_t after = value + 1;
    if (after <= close && (after == close || punct_at(tokens, after, PunctKind::Comma))) {
      if (auto v = literal_value(tokens, value)) taken.push_back(Taken{value, std::move(*v)});
    }
    // Skips the value, nested groups whole, to the next entry.
    std::size_t j = value;
    while (j < close && !punct_at(tokens, j, PunctKind::Comma)) {
      const ql::Token& t = tokens[j];
      if (t.group_role() == ql::GroupRole::Open) {
        auto end = tokens.group_end(t.group_id());
        if (!end) return;
        j = *end;
      }
      ++j;
    }
    i = j + 1;
  }
}

// The literals taken from the pattern maps of MATCH clauses, or none when the
// script keeps its text.
std::optional<std::vector<Taken>> taken_literals(const TokenList& tokens) {
  std::vector<Taken> taken;
  bool in_pattern = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const ql::Token& t = tokens[i];
    if (t.is_reserved_word()) {
      if (refuses_shape(t.keyword())) return std::nullopt;
      in_pattern = t.keyword() == KeywordId::Match;
      continue;
    }
    if (t.is_identifier() && tokens.identifier_name(i).starts_with(kNamePrefix)) return std::nullopt;
    if (explain_word(tokens, i)) return std::nullopt;
    if (t.kind() == TokenKind::LiteralList) return std::nullopt;
    if (!in_pattern || !t.is_punct(PunctKind::LCurly) || t.group_role() != ql::GroupRole::Open) continue;
    auto close = tokens.group_end(t.group_id());
    if (!close) return std::nullopt;
    // A property map follows a variable, a label or type, or the opening
    // bracket of a node or relationship pattern.
    const bool after_element = i > 0 && (tokens[i - 1].is_identifier() || punct_at(tokens, i - 1, PunctKind::LParen) ||
                                         punct_at(tokens, i - 1, PunctKind::LBracket));
    if (after_element) take_map_entries(tokens, i, *close, taken);
    // The map's own keywords (keys) neither end the pattern nor refuse it.
    for (std::size_t j = i + 1; j < *close; ++j) {
      if (tokens[j].is_reserved_word() && refuses_shape(tokens[j].keyword())) return std::nullopt;
      if (tokens[j].is_identifier() && tokens.identifier_name(j).starts_with(kNamePrefix)) return std::nullopt;
    }
    i = *close;
  }
  return taken;
}

}  // namespace

void set_literal_shapes_enabled(bool enabled) { shapes_enabled.store(enabled, std::memory_order_relaxed); }
bool literal_shapes_enabled() { return shapes_enabled.load(std::memory_order_relaxed); }

std::optional<LiteralShape> literal_shape(std::string_view text, const QueryParams& params) {
  if (text.find('$') != std::string_view::npos) {
    // A script's own parameter may not share the prefix of the taken ones.
    for (const auto& [name, value] : params.entries()) {
      if (std::string_view(name).starts_with(kNamePrefix)) return std::nullopt;
    }
  }
  auto lexed = ql::tokenize(text);
  if (!lexed) return std::nullopt;
  auto* result = std::get_if<ql::TokenResult>(&*lexed);
  if (result == nullptr || !result->group_diagnostics.empty()) return std::nullopt;
  auto taken = taken_literals(result->tokens);
  if (!taken || taken->empty()) return std::nullopt;

  LiteralShape shape{std::string(), params};
  shape.text.reserve(text.size() + taken->size() * 16);
  std::size_t from = 0;
  for (std::size_t k = 0; k < taken->size(); ++k) {
    const ql::Token& t = result->tokens[(*taken)[k].token];
    std::string name = std::string(kNamePrefix) + std::to_string(k);
    shape.text.append(text.substr(from, t.byte_start() - from));
    shape.text.append("$`").append(name).append("`");
    from = t.byte_end();
    if (!query_params_set(shape.params, std::move(name), std::move((*taken)[k].value))) return std::nullopt;
  }
  shape.text.append(text.substr(from));
  return shape;
}

}  // namespace nuxo::core
