// A compiled script serves every run: each run binds its own parameter
// values, a statement without parameters is run as compiled, and new texts
// that differ only in MATCH pattern literals share one compiled shape.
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

// New texts that differ from earlier ones only in their MATCH pattern
// literals run a shared compiled shape: each still gets its own answer, its
// own column names and its own messages, and the shape compiles once.
class CapiLiteralShapes : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(rows("CREATE (a:P {id: 1, name: 'a'}), (b:P {id: 2, name: 'b'}), (c:P {id: 2.5, name: 'c'}), "
                   "(d:P {id: '1', name: 'd'}), (e:P {id: 3, name: 'it\\'s'}), (a)-[:K {w: 1}]->(b), "
                   "(a)-[:K {w: 2}]->(c), (b)-[:K {w: 1}]->(e) RETURN count(*)"),
              "1");
  }
};

TEST_F(CapiLiteralShapes, EveryTextGetsItsOwnAnswer) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"MATCH (n:P {id: 1}) RETURN n.name", "a"},
      {"MATCH (n:P {id: 2}) RETURN n.name", "b"},
      {"MATCH (n:P {id: 2.5}) RETURN n.name", "c"},
      {"MATCH (n:P {id: '1'}) RETURN n.name", "d"},
      {"MATCH (n:P {id: 1.0}) RETURN n.name", "a"},
      {"MATCH (n:P {id: 0x2}) RETURN n.name", "b"},
      {"MATCH (n:P {id: 7}) RETURN n.name", ""},
      {"MATCH (n:P {id: 'it'}) RETURN n.name", ""},
      {"MATCH (n:P {name: 'it\\'s'}) RETURN n.id", "3"},
      {"MATCH (n:P {name: 'a'}) RETURN n.id", "1"},
      {"MATCH (n:P {name: ''}) RETURN n.id", ""},
      {"MATCH (a:P {id: 1})-[:K {w: 1}]->(b) RETURN b.name", "b"},
      {"MATCH (a:P {id: 1})-[:K {w: 2}]->(b) RETURN b.name", "c"},
      {"MATCH (a:P {id: 2})-[:K {w: 1}]->(b) RETURN b.name", "it's"},
      {"MATCH (a:P {id: 2})-[:K {w: 2}]->(b) RETURN b.name", ""},
      {"OPTIONAL MATCH (a:P {id: 9}) RETURN a.name", "null"},
      {"OPTIONAL MATCH (a:P {id: 2}) RETURN a.name", "b"},
  };
  // Twice through: first as new texts, then as known ones.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) EXPECT_EQ(rows(c.text), c.expected) << c.text << " round " << round;
  }
}

TEST_F(CapiLiteralShapes, AShapeCompilesOnceForManyTexts) {
  const std::uint64_t before = compilations();
  for (int id = 1; id <= 20; ++id) {
    const std::string text = "MATCH (n:P {id: " + std::to_string(id) + "}) RETURN n.name AS name";
    EXPECT_EQ(rows(text.c_str()), id == 1 ? "a" : id == 2 ? "b" : id == 3 ? "it's" : "") << text;
  }
  // The first text as written, then the shape.
  EXPECT_EQ(compilations(), before + 2);
  EXPECT_EQ(column_names("MATCH (n:P {id: 21}) RETURN n.name, n.id AS id"),
            (std::vector<std::string>{"n.name", "id"}));
}

TEST_F(CapiLiteralShapes, MessagesShowTheTextAsWritten) {
  // The first text compiles as written, the second one tries the shape.
  const std::string first = rows("MATCH (n:P {id: 1}) RETURN m");
  ASSERT_EQ(first.rfind("error: ", 0), 0u) << first;
  for (const char* id : {"2", "3", "4"}) {
    const std::string text = std::string("MATCH (n:P {id: ") + id + "}) RETURN m";
    std::string expected = first;
    expected.replace(expected.find("{id: 1}"), 7, std::string("{id: ") + id + "}");
    EXPECT_EQ(rows(text.c_str()), expected) << text;
  }
}

}  // namespace
