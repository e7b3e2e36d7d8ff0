// Script texts through compile_script: the front end, then statement
// compilation and validation.
#include "core/engine/script_compilation.h"

#include <gtest/gtest.h>

#include <string>

#include "ql/front_end/front_end.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

namespace qa = ql::analyzer;

TEST(ScriptCompilation, StatementsInSourceOrder) {
  auto r = compile_script("CREATE (a) CREATE (b); MATCH (n) RETURN n; ANALYZE");
  ASSERT_TRUE(r) << query_error_to_text(r.error());
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ(std::get<qa::Query>(r->at(0).node).clauses.size(), 1u);  // the CREATEs merged
  EXPECT_EQ(std::get<qa::Query>(r->at(1).node).clauses.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<qa::Analyze>(r->at(2).node));

  auto empty = compile_script(" // nothing\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// A script the front end refuses is a ParseError carrying its report
// unchanged.
TEST(ScriptCompilation, FrontEndRefusalsAreParseErrors) {
  const char* const refused[] = {"RETURN 1 / 0", "MATCH (n RETURN n", "RETURN #", "MATCH (n) RETRUN n"};
  for (const char* text : refused) {
    auto r = compile_script(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, QueryError::Kind::ParseError) << text;
    auto direct = ql::parse_and_analyze_script(text);
    ASSERT_FALSE(direct) << text;
    EXPECT_EQ(query_error_to_text(r.error()), direct.error()) << text;
  }
}

// Nothing of a script runs unless all of it analyses: the refusal of the
// second statement comes before anything of the first is compiled.
TEST(ScriptCompilation, AWholeScriptIsAnalysedFirst) {
  auto r = compile_script("CREATE (:T {v: 1}); RETURN 1 / 0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, QueryError::Kind::ParseError);
  EXPECT_NE(query_error_to_text(r.error()).find("Integer division by zero"), std::string::npos);
}

}  // namespace
}  // namespace nuxo::core
