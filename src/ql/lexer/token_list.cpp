/*
 * Packs lexed tokens into fixed heads and reads their text and location back. Both push functions
 * fill the head's payload first and end in append, which adds the token and, where due, a line
 * mark. The flags keep_text sets tell text_of where to slice, and span counts forward from the
 * marks.
 */
#include "ql/lexer/token_list.h"

#include <algorithm>

#include "ql/lexer/text_cursor.h"

namespace nuxo::ql {

void TokenList::push_back(const LexedToken& t) {
  Token head = t.head;
  switch (head.kind()) {
    case TokenKind::Identifier:
    case TokenKind::StringLiteral:
      keep_text(head, t.text);
      break;
    case TokenKind::IntegerLiteral:
      // 4294967295 still fits the payload; 4294967296 goes to wide_, with its index taken before
      // the push.
      if (t.value > UINT32_MAX) {
        head.flags_ |= Token::kSide;
        head.payload_ = static_cast<std::uint32_t>(wide_.size());
        wide_.push_back(t.value);
      } else {
        head.payload_ = static_cast<std::uint32_t>(t.value);
      }
      break;
    case TokenKind::FloatLiteral:
      head.flags_ |= Token::kSide;
      head.payload_ = static_cast<std::uint32_t>(wide_.size());
      wide_.push_back(t.value);
      break;
    case TokenKind::ReservedWord:
    case TokenKind::Punct:
    case TokenKind::LiteralList:
      break;
  }
  append(head, t.at);
}

void TokenList::push_literal_list(TokenPosition at, bool ws_before, bool ws_after, syntax::LiteralItems items) {
  Token head(at, TokenKind::LiteralList, static_cast<std::uint32_t>(lists_.size()));
  head.set_whitespace(ws_before, ws_after);
  // The size before append is the index the new token will get, so the items point at it.
  items.fold_into(static_cast<std::uint32_t>(tokens_.size()));
  lists_.push_back(std::move(items));
  append(head, at);
}

void TokenList::append(Token head, const TokenPosition& at) {
  const auto index = static_cast<std::uint32_t>(tokens_.size());
  // Index 0 always passes the first test, so back() is never called on an empty marks_.
  if (index % kMarkEvery == 0 || at.byte_start - tokens_[marks_.back().token].byte_start() >= kMarkBytes) {
    marks_.push_back({index, at.line, at.column});
  }
  tokens_.push_back(head);
}

void TokenList::keep_text(Token& head, TokenText text) {
  if (!text.decoded) {
    if (text.offset == head.byte_start() && text.offset + text.length == head.byte_end()) {
      head.flags_ |= Token::kTextWhole;
      return;
    }
    // A quoted 'ab' over bytes 10 to 14 has its text at 11, length 2. The length test keeps
    // text_of's subtraction of 2 from wrapping.
    if (head.byte_end() - head.byte_start() >= 2 && text.offset == head.byte_start() + 1 &&
        text.offset + text.length == head.byte_end() - 1) {
      head.flags_ |= Token::kTextInner;
      return;
    }
  }
  head.flags_ |= Token::kSide;
  head.payload_ = static_cast<std::uint32_t>(texts_.size());
  texts_.push_back(text);
}

std::string_view TokenList::text_of(std::size_t i) const {
  const Token& t = tokens_[i];
  if ((t.flags_ & Token::kTextWhole) != 0) return written(i);
  if ((t.flags_ & Token::kTextInner) != 0) return text_.substr(t.byte_start() + 1, t.byte_end() - t.byte_start() - 2);
  return resolve(texts_[t.payload_]);
}

TokenSpan TokenList::span(std::size_t i) const {
  // Finds the first mark past i, then steps back: with marks at 0 and 64, token 70 counts from 64.
  auto mark = std::upper_bound(marks_.begin(), marks_.end(), i,
                               [](std::size_t index, const LineMark& m) { return index < m.token; });
  --mark;  // token 0 is always marked
  TextCursor start{mark->line, mark->column, 0};
  const std::uint32_t from = tokens_[mark->token].byte_start();
  const Token& t = tokens_[i];
  advance(start, text_.substr(from, t.byte_start() - from));
  // A fresh total makes the width cover this token alone, not the text since the mark.
  TextCursor end{start.line, start.column, 0};
  advance(end, written(i));
  return {t.byte_start(), t.byte_end(), start.line, start.column, end.line, end.column, end.total};
}

}  // namespace nuxo::ql
