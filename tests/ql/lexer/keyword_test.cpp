/*
 * Checks the keyword table in both directions, from id to upper-case text and from text back to
 * id. One test walks the whole id range, another ties chosen words to fixed numbers, and the last
 * feeds in words that must find nothing.
 */
#include "ql/lexer/keyword.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

TEST(Keyword, EveryWordLooksUpToItsOwnId) {
  std::set<std::string> seen;
  // Ids run from 0 to kKeywordCount - 1 without gaps, so the counter can be cast straight to an
  // id.
  for (int i = 0; i < kKeywordCount; ++i) {
    auto id = static_cast<KeywordId>(i);
    std::string_view word = keyword_text(id);
    EXPECT_TRUE(seen.insert(std::string(word)).second) << "duplicate " << word;
    auto found = keyword_from_upper(word);
    ASSERT_TRUE(found.has_value()) << word;
    EXPECT_EQ(*found, id) << word;
  }
}

TEST(Keyword, FixedNumbersOfTheOutOfOrderWords) {
  struct Case {
    const char* word;
    int id;
  };
  // These ids do not follow the alphabet: ALLSHORTESTPATHS is 7 and ALL is 8, so sorting the enum
  // by word would break them.
  const Case cases[] = {{"ACCESS", 0},   {"ALLSHORTESTPATHS", 7}, {"ALL", 8},      {"COPY", 40},
                        {"CONTINUE", 41}, {"ENABLE", 71},         {"ELEMENT", 72}, {"ERROR", 83},
                        {"NFC", 133},     {"NEW", 136},           {"MATCH", 128},  {"RETURN", 188},
                        {"SET", 204},     {"ZONED", 260}};
  for (const Case& c : cases) {
    EXPECT_EQ(keyword_from_upper(c.word), static_cast<KeywordId>(c.id)) << c.word;
    EXPECT_EQ(keyword_text(static_cast<KeywordId>(c.id)), c.word);
  }
  EXPECT_EQ(static_cast<int>(KeywordId::Match), 128);
  EXPECT_EQ(static_cast<int>(KeywordId::Return), 188);
  EXPECT_EQ(static_cast<int>(KeywordId::Zoned), 260);
}

TEST(Keyword, LookupIsExactAndCaseSensitive) {
  // Includes near misses of MATCH: wrong case, one letter short, one letter extra.
  for (const char* w : {"match", "Match", "MATC", "MATCHX", "", "SHAPE", "EXPLAIN", "VACUUM", "ANALYZE"}) {
    EXPECT_FALSE(keyword_from_upper(w).has_value()) << w;
  }
}

}  // namespace
}  // namespace nuxo::ql
