#include "ql/lexer/postprocess.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "ql/support/overloaded.h"
#include "ql/unicode/case_mapping.h"
#include "ql/unicode/utf8.h"

namespace nuxo::ql {
namespace {

using Cursor = TextCursor;

TokenSpan span_between(ByteSpan bytes, const Cursor& before, const Cursor& after) {
  return {static_cast<std::uint32_t>(bytes.start), static_cast<std::uint32_t>(bytes.end), before.line,
          before.column, after.line, after.column, after.total - before.total};
}

// The magnitude of an integer literal. Magnitudes up to the largest unsigned
// 64-bit value make a token: the analyzer refuses those above the largest
// signed value, except 9223372036854775808 written after a unary minus.
std::optional<std::uint64_t> parse_integer(std::string_view digits, unsigned radix) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t v = 0;
  for (char c : digits) {
    unsigned d = c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                        : static_cast<unsigned>(c - 'A' + 10);
    if (v > (kMax - d) / radix) return std::nullopt;
    v = v * radix + d;
  }
  return v;
}

// Decimal exponent of the leading significant digit plus the written
// exponent, saturated; decides between infinity and zero for literals
// outside the range of a double.
long long decimal_magnitude(std::string_view literal) {
  std::size_t e = literal.find_first_of("eE");
  std::string_view mantissa = literal.substr(0, e);
  long long written = 0;
  if (e != std::string_view::npos) {
    std::string_view exp = literal.substr(e + 1);
    bool negative = !exp.empty() && exp.front() == '-';
    if (negative) exp.remove_prefix(1);
    for (char c : exp) written = std::min(written * 10 + (c - '0'), 1'000'000'000LL);
    if (negative) written = -written;
  }
  std::size_t dot = mantissa.find('.');
  std::size_t whole_len = dot == std::string_view::npos ? mantissa.size() : dot;
  std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return std::numeric_limits<long long>::min();
  long long lead = first < whole_len ? static_cast<long long>(whole_len - first - 1)
                                     : -static_cast<long long>(first - whole_len);
  return lead + written;
}

// The nearest double: out-of-range literals become infinity or zero.
std::optional<double> parse_float(std::string_view literal) {
  double v = 0;
  const char* end = literal.data() + literal.size();
  auto [ptr, ec] = std::from_chars(literal.data(), end, v, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc()) return v;
  if (ec == std::errc::result_out_of_range) {
    return decimal_magnitude(literal) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return std::nullopt;
}

std::optional<char> simple_escape(std::string_view after_backslash) {
  if (after_backslash.size() != 1) return std::nullopt;
  switch (after_backslash[0]) {
    case '"': return '"';
    case '\'': return '\'';
    case '\\': return '\\';
    case 'b': case 'B': return '\b';
    case 'f': case 'F': return '\f';
    case 'n': case 'N': return '\n';
    case 'r': case 'R': return '\r';
    case 't': case 'T': return '\t';
    default: return std::nullopt;
  }
}

// The reserved word `word` spells in any case. Short ASCII words, the usual
// case, are upper-cased on the stack.
std::optional<KeywordId> keyword_of(std::string_view word) {
  constexpr std::size_t kBuffer = 32;
  if (word.size() <= kBuffer) {
    char upper[kBuffer];
    std::size_t n = 0;
    for (; n < word.size(); ++n) {
      const char c = word[n];
      if (static_cast<unsigned char>(c) >= 0x80) break;
      upper[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (n == word.size()) return keyword_from_upper(std::string_view(upper, n));
  }
  return keyword_from_upper(unicode::to_upper_full(word));
}

std::optional<GroupDelimiter> closer_delimiter(PunctKind k) {
  switch (k) {
    case PunctKind::RParen: return GroupDelimiter::Paren;
    case PunctKind::RBracket: return GroupDelimiter::Bracket;
    case PunctKind::RCurly: return GroupDelimiter::Curly;
    default: return std::nullopt;
  }
}

bool is_opener(PunctKind k) { return k == PunctKind::LParen || k == PunctKind::LBracket || k == PunctKind::LCurly; }

PunctKind closer_of(PunctKind opener) {
  switch (opener) {
    case PunctKind::LParen: return PunctKind::RParen;
    case PunctKind::LBracket: return PunctKind::RBracket;
    default: return PunctKind::RCurly;
  }
}

// Where the lexemes are to be taken again from: the lexeme at `ordinal`
// (counted from 0), which starts at byte `byte`.
struct Resume {
  std::size_t ordinal = 0;
  std::size_t byte = 0;
};

// Takes the lexemes of a text in order, one call each, and builds the
// output at the end. With folding on, the lexemes after a "[" are first
// gathered as the items of a folded list; when they turn out not to be one,
// the caller is asked to take them again from the "[", which is then lexed
// as without folding.
class Postprocessor {
 public:
  Postprocessor(std::string_view text, ListFolding folding)
      : text_(text), tokens_(text), folding_(folding == ListFolding::LiteralLists) {}

  bool failed() const { return failure_.has_value(); }

  // `ws_next`: the next lexeme is whitespace, or `l` is the last one. Yields
  // where to go on when a folded list was given up.
  std::optional<Resume> take(const RawLexeme& l, bool ws_next) {
    if (fold_) return fold_step(l, ws_next) ? step() : give_up_fold();
    if (!std::holds_alternative<lexeme::Unsupported>(l.kind)) flush_unsupported();
    before_ = cursor_;
    ws_next_ = ws_next;
    const bool was_ws = ws_prev_;
    std::visit([&](const auto& kind) { handle(l, kind); }, l.kind);
    if (fold_) fold_->ws_prev = was_ws;
    ws_prev_ = std::holds_alternative<lexeme::Whitespace>(l.kind);
    return step();
  }

  // The lexemes are used up; yields where to go on when a folded list was
  // given up.
  std::optional<Resume> end_of_lexemes() {
    if (fold_) return give_up_fold();
    return std::nullopt;
  }

  Result<PostprocessOutput, PostprocessError> finish() {
    if (!failure_) flush_unsupported();
    if (!failure_) close_groups();
    if (!failure_) finish_groups();
    if (failure_) return Err(*failure_);
    if (!lexical_.empty()) {
      for (LexicalDiagnostic& d : group_) lexical_.push_back(std::move(d));
      return PostprocessOutput(LexicalDiagnosticsResult{std::move(lexical_), omitted_});
    }
    return PostprocessOutput(TokenResult{std::move(tokens_), std::move(group_), omitted_});
  }

 private:
  struct Pending {
    bool active = false;
    std::string characters;
    ByteSpan bytes;
    Cursor start;
  };
  struct GroupEvent {
    enum class Kind : std::uint8_t {
      Unclosed,     // an opener never closed
      Superfluous,  // a closer without opener
      CutOff,       // an opener whose closer came after a ";"
      Dropped,      // an opener cut off with another, whose closer came too
    };
    std::uint32_t token;
    Kind kind;
    std::uint32_t separator = 0;  // the ";" of a CutOff opener
  };
  // The brackets a ";" left open, innermost last, with the index of the ";".
  // A closer after it that finds no opener of its own belongs to one of
  // them: the ";" was written inside the brackets.
  struct Cut {
    std::uint32_t separator = 0;
    std::vector<std::uint32_t> openers;
    bool reported = false;
  };
  // A list being folded: its "[" and the items so far.
  struct Fold {
    enum class Expect : std::uint8_t { Item, SignedNumber, CommaOrClose };
    ByteSpan open;
    std::size_t open_ordinal = 0;
    bool ws_prev = false;  // ws_prev_ before the "["
    bool ws_before = false;
    Expect expect = Expect::Item;
    syntax::LiteralItems items;
  };

  std::optional<Resume> step() {
    ++taken_;
    return std::nullopt;
  }

  bool ws_before() const { return ws_prev_; }
  bool ws_after() const { return ws_next_; }
  std::string_view covered(ByteSpan s) const { return text_.substr(s.start, s.end - s.start); }

  // Advances the cursor over the bytes and returns where they start.
  TokenPosition pass(ByteSpan bytes) {
    const TokenPosition at{static_cast<std::uint32_t>(bytes.start), static_cast<std::uint32_t>(bytes.end),
                           cursor_.line, cursor_.column};
    advance(cursor_, covered(bytes));
    return at;
  }

  void push(LexedToken t, bool ws_before, bool ws_after) {
    t.set_whitespace(ws_before, ws_after);
    tokens_.push_back(t);
  }
  void push_here(LexedToken t) { push(t, ws_before(), ws_after()); }
  void fail(PostprocessError e) {
    if (!failure_) failure_ = e;
  }

  // Diagnostics past the first kMaxKeptDiagnostics (lexical ones first,
  // then group ones) are only counted.
  void lexical(LexicalDiagnostic d) {
    if (lexical_.size() < kMaxKeptDiagnostics) {
      lexical_.push_back(std::move(d));
    } else {
      ++omitted_;
    }
  }
  // Group diagnostics to make at the end; only as many as can be kept.
  void event(GroupEvent e) {
    if (events_.size() < kMaxKeptDiagnostics) {
      events_.push_back(e);
    } else {
      ++omitted_;
    }
  }
  void group(LexicalDiagnostic d) {
    if (lexical_.size() + group_.size() < kMaxKeptDiagnostics) {
      group_.push_back(std::move(d));
    } else {
      ++omitted_;
    }
  }

  // A text of the script, by its byte span.
  static TokenText source_text(ByteSpan s) {
    return {static_cast<std::uint32_t>(s.start), static_cast<std::uint32_t>(s.end - s.start), false};
  }
  // A decoded text begun at `start` in the token list's buffer.
  TokenText decoded_from(std::size_t start) {
    const std::size_t end = tokens_.decoded_buffer().size();
    return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start), true};
  }

  void flush_unsupported() {
    if (!pending_.active) return;
    lexical({LexicalDiagnostic::UnsupportedCharacters{std::move(pending_.characters),
                                                       span_between(pending_.bytes, pending_.start, cursor_)}});
    pending_ = Pending{};
  }

  void handle(const RawLexeme& l, const lexeme::Unsupported& u) {
    if (!pending_.active) {
      pending_.active = true;
      pending_.bytes.start = l.span.start;
      pending_.start = cursor_;
    }
    unicode::append_utf8(pending_.characters, u.character);
    pending_.bytes.end = l.span.end;
    advance(cursor_, covered(l.span));
  }

  void handle(const RawLexeme& l, const lexeme::Whitespace&) { advance(cursor_, covered(l.span)); }

  void handle(const RawLexeme& l, const lexeme::Comment& c) {
    if (c.unterminated) missing_end(DelimitedKind::BlockComment, l, 2);
    advance(cursor_, covered(l.span));
  }

  void missing_end(DelimitedKind what, const RawLexeme& l, std::size_t length) {
    lexical({LexicalDiagnostic::MissingEndDelimiter{what, l.span.start, before_.line, before_.column, length}});
  }

  void handle(const RawLexeme& l, const lexeme::PlainIdentifier& id) {
    if (auto kw = keyword_of(id.text)) {
      push_here(LexedToken::reserved_word(pass(l.span), *kw));
    } else {
      push_here(LexedToken::identifier(pass(l.span), source_text(l.span), false));
    }
  }

  void handle(const RawLexeme& l, const lexeme::QuotedIdentifier& q) {
    if (q.unterminated) missing_end(DelimitedKind::QuotedIdentifier, l, 1);
    TokenText name{static_cast<std::uint32_t>(l.span.start + 1), 0, false};
    if (q.parts.size() == 1 && !q.parts[0].escaped_backtick) {
      name = source_text(q.parts[0].span);
    } else if (!q.parts.empty()) {
      std::string& buffer = tokens_.decoded_buffer();
      const std::size_t start = buffer.size();
      for (const QuotedIdentifierPart& p : q.parts) {
        if (p.escaped_backtick) {
          buffer.push_back('`');
        } else {
          buffer.append(p.text);
        }
      }
      name = decoded_from(start);
    }
    push_here(LexedToken::identifier(pass(l.span), name, true));
  }

  void handle(const RawLexeme& l, const lexeme::RangeDots&) {
    if (l.span.end < l.span.start) return fail(PostprocessError::SpanHadNegativeLength);
    if (l.span.end - l.span.start != 2) return fail(PostprocessError::SpanHadNonPositiveLength);
    const std::size_t mid = l.span.start + 1;
    push(LexedToken::punct(pass({l.span.start, mid}), PunctKind::Dot, 0), ws_before(), false);
    push(LexedToken::punct(pass({mid, l.span.end}), PunctKind::Dot, 0), false, ws_after());
  }

  void handle(const RawLexeme& l, const lexeme::Punct& p) {
    if (p.kind == PunctKind::LBracket && folding_ && l.span.start != unfolded_at_) {
      fold_ = Fold{};
      fold_->open = l.span;
      fold_->open_ordinal = taken_;
      fold_->ws_before = ws_before();
      return;
    }
    const auto index = static_cast<std::uint32_t>(tokens_.size());
    push_here(LexedToken::punct(pass(l.span), p.kind, p.source_char));
    if (is_opener(p.kind)) {
      stack_.push_back(index);
    } else if (closer_delimiter(p.kind)) {
      if (!stack_.empty() && closer_of(tokens_[stack_.back()].punct_kind()) == p.kind) {
        if (next_group_id_ > std::numeric_limits<std::uint32_t>::max()) {
          return fail(PostprocessError::PunctGroupIdOverflow);
        }
        pair(stack_.back(), index, static_cast<std::uint32_t>(next_group_id_++));
        stack_.pop_back();
      } else if (!closes_cut_off_group(p.kind)) {
        event({index, GroupEvent::Kind::Superfluous});
      }
    } else if (p.kind == PunctKind::SemiColon) {
      cut_.reset();
      if (!stack_.empty()) cut_ = Cut{index, stack_, false};
      close_groups();
    }
  }

  void handle(const RawLexeme& l, const lexeme::DecimalInteger& x) { integer(l, x.digits, 10, IntegerRadix::Decimal); }
  void handle(const RawLexeme& l, const lexeme::HexInteger& x) { integer(l, x.digits, 16, IntegerRadix::Hexadecimal); }
  void handle(const RawLexeme& l, const lexeme::OctalInteger& x) { integer(l, x.digits, 8, IntegerRadix::Octal); }

  void integer(const RawLexeme& l, std::string_view digits, unsigned radix, IntegerRadix r) {
    if (auto v = parse_integer(digits, radix)) {
      push_here(LexedToken::integer_literal(pass(l.span), *v, r));
    } else {
      const Cursor start = cursor_;
      advance(cursor_, covered(l.span));
      lexical({LexicalDiagnostic::IntegerTooLarge{r, span_between(l.span, start, cursor_)}});
    }
  }

  void handle(const RawLexeme& l, const lexeme::RegularDecimal& x) {
    real(l, x.text, PostprocessError::RealRegularDecimalParseError);
  }
  void handle(const RawLexeme& l, const lexeme::ExponentDecimal& x) {
    real(l, x.text, PostprocessError::RealExponentDecimalParseError);
  }

  void real(const RawLexeme& l, std::string_view text, PostprocessError on_failure) {
    auto v = parse_float(text);
    if (!v) {
      fail(on_failure);
    } else if (std::isinf(*v)) {
      const Cursor start = cursor_;
      advance(cursor_, covered(l.span));
      lexical({LexicalDiagnostic::FloatTooLarge{span_between(l.span, start, cursor_)}});
    } else {
      push_here(LexedToken::float_literal(pass(l.span), *v));
    }
  }

  void handle(const RawLexeme& l, const lexeme::String& s) {
    if (s.unterminated) missing_end(DelimitedKind::String, l, 1);
    // A string written without escapes is its one text run, if any.
    const bool plain = s.parts.empty() || (s.parts.size() == 1 && s.parts[0].kind == StringPart::Kind::Text);
    if (plain) {
      const TokenText value = s.parts.empty() ? TokenText{static_cast<std::uint32_t>(l.span.start + 1), 0, false}
                                              : source_text(s.parts[0].span);
      return push_here(LexedToken::string_literal(pass(l.span), value));
    }
    Cursor sub = cursor_;
    advance(sub, covered({l.span.start, l.span.start + 1}));  // opening quote
    std::string& value = tokens_.decoded_buffer();
    const std::size_t start = value.size();
    bool valid = true;
    for (const StringPart& part : s.parts) {
      const Cursor part_start = sub;
      advance(sub, covered(part.span));
      const char* reason = nullptr;
      switch (part.kind) {
        case StringPart::Kind::Text:
          value.append(part.text);
          break;
        case StringPart::Kind::SimpleEscape:
          if (auto c = simple_escape(part.text)) {
            value.push_back(*c);
          } else {
            reason = "bad escape sequence";
          }
          break;
        case StringPart::Kind::UnicodeEscape: {
          std::uint32_t cp = 0;
          std::from_chars(part.text.data(), part.text.data() + part.text.size(), cp, 16);
          if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            reason = "bad unicode scalar value";
          } else {
            unicode::append_utf8(value, static_cast<char32_t>(cp));
          }
          break;
        }
      }
      if (reason != nullptr) {
        valid = false;
        lexical({LexicalDiagnostic::InvalidEscapeSequence{reason, span_between(part.span, part_start, sub)}});
      }
    }
    if (valid) {
      push_here(LexedToken::string_literal(pass(l.span), decoded_from(start)));
    } else {
      value.resize(start);
      advance(cursor_, covered(l.span));
    }
  }

  // Takes `l` into the list being folded; false when the list cannot be
  // folded. Nothing but the fold changes until the list is closed.
  bool fold_step(const RawLexeme& l, bool ws_next) {
    Fold& f = *fold_;
    using Expect = Fold::Expect;
    const auto item = [&f] {
      f.expect = Expect::CommaOrClose;
      return true;
    };
    const bool negated = f.expect == Expect::SignedNumber;
    const bool number = f.expect != Expect::CommaOrClose;
    return std::visit(
        Overloaded{
            [](const lexeme::Whitespace&) { return true; },
            [&](const lexeme::Punct& p) {
              if (p.kind == PunctKind::Minus && f.expect == Expect::Item) {
                f.expect = Expect::SignedNumber;
                return true;
              }
              if (f.expect != Expect::CommaOrClose) return false;
              if (p.kind == PunctKind::Comma) {
                f.expect = Expect::Item;
                return true;
              }
              if (p.kind != PunctKind::RBracket || f.items.size() < syntax::LiteralItems::kMinItems) return false;
              const TokenPosition at = pass({f.open.start, l.span.end});
              tokens_.push_literal_list(at, f.ws_before, ws_next, std::move(f.items));
              fold_.reset();
              ws_prev_ = false;
              return true;
            },
            [&](const lexeme::DecimalInteger& x) { return number && fold_integer(x.digits, 10, IntegerRadix::Decimal, negated) && item(); },
            [&](const lexeme::HexInteger& x) { return number && fold_integer(x.digits, 16, IntegerRadix::Hexadecimal, negated) && item(); },
            [&](const lexeme::OctalInteger& x) { return number && fold_integer(x.digits, 8, IntegerRadix::Octal, negated) && item(); },
            [&](const lexeme::RegularDecimal& x) { return number && fold_float(x.text, negated) && item(); },
            [&](const lexeme::ExponentDecimal& x) { return number && fold_float(x.text, negated) && item(); },
            [&](const lexeme::String& x) { return f.expect == Expect::Item && fold_string(x) && item(); },
            [&](const lexeme::PlainIdentifier& x) {
              if (f.expect != Expect::Item) return false;
              const std::optional<KeywordId> word = keyword_of(x.text);
              if (word == KeywordId::True || word == KeywordId::False) {
                f.items.append_folded_bool(word == KeywordId::True);
              } else if (word == KeywordId::Null) {
                f.items.append_folded_null();
              } else {
                return false;
              }
              return item();
            },
            [](const auto&) { return false; },
        },
        l.kind);
  }

  bool fold_integer(std::string_view digits, unsigned radix, IntegerRadix r, bool negated) {
    const std::optional<std::uint64_t> v = parse_integer(digits, radix);
    if (v) fold_->items.append_folded_integer(*v, r, negated);
    return v.has_value();
  }

  bool fold_float(std::string_view text, bool negated) {
    const std::optional<double> v = parse_float(text);
    if (!v || std::isinf(*v)) return false;
    fold_->items.append_folded_float(*v, negated);
    return true;
  }

  // The value of a string written without faults, as handle() decodes it.
  bool fold_string(const lexeme::String& s) {
    if (s.unterminated) return false;
    if (s.parts.empty()) {
      fold_->items.append_folded_string({});
      return true;
    }
    if (s.parts.size() == 1 && s.parts[0].kind == StringPart::Kind::Text) {
      fold_->items.append_folded_string(s.parts[0].text);
      return true;
    }
    std::string& value = fold_scratch_;
    value.clear();
    for (const StringPart& part : s.parts) {
      switch (part.kind) {
        case StringPart::Kind::Text:
          value.append(part.text);
          break;
        case StringPart::Kind::SimpleEscape:
          if (auto c = simple_escape(part.text)) {
            value.push_back(*c);
            break;
          }
          return false;
        case StringPart::Kind::UnicodeEscape: {
          std::uint32_t cp = 0;
          std::from_chars(part.text.data(), part.text.data() + part.text.size(), cp, 16);
          if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
          unicode::append_utf8(value, static_cast<char32_t>(cp));
          break;
        }
      }
    }
    fold_->items.append_folded_string(value);
    return true;
  }

  // Drops the list being folded: its "[" is taken again, and lexed as
  // without folding.
  Resume give_up_fold() {
    const Resume resume{fold_->open_ordinal, fold_->open.start};
    ws_prev_ = fold_->ws_prev;
    unfolded_at_ = fold_->open.start;
    fold_.reset();
    taken_ = resume.ordinal;
    return resume;
  }

  // Every opener still open becomes unclosed; brackets never pair across a
  // statement separator.
  void close_groups() {
    for (std::uint32_t index : stack_) event({index, GroupEvent::Kind::Unclosed});
    stack_.clear();
  }

  // Whether a closer of `kind` that finds no opener belongs to a bracket the
  // last ";" left open: the innermost such bracket's report becomes the
  // report of the ";" (the first time) or is dropped, and the closer is not
  // reported.
  bool closes_cut_off_group(PunctKind kind) {
    if (!cut_) return false;
    for (std::size_t i = cut_->openers.size(); i-- > 0;) {
      const std::uint32_t opener = cut_->openers[i];
      if (closer_of(tokens_[opener].punct_kind()) != kind) continue;
      GroupEvent* e = event_of(opener);
      if (e == nullptr) return false;
      e->kind = cut_->reported ? GroupEvent::Kind::Dropped : GroupEvent::Kind::CutOff;
      e->separator = cut_->separator;
      cut_->reported = true;
      cut_->openers.erase(cut_->openers.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
    return false;
  }

  // The kept event of an opener that was left unclosed, if any.
  GroupEvent* event_of(std::uint32_t opener) {
    for (GroupEvent& e : events_) {
      if (e.token == opener && e.kind == GroupEvent::Kind::Unclosed) return &e;
    }
    return nullptr;
  }

  // The Punct token at `index` if it has no group role yet.
  Token* unpaired_punct(std::size_t index) {
    if (index >= tokens_.size()) return nullptr;
    Token& t = tokens_.at_mut(index);
    return t.is_punct() && t.group_role() == GroupRole::None ? &t : nullptr;
  }

  // Gives the opener and the closer of a group their roles and shared id.
  void pair(std::size_t open_index, std::size_t close_index, std::uint32_t id) {
    Token* open = unpaired_punct(open_index);
    Token* close = unpaired_punct(close_index);
    if (open == nullptr || close == nullptr) return fail(PostprocessError::GroupTokenLookupFailed);
    open->set_group(GroupRole::Open, id);
    close->set_group(GroupRole::Close, id);
    tokens_.set_group_end(id, close_index);
  }

  void finish_groups() {
    for (const GroupEvent& e : events_) {
      const Token* p = unpaired_punct(e.token);
      if (p == nullptr) return fail(PostprocessError::GroupTokenLookupFailed);
      if (e.token >= tokens_.size()) return fail(PostprocessError::TokenSpanLookupFailed);
      const TokenSpan where = tokens_.span(e.token);
      switch (e.kind) {
        case GroupEvent::Kind::Unclosed:
          group({LexicalDiagnostic::MissingGroupEndDelimiter{e.token, where}});
          break;
        case GroupEvent::Kind::Superfluous: {
          auto closer = closer_delimiter(p->punct_kind());
          if (!closer) return fail(PostprocessError::FailedToMapPunctToGroupEndDelimiter);
          group({LexicalDiagnostic::SuperfluousGroupEndDelimiter{*closer, e.token, where}});
          break;
        }
        case GroupEvent::Kind::CutOff: {
          auto closer = closer_delimiter(closer_of(p->punct_kind()));
          if (!closer) return fail(PostprocessError::FailedToMapPunctToGroupEndDelimiter);
          if (e.separator >= tokens_.size()) return fail(PostprocessError::TokenSpanLookupFailed);
          group({LexicalDiagnostic::SeparatorInsideGroup{*closer, e.separator, tokens_.span(e.separator), e.token,
                                                         where}});
          break;
        }
        case GroupEvent::Kind::Dropped:
          break;
      }
    }
  }

  std::string_view text_;
  bool ws_prev_ = true;  // the text start counts as whitespace
  bool ws_next_ = true;
  Cursor cursor_;
  Cursor before_;  // cursor at the start of the current lexeme
  Pending pending_;
  TokenList tokens_;
  std::vector<LexicalDiagnostic> lexical_;
  std::vector<LexicalDiagnostic> group_;
  std::size_t omitted_ = 0;
  std::vector<std::uint32_t> stack_;  // token indices of open openers
  std::vector<GroupEvent> events_;
  std::optional<Cut> cut_;
  std::uint64_t next_group_id_ = 1;
  std::optional<PostprocessError> failure_;
  const bool folding_;
  std::size_t taken_ = 0;  // ordinal of the next lexeme
  std::optional<Fold> fold_;
  std::size_t unfolded_at_ = SIZE_MAX;  // the "[" last given up, not folded again
  std::string fold_scratch_;
};

}  // namespace

std::string_view postprocess_error_name(PostprocessError e) {
  switch (e) {
    case PostprocessError::RealRegularDecimalParseError: return "RealRegularDecimalParseError";
    case PostprocessError::RealExponentDecimalParseError: return "RealExponentDecimalParseError";
    case PostprocessError::SpanHadNegativeLength: return "SpanHadNegativeLength";
    case PostprocessError::SpanHadNonPositiveLength: return "SpanHadNonPositiveLength";
    case PostprocessError::PunctGroupIdOverflow: return "PunctGroupIdOverflow";
    case PostprocessError::GroupTokenLookupFailed: return "GroupTokenLookupFailed";
    case PostprocessError::TokenSpanLookupFailed: return "TokenSpanLookupFailed";
    case PostprocessError::FailedToMapPunctToGroupEndDelimiter: return "FailedToMapPunctToGroupEndDelimiter";
  }
  return "";
}

Result<PostprocessOutput, PostprocessError> postprocess_tokens(std::span<const RawLexeme> lexemes,
                                                               std::string_view text, ListFolding folding) {
  auto is_whitespace = [](const RawLexeme& l) { return std::holds_alternative<lexeme::Whitespace>(l.kind); };
  Postprocessor p(text, folding);
  std::size_t i = 0;
  for (;;) {
    std::optional<Resume> resume;
    if (p.failed()) break;
    if (i < lexemes.size()) {
      resume = p.take(lexemes[i], i + 1 == lexemes.size() || is_whitespace(lexemes[i + 1]));
      ++i;
    } else if (!(resume = p.end_of_lexemes())) {
      break;
    }
    if (resume) i = resume->ordinal;
  }
  return p.finish();
}

Result<PostprocessOutput, TokenizeError> tokenize(std::string_view text, ListFolding folding) {
  auto stream = build_lexer().stream(text);
  if (!stream) return Err(TokenizeError(stream.error()));
  // The current lexeme and the next one, whose kind decides ws_after.
  RawLexeme slots[2];
  std::size_t current = 0;
  Postprocessor p(text, folding);
  bool more = stream->next(slots[current]);
  for (;;) {
    std::optional<Resume> resume;
    if (p.failed()) break;
    if (more) {
      RawLexeme& next = slots[current ^ 1];
      const bool has_next = stream->next(next);
      resume = p.take(slots[current], !has_next || std::holds_alternative<lexeme::Whitespace>(next.kind));
      current ^= 1;
      more = has_next;
    } else if (!(resume = p.end_of_lexemes())) {
      break;
    }
    if (resume) {
      stream->seek(resume->byte);
      more = stream->next(slots[current]);
    }
  }
  auto out = p.finish();
  if (!out) return Err(TokenizeError(out.error()));
  return std::move(out).value();
}

}  // namespace nuxo::ql
