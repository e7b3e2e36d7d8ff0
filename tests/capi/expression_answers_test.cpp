// Expressions that answer as Cypher does on every road: a parenthesised sum
// stays one operand of + on lists and strings, toLower() folds by Unicode,
// and a value without meaning (indexing what is no list or map, a list
// read by a non-integer, a comprehension over a non-list, head() of a
// string, an unknown temporal component, a property of a deleted node) is a
// TypeError: refused where the script starts when its kind is known there,
// failing the statement with nothing written otherwise.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

// Runs Cypher expressions and compares their answers, or the errors they give, as text. Tests seed
// the graph with run(); json_rows() then yields either the rows as JSON or a string beginning with
// "error: ", so both outcomes are checked by the same comparison. start_error() stops after the
// start of a script, which separates what is refused there from what fails on a row. The same
// expression is often tried on literals, UNWIND values, stored properties and inside a writing
// statement, since each must give the same answer.
class CapiExpressionAnswers : public ScriptTest {
 protected:
  void run(const char* script) {
    char* err = nullptr;
    // ASSERT leaves only this helper, not the test that called it, so a failed seed is reported
    // and the test goes on.
    ASSERT_EQ(nuxo_run(db_, script, &err), NUXO_OK) << script << ": " << take_error(err);
  }

  // The message nuxo_exec_start gives `script`, or "started".
  std::string start_error(const std::string& script, const NuxoExecOptions* options = nullptr) {
    nuxo_stream* stream = nullptr;
    char* err = nullptr;
    // No row is ever asked for, so an error seen here comes from the start itself. A stream that
    // did start must be closed again.
    if (nuxo_exec_start_with_options(db_, script.c_str(), options, &stream, &err) == NUXO_OK) {
      nuxo_exec_close(stream);
      return "started";
    }
    return take_error(err);
  }

  // The expected text is the whole answer in expect_all(), but only a part of the message in the
  // start errors test.
  struct Case {
    const char* script;
    const char* expected;
  };

  void expect_all(std::initializer_list<Case> cases, const NuxoExecOptions* options = nullptr) {
    // Cases run in order on one database, so what an earlier case writes is there for the later
    // ones. EXPECT lets the remaining cases run after a mismatch.
    for (const Case& c : cases) EXPECT_EQ(json_rows(c.script, options), c.expected) << c.script;
  }
};

// Dropping the parentheses would change each kind of answer: 'v' + (1 + 1) is "v2", but read left
// to right it would be "v11"; [1] + (2 + 3) is [1,5] and not [1,2,3]; 1 + (2 + 'c') is "12c" and
// not "3c".
TEST_F(CapiExpressionAnswers, ParenthesisedSumIsOneOperandOfPlus) {
  run("CREATE (:P {x: 1})");
  // The writing cases set y and s, while the sums read only x, so x stays 1 throughout.
  expect_all({
      {"RETURN [1] + (2 + 3) AS a", "[[[1,5]]]"},
      {"WITH 1 AS x RETURN 'v' + (x + 1) AS a", R"([["v2"]])"},
      {"WITH 1 AS x RETURN 'v' + (x + 1) + 'w' AS a, [0] + ([x] + [2]) AS b, 1 + (2 + 'c') AS c",
       R"([["v2w",[0,1,2],"12c"]])"},
      {"UNWIND [1] AS x RETURN 'v' + (x + 1) AS a, [x] + (x + 2) AS b", R"([["v2",[1,3]]])"},
      {"MATCH (n:P) RETURN 'v' + (n.x + 1) AS a, [1] + (n.x + 2) AS b", R"([["v2",[1,3]]])"},
      {"MATCH (n:P) WHERE 'v' + (n.x + 1) = 'v2' RETURN n.x", "[[1]]"},
      // With a write in the statement.
      {"MATCH (n:P) SET n.y = 1 RETURN 'v' + (n.x + 1) AS a, [1] + (n.x + 2) AS b", R"([["v2",[1,3]]])"},
      {"MATCH (n:P) SET n.s = 'v' + (n.x + 1) RETURN n.s", R"([["v2"]])"},
  });
}

TEST_F(CapiExpressionAnswers, LowerCaseFoldsByUnicode) {
  // Each word tests something that folding ASCII alone would miss or that must stay: Ñ has a
  // lower-case form outside ASCII, ß is lower case already, and a Σ at the end of a word becomes
  // ς, not σ.
  run("CREATE (:W {name: 'ÑOÑO'}), (:W {name: 'Straße'}), (:W {name: 'ΟΔΟΣ'})");
  // Lower-casing can lengthen a text: İ becomes an i followed by a combining dot. The ORDER BY
  // case sorts by code point, which puts s before ñ and ñ before the Greek letters.
  expect_all({
      {"RETURN toLower('ÑOÑO') AS a, lower('ÀÉÎ') AS b, toLower('İ') AS c, toLower(null) AS d",
       R"([["ñoño","àéî","i̇",null]])"},
      {"MATCH (w:W) WHERE toLower(w.name) = 'ñoño' RETURN w.name", R"([["ÑOÑO"]])"},
      {"MATCH (w:W) RETURN toLower(w.name) AS l ORDER BY l", R"([["straße"],["ñoño"],["οδος"]])"},
      {"UNWIND ['ÑOÑO'] AS s RETURN toLower(s) AS l", R"([["ñoño"]])"},
      {"MATCH (w:W) WHERE EXISTS { (w) WHERE toLower(w.name) = 'οδος' } RETURN w.name", R"([["ΟΔΟΣ"]])"},
      // With a write in the statement.
      {"MATCH (w:W) WHERE w.name = 'ÑOÑO' SET w.l = toLower(w.name) RETURN w.l, toLower(w.name + 'Á')",
       R"([["ñoño","ñoñoá"]])"},
  });
}

// Kinds known where the script starts: refused there, at the value.
TEST_F(CapiExpressionAnswers, MeaninglessValuesOfKnownKindAreRefusedAtStart) {
  // This test creates no nodes, so the two MATCH cases cannot depend on a row to fail. In the WITH
  // case the message names the variable as written, list, yet gives the kind of the value bound to
  // it, a float.
  const Case cases[] = {
      {"RETURN true[0]", "InvalidArgumentType: value[index] expects a list, map, node, relationship or null, got true "
                         "(a boolean)"},
      {"RETURN 123[0]", "got 123 (an integer)"},
      {"RETURN 'abc'[0]", "got 'abc' (a string)"},
      {"WITH 4.7 AS list RETURN list[0]", "got list (a float)"},
      {"RETURN [1, 2][1.5]", "InvalidArgumentType: list[index] expects an integer or null, got 1.5 (a float)"},
      {"RETURN [1, 2]['a']", "list[index] expects an integer or null, got 'a' (a string)"},
      {"WITH [1, 2] AS l RETURN l[true]", "got true (a boolean)"},
      {"RETURN {a: 1}[1]", "InvalidArgumentType: map[key] expects a string or null, got 1 (an integer)"},
      {"RETURN [x IN 5 | x]", "InvalidArgumentType: [... IN list] expects a list or null, got 5 (an integer)"},
      {"RETURN any(x IN 'ab' WHERE x = 'a')", "any(... IN list) expects a list or null, got 'ab' (a string)"},
      {"RETURN head('abc')", "InvalidArgumentType: head() expects a list or null, got 'abc' (a string)"},
      {"RETURN tail('abc')", "tail() expects a list or null, got 'abc' (a string)"},
      {"RETURN last(1)", "last() expects a list or null, got 1 (an integer)"},
      {"RETURN date('2024-03-01').foo", "InvalidArgumentValue: a Date has no component 'foo'"},
      {"RETURN duration('P1D').year", "a Duration has no component 'year'"},
      {"MATCH (n) RETURN datetime().weekday", "a DateTime has no component 'weekday'"},
      {"MATCH (n) SET n.v = 'abc'[0]", "got 'abc' (a string)"},
  };
  for (const Case& c : cases) {
    const std::string error = start_error(c.script);
    // A substring check, so a case may leave out the part of the message that an earlier one
    // already spells out.
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.script << "\n" << error;
    // The error must also point into the script. All scripts here are a single line, so the line
    // is 1; the column is left open.
    EXPECT_NE(error.find("╭─[:1:"), std::string::npos) << c.script << "\n" << error;
  }
  // What does have a meaning starts and answers.
  expect_all({
      {"RETURN [1, 2][-1] AS a, {a: 1}['a'] AS b, [1, 2][null] AS c, null[0] AS d", "[[2,1,null,null]]"},
      {"RETURN date('2024-03-01').year AS y, duration('P1D').days AS d, head([]) AS h, tail(null) AS t",
       "[[2024,1,null,null]]"},
      {"RETURN [x IN null | x] AS a, [x IN [1] | x] AS b", "[[null,[1]]]"},
  });
}

// Kinds known only per row: the statement fails, with a TypeError, and
// keeps none of its writes.
TEST_F(CapiExpressionAnswers, MeaninglessValuesOfRowKindFailTheStatement) {
  // One property for each kind of value. The kinds become known only when the row is read, so
  // these errors cannot be raised at the start.
  run("CREATE (:V {b: true, k: 5, s: 'abc', f: 1.5, l: [1, 2], d: date('2024-03-01')})");
  nuxo_query_params* params = nuxo_query_params_new();
  // Values are given as JSON text, which is why strings carry their own quotes: "\"abc\"" is the
  // string abc, while "123" is an integer.
  const auto set_json = [&](const char* name, const char* json) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view(json), &err), NUXO_OK) << take_error(err);
  };
  set_json("t", "true");
  set_json("i", "123");
  set_json("s", "\"abc\"");
  set_json("list", "[1, 2]");
  set_json("half", "1.5");
  set_json("key", "\"a\"");
  set_json("map", "{\"a\": 1}");
  // The options only point to the parameters, so these must live until the last script that uses
  // them has run.
  const NuxoExecOptions options{0, 0, params};
  // The shared beginning of the messages; a case appends the kind found at run time, for example
  // "Boolean" for $t.
  const std::string not_indexable = "error: TypeError: InvalidArgumentType: value[index] expects a list, map, node, "
                                    "relationship or null, got ";
  // The wording differs from the start errors: here the code is ListElementAccessByNonInteger,
  // where a literal index is refused with InvalidArgumentType.
  const std::string list_index =
      "error: TypeError: ListElementAccessByNonInteger: list[index] expects an integer or null index, got ";
  // This message is complete as it stands and names no kind, so cases use it without an addition.
  const std::string map_key = "error: TypeError: MapElementAccessByNonString: map[key] expects a string or null key";
  const std::string not_a_list = "error: TypeError: InvalidArgumentType: ";
  // The expected text is a std::string because it is joined at run time; a const char* into the
  // joined temporary would dangle once the array is built.
  struct RowCase {
    const char* script;
    std::string expected;
  };
  // Two answers may surprise: tail() of a non-list is reported as the slice list[from..to], unlike
  // at the start, and a node indexed by an integer gives the map key error, because a node is read
  // by property name like a map.
  const RowCase cases[] = {
      // Parameters.
      {"RETURN $t[0]", not_indexable + "Boolean"},
      {"RETURN $i[0]", not_indexable + "Integer"},
      {"RETURN $s[0]", not_indexable + "String"},
      {"WITH $t AS list, 0 AS idx RETURN list[idx]", not_indexable + "Boolean"},
      {"RETURN $list[$half]", list_index + "Float"},
      {"RETURN $list[$key]", list_index + "String"},
      {"RETURN $map[$i]", map_key},
      {"RETURN [x IN $i | x]", not_a_list + "[... IN list] expects a list or null, got Integer"},
      {"RETURN head($s)", not_a_list + "head() expects a list or null, got String"},
      {"RETURN tail($s)", not_a_list + "list[from..to] expects a list or null, got String"},
      // Properties and row values.
      {"MATCH (n:V) RETURN n.b[0]", not_indexable + "Boolean"},
      {"MATCH (n:V) RETURN n.k[0]", not_indexable + "Integer"},
      {"MATCH (n:V) RETURN n.l[n.f]", list_index + "Float"},
      {"MATCH (n:V) RETURN n.l[n.s]", list_index + "String"},
      {"MATCH (n:V) RETURN n[n.k]", map_key},
      {"MATCH (n:V) RETURN [x IN n.k | x]", not_a_list + "[... IN list] expects a list or null, got Integer"},
      {"MATCH (n:V) RETURN head(n.s)", not_a_list + "head() expects a list or null, got String"},
      {"MATCH (n:V) RETURN n.d.foo", "error: TypeError: InvalidArgumentValue: a Date has no component 'foo'"},
      {"MATCH (n:V) WHERE n.s[0] = 'a' RETURN n.k", not_indexable + "String"},
      {"UNWIND [123] AS x RETURN x[0]", not_indexable + "Integer"},
      {"UNWIND [[1, 2]] AS l UNWIND [1.5] AS i RETURN l[i]", list_index + "Float"},
      {"MATCH (n:V) WITH n, n.k AS k RETURN n[k]", map_key},
      {"UNWIND ['abc'] AS s RETURN tail(s)", not_a_list + "list[from..to] expects a list or null, got String"},
      {"WITH date('2024-03-01') AS d RETURN d.foo", "error: TypeError: InvalidArgumentValue: a Date has no component 'foo'"},
  };
  // All cases get the same options, including those that use no parameter.
  for (const RowCase& c : cases) EXPECT_EQ(json_rows(c.script, &options), c.expected) << c.script;

  // Writes: the failing statement keeps none of them.
  const RowCase writes[] = {
      {"MATCH (n:V) SET n.seen = 1 RETURN n.s[0]", not_indexable + "String"},
      {"MATCH (n:V) SET n.seen = n.l[n.f]", list_index + "Float"},
      {"MATCH (n:V) SET n.seen = 1 RETURN [x IN n.k | x]",
       not_a_list + "[... IN list] expects a list or null, got Integer"},
      {"MATCH (n:V) SET n.seen = 1 WITH n RETURN n.d.foo",
       "error: TypeError: InvalidArgumentValue: a Date has no component 'foo'"},
      {"MATCH (n:V) CREATE (:W {v: head(n.s)})", not_a_list + "head() expects a list or null, got String"},
  };
  for (const RowCase& c : writes) EXPECT_EQ(json_rows(c.script, &options), c.expected) << c.script;
  // One row holding null: the node is still there and none of the statements left its property
  // behind.
  EXPECT_EQ(json_rows("MATCH (n:V) RETURN n.seen"), "[[null]]");
  EXPECT_EQ(json_rows("MATCH (n:W) RETURN count(n)"), "[[0]]");
  // Freed only here, after the last call that was given the options.
  nuxo_query_params_free(params);
}

TEST_F(CapiExpressionAnswers, PropertiesOfADeletedEntityAreNotRead) {
  // The messages name the variable from the script, so the node cases all bind n and the
  // relationship case binds r.
  const std::string node_error =
      "error: EntityNotFound: DeletedEntityAccess: the node n was deleted earlier in the statement; its properties "
      "and labels cannot be read";
  const std::string rel_error =
      "error: EntityNotFound: DeletedEntityAccess: the relationship r was deleted earlier in the statement; its "
      "properties and labels cannot be read";
  struct DeleteCase {
    const char* script;
    std::string expected;
  };
  // The error must come through however the entity is reached: directly, carried on by WITH, or
  // inside an aggregate, where count() may not simply skip the value as it would a null.
  const DeleteCase cases[] = {
      {"MATCH (n:X) DELETE n RETURN n.num", node_error},
      {"MATCH (n:X) DELETE n RETURN labels(n)", node_error},
      {"MATCH (n:X) DELETE n RETURN keys(n)", node_error},
      {"MATCH (n:X) DELETE n RETURN properties(n)", node_error},
      {"MATCH (n:X) DELETE n RETURN n:X", node_error},
      {"MATCH (n:X) DETACH DELETE n RETURN n.num", node_error},
      {"MATCH (n:X) DELETE n WITH n RETURN n.num", node_error},
      {"MATCH (n:X) DELETE n RETURN count(n.num)", node_error},
      {"MATCH ()-[r:T]->() DELETE r RETURN r.num", rel_error},
  };
  for (const DeleteCase& c : cases) {
    // Each case starts from the same graph. DETACH is needed because the nodes joined by T could
    // not be deleted otherwise.
    run("MATCH (n) DETACH DELETE n");
    // Created apart from the T relationship, so that a plain DELETE of X succeeds and the error
    // can come only from the read after it.
    run("CREATE (:X {num: 0})");
    run("CREATE ()-[:T {num: 1}]->()");
    EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
    // Nothing of the failing statement stayed.
    EXPECT_EQ(json_rows("MATCH (n:X) RETURN n.num"), "[[0]]") << c.script;
    // Both entities are checked after each case, since the failed statement must bring back
    // whichever one it deleted.
    EXPECT_EQ(json_rows("MATCH ()-[r:T]->() RETURN r.num"), "[[1]]") << c.script;
  }
  // What stays readable after a DELETE: the type of a deleted relationship,
  // the entity itself, and what the statement did not delete.
  const Case readable[] = {
      {"MATCH ()-[r:T]->() DELETE r RETURN type(r)", R"([["T"]])"},
      {"MATCH (n:X)-[r:T]->(m:Y) DELETE r RETURN n.num, m.num", "[[0,2]]"},
  };
  // These statements succeed and really remove the relationship, so the second case would match
  // nothing if the graph were not built again.
  for (const Case& c : readable) {
    run("MATCH (n) DETACH DELETE n");
    // Here X and Y are the ends of T, so deleting r must leave both nodes readable, with 0 and 2
    // as their values.
    run("CREATE (:X {num: 0})-[:T {num: 1}]->(:Y {num: 2})");
    EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
  }
}

}  // namespace NUXO_FILE_LOCAL
