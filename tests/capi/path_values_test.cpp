// A path is a value of its own kind wherever it goes: inside lists and maps,
// carried by WITH, after a write. It is never the list of its elements, a
// list + path appends it whole, and the list functions refuse it.
#include <gtest/gtest.h>

#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiPathValues : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, "CREATE (:A {n: 1})-[:R {w: 2}]->(:B {n: 2})", &err), NUXO_OK) << take_error(err);
  }

  struct Case {
    std::string script;
    const char* expected;
  };

  // The single cell of a one-row, one-column JSON rows document.
  static std::string cell(const std::string& rows) {
    if (!rows.starts_with("[[") || !rows.ends_with("]]")) return "not one cell: " + rows;
    return rows.substr(2, rows.size() - 4);
  }
};

// Each read below runs on the read road and, after a write, on the staged
// one; both give the same answers.
constexpr const char* kRoads[] = {"", "CREATE (:X) WITH 1 AS one "};

TEST_F(CapiPathValues, PathsInListsAreNoListsOfTheirElements) {
  const Case cases[] = {
      {"MATCH p = (a:A)-[r]->(b) RETURN [a, r, b] = p, p = [a, r, b], [a, r, b] <> p", "[[false,false,true]]"},
      {"MATCH p = (a:A) RETURN [p] = [[a]], [p][0] = [a], [p][0] = p, [p] = [p]", "[[false,false,true,true]]"},
      {"MATCH p = (a:A) WITH [[p][0]] + [[a]] AS xs, a RETURN xs[0] = xs[1], xs[0] = [a], xs[1] = [a]",
       "[[false,false,true]]"},
      {"MATCH p = (a:A)-[r]->(b) WITH collect(p) AS ps, a, r, b "
       "RETURN ps[0] = ps[0], ps[0] IN ps, [a, r, b] IN ps",
       "[[true,true,false]]"},
      {"MATCH p = (a:A)-[r]->(b) RETURN {k: p} = {k: p}, {k: p} = {k: [a, r, b]}, {k: p}.k = p",
       "[[true,false,true]]"},
      // DISTINCT and grouping tell the path from the list of its elements.
      {"MATCH p = (a:A) UNWIND [[p], [[a]], [p]] AS x RETURN count(DISTINCT x)", "[[2]]"},
      {"MATCH p = (a:A) UNWIND [[p], [[a]], [p]] AS x WITH x, count(*) AS c RETURN c ORDER BY c", "[[1],[2]]"},
      {"MATCH p = (a:A)-[r]->(b) UNWIND [p, [a, r, b]] AS x RETURN length(x)",
       "error: TypeError: InvalidArgumentType: length() expects a path or null, got List"},
  };
  for (const char* road : kRoads) {
    for (const Case& c : cases) {
      const std::string script = road + c.script;
      EXPECT_EQ(json_rows(script.c_str()), c.expected) << script;
    }
  }
}

// A path taken out of a list, a map or an UNWIND is the path again; the host
// sees it inside lists and maps as it sees it alone.
TEST_F(CapiPathValues, PathsComeBackOutOfListsWhole) {
  for (const char* road : kRoads) {
    const std::string match = std::string(road) + "MATCH p = (a:A)-[r]->(b) ";
    const std::string path = cell(json_rows((match + "RETURN p").c_str()));
    ASSERT_NE(path.find(R"("type":"R")"), std::string::npos) << path;
    const Case cases[] = {
        {"RETURN [p], {k: p}", ""},
        {"WITH collect(p) AS ps RETURN ps, {k: ps[0]}", ""},
        {"UNWIND [p] AS q RETURN [q], {k: q}", ""},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(json_rows((match + c.script).c_str()), "[[[" + path + "]," + R"({"k":)" + path + "}]]") << c.script;
    }
    const Case parts[] = {
        {"WITH collect(p) AS ps RETURN length(ps[0]), size(nodes(ps[0])), size(relationships(ps[-1]))", "[[1,2,1]]"},
        {"UNWIND [p] AS q RETURN length(q), q = p, q = [a, r, b]", "[[1,true,false]]"},
        {"RETURN [p][0] = [a, r, b], {k: p}.k = [a, r, b], [p][0] = p", "[[false,false,true]]"},
        {"RETURN [x IN [p] | length(x)], [x IN [p] WHERE x = p | size(nodes(x))]", "[[[1],[2]]]"},
        {"RETURN length(head([p])), length(last([p])), length([p][0..1][0]), length(reverse([p])[0])",
         "[[1,1,1,1]]"},
        {"RETURN length({k: p}.k), length({k: [p]}['k'][0])", "[[1,1]]"},
    };
    for (const Case& c : parts) EXPECT_EQ(json_rows((match + c.script).c_str()), c.expected) << match << c.script;
  }
}

// The elements of a path in a carried list show what a later write left.
TEST_F(CapiPathValues, PathsInCarriedValuesShowLaterWrites) {
  const std::string rows = json_rows("MATCH p = (a:A)-[r]->(b) WITH [p] AS l, {k: p} AS m, a SET a.n = 10 RETURN l, m");
  EXPECT_NE(rows.find(R"("n":10)"), std::string::npos) << rows;
  EXPECT_EQ(rows.find(R"("n":1})"), std::string::npos) << rows;
  EXPECT_EQ(json_rows("MATCH p = (a:A)-[r]->(b) WITH [p] AS l, p, a, r, b SET a.n = 11 "
                      "RETURN l[0] = p, l[0] = [a, r, b], length(l[0])"),
            "[[true,false,1]]");
}

// A list + a path appends the path as one element, either way round; a path
// + a path is no addition.
TEST_F(CapiPathValues, AdditionAppendsPathsWhole) {
  for (const char* road : kRoads) {
    const std::string match = std::string(road) + "MATCH p = (a:A)-[r]->(b) ";
    const std::string path = cell(json_rows((match + "RETURN p").c_str()));
    EXPECT_EQ(json_rows((match + "RETURN [1] + p").c_str()), "[[[1," + path + "]]]");
    EXPECT_EQ(json_rows((match + "RETURN p + [1]").c_str()), "[[[" + path + ",1]]]");
    EXPECT_EQ(json_rows((match + "RETURN [1] + p + [2]").c_str()), "[[[1," + path + ",2]]]");
    EXPECT_EQ(json_rows((match + "RETURN size([] + p), length(([] + p)[0])").c_str()), "[[1,1]]");
    EXPECT_EQ(json_rows((match + "WITH collect(p) AS ps RETURN ps[0] + ps[0]").c_str()),
              "error: TypeError: addition operands must be numeric, strings or lists");
  }
}

// size() takes lists and strings: a path is a TypeError, at start when the
// kind is certain, else when the statement meets it.
TEST_F(CapiPathValues, SizeRefusesPaths) {
  for (const char* road : kRoads) {
    const std::string match = std::string(road) + "MATCH p = (a:A)-[r]->(b) ";
    const Case running[] = {
        {"WITH collect(p) AS ps RETURN size(ps[0])", ""},
        {"UNWIND [p] AS q RETURN size(q)", ""},
        {"RETURN size({k: p}.k)", ""},
    };
    for (const Case& c : running) {
      EXPECT_EQ(json_rows((match + c.script).c_str()),
                "error: TypeError: InvalidArgumentType: size() expects a list, string or null, got Path")
          << match << c.script;
    }
    EXPECT_EQ(json_rows((match + "WITH collect(p) AS ps RETURN size(ps)").c_str()), "[[1]]");
  }
  const std::string out = start_error("MATCH p = (a:A)-[r]->(b) RETURN size(p)");
  EXPECT_TRUE(out.starts_with("Error: InvalidArgumentType: size() expects a list, string or null, got p (a path)\n"))
      << out;
}

// length() of a value that is no path gives the same TypeError after a
// write as on the read road.
TEST_F(CapiPathValues, PathFunctionsAfterWritesRefuseAsReadsDo) {
  const Case cases[] = {
      {"UNWIND [[1, 2]] AS l WITH l WHERE length(l) = 2 RETURN l",
       "error: TypeError: InvalidArgumentType: length() expects a path or null, got List"},
      {"UNWIND [[1, 2]] AS l WITH l WHERE size(nodes(l)) = 2 RETURN l",
       "error: TypeError: InvalidArgumentType: nodes() expects a path or null, got List"},
      {"UNWIND [null] AS l WITH l WHERE length(l) IS NULL RETURN l", "[[null]]"},
      {"MATCH p = (:A)-->() WITH [p] AS l UNWIND l AS q WITH q WHERE length(q) = 1 RETURN size(relationships(q))",
       "[[1]]"},
  };
  for (const char* road : kRoads) {
    for (const Case& c : cases) {
      const std::string script = road + c.script;
      EXPECT_EQ(json_rows(script.c_str()), c.expected) << script;
    }
  }
}

// A path met while running where a list is read is no list of its
// elements: the list readers refuse it as they refuse any other value that
// is no list, and UNWIND gives it as one row.
TEST_F(CapiPathValues, PathsAreNoListsWhereListsAreRead) {
  const std::string in = "error: TypeError: InvalidArgumentType: IN expects a list or null on its right";
  const std::string walk = "error: TypeError: InvalidArgumentType: [... IN list] expects a list or null, got Path";
  const std::string slice = "error: TypeError: InvalidArgumentType: list[from..to] expects a list or null, got Path";
  const std::string index =
      "error: TypeError: InvalidArgumentType: value[index] expects a list, map, node, relationship or null, got Path";
  const struct {
    const char* script;
    std::string expected;
  } cases[] = {
      {"RETURN 1 IN ps[0]", in},
      {"RETURN a IN ps[0]", in},
      {"RETURN [x IN ps[0] | x]", walk},
      {"RETURN [x IN ps[0] WHERE x IS NULL]", walk},
      {"RETURN any(x IN ps[0] WHERE x IS NULL)", walk},
      {"RETURN all(x IN ps[0] WHERE x IS NULL)", walk},
      {"RETURN none(x IN ps[0] WHERE x IS NULL)", walk},
      {"RETURN single(x IN ps[0] WHERE x IS NULL)", walk},
      {"RETURN ps[0][0]", index},
      {"RETURN ps[0][-1]", index},
      {"RETURN ps[0][0..1]", slice},
      {"RETURN tail(ps[0])", slice},
      {"RETURN head(ps[0])", "error: TypeError: InvalidArgumentType: head() expects a list or null, got Path"},
      {"RETURN last(ps[0])", "error: TypeError: InvalidArgumentType: last() expects a list or null, got Path"},
      {"RETURN reverse(ps[0])",
       "error: TypeError: InvalidArgumentType: reverse() expects a string, list or null, got Path"},
      // UNWIND of a value that is no list gives one row holding it.
      {"UNWIND ps[0] AS x RETURN length(x), size(nodes(x)), x = ps[0]", "[[1,2,true]]"},
      // The path's own readers still see its elements; lists holding it
      // are lists.
      {"RETURN size(nodes(ps[0])), size(relationships(ps[0])), keys(ps[0])", "[[2,1,null]]"},
      {"RETURN ps[0] IN ps, a IN [a], length(head(ps)), [x IN ps | length(x)], length(reverse(ps)[0])",
       "[[true,true,1,[1],1]]"},
  };
  for (const char* road : kRoads) {
    for (const auto& c : cases) {
      const std::string script = std::string(road) + "MATCH p = (a:A)-[r]->(b) WITH collect(p) AS ps, a " + c.script;
      EXPECT_EQ(json_rows(script.c_str()), c.expected) << script;
    }
  }
  // Its marker's members are no properties to set.
  for (const char* set : {"SET a = q", "SET a += q"}) {
    const std::string script = std::string("MATCH p = (a:A)-[r]->(b) UNWIND [p] AS q ") + set;
    EXPECT_EQ(json_rows(script.c_str()),
              "error: TypeError: Type mismatch: expected Map but was Path when setting the properties of a")
        << script;
  }
  EXPECT_EQ(json_rows("MATCH (a:A) RETURN properties(a)"), R"([[{"n":1}]])");
  // A path variable is known at start.
  const std::string out = start_error("MATCH p = (a:A)-[r]->(b) RETURN reverse(p)");
  EXPECT_TRUE(out.starts_with("Error: InvalidArgumentType: reverse() expects a string, list or null, got p (a path)\n"))
      << out;
}

// A path is stored nowhere, also not inside a list, and the refusal says
// so.
TEST_F(CapiPathValues, ListsHoldingPathsAreNotStored) {
  const char* scripts[] = {
      "MATCH p = (a:A)-[r]->(b) WITH collect(p) AS ps MATCH (a:A) SET a.l = ps",
      "MATCH p = (a:A)-[r]->(b) UNWIND [[p]] AS ps CREATE (:Z {l: ps})",
  };
  for (const char* script : scripts) {
    const std::string out = json_rows(script);
    EXPECT_NE(out.find("a list holding a path"), std::string::npos) << script << "\n" << out;
  }
  EXPECT_EQ(json_rows("MATCH (n) RETURN count(n.l)"), "[[0]]");
  EXPECT_EQ(json_rows("MATCH (z:Z) RETURN count(z)"), "[[0]]");
}

}  // namespace NUXO_FILE_LOCAL
