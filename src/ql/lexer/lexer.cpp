/*
 * Splits a script into raw lexemes, trying alternatives in a fixed order at the current offset.
 * Lexer::run and Lexer::stream first check the size and UTF-8 validity of the whole text, because
 * Scanner decodes without looking for errors. run() then drives one Scanner to the end, while
 * LexemeStream builds a new Scanner from its saved offset on each call. A lexeme starts where the
 * previous one ended, so a full pass covers the text without gaps.
 */
#include "ql/lexer/lexer.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "ql/unicode/char_properties.h"
#include "ql/unicode/utf8.h"

namespace nuxo::ql {
namespace {

// is_ascii_whitespace repeats the part below 0x80 and must agree with it: whitespace_from asks
// that one about ASCII bytes and this one about the rest.
bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0xA0 || c == 0x1680 || c == 0x180E ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The listed connector characters, underscore among them, are not XID_Start and have to be named
// here. They are XID_Continue, so is_identifier_continue needs no such list.
bool is_identifier_start(char32_t c) {
  switch (c) {
    case 0x5F: case 0x203F: case 0x2040: case 0x2054: case 0xFE33: case 0xFE34:
    case 0xFE4D: case 0xFE4E: case 0xFE4F: case 0xFF3F:
      return true;
    default:
      return unicode::is_xid_start(c);
  }
}

// Currency signs may continue an identifier but not start one: "a$b" is one identifier, while "$a"
// is a Dollar and then the identifier "a".
bool is_currency_continue(char32_t c) {
  switch (c) {
    case 0x24: case 0x58F: case 0x60B: case 0x7FE: case 0x7FF: case 0x9F2: case 0x9F3: case 0x9FB:
    case 0xAF1: case 0xBF9: case 0xE3F: case 0x17DB: case 0xA838: case 0xFDFC: case 0xFE69: case 0xFF04:
    case 0xFFE0: case 0xFFE1: case 0xFFE5: case 0xFFE6: case 0x1E2FF: case 0x1ECB0:
      return true;
    default:
      return (c >= 0xA2 && c <= 0xA5) || (c >= 0x20A0 && c <= 0x20BF) || (c >= 0x11FDD && c <= 0x11FE0);
  }
}

bool is_identifier_continue(char32_t c) { return unicode::is_xid_continue(c) || is_currency_continue(c); }

// Non-ASCII forms of "<", ">" and "-". general() asks ascii_punct first and stores the code point
// only for these, so the token can tell which character was written.
std::optional<PunctKind> arrow_kind(char32_t c) {
  switch (c) {
    case 0x27E8: case 0x3008: case 0xFE64: case 0xFF1C:
      return PunctKind::ArrowHeadLeft;
    case 0x27E9: case 0x3009: case 0xFE65: case 0xFF1E:
      return PunctKind::ArrowHeadRight;
    case 0xAD: case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015:
    case 0x2212: case 0xFE58: case 0xFE63: case 0xFF0D:
      return PunctKind::ArrowLine;
    default:
      return std::nullopt;
  }
}

struct Symbol {
  PunctKind kind;
  std::size_t length;
};

// The ASCII punctuation at the start of `rest`; where one symbol begins
// another, the longer one wins ("<>" and "<=" over "<", "::" over ":").
std::optional<Symbol> ascii_punct(std::string_view rest) {
  // NUL stands for a missing second byte; no symbol contains it, so "<" at the end of the text is
  // LessThan. `rest` must not be empty.
  const char next = rest.size() > 1 ? rest[1] : '\0';
  switch (rest[0]) {
    case '<':
      if (next == '>') return Symbol{PunctKind::LessThanGreaterThan, 2};
      if (next == '=') return Symbol{PunctKind::LessThanEqual, 2};
      return Symbol{PunctKind::LessThan, 1};
    case '>':
      if (next == '=') return Symbol{PunctKind::GreaterThanEqual, 2};
      return Symbol{PunctKind::GreaterThan, 1};
    case '=':
      if (next == '~') return Symbol{PunctKind::EqualTilde, 2};
      return Symbol{PunctKind::Equal, 1};
    case '+':
      if (next == '=') return Symbol{PunctKind::PlusEqual, 2};
      return Symbol{PunctKind::Plus, 1};
    case '|':
      if (next == '|') return Symbol{PunctKind::BarBar, 2};
      if (next == ':') return Symbol{PunctKind::BarColon, 2};
      return Symbol{PunctKind::Bar, 1};
    case ':':
      if (next == ':') return Symbol{PunctKind::ColonColon, 2};
      return Symbol{PunctKind::Colon, 1};
    case '~': return Symbol{PunctKind::Tilde, 1};
    case '-': return Symbol{PunctKind::Minus, 1};
    case '*': return Symbol{PunctKind::Asterisk, 1};
    case '/': return Symbol{PunctKind::Slash, 1};
    case '^': return Symbol{PunctKind::Caret, 1};
    case '%': return Symbol{PunctKind::Percent, 1};
    case '!': return Symbol{PunctKind::Exclamation, 1};
    case '&': return Symbol{PunctKind::Ampersand, 1};
    case '?': return Symbol{PunctKind::Question, 1};
    case '.': return Symbol{PunctKind::Dot, 1};
    case ',': return Symbol{PunctKind::Comma, 1};
    case ';': return Symbol{PunctKind::SemiColon, 1};
    case '$': return Symbol{PunctKind::Dollar, 1};
    case '(': return Symbol{PunctKind::LParen, 1};
    case ')': return Symbol{PunctKind::RParen, 1};
    case '[': return Symbol{PunctKind::LBracket, 1};
    case ']': return Symbol{PunctKind::RBracket, 1};
    case '{': return Symbol{PunctKind::LCurly, 1};
    case '}': return Symbol{PunctKind::RCurly, 1};
    default: return std::nullopt;
  }
}

// Must accept no ASCII character that is_identifier_start refuses, since next() acts on it without
// asking further.
constexpr bool is_ascii_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The ASCII members of is_identifier_continue: XID_Continue and the dollar sign.
constexpr bool is_ascii_identifier_continue(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The ASCII members of is_whitespace.
constexpr bool is_ascii_whitespace(char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// Cuts lexemes from a text known to be valid UTF-8, starting at `pos`.
class Scanner {
 public:
  Scanner(std::string_view text, std::size_t pos) : text_(text), pos_(pos) {}

  std::size_t pos() const { return pos_; }

  // REQUIRES: pos() < text size.
  RawLexeme next() {
    const std::size_t p = pos_;
    // The commonest lexemes first; no earlier alternative can claim a text
    // that starts with a letter, an underscore or ASCII whitespace.
    const char b = text_[p];
    if (is_ascii_identifier_start(b)) return identifier_from(p, p + 1);
    if (is_ascii_whitespace(b)) return whitespace_from(p + 1);
    return general();
  }

 private:
  bool at(std::size_t p, std::string_view s) const { return text_.substr(p).starts_with(s); }
  // Yields NUL past the end, which matches none of the characters looked for, so lookahead needs
  // no bounds check of its own.
  char byte(std::size_t p) const { return p < text_.size() ? text_[p] : '\0'; }
  unicode::Decoded decode(std::size_t p) const { return unicode::decode_at(text_, p); }

  template <class Pred>
  std::size_t count(std::size_t p, Pred pred) const {
    std::size_t n = 0;
    while (p + n < text_.size() && pred(text_[p + n])) ++n;
    return n;
  }

  // The one place where pos_ moves. An alternative calls it only once its lexeme is certain, so
  // number_at and string_at can return nothing and leave the position as it was. `end` must lie
  // past pos_, or the loop in run() would not finish.
  RawLexeme make(std::size_t end, auto kind) {
    RawLexeme l{{pos_, end}, std::move(kind)};
    pos_ = end;
    return l;
  }

  // Extends the identifier at p, read up to `end` so far.
  RawLexeme identifier_from(std::size_t p, std::size_t end) {
    while (end < text_.size()) {
      // `end` is on a character boundary, so a byte below 0x80 is a whole character and needs no
      // decoding. Without the cast, a signed char would make bytes from 0x80 up negative and pass
      // them as ASCII.
      if (static_cast<unsigned char>(text_[end]) < 0x80) {
        if (!is_ascii_identifier_continue(text_[end])) break;
        ++end;
        continue;
      }
      unicode::Decoded d = decode(end);
      if (!is_identifier_continue(d.code_point)) break;
      end += d.length;
    }
    return make(end, lexeme::PlainIdentifier{text_.substr(p, end - p)});
  }

  // Extends the whitespace run at pos(), read up to `end` so far.
  RawLexeme whitespace_from(std::size_t end) {
    // ASCII and other whitespace join in one run: a space, U+00A0 and a tab make a single
    // four-byte lexeme.
    while (end < text_.size()) {
      if (static_cast<unsigned char>(text_[end]) < 0x80) {
        if (!is_ascii_whitespace(text_[end])) break;
        ++end;
        continue;
      }
      unicode::Decoded d = decode(end);
      if (!is_whitespace(d.code_point)) break;
      end += d.length;
    }
    return make(end, lexeme::Whitespace{});
  }

  // The order decides the result. Comments come before ascii_punct, which would take the "/"
  // alone. ".." comes before numbers, so "..5" is RangeDots and 5, and numbers come before
  // ascii_punct, so ".5" is a decimal rather than a Dot and 5.
  RawLexeme general() {
    const std::size_t p = pos_;
    if (at(p, "/*")) {
      std::size_t close = text_.find("*/", p + 2);
      if (close == std::string_view::npos) return make(text_.size(), lexeme::Comment{true, true});
      return make(close + 2, lexeme::Comment{true, false});
    }
    if (at(p, "//")) {
      // The line break is left out of the comment and starts the next lexeme, a whitespace run.
      std::size_t end = text_.find_first_of("\r\n", p + 2);
      return make(end == std::string_view::npos ? text_.size() : end, lexeme::Comment{false, false});
    }
    if (at(p, "..")) return make(p + 2, lexeme::RangeDots{});
    if (auto number = number_at(p)) return std::move(*number);
    if (byte(p) == '"' || byte(p) == '\'') {
      if (auto s = string_at(p)) return std::move(*s);
    }
    if (auto sym = ascii_punct(text_.substr(p))) return make(p + sym->length, lexeme::Punct{sym->kind, 0});
    const unicode::Decoded first = decode(p);
    if (auto arrow = arrow_kind(first.code_point)) {
      return make(p + first.length, lexeme::Punct{*arrow, first.code_point});
    }
    if (is_identifier_start(first.code_point)) return identifier_from(p, p + first.length);
    if (first.code_point == '`') return quoted_identifier_at(p);
    if (is_whitespace(first.code_point)) return whitespace_from(p + first.length);
    // A byte-order mark before the script is no part of it.
    if (p == 0 && unicode::leading_byte_order_mark(text_) != 0) return make(p + first.length, lexeme::Whitespace{});
    // Valid UTF-8 gives a length of at least one, so even an unknown character moves the scan on.
    return make(p + first.length, lexeme::Unsupported{first.code_point});
  }

  // Length of "digits . digits+" at p, or 0.
  std::size_t regular_decimal_length(std::size_t p) const {
    // Either side of the dot is counted separately: ".5" gives 0 + 1 + 1 = 2, but "1." and the
    // "1." of "1..2" give 0, leaving the dots for later lexemes.
    std::size_t whole = count(p, is_digit);
    if (byte(p + whole) != '.') return 0;
    std::size_t frac = count(p + whole + 1, is_digit);
    return frac == 0 ? 0 : whole + 1 + frac;
  }

  std::optional<RawLexeme> number_at(std::size_t p) {
    // The exponent form is tried first because it is the longest. If no digit follows the "e",
    // nothing is consumed for it: "1e" becomes the integer 1 and the identifier "e".
    const std::size_t regular = regular_decimal_length(p);
    const std::size_t mantissa = regular != 0 ? regular : count(p, is_digit);
    if (mantissa != 0 && (byte(p + mantissa) == 'e' || byte(p + mantissa) == 'E')) {
      std::size_t q = p + mantissa + 1;
      if (byte(q) == '-') ++q;
      if (std::size_t exp = count(q, is_digit); exp != 0) {
        return make(q + exp, lexeme::ExponentDecimal{text_.substr(p, q + exp - p)});
      }
    }
    if (regular != 0) return make(p + regular, lexeme::RegularDecimal{text_.substr(p, regular)});
    // `digits` leaves out the prefix. Without a hex digit after it, "0x" falls through to the
    // integer 0, and "x" starts an identifier.
    if (at(p, "0x")) {
      if (std::size_t n = count(p + 2, is_hex_digit); n != 0) {
        return make(p + 2 + n, lexeme::HexInteger{text_.substr(p + 2, n)});
      }
    }
    if (at(p, "0o")) {
      if (std::size_t n = count(p + 2, is_octal_digit); n != 0) {
        return make(p + 2 + n, lexeme::OctalInteger{text_.substr(p + 2, n)});
      }
    }
    // A leading zero stands alone, so "007" is three integers: 0, 0 and 7. "007.5" was already
    // taken whole as a decimal above.
    if (byte(p) == '0') return make(p + 1, lexeme::DecimalInteger{text_.substr(p, 1)});
    if (is_digit(byte(p))) {
      std::size_t n = count(p, is_digit);
      return make(p + n, lexeme::DecimalInteger{text_.substr(p, n)});
    }
    return std::nullopt;
  }

  // Nothing when the text ends in a backslash that begins no escape: then
  // the opening quote is lexed by the later alternatives.
  std::optional<RawLexeme> string_at(std::size_t p) {
    const char quote = text_[p];
    lexeme::String s{quote, {}, false};
    std::size_t q = p + 1;
    for (;;) {
      if (q == text_.size()) {
        s.unterminated = true;
        break;
      }
      const char c = text_[q];
      if (c == quote) {
        ++q;
        break;
      }
      if (c == '\\') {
        if (q + 1 == text_.size()) return std::nullopt;
        const char e = text_[q + 1];
        if (e == 'u' || e == 'U') {
          std::size_t hex = count(q + 2, is_hex_digit);
          std::size_t digits = hex >= 8 ? 8 : hex >= 4 ? 4 : 0;
          if (digits != 0) {
            s.parts.push_back({StringPart::Kind::UnicodeEscape, {q, q + 2 + digits}, text_.substr(q + 2, digits)});
            q += 2 + digits;
            continue;
          }
        }
        // Decoding takes the whole character after the backslash, so a multi-byte one is not
        // split. An escaped quote is passed over here and does not end the string.
        const std::size_t len = decode(q + 1).length;
        s.parts.push_back({StringPart::Kind::SimpleEscape, {q, q + 1 + len}, text_.substr(q + 1, len)});
        q += 1 + len;
        continue;
      }
      // The run reaches to the next matching quote or backslash, so a non-empty string without
      // escapes has exactly one Text part. Post-processing relies on that to avoid decoding.
      std::size_t end = text_.find_first_of(quote == '"' ? std::string_view("\"\\") : std::string_view("'\\"), q);
      if (end == std::string_view::npos) end = text_.size();
      s.parts.push_back({StringPart::Kind::Text, {q, end}, text_.substr(q, end - q)});
      q = end;
    }
    return make(q, std::move(s));
  }

  RawLexeme quoted_identifier_at(std::size_t p) {
    lexeme::QuotedIdentifier id;
    std::size_t q = p + 1;
    for (;;) {
      if (q == text_.size()) {
        id.unterminated = true;
        break;
      }
      // A doubled backtick is content, a single one closes: "`a``b`" has three parts, while "```"
      // is an escaped backtick with no closer. A backslash has no special meaning here.
      if (text_[q] == '`') {
        if (byte(q + 1) == '`') {
          id.parts.push_back({true, {q, q + 2}, text_.substr(q, 2)});
          q += 2;
          continue;
        }
        ++q;
        break;
      }
      std::size_t end = text_.find('`', q);
      if (end == std::string_view::npos) end = text_.size();
      id.parts.push_back({false, {q, end}, text_.substr(q, end - q)});
      q = end;
    }
    return make(q, std::move(id));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Offset of the first byte that is not valid UTF-8, if any.
std::optional<std::size_t> first_invalid_byte(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::size_t p = 0; p < text.size();) {
    if (text.size() - p >= 8) {
      // Skips eight ASCII bytes at a time. The mask is the same for each byte, so byte order does
      // not matter, and memcpy allows any alignment.
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + p, 8);
      if ((word & kHighBits) == 0) {
        p += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[p]) < 0x80) {
      ++p;
      continue;
    }
    // Length 0 is how decode_at reports an invalid sequence; adding it to p would loop forever.
    std::size_t n = unicode::decode_at(text, p).length;
    if (n == 0) return p;
    p += n;
  }
  return std::nullopt;
}

// Why `text` cannot be lexed, if it cannot.
std::optional<LexingError> check_text(std::string_view text) {
  // Checked before the UTF-8 scan, so an overlong text is refused without being read. A text of
  // exactly kMaxScriptBytes passes.
  if (text.size() > kMaxScriptBytes) return LexingError{LexingError::Reason::TooLong, kMaxScriptBytes};
  if (auto bad = first_invalid_byte(text)) return LexingError{LexingError::Reason::NotUtf8, *bad};
  return std::nullopt;
}

}  // namespace

// The offset is read and written back on each call, so a seek() takes effect at the next one. At
// the end of the text `out` keeps its old value.
bool LexemeStream::next(RawLexeme& out) {
  if (pos_ >= text_.size()) return false;
  Scanner scanner(text_, pos_);
  out = scanner.next();
  pos_ = scanner.pos();
  return true;
}

Result<std::vector<RawLexeme>, LexingError> Lexer::run(std::string_view text) const {
  if (auto error = check_text(text)) return Err(*error);
  std::vector<RawLexeme> out;
  // Empty text passes the check and gives an empty vector.
  for (Scanner scanner(text, 0); scanner.pos() < text.size();) out.push_back(scanner.next());
  return out;
}

// The whole text is checked up front, which is why LexemeStream::next needs no way to report an
// error.
Result<LexemeStream, LexingError> Lexer::stream(std::string_view text) const {
  if (auto error = check_text(text)) return Err(*error);
  return LexemeStream(text);
}

Lexer build_lexer() { return Lexer{}; }

}  // namespace nuxo::ql
