// RETURN without MATCH through the C functions, from the script text: the
// plan of a constant query, aggregates and paging, expressions of every
// family, parameters of every kind, compile-time and run-time errors and the
// result forms (rows, batches, JSON rows).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "capi/script_results.h"
#include "core/backends/default/storage_fixture.h"
#include "core/engine/ir/read_lowering/read_lowering.h"
#include "core/engine/compiled_text.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::ql::analyzer;
using namespace nuxo::testing::capi;

using nuxo::core::testing::compiled_text::clauses_of;

using CapiReturn = ScriptTest;

// Checks the same query twice: first the operations it is lowered to, then the row it gives
// through the C functions.
TEST_F(CapiReturn, ConstantQueryPlan) {
  auto plan = lower_return_only_ir(*db_->db, clauses_of("RETURN 1 AS x"));
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  // The size must be asserted before the operations are indexed. The single SELECT stands between
  // the start and the commit of a deferred transaction.
  ASSERT_EQ(plan->ops.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Op::BeginDeferred>(plan->ops[0].kind));
  const auto& yield = std::get<Op::YieldSelect>(plan->ops[1].kind);
  EXPECT_EQ(yield.select_sql, "SELECT\n  1 AS \"x\"\n");
  EXPECT_EQ(yield.column_kinds, (std::vector<std::uint8_t>{0}));
  EXPECT_TRUE(std::holds_alternative<Op::Commit>(plan->ops[2].kind));

  EXPECT_EQ(rows("RETURN 1 AS x"), "1");
}

TEST_F(CapiReturn, AggregatesDistinctAndPaging) {
  struct Case {
    const char* script;
    const char* expected;
  };
  // Without a MATCH the query works on one implicit row. That is why count(*) is 1, and why SKIP 2
  // and LIMIT 0 both leave no rows, which reads as an empty string.
  const Case cases[] = {
      {"RETURN count(*) AS c", "1"},
      {"RETURN 3 AS k, count(*) AS c", "3,1"},
      {"RETURN 1 AS x SKIP 2", ""},
      {"RETURN 1 AS x LIMIT 0", ""},
      {"RETURN DISTINCT 1 AS a, 2 AS b", "1,2"},
      {"RETURN collect([1]) AS c", "[[1]]"},
      {"RETURN sum(x) AS s", "error: Error: Variable `x` not defined"},
  };
  for (const Case& c : cases) {
    const std::string out = rows(c.script);
    // Only the first line is compared, because an error may carry further lines. When there is no
    // newline, find returns npos and substr keeps the whole text.
    EXPECT_EQ(out.substr(0, out.find('\n')), c.expected) << c.script;
  }
}

TEST_F(CapiReturn, Expressions) {
  struct Case {
    const char* script;
    const char* expected;
  };
  // Integer division truncates, so 7 / 2 is 3, and the remainder takes the sign of the dividend,
  // so -7 % 3 is -1. A float result is printed with a trailing f, as in 8f for 2 ^ 3, while
  // toString(3.0) is a string and has none. 3 IN [1, null] is null because the unknown element
  // might be 3.
  const Case cases[] = {
      {"RETURN [x IN [1,2,3] WHERE x > 1 | x * 10]", "[20,30]"},
      {"RETURN 1 + 2", "3"},
      {"RETURN 7 / 2", "3"},
      {"RETURN -7 % 3", "-1"},
      {"RETURN 7.5 % 2", "1.5f"},
      {"RETURN 2 ^ 3", "8f"},
      {"RETURN 'a' + 1", "a1"},
      {"RETURN 1 + null", "null"},
      {"RETURN 1 < 2 < 3", "true"},
      {"RETURN [1,2,3][-1]", "3"},
      {"RETURN head([])", "null"},
      {"RETURN 3 IN [1, null]", "null"},
      {"RETURN range(1, 5, 2)", "[1,3,5]"},
      {"RETURN reverse('abc')", "cba"},
      {"RETURN toString(3.0)", "3.0"},
      {"RETURN date('2020-01-15')", "2020-01-15"},
      {"RETURN CASE WHEN 1 > 2 THEN 'x' ELSE 'y' END", "y"},
      {"RETURN {a: 1, b: [true]}", "{\"a\":1,\"b\":[true]}"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
}

TEST_F(CapiReturn, CompileTimeAndRunTimeErrors) {
  // The same wrong value, 5, reaches date() as a row's value here and as a literal below, and the
  // two give different messages. This one is compared whole, the literal's by its first line.
  EXPECT_EQ(rows("UNWIND [5] AS x RETURN date(x)"),
            "error: Invalid query: date() argument must be a string, date, localdatetime, or datetime");
  const std::string certain = rows("RETURN date(5)");
  EXPECT_EQ(certain.substr(0, certain.find('\n')),
            "error: Error: InvalidArgumentType: date() expects a string, map, date, local datetime, datetime or null, "
            "got 5 (an integer)");
  const std::string percentile = rows("RETURN percentileDisc(DISTINCT 1, 0.5)");
  EXPECT_EQ(percentile.substr(0, percentile.find('\n')), "error: Error: percentileDisc(DISTINCT ...) is not supported");
  const std::string unbound = rows("RETURN n");
  EXPECT_EQ(unbound.substr(0, unbound.find('\n')), "error: Error: Variable `n` not defined");
}

TEST_F(CapiReturn, Parameters) {
  nuxo_query_params* params = nuxo_query_params_new();
  const std::string name = "v";
  // The options hold the pointer to the set, not its values, so a value set later is seen by the
  // next run. The set must outlive the last run that uses them.
  const NuxoExecOptions with{0, 0, params};
  struct Case {
    std::string json;
    std::string expected;
  };
  // The two long integers are the ends of the signed 64-bit range. A float on its own prints as
  // 1.5f, but inside a list it is written without the suffix.
  const std::vector<Case> cases = {
      {"null", "null"},
      {"true", "true"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1.5", "1.5f"},
      {"\"it's \\\"q\\\"\"", "it's \"q\""},
      {"[]", "[]"},
      {"[true, false]", "[true,false]"},
      {"[1, 2]", "[1,2]"},
      {"[1.5, 2.5]", "[1.5,2.5]"},
      {"[\"a\", \"b\"]", "[\"a\",\"b\"]"},
      {"[1, \"a\", null]", "[1,\"a\",null]"},
      {"{\"m\": {\"k\": [1]}}", "{\"m\":{\"k\":[1]}}"},
  };
  for (const auto& c : cases) {
    // Each pass sets the same name again, and the new value replaces the one before.
    ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view(c.json), nullptr), NUXO_OK) << c.json;
    EXPECT_EQ(rows("RETURN $v AS v", &with), c.expected) << c.json;
  }
  EXPECT_EQ(compilations(), 1u) << "one compilation serves every parameter value";
  nuxo_query_params_free(params);
  // A parameter that was never given is an error, unlike one given as null, which the first case
  // above returns as null.
  EXPECT_EQ(rows("RETURN $v AS v"), "error: missing query parameter $v");
}

// Parameters are substituted before the statement is validated: a value that
// makes a boolean operand non-boolean is refused then, not when the text
// compiled.
TEST_F(CapiReturn, SubstitutedParametersAreValidated) {
  nuxo_query_params* params = nuxo_query_params_new();
  const NuxoExecOptions with{0, 0, params};
  const std::string name = "p";
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view("true"), nullptr), NUXO_OK);
  EXPECT_EQ(rows("RETURN $p AND true AS b", &with), "true");
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view("1"), nullptr), NUXO_OK);
  // The text is the one that just succeeded with true; only the value differs. The count of one
  // compilation below shows that the refusal did not come from compiling the text again.
  EXPECT_EQ(rows("RETURN $p AND true AS b", &with),
            "error: Invalid query: InvalidArgumentType: AND expects boolean operands, got 1");
  EXPECT_EQ(compilations(), 1u);
  nuxo_query_params_free(params);
}

TEST_F(CapiReturn, ResultForms) {
  // The double quote inside the string must come out escaped in the JSON form.
  EXPECT_EQ(json_rows("RETURN 1, 'a\"b', null"), "[[1,\"a\\\"b\",null]]");

  // With the first option set to 1 the table still has its columns and names, but the rows read
  // from it are empty, as the last check shows.
  const NuxoExecOptions no_rows{1, 0, nullptr};
  nuxo_table* table = nullptr;
  ASSERT_EQ(nuxo_exec_one_with_options(db_, "RETURN 1, 'a\"b', null", &no_rows, &table, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_table_column_count(table), 3u);
  const uint8_t* ptr = nullptr;
  size_t len = 0;
  ASSERT_EQ(nuxo_table_column_name(table, 1, &ptr, &len), NUXO_OK);
  // An item without an alias is named by its source text, quotes included.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr), len), "'a\"b'");
  nuxo_table_close(table);
  EXPECT_EQ(rows("RETURN 1, 'a\"b', null", &no_rows), "");
}

// Names and texts that would break out of a quoted identifier or literal
// stay inside it: the SELECT keeps one item line per item and the values come
// back unchanged.
TEST_F(CapiReturn, HostileAliasesAndStrings) {
  // After C++ unescaping, the literal holds a single quote, a closing parenthesis and a double
  // quote, and the backquoted alias holds a double quote. These are the characters that end an SQL
  // literal or identifier.
  const char* script = "RETURN 'it\\'s\\'); DROP TABLE node; --\"' AS `x\"; DROP TABLE node; --`, $s AS s";
  const std::string alias = "x\"; DROP TABLE node; --";
  // The NUL is appended as a char, because a std::string built from one literal would stop at it
  // and lose the tail.
  const std::string text = std::string("it's'); DROP TABLE node; --\"") + '\0' + "tail";
  nuxo_query_params* params = nuxo_query_params_new();
  const std::string name = "s";
  // JSON carries the NUL as an escape, so the parameter text itself contains no NUL byte.
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view("\"it's'); DROP TABLE node; --\\\"\\u0000tail\""),
                                       nullptr),
            NUXO_OK);
  const NuxoExecOptions with{0, 0, params};
  nuxo_table* table = nullptr;
  char* err = nullptr;
  ASSERT_EQ(nuxo_exec_one_with_options(db_, script, &with, &table, &err), NUXO_OK) << take_error(err);
  const uint8_t* ptr = nullptr;
  size_t len = 0;
  ASSERT_EQ(nuxo_table_column_name(table, 0, &ptr, &len), NUXO_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr), len), alias);
  nuxo_rows* cursor = nullptr;
  ASSERT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
  NuxoResultCell cells[2];
  std::uint64_t n = 0;
  ASSERT_EQ(nuxo_rows_next(cursor, cells, 2, &n, nullptr), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cells[0].ptr), cells[0].len), "it's'); DROP TABLE node; --\"");
  // The cell is read by its length, so the bytes after the NUL are compared too.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cells[1].ptr), cells[1].len), text);
  // The cells are copied into strings above, before the cursor and then its table are closed.
  nuxo_rows_close(cursor);
  nuxo_table_close(table);
  nuxo_query_params_free(params);
  // The node table must still exist after the run.
  EXPECT_EQ(core::testing::query_int(db_->db->connection(), "SELECT count(*) FROM sqlite_master WHERE name = 'node'"),
            1);

  // A NUL cannot come through a script text; a name holding one is refused
  // where the SQL is written.
  std::vector<Clause> clauses = clauses_of("RETURN 1 AS a");
  // Writes the name straight into the parsed clause: the first item of the RETURN is the alias
  // expression for a. The lowering is then called directly, without a script.
  std::get<AliasE>(std::get<Return>(clauses[0].node).exprs[0].node).name = std::string("a") + '\0' + "b";
  auto refused = lower_return_only_ir(*db_->db, clauses);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "names in a query must not contain the NUL character");
}

}  // namespace
