#pragma once
// The token list of one script: the tokens in source order and the texts
// they refer to. Names and string values are slices of the script where they
// are written plainly and of one buffer of decoded texts otherwise; the
// script text must outlive the list. Tokens are kept in a table that grows
// without moving them, sized by the tokens found. Values a token has no room
// for sit in side tables, and the line and column of every 64th token (and of
// a token far from the last one marked) in a table of marks, from which a
// location is counted on demand.
//
// What the grammar reads, for token i:
//   list[i].kind(), is_keyword(id), is_punct(kind), keyword(), punct_kind(),
//   group_role(), group_id(), punct_char(), quoted(), integer_radix(),
//   ws_before(), ws_after(), byte_start(), byte_end();
//   list.identifier_name(i), list.string_value(i), list.integer_value(i),
//   list.float_value(i), list.literal_list(i), list.written(i) (the token as
//   written, e.g. a reserved word's spelling), list.span(i),
//   list.group_end(id) (the closer of a group, found without a scan).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ql/lexer/token.h"
#include "ql/lexer/token_span.h"
#include "ql/support/segmented_table.h"
#include "ql/syntax/literal_items.h"

namespace nuxo::ql {

class TokenList {
 public:
  TokenList() = default;
  // REQUIRES: text.size() <= kMaxScriptBytes.
  explicit TokenList(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }

  std::size_t size() const { return tokens_.size(); }
  bool empty() const { return tokens_.empty(); }
  const Token& operator[](std::size_t i) const { return tokens_[i]; }

  // REQUIRES: token i is an identifier. Unescaped, without backticks.
  std::string_view identifier_name(std::size_t i) const { return text_of(i); }
  // REQUIRES: token i is a string literal. Escapes decoded, without quotes.
  std::string_view string_value(std::size_t i) const { return text_of(i); }
  // REQUIRES: token i is an integer literal. The magnitude.
  std::uint64_t integer_value(std::size_t i) const {
    const Token& t = tokens_[i];
    return (t.flags_ & Token::kSide) != 0 ? wide_[t.payload_] : t.payload_;
  }
  // REQUIRES: token i is a float literal.
  double float_value(std::size_t i) const { return std::bit_cast<double>(wide_[tokens_[i].payload_]); }
  // REQUIRES: token i is a folded list. Its items, located at token i.
  const syntax::LiteralItems& literal_list(std::size_t i) const { return lists_[tokens_[i].payload_]; }
  // The number of folded lists.
  std::size_t literal_list_count() const { return lists_.size(); }
  // The bytes token i covers in the script.
  std::string_view written(std::size_t i) const {
    const Token& t = tokens_[i];
    return text_.substr(t.byte_start(), t.byte_end() - t.byte_start());
  }

  // The full location of token i, counted from the mark before it.
  TokenSpan span(std::size_t i) const;

  // The index of the closing token of group `id`; nothing for an id that
  // pairs no tokens.
  std::optional<std::size_t> group_end(std::uint32_t id) const {
    if (id >= group_ends_.size() || group_ends_[id] == kNoGroupEnd) return std::nullopt;
    return group_ends_[id];
  }

  // Token slots held, for callers that watch memory.
  std::size_t capacity() const { return tokens_.capacity(); }

  // Building, for the post-processing.
  void push_back(const LexedToken& t);
  // Appends a folded list at `at` with the whitespace flags given; its items
  // are located at the new token.
  void push_literal_list(TokenPosition at, bool ws_before, bool ws_after, syntax::LiteralItems items);
  Token& at_mut(std::size_t i) { return tokens_[i]; }
  // Decoded texts are appended here; a TokenText with `decoded` set slices it.
  std::string& decoded_buffer() { return decoded_; }
  // Notes that token `index` closes group `id`.
  void set_group_end(std::uint32_t id, std::size_t index) {
    if (id >= group_ends_.size()) group_ends_.resize(id + 1, kNoGroupEnd);
    group_ends_[id] = static_cast<std::uint32_t>(index);
  }

  friend bool operator==(const TokenList& a, const TokenList& b) {
    return a.text_ == b.text_ && a.tokens_ == b.tokens_ && a.decoded_ == b.decoded_ &&
           a.group_ends_ == b.group_ends_ && a.wide_ == b.wide_ && a.texts_ == b.texts_ && a.marks_ == b.marks_ &&
           a.lists_ == b.lists_;
  }

 private:
  // The line and display column where token `token` starts.
  struct LineMark {
    std::uint32_t token = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    friend bool operator==(const LineMark&, const LineMark&) = default;
  };
  static constexpr std::size_t kMarkEvery = 64;
  static constexpr std::uint32_t kMarkBytes = 4096;

  std::string_view text_of(std::size_t i) const;
  // Appends `head`, which starts at `at`, marking its line and column where due.
  void append(Token head, const TokenPosition& at);
  // Packs the text of an identifier or string into `head`.
  void keep_text(Token& head, TokenText text);
  std::string_view resolve(TokenText t) const {
    return std::string_view(t.decoded ? std::string_view(decoded_) : text_).substr(t.offset, t.length);
  }

  std::string_view text_;
  SegmentedTable<Token> tokens_;
  std::string decoded_;
  std::vector<std::uint64_t> wide_;  // integers above 32 bits, bits of doubles
  std::vector<TokenText> texts_;     // texts that are not the token's own bytes
  std::vector<LineMark> marks_;
  std::vector<syntax::LiteralItems> lists_;  // folded lists
  static constexpr std::uint32_t kNoGroupEnd = UINT32_MAX;
  std::vector<std::uint32_t> group_ends_;  // by group id: the closer's index
};

}  // namespace nuxo::ql
