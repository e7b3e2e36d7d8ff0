/*
 * Finds the first construct of a fixed set that the language does not support and names it, with
 * advice where there is some. Scan walks the tokens by position, asking at each one whether a
 * construct starts there, and keeps a stack of open brackets because some constructs depend on
 * what encloses them. The parser's cursor stays put during the walk; only a find makes
 * unsupported_construct take the rest of the input and return a single NotSupported record.
 */
#include "ql/parser/diagnostic/unsupported_constructs.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ql/parser/diagnostic/token_runs.h"
#include "types/ascii.h"

namespace nuxo::ql::parser {
namespace {

// What was found, in positions of the scanned input. An empty advice means that no replacement is
// offered.
struct Found {
  std::string feature;
  std::string advice;
  TokenRange span;
  SyntaxContext context{};
};

// Changes ASCII letters only; other bytes stay as they are.
std::string upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The tokens of the input from the cursor, read by position.
class Scan {
 public:
  explicit Scan(Parser& p) : p_(p), start_(p.pos()), end_(p.size()) {}

  // The earliest position wins, and later constructs are not reported. at(i) runs before the token
  // at i changes the stack, so innermost() tells what encloses the token, not what it opens. A
  // closer with no open group is ignored.
  std::optional<Found> first() {
    for (std::size_t i = start_; i < end_; ++i) {
      if (std::optional<Found> found = at(i)) return found;
      const TokenRef t = p_.token(i);
      if (const std::optional<PunctInfo> punct = t.punct()) {
        if (punct->role == GroupRole::Open) open_.push_back(punct->kind);
        if (punct->role == GroupRole::Close && !open_.empty()) open_.pop_back();
      }
    }
    return std::nullopt;
  }

 private:
  // Checks the upper end only; a caller that looks backwards must compare with start_ itself.
  bool has(std::size_t i) const { return i < end_; }
  bool punct(std::size_t i, PunctKind kind) const { return has(i) && p_.token(i).is_punct(kind); }
  bool keyword(std::size_t i, KeywordId id) const { return has(i) && p_.token(i).is_keyword(id); }
  // An identifier written `word` in any letter case, not in backticks.
  bool word(std::size_t i, std::string_view word) const {
    if (!has(i)) return false;
    const TokenRef t = p_.token(i);
    return t.is_identifier() && !t.backtick_quoted() && types::ascii_iequals(t.name_text(), word);
  }
  // The index of the closer of the group opened at `i`.
  std::optional<std::size_t> closer(std::size_t i) const {
    if (!has(i)) return std::nullopt;
    const std::optional<PunctInfo> punct = p_.token(i).punct();
    if (!punct || punct->role != GroupRole::Open) return std::nullopt;
    return p_.group_end(punct->group_id);
  }
  // The token before `i` makes the name at `i` a key, a label, a parameter
  // or an alias ("n.offset", ":Like", "$between", "AS offset").
  bool names_something(std::size_t i) const {
    return i > start_ && (punct(i - 1, PunctKind::Dot) || punct(i - 1, PunctKind::Colon) ||
                          punct(i - 1, PunctKind::Dollar) || keyword(i - 1, KeywordId::As));
  }
  // Whether an expression can end with the token at `i`: a literal, a
  // name, a closing bracket, or a reserved word used as a key or parameter.
  bool ends_value(std::size_t i) const {
    // Callers pass i - 1 without a check. At position 0 that wraps to the largest size_t, which
    // has() turns down; with a later start, the first test keeps out the token before the cursor.
    if (i < start_ || !has(i)) return false;
    const TokenRef t = p_.token(i);
    if (t.token_class() == TokenClass::Literal || t.is_identifier()) return true;
    if (t.is_keyword(KeywordId::True) || t.is_keyword(KeywordId::False) || t.is_keyword(KeywordId::Null)) return true;
    if (t.is_punct(PunctKind::RParen) || t.is_punct(PunctKind::RBracket) || t.is_punct(PunctKind::RCurly)) return true;
    return t.is_reserved_word() && names_something(i);
  }
  // A group opened at `i` holds a "," outside its inner groups.
  bool holds_top_level_comma(std::size_t i) const {
    const std::optional<std::size_t> close = closer(i);
    if (!close) return false;
    for (std::size_t j = i + 1; j < *close; ++j) {
      if (punct(j, PunctKind::Comma)) return true;
      // Jumps to the inner closer, and the loop's own step then passes it. In ((1, 2)) the comma
      // lies in the inner group, so the answer is false.
      if (const std::optional<std::size_t> inner = closer(j)) j = *inner;
    }
    return false;
  }
  // SemiColon stands for "outside every group", as it opens none.
  PunctKind innermost() const { return open_.empty() ? PunctKind::SemiColon : open_.back(); }

  // The construct starting at `i`, if one does.
  std::optional<Found> at(std::size_t i) const {
    const TokenRef t = p_.token(i);
    if (t.is_punct(PunctKind::EqualTilde) || (t.is_punct(PunctKind::Tilde) && !t.ws_after() && punct(i + 1, PunctKind::Equal))) {
      // The operator is either one token or a "~" with "=" right behind it, which makes the span
      // two tokens wide; with a space between them the pair is not matched.
      const std::size_t width = t.is_punct(PunctKind::EqualTilde) ? 1 : 2;
      return Found{"the regular expression operator =~", "", {i, i + width}, SyntaxContext::InfixOperation};
    }
    if (t.is_punct(PunctKind::BarBar) && ends_value(i - 1)) {
      return Found{"||", "use OR between conditions, + to join strings or lists", {i, i + 1},
                   SyntaxContext::InfixOperation};
    }
    // Braces after COUNT or CALL, parentheses after a function the grammar
    // reserves.
    if (const std::optional<std::size_t> close = closer(i + 1)) {
      // Runs from the word through the closer: COUNT at 4 with its braces at 5 and 9 gives {4,
      // 10}.
      const TokenRange whole{i, *close + 1};
      if (t.is_keyword(KeywordId::Count) && punct(i + 1, PunctKind::LCurly)) {
        return Found{"COUNT { ... }", "count the matches of a pattern with size([(a)-->(b) | b])", whole,
                     SyntaxContext::Atom};
      }
      if (t.is_keyword(KeywordId::Call) && punct(i + 1, PunctKind::LCurly)) {
        return Found{"CALL { ... }", "", whole, SyntaxContext::CallClause};
      }
      if (punct(i + 1, PunctKind::LParen) &&
          (t.is_keyword(KeywordId::Shortestpath) || t.is_keyword(KeywordId::Allshortestpaths) ||
           t.is_keyword(KeywordId::Reduce))) {
        return Found{std::string(t.name_text()) + "(...)", "", whole, SyntaxContext::FunctionInvocation};
      }
      // A map projection: a name, then braces that open on a property.
      if (punct(i + 1, PunctKind::LCurly) && punct(i + 2, PunctKind::Dot) && t.is_identifier()) {
        // The dot sets this apart from a property map after a label, as in (n:Person {name: 1}),
        // where a key follows the brace.
        return Found{"a map projection", "write a map such as {name: n.name}", whole, SyntaxContext::MapLiteral};
      }
    }
    // Without a top-level comma the parentheses may just enclose an expression, so x IN (list)
    // passes. The span leaves out IN itself: in x IN (1, 2) it is {2, 7}. A true answer from
    // holds_top_level_comma also means the closer exists, so the dereference below holds.
    if (t.is_keyword(KeywordId::In) && punct(i + 1, PunctKind::LParen) && holds_top_level_comma(i + 1)) {
      return Found{"a list in parentheses", "write the list in square brackets, IN [1, 2, 3]",
                   {i + 1, *closer(i + 1) + 1}, SyntaxContext::InfixOperation};
    }
    // RETURN n OFFSET 5 matches, while n.offset does not, because a dot ends no value.
    if (t.is_keyword(KeywordId::Offset) && ends_value(i - 1) && has(i + 1)) {
      return Found{"OFFSET", "use SKIP", {i, i + 1}, SyntaxContext::Projection};
    }
    // These words are matched as plain identifiers, so their place decides: a value before, and
    // after them some token other than "(", which would make the word look like a function call.
    if (!names_something(i) && ends_value(i - 1) && has(i + 1) && !punct(i + 1, PunctKind::LParen)) {
      if (word(i, "between")) {
        return Found{"BETWEEN", "compare twice, x >= low AND x <= high", {i, i + 1}, SyntaxContext::InfixOperation};
      }
      if (word(i, "like") || word(i, "ilike")) {
        return Found{upper(t.name_text()), "use STARTS WITH, ENDS WITH or CONTAINS (on toLower() of both sides to ignore case)",
                     {i, i + 1}, SyntaxContext::InfixOperation};
      }
    }
    // Matches [x FOR x IN list], where something stands between the bracket and FOR. FOR right
    // after the bracket, or inside a group nested in the list, is passed over.
    if (t.is_keyword(KeywordId::For) && innermost() == PunctKind::LBracket && i > start_ &&
        !punct(i - 1, PunctKind::LBracket)) {
      return Found{"FOR in a list", "write a list comprehension, [x IN list WHERE condition | expression]",
                   {i, i + 1}, SyntaxContext::ListComprehension};
    }
    // A label expression: ":" and a label, then "|" (outside the brackets
    // of a relationship, where "|" joins types), "&" or "!"; or ":" and "!".
    if (t.is_punct(PunctKind::Colon) && innermost() != PunctKind::LCurly) {
      const bool in_relationship = innermost() == PunctKind::LBracket;
      const bool negated = punct(i + 1, PunctKind::Exclamation);
      const bool joined = has(i + 1) && p_.token(i + 1).is_name() &&
                          ((!in_relationship && punct(i + 2, PunctKind::Bar)) || punct(i + 2, PunctKind::Ampersand));
      if (negated || joined) {
        // When not negated, joined has already proved that the token at i + 2 is "|" or "&", so
        // testing for one settles which.
        const bool either = !negated && punct(i + 2, PunctKind::Bar);
        const std::string_view op = negated ? "!" : either ? "|" : "&";
        const std::string_view advice = negated  ? "test NOT n:A in WHERE"
                                        : either ? "test the labels in WHERE, n:A OR n:B"
                                                 : "test the labels in WHERE, n:A AND n:B";
        // Covers the colon, the label and the operator, or just the colon and "!". In (n:A|B) the
        // colon is at 2 and the span is {2, 5}.
        return Found{"a label expression with " + std::string(op), std::string(advice), {i, negated ? i + 2 : i + 3},
                     SyntaxContext::NodePattern};
      }
    }
    if (t.is_keyword(KeywordId::Using) && has(i + 1) && p_.token(i + 1).is_name()) {
      return Found{"USING " + upper(p_.token(i + 1).name_text()), "Nuxo plans each query itself", {i, i + 2},
                   SyntaxContext::MatchClause};
    }
    // Only the first token of the input can be SHOW here, and SHOW CURRENT is let through.
    if (i == start_ && t.is_keyword(KeywordId::Show) && has(i + 1) && !keyword(i + 1, KeywordId::Current)) {
      std::string feature = "SHOW";
      std::size_t end = i + 1;
      // Adds at most two names after SHOW: SHOW ALL INDEXES YIELD gives the feature "SHOW ALL
      // INDEXES" and the span {0, 3}.
      for (; end < end_ && end < i + 3 && p_.token(end).is_name(); ++end) feature += " " + upper(p_.token(end).name_text());
      return Found{std::move(feature), "", {i, end}, SyntaxContext::Statement};
    }
    // Needs a token after it, so the word alone is not reported.
    if (i == start_ && word(i, "profile") && has(i + 1)) {
      return Found{"PROFILE", "use EXPLAIN ANALYZE", {i, i + 1}, SyntaxContext::Statement};
    }
    return std::nullopt;
  }

  Parser& p_;
  std::size_t start_;
  std::size_t end_;
  // The openers still unclosed before the current token, the innermost last.
  std::vector<PunctKind> open_;
};

}  // namespace

std::optional<DiagnosticResult> unsupported_construct(Parser& p) {
  std::optional<Found> found = Scan(p).first();
  // With no find the cursor is where it was, so the caller can try another rule on the same input.
  if (!found) return std::nullopt;
  (void)take_rest(p);
  return DiagnosticResult::record(
      {DiagnosticRecord::NotSupported{std::move(found->feature), std::move(found->advice), found->span, found->context}});
}

}  // namespace nuxo::ql::parser
