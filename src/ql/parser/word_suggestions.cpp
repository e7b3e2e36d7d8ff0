/*
 * Finds the word in a fixed list that lies closest to a mistyped name. The name is upper-cased, it
 * and each candidate are decoded to code points, and the edit distance between them becomes a
 * similarity from 0 to 1 that must pass limits set by the longer length. expect_word_suggestion
 * ties this to the parser: it takes a name, and gives it back if no candidate is close enough.
 */
#include "ql/parser/word_suggestions.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ql/parser/token_matchers.h"
#include "ql/unicode/case_mapping.h"
#include "ql/unicode/utf8.h"

namespace nuxo::ql::parser {
namespace {

// REQUIRES: `text` is valid UTF-8.
std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode_at(text, i);
    out.push_back(d.code_point);
    i += d.length;
  }
  return out;
}

// Limits for one comparison: the largest allowed difference in length, and the similarity that has
// to be exceeded.
struct Bounds {
  std::size_t length_bound;
  double threshold;
};

Bounds bounds_for(std::size_t longest) {
  if (longest < 4) return {1, 0.4};
  if (longest < 7) return {2, 0.5};
  if (longest < 10) return {3, 0.6};
  return {4, 0.7};
}

}  // namespace

std::size_t damerau_levenshtein(std::u32string_view a, std::u32string_view b) {
  // Lowrance-Wagner: d is offset by one row and column holding `inf`, and
  // `last_row` remembers the last row of `a` in which each character stood.
  const std::size_t inf = a.size() + b.size();
  // One extra column is the `inf` border, the other the empty prefix, so at(i + 1, j + 1) is the
  // distance between the first i characters of `a` and the first j of `b`.
  const std::size_t cols = b.size() + 2;
  std::vector<std::size_t> d((a.size() + 2) * cols);
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * cols + j]; };
  at(0, 0) = inf;
  for (std::size_t i = 0; i <= a.size(); ++i) {
    at(i + 1, 0) = inf;
    at(i + 1, 1) = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    at(0, j + 1) = inf;
    at(1, j + 1) = j;
  }
  std::vector<std::pair<char32_t, std::size_t>> last_row;
  auto last_row_of = [&](char32_t c) -> std::size_t {
    for (const auto& [ch, row] : last_row) {
      if (ch == c) return row;
    }
    // Row 0 means not seen yet; it selects the `inf` border, which keeps a transposition from
    // winning the minimum.
    return 0;
  };
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t last_match_col = 0;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t i1 = last_row_of(b[j - 1]);
      // Read before the match below updates it, so j1 is less than j and j - j1 - 1 cannot wrap.
      const std::size_t j1 = last_match_col;
      std::size_t cost = 1;
      if (a[i - 1] == b[j - 1]) {
        cost = 0;
        last_match_col = j;
      }
      // The last term swaps two characters and pays for the edits between them. For "CA" to "ABC"
      // at i = 2, j = 3, i1 and j1 are both 1, giving 0 + 0 + 1 + 1 = 2.
      at(i + 1, j + 1) = std::min({at(i, j) + cost, at(i + 1, j) + 1, at(i, j + 1) + 1,
                                   at(i1, j1) + (i - i1 - 1) + 1 + (j - j1 - 1)});
    }
    // Recorded only after the whole row is done, so i1 above is an earlier row and i - i1 - 1
    // cannot wrap.
    auto it = std::find_if(last_row.begin(), last_row.end(), [&](const auto& e) { return e.first == a[i - 1]; });
    if (it == last_row.end()) {
      last_row.emplace_back(a[i - 1], i);
    } else {
      it->second = i;
    }
  }
  return at(a.size() + 1, b.size() + 1);
}

double word_similarity(std::u32string_view a, std::u32string_view b) {
  const std::size_t longest = std::max(a.size(), b.size());
  if (longest == 0) return 1.0;
  // The distance is at most the longer length, so the unsigned subtraction holds. "MATHC" against
  // "MATCH" is one transposition: (5 - 1) / 5 = 0.8.
  return static_cast<double>(longest - damerau_levenshtein(a, b)) / static_cast<double>(longest);
}

std::optional<DiagnosticRecord::DidYouMean> suggest_closest_word(std::span<const std::string_view> candidates,
                                                                 SyntaxContext context, std::string_view name,
                                                                 TokenRange span) {
  // Lengths are measured after upper-casing, since the full mapping can lengthen a text.
  const std::u32string upper = decode(unicode::to_upper_full(name));
  std::optional<std::string_view> best;
  double best_similarity = 0;
  for (std::string_view candidate : candidates) {
    const std::u32string word = decode(candidate);
    const Bounds bounds = bounds_for(std::max(upper.size(), word.size()));
    const std::size_t length_gap = upper.size() > word.size() ? upper.size() - word.size() : word.size() - upper.size();
    const double similarity = word_similarity(word, upper);
    // Equality with the threshold is not enough: two edits in a four-letter word give 0.5, which
    // is refused, while one edit gives 0.75 and passes.
    if (similarity <= bounds.threshold || length_gap > bounds.length_bound) continue;
    // Ties go to the later candidate.
    if (!best || similarity >= best_similarity) {
      best = candidate;
      best_similarity = similarity;
    }
  }
  if (!best) return std::nullopt;
  return DiagnosticRecord::DidYouMean{{std::string(*best)}, span, context};
}

std::optional<DiagnosticRecord::DidYouMean> expect_word_suggestion(Parser& p,
                                                                   std::span<const std::string_view> candidates,
                                                                   SyntaxContext context) {
  const Parser::Mark start = p.mark();
  const std::optional<NameRef> name = expect_name(p);
  if (!name) return std::nullopt;
  if (auto record = suggest_closest_word(candidates, context, name->text, name->span)) return record;
  // expect_name has already taken the name, so the parser goes back to where it stood; on success
  // the name stays taken.
  p.rewind(start);
  p.errors().add_expected_alternative(start.pos, ExpectedPattern::UnspecifiedToken, p.token(start.pos).index(),
                                      name->span);
  return std::nullopt;
}

DiagnosticRecord::DidYouMean make_suggestion_record(std::string_view text, TokenRange span) {
  return DiagnosticRecord::DidYouMean{{std::string(text)}, span, SyntaxContext::InfixOperation};
}

}  // namespace nuxo::ql::parser
