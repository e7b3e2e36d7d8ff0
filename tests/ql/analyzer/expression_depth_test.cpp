// A statement's expressions nest no deeper than the engine compiles: each
// form at its limit is analysed, one level more is refused with one report
// at the level too deep, and parentheses add no level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ql/front_end/front_end.h"

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {


using ::testing::HasSubstr;

std::string repeated(std::string_view part, std::size_t n) {
  std::string s;
  s.reserve(part.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += part;
  return s;
}

// A query whose deepest expression has `levels` levels, and the most levels
// the form may have.
struct DeepForm {
  std::string_view name;
  std::string (*query)(std::size_t levels);
  std::size_t limit;
};

const DeepForm kForms[] = {
    {"NOT", [](std::size_t n) { return "RETURN " + repeated("NOT ", n - 1) + "true AS x"; }, 960},
    {"lists", [](std::size_t n) { return "RETURN " + repeated("[", n - 1) + "1" + repeated("]", n - 1) + " AS x"; },
     960},
    {"sum", [](std::size_t n) { return "RETURN 1" + repeated(" + 1", n - 1) + " AS x"; }, 960},
    {"property chain", [](std::size_t n) { return "MATCH (m) RETURN m" + repeated(".a", n - 1) + " AS x"; },
     74},
    {"comprehensions",
     [](std::size_t n) { return "RETURN " + repeated("[x IN ", n - 2) + "[1]" + repeated(" | x]", n - 2) + " AS x"; },
     49},
    {"in a WHERE", [](std::size_t n) { return "MATCH (m) WHERE " + repeated("NOT ", n - 2) + "m.a RETURN m"; },
     948},
    {"parentheses inside",
     [](std::size_t n) { return "RETURN " + repeated("NOT (", n - 1) + "true" + repeated(")", n - 1) + " AS x"; },
     960},
};

TEST(ExpressionDepth, DeepestFormsPassOneMoreLevelIsRefused) {
  for (const DeepForm& form : kForms) {
    auto at_limit = parse_and_analyze_script(form.query(form.limit));
    EXPECT_TRUE(at_limit) << form.name << ": " << (at_limit ? "" : at_limit.error());
    auto over = parse_and_analyze_script(form.query(form.limit + 1));
    ASSERT_FALSE(over) << form.name;
    EXPECT_THAT(over.error(), HasSubstr("ExpressionTooDeep: Expression ")) << form.name;
  }
}

// Lists at their limit, each in parentheses (no more of them than the parser
// lets nest): the parentheses cost nothing.
TEST(ExpressionDepth, ParenthesesAddNoLevel) {
  EXPECT_TRUE(parse_and_analyze_script("RETURN " + repeated("([", 959) + "7" + repeated("])", 959) + " AS x"));
}

}  // namespace
}  // namespace nuxo::ql::analyzer
