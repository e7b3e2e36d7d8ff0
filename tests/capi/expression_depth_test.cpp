// Expressions nest no deeper than the engine compiles: every form at its
// limit is answered, one level more is refused before SQLite sees it (by the
// parser where it can tell, else by the analyzer).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "script_results.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

using ::testing::HasSubstr;

std::string repeated(std::string_view part, std::size_t n) {
  std::string s;
  s.reserve(part.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += part;
  return s;
}

// A query whose deepest expression has `levels` levels (parentheses add
// none), and the most levels the form may have.
struct DeepForm {
  std::string_view name;
  std::string (*query)(std::size_t levels);
  std::size_t limit;
};

const DeepForm kForms[] = {
    {"NOT", [](std::size_t n) { return "RETURN " + repeated("NOT ", n - 1) + "true AS x"; }, 960},
    {"NOT of a property", [](std::size_t n) { return "MATCH (m) RETURN " + repeated("NOT ", n - 2) + "m.a AS x"; },
     948},
    {"lists", [](std::size_t n) { return "RETURN " + repeated("[", n - 1) + "1" + repeated("]", n - 1) + " AS x"; },
     960},
    {"maps", [](std::size_t n) { return "RETURN " + repeated("{a: ", n - 1) + "1" + repeated("}", n - 1) + " AS x"; },
     960},
    {"sum", [](std::size_t n) { return "RETURN 1" + repeated(" + 1", n - 1) + " AS x"; }, 960},
    {"sum of a variable", [](std::size_t n) { return "UNWIND [1] AS y RETURN y" + repeated(" + y", n - 1) + " AS x"; },
     960},
    {"products", [](std::size_t n) { return "UNWIND [1] AS y RETURN y" + repeated(" * y", n - 1) + " AS x"; }, 480},
    {"comparisons",
     [](std::size_t n) { return "UNWIND [1] AS y RETURN " + repeated("(y = ", n - 1) + "y" + repeated(")", n - 1) + " AS x"; },
     240},
    {"STARTS WITH",
     [](std::size_t n) {
       return "UNWIND ['a'] AS y RETURN " + repeated("(y STARTS WITH ", n - 1) + "y" + repeated(")", n - 1) + " AS x";
     },
     96},
    {"AND and OR in turn",
     [](std::size_t n) {
       std::string e = "true";
       for (std::size_t i = 1; i < n; ++i) e = "(" + e + (i % 2 == 1 ? " AND true)" : " OR true)");
       return "RETURN " + e + " AS x";
     },
     960},
    {"functions", [](std::size_t n) { return "RETURN " + repeated("abs(", n - 1) + "1" + repeated(")", n - 1) + " AS x"; },
     480},
    {"property chain", [](std::size_t n) { return "MATCH (m) RETURN m" + repeated(".a", n - 1) + " AS x"; }, 74},
    {"CASE",
     [](std::size_t n) {
       return "RETURN " + repeated("CASE WHEN true THEN ", n - 1) + "1" + repeated(" END", n - 1) + " AS x";
     },
     480},
    {"comprehensions",
     [](std::size_t n) { return "RETURN " + repeated("[x IN ", n - 2) + "[1]" + repeated(" | x]", n - 2) + " AS x"; },
     49},
    {"comprehension projections",
     [](std::size_t n) { return "RETURN " + repeated("[x IN [1] | ", n - 2) + "x" + repeated("]", n - 2) + " AS x"; },
     49},
    {"list indexes",
     [](std::size_t n) { return "RETURN " + repeated("[0][", n - 2) + "0" + repeated("]", n - 2) + " AS x"; }, 70},
    {"map property chain",
     [](std::size_t n) { return "WITH {a: 1} AS m RETURN m" + repeated(".b", n - 1) + " AS x"; }, 74},
    {"parentheses inside",
     [](std::size_t n) { return "RETURN " + repeated("NOT (", n - 1) + "true" + repeated(")", n - 1) + " AS x"; },
     960},
};

class CapiExpressionDepth : public ScriptTest {};

TEST_F(CapiExpressionDepth, DeepestExpressionsAnswerOneMoreLevelIsRefused) {
  for (const DeepForm& form : kForms) {
    const std::string at_limit = form.query(form.limit);
    EXPECT_THAT(rows(at_limit.c_str()), ::testing::Not(HasSubstr("error"))) << form.name;
    const std::string over = form.query(form.limit + 1);
    EXPECT_THAT(rows(over.c_str()), HasSubstr("ExpressionTooDeep: Expression ")) << form.name;
  }
}

// A chain of one operator too long to compile is refused by its terms, not as
// a nesting it does not have; the same levels written as nesting are.
TEST_F(CapiExpressionDepth, LongChainIsRefusedByItsTerms) {
  struct Case {
    std::string text;
    std::string_view refusal;
  };
  const Case cases[] = {
      {"RETURN 1" + repeated(" + 1", 960) + " AS x",
       "ExpressionTooDeep: Expression joins more than 960 terms with `+`: one expression takes at most 960 terms of `+`"},
      {"UNWIND [1] AS y RETURN y" + repeated(" * y", 480) + " AS x",
       "ExpressionTooDeep: Expression joins more than 480 terms with `*`: one expression takes at most 480 terms of `*`"},
      {"RETURN " + repeated("(1 + ", 960) + "1" + repeated(")", 960) + " AS x",
       "ExpressionTooDeep: Expression is nested more than 960 levels deep"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(rows(c.text.c_str()), HasSubstr(std::string(c.refusal))) << c.text.substr(0, 40);
  }
}

// A chain of one boolean operator is one level however long it is.
TEST_F(CapiExpressionDepth, BooleanChainIsOneLevel) {
  for (std::string_view op : {" AND true", " OR false", " XOR false"}) {
    const std::string query = "RETURN true" + repeated(op, 300) + " AS x";
    EXPECT_EQ(rows(query.c_str()), "true") << op;
  }
}

// Nesting far past the budget is refused where the levels pass it, with the
// message of the depth limit located there, whatever lies deeper (a fault
// included); the parse goes no deeper, so this costs no more than the levels
// up to the budget. The last form is first rejected by the compliant parser
// at a shallow fault, and the diagnostic parser explaining it meets the
// limit. Comprehensions are refused at their own budget, as the analyzer
// refuses them, not as the list literals they begin like.
TEST_F(CapiExpressionDepth, NestingFarPastTheBudgetIsRefusedWhereItPassesIt) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view refusal;  // the start of the error text
  };
  const Case cases[] = {
      {"lists with a fault inside", "RETURN " + repeated("[", 100'000) + "1 +" + repeated("]", 100'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 960 levels deep\n  ╭─[:1:968]"},
      {"maps", "RETURN " + repeated("{a: ", 20'000) + "1" + repeated("}", 20'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 960 levels deep\n  ╭─[:1:3848]"},
      {"CASE", "RETURN " + repeated("CASE WHEN true THEN ", 2'000) + "1" + repeated(" END", 2'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 480 levels deep\n  ╭─[:1:9608]"},
      {"functions", "RETURN " + repeated("abs(", 20'000) + "1" + repeated(")", 20'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 480 levels deep\n  ╭─[:1:1928]"},
      {"NOT and parentheses", "RETURN " + repeated("NOT (", 20'000) + "true" + repeated(")", 20'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 960 levels deep\n  ╭─[:1:4807]"},
      {"comprehensions", "RETURN " + repeated("[x IN ", 2'000) + "[1]" + repeated(" | x]", 2'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 48 levels deep\n  ╭─[:1:296]"},
      {"comprehensions with WHERE and a fault",
       "RETURN " + repeated("[x IN ", 2'000) + "[1 +]" + repeated(" WHERE true]", 2'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 48 levels deep\n  ╭─[:1:296]"},
      {"a comprehension after a shallow fault",
       "RETURN 1 +, " + repeated("[x IN ", 2'000) + "[1]" + repeated(" | x]", 2'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 48 levels deep"},
      {"parentheses with a fault inside", "RETURN " + repeated("(", 100'000) + "1 +" + repeated(")", 100'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 960 levels deep\n  ╭─[:1:968]"},
      {"parentheses after a shallow fault",
       "RETURN 1 +, " + repeated("(", 100'000) + "1" + repeated(")", 100'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 960 levels deep\n  ╭─[:1:973]"},
      {"parenthesised pattern elements",
       "MATCH " + repeated("(", 100'000) + "(a)" + repeated(")", 100'000) + " RETURN a",
       "Error: ExpressionTooDeep: Expression is nested more than 960 levels deep\n  ╭─[:1:967]"},
      {"lists with a fault at every level", "RETURN " + repeated("[1,,", 20'000) + "1" + repeated("]", 20'000) + " AS x",
       "Error: ExpressionTooDeep: Expression is nested more than 960 levels deep\n  ╭─[:1:3848]"},
  };
  for (const Case& c : cases) {
    const std::string error = rows(c.text.c_str());
    EXPECT_EQ(error.substr(0, 7 + c.refusal.size()), "error: " + std::string(c.refusal)) << c.name;
  }
}

// Parentheses build nothing and cost no share of the budget (they leave the
// limits above as they are), but they nest only as many levels deep as the
// budget allows: around an expression and around a pattern element.
TEST_F(CapiExpressionDepth, ParenthesesNestAsDeepAsTheBudget) {
  struct Case {
    std::string_view name;
    std::string (*query)(std::size_t parentheses);
    std::string_view answer;
    std::string_view refusal;  // the start of the error text one level deeper
  };
  const Case cases[] = {
      {"expression", [](std::size_t n) { return "RETURN " + repeated("(", n) + "7" + repeated(")", n) + " AS x"; }, "7",
       "Error: ExpressionTooDeep: Expression is nested more than 960 levels deep\n  ╭─[:1:968]"},
      {"pattern element",
       [](std::size_t n) {
         return "MATCH " + repeated("(", n) + "(a)-->(b)" + repeated(")", n) + " RETURN count(*) AS c";
       },
       "0", "Error: ExpressionTooDeep: Expression is nested more than 960 levels deep\n  ╭─[:1:967]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows(c.query(960).c_str()), c.answer) << c.name;
    const std::string error = rows(c.query(961).c_str());
    EXPECT_EQ(error.substr(0, 7 + c.refusal.size()), "error: " + std::string(c.refusal)) << c.name;
  }
}

}  // namespace
}  // namespace nuxo::testing::capi
