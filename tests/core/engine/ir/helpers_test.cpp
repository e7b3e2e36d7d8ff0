/*
 * Covers small helpers for lowering expressions: sign and tail rewritten into simpler forms, names
 * read statically, variables classified, and exceptions turned into error values. The rewritten
 * expressions are compared as debug text, which pins the whole tree, including the order of its
 * arms. The guard tests go from the translation of a caught payload to a full run that throws.
 */
#include "core/engine/ir/helpers.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "core/engine/ir/debug_print.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using E = IRExprT;

TEST(LowerSignCall, NullFirstThenSignsElseZero) {
  // The null arm has to stand first: a null x fails both comparisons and would otherwise end in
  // the else value 0. For x = -3 the first two arms fail and the third gives -1.
  EXPECT_EQ(ql::debug_text(lower_sign_call(E::Var{"x"})),
            R"(Case { test: None, arms: [(IsNull(Var("x")), Const(NullV)), )"
            R"((Binary(Gt, Var("x"), Const(IntV(0))), Const(IntV(1))), )"
            R"((Binary(Lt, Var("x"), Const(IntV(0))), Const(IntV(-1)))], else_: Const(IntV(0)) })");
}

TEST(LowerTailCall, SliceFromOneWithOpenEnd) {
  // Positions count from 0, so a slice from 1 drops the first element: [1, 2, 3] becomes [2, 3].
  EXPECT_EQ(ql::debug_text(lower_tail_call(E::Var{"xs"})),
            R"(ListSlice { list: Var("xs"), start: Some(Const(IntV(1))), end: None })");
}

TEST(ExprStaticString, StringLiteralsAndNamesOnly) {
  namespace qa = ql::analyzer;
  EXPECT_EQ(expr_static_string(qa::ValueE{StringV{"key"}}), "key");
  EXPECT_EQ(expr_static_string(qa::VarE{"name"}), "name");
  EXPECT_EQ(expr_static_string(qa::ValueE{IntV{1}}), std::nullopt);
  EXPECT_EQ(expr_static_string(qa::ValueE{StringListV{{"a"}}}), std::nullopt);
  // Unlike a variable, a parameter is not answered with its name.
  EXPECT_EQ(expr_static_string(qa::ParameterE{"p"}), std::nullopt);
}

TEST(ClassifyGraphOrPathVar, SetsInOrder) {
  const std::set<std::string> nodes{"n", "both"};
  const NameMap edges{{"r", 0}, {"both", 1}};
  const std::set<std::string> extra{"m"};
  struct Case {
    const char* name;
    std::optional<VarKind> kind;
  };
  // m is known through the extra set alone and still counts as a node, while x is in none of the
  // three.
  const Case cases[] = {
      {"n", VarKind::Node}, {"both", VarKind::Node}, {"r", VarKind::Edge}, {"m", VarKind::Node}, {"x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_graph_or_path_var(nodes, edges, extra, c.name), c.kind) << c.name;
}

TEST(GuardResolverPanic, TextPayloadsBecomeTheError) {
  struct Case {
    std::exception_ptr payload;
    const char* text;
  };
  // The integer payload has no text to offer, so it gets the fixed message.
  const Case cases[] = {
      {std::make_exception_ptr(std::string("owned text")), "owned text"},
      {std::make_exception_ptr(static_cast<const char*>("static text")), "static text"},
      {std::make_exception_ptr(std::runtime_error("what text")), "what text"},
      {std::make_exception_ptr(42), "expression resolver panicked"},
  };
  for (const Case& c : cases) EXPECT_EQ(guard_resolver_panic(c.payload), c.text);
}

TEST(GuardResolverPanic, GuardedRunTurnsAThrowIntoItsError) {
  auto ok = run_guarded_resolver([]() -> Result<int, std::string> { return 7; });
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 7);
  auto refused = run_guarded_resolver([]() -> Result<int, std::string> { return Err(std::string("refused")); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "refused");
  auto aborted = run_guarded_resolver([]() -> Result<int, std::string> { throw 1; });
  ASSERT_FALSE(aborted.ok());
  EXPECT_EQ(aborted.error(), "expression resolver panicked");
}

}  // namespace
}  // namespace nuxo::core
