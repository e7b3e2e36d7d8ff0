// Expressions nest no deeper than the engine compiles: every form at the
// limit is answered, one level more is refused with one error naming the
// limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ql/analyzer/analysis_context.h"
#include "script_results.h"

namespace nuxo::testing::capi {
namespace {

using ::testing::HasSubstr;
using ql::analyzer::kMaxExpressionDepth;

std::string repeated(std::string_view part, std::size_t n) {
  std::string s;
  s.reserve(part.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += part;
  return s;
}

// A query whose deepest expression has `levels` levels (parentheses add
// none).
struct DeepForm {
  std::string_view name;
  std::string (*query)(std::size_t levels);
};

const DeepForm kForms[] = {
    {"NOT", [](std::size_t n) { return "RETURN " + repeated("NOT ", n - 1) + "true AS x"; }},
    {"lists", [](std::size_t n) { return "RETURN " + repeated("[", n - 1) + "1" + repeated("]", n - 1) + " AS x"; }},
    {"maps", [](std::size_t n) { return "RETURN " + repeated("{a: ", n - 1) + "1" + repeated("}", n - 1) + " AS x"; }},
    {"sum", [](std::size_t n) { return "RETURN 1" + repeated(" + 1", n - 1) + " AS x"; }},
    {"AND and OR in turn",
     [](std::size_t n) {
       std::string e = "true";
       for (std::size_t i = 1; i < n; ++i) e = "(" + e + (i % 2 == 1 ? " AND true)" : " OR true)");
       return "RETURN " + e + " AS x";
     }},
    {"functions", [](std::size_t n) { return "RETURN " + repeated("abs(", n - 1) + "1" + repeated(")", n - 1) + " AS x"; }},
    {"property chain", [](std::size_t n) { return "MATCH (m) RETURN m" + repeated(".a", n - 1) + " AS x"; }},
    {"CASE",
     [](std::size_t n) {
       return "RETURN " + repeated("CASE WHEN true THEN ", n - 1) + "1" + repeated(" END", n - 1) + " AS x";
     }},
    {"comprehensions",
     [](std::size_t n) {
       return "RETURN " + repeated("[x IN ", n - 2) + "[1]" + repeated(" | x]", n - 2) + " AS x";
     }},
    {"comprehension projections",
     [](std::size_t n) { return "RETURN " + repeated("[x IN [1] | ", n - 2) + "x" + repeated("]", n - 2) + " AS x"; }},
    {"list indexes", [](std::size_t n) { return "RETURN [1]" + repeated("[0]", n - 2) + " AS x"; }},
    {"map property chain", [](std::size_t n) { return "WITH {a: 1} AS m RETURN m" + repeated(".b", n - 1) + " AS x"; }},
    {"parentheses inside",
     [](std::size_t n) { return "RETURN " + repeated("NOT (", n - 1) + "true" + repeated(")", n - 1) + " AS x"; }},
};

class CapiExpressionDepth : public ScriptTest {};

TEST_F(CapiExpressionDepth, DeepestExpressionsAnswerOneMoreLevelIsRefused) {
  const std::string refusal =
      "ExpressionTooDeep: Expression is nested more than " + std::to_string(kMaxExpressionDepth) + " levels deep";
  for (const DeepForm& form : kForms) {
    const std::string at_limit = form.query(kMaxExpressionDepth);
    EXPECT_THAT(rows(at_limit.c_str()), ::testing::Not(HasSubstr("error"))) << form.name;
    const std::string over = form.query(kMaxExpressionDepth + 1);
    EXPECT_THAT(rows(over.c_str()), HasSubstr(refusal)) << form.name;
  }
}

// A chain of one boolean operator is one level however long it is.
TEST_F(CapiExpressionDepth, BooleanChainIsOneLevel) {
  for (std::string_view op : {" AND true", " OR false", " XOR false"}) {
    const std::string query = "RETURN true" + repeated(op, 300) + " AS x";
    EXPECT_EQ(rows(query.c_str()), "true") << op;
  }
}

// Parentheses build nothing: 100,000 of them around a literal are answered.
TEST_F(CapiExpressionDepth, ParenthesesAddNoLevel) {
  const std::string query = "RETURN " + repeated("(", 100'000) + "7" + repeated(")", 100'000) + " AS x";
  EXPECT_EQ(rows(query.c_str()), "7");
}

}  // namespace
}  // namespace nuxo::testing::capi
