/*
 * Checks the helpers that recognise small shapes in an analysed query, such as id(n), n.key, an
 * aliased variable or a call with a given name and argument count, and the one that gathers the
 * variables of patterns. The builders at the top make the syntax nodes directly, so no query text
 * is parsed. An expression of another shape is answered with nullopt or false, not with an error.
 */
#include "core/engine/query_shapes.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "ql/analyzer/clause.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

namespace qa = ql::analyzer;

qa::ExprE var(std::string name) { return qa::ExprE(qa::VarE{std::move(name)}); }
qa::ExprE text(std::string s) { return qa::ExprE(qa::ValueE{qa::StringV{std::move(s)}}); }
qa::ExprE integer(std::int64_t i) { return qa::ExprE(qa::ValueE{qa::IntV{i}}); }
qa::ExprE call(std::string name, std::vector<qa::ExprE> args, bool distinct = false) {
  return qa::ExprE(qa::FunctionE{std::move(name), std::move(args), distinct});
}
// The key is an expression too: a variable node for n.age, or a string for a name that is not a
// plain identifier.
qa::ExprE property(qa::ExprE object, qa::ExprE key) {
  return qa::ExprE(qa::GeneralOpE{qa::PropertyAccess{std::move(object), std::move(key)}});
}
qa::ExprE alias(qa::ExprE e, std::string name) { return qa::ExprE(qa::AliasE{std::move(e), std::move(name)}); }

TEST(QueryShapes, IdCallVariable) {
  struct Case {
    qa::ExprE expr;
    std::optional<std::string_view> variable;
  };
  // The function name is matched without regard to case. A second argument, DISTINCT, an argument
  // that is not a plain variable, or another function each give no match.
  const Case cases[] = {
      {call("id", {var("n")}), "n"},
      {call("ID", {var("n")}), "n"},
      {call("id", {var("n"), var("m")}), std::nullopt},
      {call("id", {var("n")}, true), std::nullopt},
      {call("id", {property(var("n"), var("x"))}), std::nullopt},
      {call("labels", {var("n")}), std::nullopt},
      {var("n"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(id_call_variable(c.expr), c.variable);
  EXPECT_EQ(named_call_variable(call("Labels", {var("n")}), "labels"), "n");
}

TEST(QueryShapes, VariableNameAndPropertyAccess) {
  EXPECT_EQ(variable_name(var("n")), "n");
  // The answer is the variable under the alias, not the alias: n AS m gives n.
  EXPECT_EQ(variable_name(alias(var("n"), "m")), "n");
  EXPECT_EQ(variable_name(integer(1)), std::nullopt);
  EXPECT_EQ(variable_name(alias(integer(1), "one")), std::nullopt);

  using Access = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(variable_property_access(property(var("n"), var("age"))), (Access{"n", "age"}));
  // A string key gives the same kind of result as an identifier key, and it may contain a space.
  EXPECT_EQ(variable_property_access(property(var("n"), text("full name"))), (Access{"n", "full name"}));
  EXPECT_EQ(variable_property_access(property(var("n"), integer(1))), std::nullopt);
  // In n.a.b the object of the outer access is itself a property access, not a variable, so there
  // is no match.
  EXPECT_EQ(variable_property_access(property(property(var("n"), var("a")), var("b"))), std::nullopt);
  EXPECT_EQ(variable_property_access(var("n")), std::nullopt);
}

TEST(QueryShapes, AliasesAndCalls) {
  // Two nested aliases separate the helpers: unaliased removes both, while variable_name looks
  // through just one and finds another alias there.
  const qa::ExprE twice = alias(alias(var("n"), "a"), "b");
  EXPECT_TRUE(std::holds_alternative<qa::VarE>(unaliased(twice).node));
  EXPECT_EQ(variable_name(twice), std::nullopt) << "one alias only";
  EXPECT_EQ(variable_name(unaliased(twice)), "n");
  // Name, argument count and the absence of DISTINCT must all agree; the rows below break one of
  // them at a time.
  EXPECT_TRUE(is_call(call("COUNT", {var("*")}), "count", 1));
  EXPECT_FALSE(is_call(call("count", {var("*")}, true), "count", 1));
  EXPECT_FALSE(is_call(call("count", {}), "count", 1));
  EXPECT_FALSE(is_call(call("counts", {var("n")}), "count", 1));
  // A variable that happens to be called count is not a call, even when zero arguments are asked
  // for.
  EXPECT_FALSE(is_call(var("count"), "count", 0));
}

TEST(QueryShapes, PatternVariables) {
  auto node = [](std::optional<std::string> v) {
    return qa::PatternElement{qa::NodePattern{std::move(v), {}, {}}};
  };
  auto rel = [](std::optional<std::string> v) {
    qa::RelationPattern r;
    r.var = std::move(v);
    return qa::PatternElement{std::move(r)};
  };
  // The first pattern is (b)-[r]-() and the second (a)-[]-(b), so b occurs twice and one node and
  // one relationship have no name.
  std::vector<qa::Pattern> patterns(2);
  patterns[0].pattern.push_back(node("b"));
  patterns[0].pattern.push_back(rel("r"));
  patterns[0].pattern.push_back(node(std::nullopt));
  patterns[1].pattern.push_back(node("a"));
  patterns[1].pattern.push_back(rel(std::nullopt));
  patterns[1].pattern.push_back(node("b"));
  const PatternVariables vars = pattern_variables(patterns);
  // Unnamed elements are skipped, b is listed once, and the names come out sorted: a is first
  // although b was seen first.
  EXPECT_EQ(std::vector<std::string>(vars.nodes.begin(), vars.nodes.end()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(std::vector<std::string>(vars.relationships.begin(), vars.relationships.end()),
            (std::vector<std::string>{"r"}));
}

}  // namespace
}  // namespace nuxo::core
