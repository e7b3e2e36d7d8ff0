/*
 * Compares the column name derived from a parsed expression with the spelling expected for it.
 * Each text is parsed whole by the fixture's expression_of, and the tree goes straight to
 * derived_column_name without being analysed first. A name that differs, or one given where none
 * is due, fails with the written text in the message.
 */
#include "ql/analyzer/column_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ql/analyzer/analysis_fixture.h"

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {

TEST(ColumnName, ItemsWithParenthesesAreSpelledFromTheSource) {
  struct Case {
    const char* written;
    // Empty when no name is derived: "a + b * c" has no parentheses and gets none, while "(a + b)
    // * c" is spelled out. A CASE gets none even inside parentheses.
    std::optional<std::string> name;
  };
  // Literals are printed from their values or in a set form: 1.0 becomes 1, 1e20 all its 21
  // digits, 0xff gets upper-case digits, and a quote inside a string is doubled.
  const Case cases[] = {
      {"(a + b) * c", "(a + b) * c"},
      {"(a - b) / c % d ^ e", "(a - b) / c % d ^ e"},
      {"a + b * c", std::nullopt},
      {"(n.name)", "(n.name)"},
      {"(0xff)", "(0xFF)"},
      {"(0o17)", "(0o17)"},
      {"(9223372036854775808)", "(9223372036854775808)"},
      {"(1.0)", "(1)"},
      {"(0.1)", "(0.1)"},
      {"(1e20)", "(100000000000000000000)"},
      {R"(("it's"))", "('it''s')"},
      {"(x IS NOT NULL)", "(x IS NOT NULL)"},
      {"(x) IS NULL", "(x) IS NULL"},
      {"(NOT x)", "(NOT x)"},
      {"(-x)", "(-x)"},
      {"+(x)", "+(x)"},
      {"(x) STARTS WITH 'a' OR y", "(x) STARTS WITH 'a' OR y"},
      {"(CASE WHEN x THEN 1 END)", std::nullopt},
      {"count(DISTINCT (x))", "count(DISTINCT (x))"},
      {"count(*) + (1)", "count(*) + (1)"},
      {"db.f($p, (null), true)", "db.f($p, (null), true)"},
      {"[(1), 2]", "[(1), 2]"},
      {"{a: (1), b: 2}", "{a: (1), b: 2}"},
      {"(l)[0..(2)]", "(l)[0..(2)]"},
      {"l[..(2)]", "l[..(2)]"},
      {"l[(i)]", "l[(i)]"},
      {"(x).k", "(x).k"},
      {"(n:Person:Admin)", "(n:Person:Admin)"},
      // Comprehensions and quantifiers are spelled too; none() is named here
      // even without parentheses, since its analysed form is all() over NOT.
      {"(x) + size([y IN l | y])", "(x) + size([y IN l | y])"},
      {"[y IN l WHERE (y)]", "[y IN l WHERE (y)]"},
      {"any(y IN l WHERE (y))", "any(y IN l WHERE (y))"},
      {"none(y IN l WHERE y > 1)", "none(y IN l WHERE y > 1)"},
      {"all(y IN l WHERE y > 1)", std::nullopt},
      // Spacing and the case of words are the printer's, not the script's.
      {"(a+b)*c", "(a + b) * c"},
      {"(x is not null)", "(x IS NOT NULL)"},
      {"COUNT( DISTINCT (x) )", "COUNT(DISTINCT (x))"},
  };
  for (const auto& c : cases) {
    const auto parsed = testing::expression_of(c.written);
    // Stops at a text that does not parse, since the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.written;
    EXPECT_EQ(derived_column_name(*parsed), c.name) << c.written;
  }
}

}  // namespace
}  // namespace nuxo::ql::analyzer
