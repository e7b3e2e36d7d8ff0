// Arithmetic through the C functions: each operation gives the same value or
// the same error whether it is folded from literals, computed at run time
// over UNWIND values or parameters, or over stored properties; aggregates
// and id() and labels() over stored nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiArithmetic : public ScriptTest {
 protected:
  // Runs a script without result tables: "" or "error: " and the message.
  std::string run(const std::string& script) {
    char* err = nullptr;
    if (nuxo_run(db_, script.c_str(), &err) != NUXO_OK) return "error: " + take_error(err);
    return "";
  }
};

constexpr const char* kMax = "9223372036854775807";
constexpr const char* kMin = "-9223372036854775808";
constexpr const char* kOverflow = "error: Integer numeric overflow";

// `expr` with every `a` and `b` (or the given marks) replaced by `with_a` and
// `with_b`.
std::string substituted(const std::string& expr, const std::string& with_a, const std::string& with_b,
                        char a_mark = 'a', char b_mark = 'b') {
  std::string out;
  for (char c : expr) {
    if (c == a_mark) {
      out += with_a;
    } else if (c == b_mark) {
      out += with_b;
    } else {
      out += c;
    }
  }
  return out;
}

// A Cypher literal as parameter JSON: 'text' becomes "text".
std::string literal_json(const std::string& literal) {
  if (literal.empty() || literal.front() != '\'') return literal;
  return "\"" + literal.substr(1, literal.size() - 2) + "\"";
}

// The four roads of an expression over operands a and b.
enum class Road { Folded, Unwind, Parameter, Stored };
const char* road_name(Road road) {
  switch (road) {
    case Road::Folded: return "folded";
    case Road::Unwind: return "UNWIND";
    case Road::Parameter: return "parameter";
    case Road::Stored: return "stored";
  }
  return "?";
}

struct OperandCase {
  const char* expr;  // over the operands a and b
  const char* a;     // Cypher literals
  const char* b;
  const char* expected;  // JSON rows, or "error: " and the message
  // The letters that stand for the operands in `expr`.
  char a_mark = 'a';
  char b_mark = 'b';
  // The answer of the folded road when it differs: literals of a certain
  // kind that the operator never takes are refused at start.
  const char* folded = nullptr;
};

// The rows of `expr` over the operands on one road, each road on a database
// of its own.
std::string on_road(Road road, const OperandCase& c) {
  nuxo_db* db = nullptr;
  EXPECT_EQ(nuxo_open(nullptr, &db, nullptr), NUXO_OK);
  nuxo_query_params* params = nuxo_query_params_new();
  const NuxoExecOptions with{0, 0, params};
  std::string script;
  switch (road) {
    case Road::Folded:
      script = "RETURN " + substituted(c.expr, std::string("(") + c.a + ")", std::string("(") + c.b + ")", c.a_mark,
                                       c.b_mark);
      break;
    case Road::Unwind:
      script = std::string("UNWIND [") + c.a + "] AS a UNWIND [" + c.b + "] AS b RETURN " +
               substituted(c.expr, "a", "b", c.a_mark, c.b_mark);
      break;
    case Road::Parameter:
      EXPECT_EQ(nuxo_query_params_set_json(params, text_view("a"), text_view(literal_json(c.a)), nullptr), NUXO_OK);
      EXPECT_EQ(nuxo_query_params_set_json(params, text_view("b"), text_view(literal_json(c.b)), nullptr), NUXO_OK);
      script = "RETURN " + substituted(c.expr, "$a", "$b", c.a_mark, c.b_mark);
      break;
    case Road::Stored: {
      const std::string create = std::string("CREATE (:N {a: ") + c.a + ", b: " + c.b + "})";
      char* err = nullptr;
      EXPECT_EQ(nuxo_run(db, create.c_str(), &err), NUXO_OK) << take_error(err);
      script = "MATCH (n:N) RETURN " + substituted(c.expr, "n.a", "n.b", c.a_mark, c.b_mark);
      break;
    }
  }
  std::string out = json_rows_on(db, script.c_str(), &with);
  nuxo_query_params_free(params);
  nuxo_close(db);
  // A refusal found while compiling comes as a located diagnostic: its
  // headline is the message.
  const std::string diagnostic = "error: Error: ";
  if (out.starts_with(diagnostic)) out = "error: " + out.substr(diagnostic.size(), out.find('\n') - diagnostic.size());
  return out;
}

void check_every_road(const std::vector<OperandCase>& cases) {
  for (const OperandCase& c : cases) {
    for (Road road : {Road::Folded, Road::Unwind, Road::Parameter, Road::Stored}) {
      const char* expected = road == Road::Folded && c.folded != nullptr ? c.folded : c.expected;
      EXPECT_EQ(on_road(road, c), expected) << c.expr << " over a = " << c.a << ", b = " << c.b << " ("
                                              << road_name(road) << ")";
    }
  }
}

TEST_F(CapiArithmetic, IntegerResultsAreExactOrFail) {
  check_every_road({
      {"a + b", kMax, "1", kOverflow},
      {"a * b", kMax, "2", kOverflow},
      {"a * b", "4611686018427387904", "2", kOverflow},
      {"a - b", kMin, "1", kOverflow},
      {"-a + b", kMin, "0", kOverflow},
      {"a / b", kMin, "-1", kOverflow},
      {"a + b", kMax, "-1", "[[9223372036854775806]]"},
      {"a * b", "-4611686018427387904", "2", "[[-9223372036854775808]]"},
      {"a / b", "7", "-2", "[[-3]]"},
      {"a % b", "-7", "2", "[[-1]]"},
      {"a % b", kMin, "-1", "[[0]]"},
      {"a / b", "1", "0", "error: Integer division by zero"},
      {"a / b", "0", "0", "error: Integer division by zero"},
      {"a % b", "5", "0", "error: Integer modulo by zero"},
  });
}

TEST_F(CapiArithmetic, FloatsAndPowers) {
  check_every_road({
      {"a + b", kMax, "1.0", "[[9223372036854775808.0]]"},
      {"a % b", "7.5", "2", "[[1.5]]"},
      {"a / b", "7.0", "2", "[[3.5]]"},
      {"a ^ b", "2", "63", "[[9223372036854775808.0]]"},
      {"a ^ b", "4", "-1", "[[0.25]]"},
      {"a ^ b", "2", "3", "[[8.0]]"},
      {"a ^ b", "2.0", "0.5", "[[1.4142135623730951]]"},
  });
}

// Unary minus flips the sign bit: 0 - x would give 0.0 for 0.0.
TEST_F(CapiArithmetic, NegationKeepsTheSignOfZero) {
  check_every_road({
      {"-a", "0.0", "0", "[[-0.0]]"},
      {"-a", "-0.0", "0", "[[0.0]]"},
      {"-a * b", "1.5", "2", "[[-3.0]]"},
      {"-a - b", "0.0", "0.0", "[[-0.0]]"},
      {"-a + b", kMax, "0", "[[-9223372036854775807]]"},
  });
  EXPECT_EQ(rows("WITH duration('P1M2DT3.5S') AS d RETURN -d"), "P-1M-2DT-3.5S");
  EXPECT_EQ(rows("UNWIND [date('2020-01-01')] AS d RETURN -d"), "error: TypeError: subtraction operands must be numeric");
}

// IEEE results are no JSON numbers: read through the row cursor.
TEST_F(CapiArithmetic, FloatDivisionByZeroKeepsItsIeeeResult) {
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"UNWIND [0.0] AS z RETURN 1 / z", "inff"},
      {"UNWIND [0] AS z RETURN -1.0 / z", "-inff"},
      {"UNWIND [0.0] AS z RETURN z / z", "nanf"},
      {"UNWIND [0] AS z RETURN 1.5 % z", "nanf"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
}

TEST_F(CapiArithmetic, OnlyPlusTakesStringsAndNoOperatorTakesBooleans) {
  const char* refused_b = "error: InvalidArgumentType: arithmetic expects a number or null, got ('b') (a string)";
  check_every_road({
      {"a * b", "'b'", "2", "error: TypeError: multiplication operands must be numeric", 'a', 'b', refused_b},
      {"a - b", "'b'", "2", "error: TypeError: subtraction operands must be numeric", 'a', 'b', refused_b},
      {"a / b", "'b'", "2", "error: TypeError: division operands must be numeric", 'a', 'b', refused_b},
      {"a % b", "2", "'b'", "error: TypeError: modulo operands must be numeric", 'a', 'b', refused_b},
      {"a ^ b", "'2'", "2", "error: TypeError: division operands must be numeric", 'a', 'b',
       "error: InvalidArgumentType: arithmetic expects a number or null, got ('2') (a string)"},
      {"a + b", "true", "1", "error: TypeError: addition operands must be numeric, strings or lists", 'a', 'b',
       "error: InvalidArgumentType: + of a boolean expects a string, list or null, got (1) (an integer)"},
      {"a * b", "1", "false", "error: TypeError: multiplication operands must be numeric", 'a', 'b',
       "error: InvalidArgumentType: arithmetic expects a number or null, got (false) (a boolean)"},
      {"a - b", "true", "1", "error: TypeError: subtraction operands must be numeric", 'a', 'b',
       "error: InvalidArgumentType: arithmetic expects a number or null, got (true) (a boolean)"},
      {"a + b", "'b'", "2", "[[\"b2\"]]"},
      {"a + b", "2.5", "'b'", "[[\"2.5b\"]]"},
      {"a + b", "'5'", "3", "[[\"53\"]]"},
      {"a + b", "'b'", "true", "[[\"btrue\"]]"},
      {"a * b", "null", "'b'", "[[null]]", 'a', 'b', refused_b},
  });
}

TEST_F(CapiArithmetic, OverflowInWhereFailsTheStatement) {
  ASSERT_EQ(run("CREATE (:W {v: 1}), (:W {v: 9223372036854775807})"), "");
  nuxo_query_params* params = nuxo_query_params_new();
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view("a"), text_view("2"), nullptr), NUXO_OK);
  const NuxoExecOptions with{0, 0, params};
  EXPECT_EQ(rows("MATCH (n:W) WHERE n.v * $a > 0 RETURN n.v", &with), kOverflow);
  nuxo_query_params_free(params);
  EXPECT_EQ(rows("MATCH (n:W) WHERE n.v + 1 > 0 RETURN n.v"), kOverflow);
  EXPECT_EQ(rows("MATCH (n:W) WHERE n.v % 0 = 1 RETURN n.v"), "error: Integer modulo by zero");
}

TEST_F(CapiArithmetic, SumAndAvg) {
  ASSERT_EQ(run("CREATE (:E {v: null}), (:I {v: 1}), (:I {v: 2}), (:I {w: 0}), (:F {v: 1}), (:F {v: 2.5}), "
                "(:B {v: 9223372036854775807}), (:B {v: 1}), (:T {v: 'a'}), (:Bo {v: 1}), (:Bo {v: true}), "
                "(:D {v: 1}), (:D {v: 1}), (:D {v: 4}), (:Du {v: duration('P1D')})"),
            "");
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"MATCH (n:Nope) RETURN sum(n.v)", "0"},
      {"MATCH (n:E) RETURN sum(n.v)", "0"},
      {"MATCH (n:I) RETURN sum(n.v)", "3"},
      {"MATCH (n:F) RETURN sum(n.v)", "3.5f"},
      {"MATCH (n:B) RETURN sum(n.v)", kOverflow},
      {"MATCH (n:B) RETURN sum(n.v - 1)", "9223372036854775806"},
      {"MATCH (n:T) RETURN sum(n.v)", "error: TypeError: sum() values must be numeric or durations"},
      {"MATCH (n:Bo) RETURN sum(n.v)", "error: TypeError: sum() values must be numeric or durations"},
      {"MATCH (n:Nope) RETURN avg(n.v)", "null"},
      {"MATCH (n:E) RETURN avg(n.v)", "null"},
      {"MATCH (n:I) RETURN avg(n.v)", "1.5f"},
      {"MATCH (n:F) RETURN avg(n.v)", "1.75f"},
      {"MATCH (n:B) RETURN avg(n.v) = 4611686018427387904.0", "true"},
      {"MATCH (n:T) RETURN avg(n.v)", "error: TypeError: avg() values must be numeric or durations"},
      {"MATCH (n:Bo) RETURN avg(n.v)", "error: TypeError: avg() values must be numeric or durations"},
      {"MATCH (n) WHERE n:I OR n:T RETURN avg(n.v)", "error: TypeError: avg() values must be numeric or durations"},
      {"MATCH (n:D) RETURN avg(n.v)", "2f"},
      {"MATCH (n:D) RETURN avg(DISTINCT n.v)", "2.5f"},
      {"MATCH (n:Du) RETURN avg(n.v)", "P1D"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
}

// Durations keep every nanosecond: integer and decimal components are exact,
// a float component counts with its exact binary value, and arithmetic by
// integers never goes through a float. 9,007,199,254,740,993 ns (2^53 + 1) is
// no double.
TEST_F(CapiArithmetic, DurationsKeepEveryNanosecond) {
  const char* big = "[[\"PT2501H59M59.254740993S\"]]";
  check_every_road({
      {"duration({seconds: X, nanoseconds: Y})", "9007199", "254740993", big, 'X', 'Y'},
      {"duration({nanoseconds: X, days: Y})", "9007199254740993", "0", big, 'X', 'Y'},
      {"duration(X) + duration({nanoseconds: Y})", "'PT9007199.254740992S'", "1", big, 'X', 'Y'},
      {"duration(X)", "'PT9007199.254740993S'", "0", big, 'X', 'Y'},
      {"duration({seconds: X, nanoseconds: Y})", "9007199.254740993", "0", big, 'X', 'Y'},
      {"duration({seconds: X, nanoseconds: Y})", "1.5", "9007199254740993", "[[\"PT2502H0.754740993S\"]]", 'X', 'Y'},
      {"duration({months: X, days: Y})", "0.1", "0", "[[\"P3DT1H2M54.6S\"]]", 'X', 'Y'},
      {"duration(X) + duration({days: Y})", "'P0.1M'", "0", "[[\"P3DT1H2M54.6S\"]]", 'X', 'Y'},
      // An exact decimal half rounds to even; the float 2.5e-9 lies above it.
      {"duration(X) + duration({seconds: Y})", "'PT0.0000000025S'", "0", "[[\"PT0.000000002S\"]]", 'X', 'Y'},
      {"duration({seconds: X, nanoseconds: Y})", "0.0000000025", "0", "[[\"PT0.000000003S\"]]", 'X', 'Y'},
      {"duration(X) * Y", "'PT2501H59M59.254740993S'", "1", big, 'X', 'Y'},
      {"Y * duration(X)", "'PT2501H59M59.254740993S'", "1.0", big, 'X', 'Y'},
      {"duration(X) / Y", "'PT2501H59M59.254740993S'", "2", "[[\"PT1250H59M59.627370496S\"]]", 'X', 'Y'},
      {"duration(X) / Y", "'PT2501H59M59.254740993S'", "-1.0", "[[\"PT-2501H-59M-59.254740993S\"]]", 'X', 'Y'},
      {"duration(X) * Y", "'PT2501H59M59.254740993S'", "0.5", "[[\"PT1250H59M59.627370496S\"]]", 'X', 'Y'},
      {"duration.inSeconds(datetime(X), datetime(Y))", "'2020-01-01T00:00:00Z'", "'2020-04-14T05:59:59.254740993Z'",
       big, 'X', 'Y'},
      {"datetime(X) + duration({seconds: 9007199, nanoseconds: Y})", "'2020-01-01T00:00:00Z'", "254740993",
       "[[\"2020-04-14T05:59:59.254740993Z\"]]", 'X', 'Y'},
  });
}

// The mean of durations divides the exact sum of their months, days and
// nanoseconds: rests spill into days (30.436875 per month) and nanoseconds,
// which round to the nearest, a half to the even neighbour.
TEST_F(CapiArithmetic, AvgOfDurations) {
  struct Case {
    const char* values;  // the v of each node, comma separated
    const char* expected;
  };
  const Case cases[] = {
      {"duration('P1M'), duration('P2M')", "P1M15DT5H14M33S"},
      {"duration('PT1S'), duration('PT2S'), null", "PT1.5S"},
      {"duration('P1D'), duration('PT1H')", "PT12H30M"},
      {"duration('-P1M'), duration('-P2M')", "P-1M-15DT-5H-14M-33S"},
      {"duration('P1D'), duration('-PT1H')", "PT11H30M"},
      // 1.5 ns to 2, 0.5 ns to 0, -1.5 ns to -2.
      {"duration('PT0.000000001S'), duration('PT0.000000002S')", "PT0.000000002S"},
      {"duration('PT0S'), duration('PT0.000000001S')", "PT0S"},
      {"duration('-PT0.000000001S'), duration('-PT0.000000002S')", "PT-0.000000002S"},
      // 9,007,199,254,740,993 ns is no double: the mean keeps every digit.
      {"duration('PT2501H59M59.254740993S'), duration('PT2501H59M59.254740993S')", "PT2501H59M59.254740993S"},
      {"duration('P1Y'), duration('P1Y'), duration('P1Y')", "P1Y"},
      // The sum outgrows the month counter; the mean does not.
      {"duration({months: 9223372036854775807}), duration({months: 9223372036854775807})", "P768614336404564650Y7M"},
      {"duration('P1D'), 1", "error: TypeError: avg() cannot mix numbers and durations"},
      {"1, duration('P1D')", "error: TypeError: avg() cannot mix numbers and durations"},
  };
  int label = 0;
  for (const Case& c : cases) {
    const std::string l = "Du" + std::to_string(label++);
    std::string create = "UNWIND [" + std::string(c.values) + "] AS v CREATE (:" + l + " {v: v})";
    ASSERT_EQ(run(create.c_str()), "") << create;
    // The MATCH order decides which kind comes first for the mixed cases.
    const std::string read = "MATCH (n:" + l + ") RETURN avg(n.v)";
    EXPECT_EQ(rows(read.c_str()), c.expected) << c.values;
    const std::string carried = "MATCH (n:" + l + ") WITH avg(n.v) AS a RETURN a";
    EXPECT_EQ(rows(carried.c_str()), c.expected) << c.values;
  }
  EXPECT_EQ(rows("UNWIND [duration('P1D'), duration('P1D'), duration('P3D')] AS d RETURN avg(DISTINCT d)"), "P2D");
}

// min() and max() order values of different kinds as ORDER BY does.
TEST_F(CapiArithmetic, MinAndMaxFollowCypherOrder) {
  struct Case {
    const char* first;  // the values of two nodes
    const char* second;
    const char* expected;  // min, max
  };
  const Case cases[] = {
      {"1", "'a'", "[[\"a\",1]]"},
      {"true", "1", "[[true,1]]"},
      {"[-1]", "[2]", "[[[-1],[2]]]"},
      {"2", "1.5", "[[1.5,2]]"},
  };
  int label = 0;
  for (const Case& c : cases) {
    const std::string m = "M" + std::to_string(label++);
    ASSERT_EQ(run("CREATE (:" + m + " {v: " + c.first + "}), (:" + m + " {v: " + c.second + "})"), "");
    const std::string script = "MATCH (n:" + m + ") RETURN min(n.v), max(n.v)";
    EXPECT_EQ(json_rows(script.c_str()), c.expected) << script;
  }
}

TEST_F(CapiArithmetic, IdsCompareAsIntegersOnly) {
  EXPECT_EQ(rows("CREATE (n:I) RETURN id(n)"), "1");
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"MATCH (n:I) WHERE id(n) = 1 RETURN count(*)", "1"},
      {"MATCH (n:I) WHERE id(n) = true RETURN count(*)", "0"},
      {"MATCH (n:I) WHERE id(n) = '1' RETURN count(*)", "0"},
      {"MATCH (n:I) WHERE id(n) IN ['1', true] RETURN count(*)", "0"},
      {"MATCH (n:I) RETURN id(n) = '1', id(n) = true, id(n) = 1", "false,false,true"},
      {"MATCH (n) WHERE id(n) = '1' RETURN count(*)", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
}

// Labels come in name order wherever they are read, as in the node value;
// the label created first sorts last here.
TEST_F(CapiArithmetic, LabelsListInNameOrder) {
  EXPECT_EQ(json_rows("CREATE (n:Zeta:Alpha) RETURN labels(n)"), "[[[\"Alpha\",\"Zeta\"]]]");
  const char* scripts[] = {
      "MATCH (n) RETURN labels(n)",
      "MATCH (n) RETURN n.missing, labels(n)",
  };
  for (const char* script : scripts) {
    const std::string rows_json = json_rows(script);
    EXPECT_NE(rows_json.find("[\"Alpha\",\"Zeta\"]"), std::string::npos) << script << ": " << rows_json;
  }
  EXPECT_EQ(json_rows("MATCH (n) RETURN n"),
            R"([[{"elementId":"1","identity":1,"labels":["Alpha","Zeta"],"properties":{}}]])");
}

// A function call nested in a list comprehension over collected paths.
TEST_F(CapiArithmetic, NestedCallInComprehensionOverPaths) {
  ASSERT_EQ(run("CREATE (a:A) CREATE (a)-[:T]->(:B), (a)-[:T]->(:C)"), "");
  EXPECT_EQ(json_rows("MATCH p = (n)-->() RETURN [x IN collect(p) | head(nodes(x))] AS p"),
            R"([[[{"elementId":"1","identity":1,"labels":["A"],"properties":{}},)"
            R"({"elementId":"1","identity":1,"labels":["A"],"properties":{}}]]])");
  EXPECT_EQ(json_rows("MATCH p = (n)-->() RETURN [x IN collect(p) | size(relationships(x))] AS s"), "[[[1,1]]]");
}

}  // namespace
