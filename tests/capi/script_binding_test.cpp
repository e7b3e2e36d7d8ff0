// A compiled script serves every run: each run binds its own parameter
// values, and a statement without parameters is run as compiled.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capi/script_results.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiScriptBinding : public ScriptTest {
 protected:
  // The rows of `text` with the parameter n set to `n` (JSON).
  std::string with_n(const char* text, const char* n) {
    nuxo_query_params* params = nuxo_query_params_new();
    EXPECT_EQ(nuxo_query_params_set_json(params, text_view("n"), text_view(n), nullptr), NUXO_OK);
    NuxoExecOptions options{};
    options.params = params;
    std::string out = json_rows(text, &options);
    nuxo_query_params_free(params);
    return out;
  }
};

TEST_F(CapiScriptBinding, EveryRunBindsItsOwnValues) {
  struct Case {
    const char* text;
    std::vector<std::pair<const char*, const char*>> runs;  // value of n, rows
  };
  const Case cases[] = {
      {"RETURN $n AS n", {{"1", "[[1]]"}, {"\"a\"", R"([["a"]])"}, {"1", "[[1]]"}}},
      {"UNWIND [1, 2] AS x WITH x RETURN x * $n", {{"10", "[[10],[20]]"}, {"3", "[[3],[6]]"}}},
      {"UNWIND [1, 2, 3] AS x WITH x LIMIT $n RETURN x", {{"1", "[[1]]"}, {"2", "[[1],[2]]"}}},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = compilations();
    for (const auto& [n, rows] : c.runs) EXPECT_EQ(with_n(c.text, n), rows) << c.text << " with n = " << n;
    EXPECT_EQ(compilations(), before + 1) << c.text;
  }
}

TEST_F(CapiScriptBinding, StatementsWithoutParametersRunAsCompiled) {
  const char* text = "UNWIND [3, 1] AS x WITH x RETURN x * 2";
  const std::uint64_t before = compilations();
  for (int run = 0; run < 3; ++run) EXPECT_EQ(with_n(text, "7"), "[[6],[2]]");
  EXPECT_EQ(compilations(), before + 1);
}

}  // namespace
