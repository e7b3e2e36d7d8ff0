// A statement the analysis refuses fails its script where the script starts,
// with a report located in the script, and nothing of the script runs: the
// writing statements before it leave nothing behind, on every entry point.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

// Two tests share this text: one table compares it as the full header of the report, another
// searches for it inside the report. The adjacent literals join into one string, so the space
// before the first closing quote is part of the message, and the text must match what the engine
// prints character for character.
constexpr const char* kExistsMatchWithoutReturn =
    "EXISTS { MATCH pattern } without RETURN is not supported: write EXISTS { pattern WHERE ... } or EXISTS { MATCH "
    "pattern ... RETURN 1 }";
// Expected when a bare pattern such as (n)-[]->() stands where a value is needed. The exists(...)
// and EXISTS { ... } forms get a different message, so a case that moves from one spelling to the
// other needs the other constant.
constexpr const char* kPatternAsValue = "A pattern can only be used as a predicate in WHERE or exists(), not as a value";

// The answers in the tests depend on the shape of this graph. Only the node with v 1 has an
// outgoing relationship and only the node with v 2 has an incoming one, so (n)-->() selects 1 and
// (n)<--() selects 2. Adding to the graph would change many expected rows, and the "2,1" that the
// tests compare with graph_size().
class CapiStartRefusals : public ScriptTest {
 protected:
  // (:P {v: 1})-[:T]->(:P {v: 2}).
  void SetUp() override {
    // GoogleTest calls only this override, so the base fixture has to be set up by hand, and
    // before rows() is first used.
    ScriptTest::SetUp();
    // The CREATE has no RETURN, so rows() gives this text although the write went through; another
    // error would give a different text. A fatal failure here makes GoogleTest skip the test body,
    // so no test runs against a half-built graph.
    ASSERT_EQ(rows("CREATE (:P {v: 1})-[:T]->(:P {v: 2})"), "error: query produced no result tables");
  }

  // Nodes and relationships, as "nodes,relationships".
  std::string graph_size() {
    // Two queries are needed because a node without relationships would not show up in the second
    // one. The arrow makes each relationship match once: without a direction the one :T
    // relationship would match from both ends, and the fixture would count as "2,2". count() gives
    // a row even when nothing matches, so an empty graph reads "0,0" and not an empty string.
    return rows("MATCH (n) RETURN count(n)") + "," + rows("MATCH ()-[r]->() RETURN count(r)");
  }
};

// Each case follows a statement that writes, on the line before it. Each
// answered rows, failed only while the script ran (after the write had
// committed) or leaked an engine text before.
TEST_F(CapiStartRefusals, RefusedAtStartWithALocatedReport) {
  // The type is local to the test, so other tests can declare a Case with other fields. The
  // members point to string literals, which live for the whole program.
  struct Case {
    // Only the second line of the script. The loop puts the writing line before it, which is why
    // the locations in this table start with 2.
    const char* statement;
    const char* error;     // the report's header
    const char* location;  // line:column
  };
  // Columns count from 1 on the statement's own line. In MATCH (n:P) RETURN nn.v the pattern ends
  // at column 11, RETURN fills 13 to 18, and nn starts at 20, hence 2:20. The location is that of
  // the offending piece, not of its clause: a repeated variable is reported at its name inside the
  // parentheses, an unbounded walk at its star, and a wrong UNION at the first clause of the
  // branch after it. Respacing a statement therefore means recounting its column.
  const Case cases[] = {
      // Variables nothing binds, wherever they are read or written.
      {"MATCH (n:P) RETURN nn.v", "Variable `nn` not defined", "2:20"},
      {"MATCH (n:P) WHERE nn.v = 1 RETURN n", "Variable `nn` not defined", "2:19"},
      {"MATCH (n) SET m.x = 1", "Variable `m` not defined", "2:15"},
      {"MATCH (n) SET m = {x: 1}", "Variable `m` not defined", "2:15"},
      {"MATCH (n) SET m += {x: 1}", "Variable `m` not defined", "2:15"},
      {"MATCH (n) SET m:L", "Variable `m` not defined", "2:15"},
      {"MATCH (n) REMOVE m:L", "Variable `m` not defined", "2:18"},
      {"MATCH (n) DETACH DELETE m", "Variable `m` not defined", "2:25"},
      {"RETURN x", "Variable `x` not defined", "2:8"},
      {"MATCH (n) WITH n.v AS v RETURN n", "Variable `n` not defined", "2:32"},
      {"MATCH (n) CREATE (:Q {v: missing})", "Variable `missing` not defined", "2:26"},
      {"MERGE (n:P {v: 1}) ON CREATE SET x.v = 1", "Variable `x` not defined", "2:34"},
      // Functions the engine lacks, and calls it refuses as written.
      {"RETURN toUpper('a')", "Unknown function 'toUpper'", "2:8"},
      {"MATCH (n) WHERE toUpper(n.v) = 'A' RETURN n", "Unknown function 'toUpper'", "2:17"},
      {"MATCH (n) SET n.w = foo.bar(n.v)", "Unknown function 'foo.bar'", "2:21"},
      {"RETURN size()", "size() expects exactly 1 argument", "2:8"},
      {"RETURN coalesce()", "coalesce() expects at least 1 argument", "2:8"},
      {"MATCH (n) RETURN lower(DISTINCT n.v)", "DISTINCT is only supported for aggregate functions: lower/1", "2:18"},
      {"UNWIND [1, 1, 2, null] AS x RETURN count(DISTINCT)", "count() expects 1 argument", "2:36"},
      {"MATCH (n) RETURN count()", "count() expects 1 argument", "2:18"},
      {"MATCH (n) RETURN sum()", "sum() expects 1 argument", "2:18"},
      // What CREATE and MERGE write is new, directed, of one type and length.
      {"CREATE (a)-[:KNOWS]-(b)", "A relationship in CREATE must have a direction (-> or <-)", "2:11"},
      {"CREATE ()-->()", "A relationship in CREATE must have exactly one type", "2:10"},
      {"MERGE (a:P {v: 1}) MERGE (b:P {v: 2}) MERGE (a)-->(b)", "A relationship in MERGE must have exactly one type",
       "2:48"},
      {"CREATE ()-[:T*2]->()", "A relationship in CREATE cannot have a variable length", "2:14"},
      {"CREATE (n:Foo) CREATE (n:Bar)-[:OWNS]->(:Dog)", "Variable 'n' is already declared", "2:24"},
      {"CREATE (n:Foo)-[:T1]->(), (n:Bar)-[:T2]->()", "Variable 'n' is already declared", "2:28"},
      {"MATCH (a) CREATE (a)", "Variable 'a' is already declared", "2:19"},
      {"MATCH (a) CREATE (a {v: 3})-[:T]->()", "Variable 'a' is already declared", "2:19"},
      {"MATCH (a) MERGE (a)", "Variable 'a' is already declared", "2:18"},
      {"MATCH ()-[r]->() CREATE ()-[r:T]->()", "Variable 'r' is already declared", "2:29"},
      {"MERGE (a:K {v: null})", "MERGE cannot match property 'v' to null: no node or relationship has a null property",
       "2:16"},
      {"MERGE (a:A)-[r:X {num: null}]->(b:B)",
       "MERGE cannot match property 'num' to null: no node or relationship has a null property", "2:24"},
      // Aggregates only in projection items.
      {"RETURN [x IN [1, 2, 3] | count(*)]",
       "Aggregate function count() can only be used in the items of RETURN, WITH and their ORDER BY", "2:26"},
      {"MATCH (n) RETURN any(x IN [1] WHERE count(*) > 0)",
       "Aggregate function count() can only be used in the items of RETURN, WITH and their ORDER BY", "2:37"},
      {"MATCH (n) WHERE count(n) > 1 RETURN n",
       "Aggregate function count() can only be used in the items of RETURN, WITH and their ORDER BY", "2:17"},
      {"RETURN count(count(*))",
       "Aggregate function count() can only be used in the items of RETURN, WITH and their ORDER BY", "2:14"},
      {"RETURN count(rand())", "rand() cannot be used in the argument of an aggregate function", "2:14"},
      {"MATCH (a)-->(b) RETURN a.v + b.v, a.v + b.v + count(*)",
       "Variable 'a' is not a grouping key and cannot be mixed with an aggregate", "2:35"},
      {"MATCH (a)-->(b) RETURN a.v + b.v, count(*) AS c ORDER BY a.v + b.v + count(*)",
       "Variable 'a' is not projected and cannot be read after DISTINCT or aggregation", "2:58"},
      {"MATCH (a) WITH a.v % 2 AS k, count(*) AS c ORDER BY sum(a.v) RETURN k",
       "Variable 'a' is not projected and cannot be read after DISTINCT or aggregation", "2:57"},
      // Projections and row counts.
      {"MATCH (a) WITH a, count(*) RETURN a", "An expression in WITH must be aliased with AS", "2:19"},
      {"MATCH (p) RETURN p.v, p.v", "Multiple result columns are named 'p.v'", "2:23"},
      {"MATCH (n) RETURN n LIMIT n.v", "LIMIT cannot read variable 'n': it must be a constant", "2:26"},
      {"MATCH (n) RETURN n SKIP -1", "SKIP must be a non-negative integer, got -1", "2:25"},
      {"RETURN 1 LIMIT 1.5", "LIMIT must be a non-negative integer, got 1.5", "2:16"},
      {"RETURN 1 IN 123", "InvalidArgumentType: IN expects a list or null on its right, got 123", "2:13"},
      {"RETURN 1 IN 2.0", "InvalidArgumentType: IN expects a list or null on its right, got 2.0", "2:13"},
      {"RETURN 1 IN {x: []}", "InvalidArgumentType: IN expects a list or null on its right, got {x: []}", "2:13"},
      {"RETURN 1 AS a UNION RETURN 2 AS a UNION ALL RETURN 3 AS a",
       "UNION and UNION ALL cannot be mixed in one query", "2:45"},
      {"RETURN 1 AS a UNION MATCH (n) SET n.v = 0 RETURN 2 AS a", "UNION branches with writes are not supported yet",
       "2:21"},
      {"MATCH (n) RETURN n UNION ALL MATCH (m) RETURN m",
       R"(DifferentColumnsInUnion: expected columns ["n"], got ["m"])", "2:30"},
      // Operands that certainly are not what their operation takes.
      {"MATCH p = (a) RETURN labels(p) AS l", "InvalidArgumentType: labels() expects a node or null, got p (a path)",
       "2:29"},
      {"MATCH (r) RETURN type(r)", "InvalidArgumentType: type() expects a relationship or null, got r (a node)",
       "2:23"},
      {"MATCH (n) RETURN length(n)", "InvalidArgumentType: length() expects a path or null, got n (a node)", "2:25"},
      {"MATCH ()-[r]->() RETURN length(r)",
       "InvalidArgumentType: length() expects a path or null, got r (a relationship)", "2:32"},
      {"RETURN length('abc')", "InvalidArgumentType: length() expects a path or null, got 'abc' (a string)", "2:15"},
      {"WITH [1, 2] AS l RETURN length(l)", "InvalidArgumentType: length() expects a path or null, got l (a list)",
       "2:32"},
      {"MATCH (n:P) RETURN size(n) AS s", "InvalidArgumentType: size() expects a list, string or null, got n (a node)",
       "2:25"},
      {"MATCH p = (a)-[*]->(b) RETURN size(p)",
       "InvalidArgumentType: size() expects a list, string or null, got p (a path)", "2:36"},
      {"RETURN properties(1)",
       "InvalidArgumentType: properties() expects a node, relationship, map or null, got 1 (an integer)", "2:19"},
      {"RETURN properties('Cypher')",
       "InvalidArgumentType: properties() expects a node, relationship, map or null, got 'Cypher' (a string)",
       "2:19"},
      {"RETURN properties([true, false])",
       "InvalidArgumentType: properties() expects a node, relationship, map or null, got [true, false] (a list)",
       "2:19"},
      {"WITH 123 AS x RETURN x.num",
       "InvalidArgumentType: property access expects a node, relationship, map or null, got x (an integer)", "2:22"},
      {"WITH 'string' AS x RETURN x.num",
       "InvalidArgumentType: property access expects a node, relationship, map or null, got x (a string)", "2:27"},
      {"WITH false AS x RETURN x.num",
       "InvalidArgumentType: property access expects a node, relationship, map or null, got x (a boolean)", "2:24"},
      {"WITH [123, true] AS x RETURN x.num",
       "InvalidArgumentType: property access expects a node, relationship, map or null, got x (a list)", "2:30"},
      {"MATCH (n) MATCH r = (n)-[*]->() WHERE r.name = 'apa' RETURN r",
       "InvalidArgumentType: property access expects a node, relationship, map or null, got r (a path)", "2:39"},
      {"MATCH (n) WHERE (n) RETURN n", "InvalidArgumentType: WHERE expects a boolean or null, got (n) (a node)",
       "2:17"},
      {"MATCH (n) WITH n WHERE n RETURN n", "InvalidArgumentType: WHERE expects a boolean or null, got n (a node)",
       "2:24"},
      {"MATCH (n) DELETE n:Person",
       "InvalidArgumentType: DELETE expects a node, relationship, path or null, got n:Person (a boolean)", "2:18"},
      {"MATCH ()-[r:T]-() DELETE r:T",
       "InvalidArgumentType: DELETE expects a node, relationship, path or null, got r:T (a boolean)", "2:26"},
      {"MATCH () DELETE 1 + 1",
       "InvalidArgumentType: DELETE expects a node, relationship, path or null, got 1 + 1 (an integer)", "2:17"},
      {"RETURN none(x IN ['Clara'] WHERE x % 2 = 0) AS result",
       "InvalidArgumentType: arithmetic expects a number or null, got x (a string)", "2:34"},
      {"RETURN any(x IN [false, true] WHERE x % 2 = 0) AS result",
       "InvalidArgumentType: arithmetic expects a number or null, got x (a boolean)", "2:37"},
      // No property stores a node, relationship or path.
      {"CREATE (a:FN), (b:FN) WITH a, b SET a.l = [a, b]",
       "InvalidPropertyType: a list holding a node cannot be stored as a property, got [a, b]", "2:43"},
      {"CREATE p = (a:FN)-[:R]->() WITH a, p SET a.p = p",
       "InvalidPropertyType: a path cannot be stored as a property, got p", "2:48"},
      {"MATCH ()-[r:T]->() SET r.self = r",
       "InvalidPropertyType: a relationship cannot be stored as a property, got r", "2:33"},
      {"MATCH (a), (b) SET a += {friend: b}",
       "InvalidPropertyType: a node cannot be stored as a property, got {friend: b}", "2:25"},
      {"MATCH (a) MERGE (b:M) ON CREATE SET b.l = [1, a] RETURN b",
       "InvalidPropertyType: a list holding a node cannot be stored as a property, got [1, a]", "2:43"},
      // FOREACH is refused as such, wherever it stands.
      {"MATCH (n) OPTIONAL MATCH (n)-[r]->() FOREACH (x IN r | SET x.hit = 1)", "FOREACH is not supported",
       "2:38"},
      {"FOREACH (x IN [1, 2] | CREATE (:X {v: x}))", "FOREACH is not supported", "2:1"},
      // Calls with an argument count or kind their function never takes.
      {"MATCH (n) RETURN startNode(n)",
       "InvalidArgumentType: startNode() expects a relationship or null, got n (a node)", "2:28"},
      {"MATCH p = (a) RETURN endNode(p)",
       "InvalidArgumentType: endNode() expects a relationship or null, got p (a path)", "2:30"},
      {"RETURN duration.between(null)", "duration.between() expects exactly 2 arguments", "2:8"},
      {"MATCH (n) WHERE date(n.v, 1) IS NULL RETURN n", "date() expects at most 1 argument", "2:17"},
      {"RETURN datetime.fromepoch(1)", "datetime.fromepoch() expects seconds and nanoseconds", "2:8"},
      {"RETURN date.truncate('day')",
       "date.truncate() expects 2 or 3 arguments: a unit, a temporal value and an optional map", "2:8"},
      {"RETURN duration()", "duration() temporal constructor expects exactly 1 argument", "2:8"},
      {"MATCH (n) WHERE exists(n.v, 1) RETURN n", "exists() expects exactly 1 argument", "2:17"},
      // The WHERE inside a pattern reads the pattern's own variables.
      {"MATCH (a)-->(b) WHERE EXISTS { (b)-->(c) WHERE c.v > a.v } RETURN a",
       "Reading 'a' of the enclosing query in the WHERE of EXISTS { pattern WHERE ... } is not supported: "
       "EXISTS { MATCH pattern WHERE ... RETURN 1 } reads it",
       "2:54"},
      {"MATCH (a)-->(b) RETURN size([(b)-->(c) WHERE c.v > a.v | c])",
       "Reading 'a' of the enclosing query in the WHERE of a pattern comprehension is not supported: filter its "
       "list instead: [x IN [pattern | value] WHERE ...]",
       "2:52"},
      // A pattern is a predicate, not a value.
      {"MATCH (n) RETURN (n)-[]->()", kPatternAsValue, "2:18"},
      {"MATCH (n) WITH (n)-[]->() AS x RETURN x", kPatternAsValue, "2:16"},
      {"MATCH (a) RETURN size(()--())", kPatternAsValue, "2:23"},
      {"MATCH (n) SET n.prop = head(nodes(head((n)-[:REL]->()))).foo", kPatternAsValue, "2:40"},
      // Walks are bounded by 64 hops, in every position.
      {"MATCH (a)-[*1..65]->(b) RETURN b", "variable-length relationship bound above 64 is not supported", "2:12"},
      {"OPTIONAL MATCH (a)-[*65]->(b) RETURN b", "variable-length relationship bound above 64 is not supported",
       "2:21"},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-[*70..]->() RETURN 1 } RETURN a",
       "variable-length relationship bound above 64 is not supported", "2:37"},
      {"MATCH (a) SET a.c = size([(a)-[*0..100]->(b) | b])",
       "variable-length relationship bound above 64 is not supported", "2:32"},
  };
  // Checks the starting point before the comparison at the end relies on it. It is an ASSERT
  // because the loop would prove nothing about leftovers if the graph did not begin at two nodes
  // and one relationship.
  ASSERT_EQ(graph_size(), "2,1");
  for (const Case& c : cases) {
    const std::string script = std::string("CREATE (:W)-[:T]->(:W);\n") + c.statement;
    const std::string out = start_error(script);
    // The newline after the error makes this a comparison of the whole first line: a header that
    // goes on after the expected words fails. The statement and the full report are printed on
    // failure, since the cases share this one line and could not be told apart otherwise.
    EXPECT_TRUE(out.starts_with(std::string("Error: ") + c.error + "\n")) << c.statement << "\n" << out;
    // The characters around the location make the match exact. Without the closing bracket an
    // expected 2:2 would also be found in 2:20, and without the opening "[:" it would be found in
    // 12:2.
    EXPECT_NE(out.find(std::string("─[:") + c.location + "]"), std::string::npos) << c.statement << "\n" << out;
  }
  // One count after the loop covers the whole table. If a single refusal had let its first line
  // run, this would read "4,2". It tells that something was left behind but not by which case, so
  // narrow the table to find it.
  EXPECT_EQ(graph_size(), "2,1");
}

// Operands and arguments whose kind is certain (literals, constructors,
// graph variables, aggregates of them) and wrong for their operation were
// refused at start as RETURN items only; in SET, CREATE, MERGE, UNWIND, WITH,
// ORDER BY and WHERE they failed while the statement ran, after the line
// before had committed.
TEST_F(CapiStartRefusals, CertainKindsRefusedAtStartInEveryPosition) {
  // The fields have the same meaning as in the table of the test before: the script's second line,
  // the full header after "Error: ", and the location as line:column.
  struct Case {
    const char* statement;
    const char* error;
    const char* location;
  };
  // The location is that of the operand or argument with the wrong kind, not of the operator. In
  // SET n.x = -'a' the minus stands at column 23 and the string at 24, so 2:24 is expected.
  // Arguments are judged one by one: substring(null, 0, null) is refused at column 40, its third
  // argument, although a null first argument is accepted. A constructor whose literal has the
  // right kind but a bad value, such as date('a'), is reported at the call itself.
  const Case cases[] = {
      // Arithmetic.
      {"MATCH (n:P) SET n.x = 1 / 'a'", "InvalidArgumentType: arithmetic expects a number or null, got 'a' (a string)",
       "2:27"},
      {"MATCH (n:P) SET n.x = 1 % true",
       "InvalidArgumentType: arithmetic expects a number or null, got true (a boolean)", "2:27"},
      {"MATCH (n:P) CREATE (:X {v: 1 - [1, 2]})",
       "InvalidArgumentType: arithmetic expects a number or null, got [1, 2] (a list)", "2:32"},
      {"MATCH (n:P) MERGE (:X {v: 1 * {a: 1}})",
       "InvalidArgumentType: arithmetic expects a number or null, got {a: 1} (a map)", "2:31"},
      {"MATCH (n:P) SET n.x = -'a'",
       "InvalidArgumentType: arithmetic expects a number, duration or null, got 'a' (a string)", "2:24"},
      {"MATCH (n:P) SET n.x = null + n",
       "InvalidArgumentType: arithmetic expects a number, string, boolean, list, temporal value or null, got n (a "
       "node)",
       "2:30"},
      {"MATCH (n:P) WITH n, 1 + date('2020-01-01') AS d RETURN d",
       "InvalidArgumentType: + of an integer expects a number, string, list or null, got date('2020-01-01') (a date)",
       "2:25"},
      {"MATCH (n:P) WITH n, date('2020-01-01') * 2 AS d RETURN d",
       "InvalidArgumentType: arithmetic expects a number, duration or null, got date('2020-01-01') (a date)", "2:21"},
      {"MATCH (n:P) RETURN n.v ORDER BY duration('P1D') - date('2020-01-01')",
       "InvalidArgumentType: arithmetic expects a number, duration or null, got date('2020-01-01') (a date)", "2:51"},
      // Lists, booleans and IN.
      {"MATCH (n:P) UNWIND 'abc'[0..1] AS x RETURN x",
       "InvalidArgumentType: list[from..to] expects a list or null, got 'abc' (a string)", "2:20"},
      {"MATCH (n:P) UNWIND [x IN date('2020-01-01') | x] AS y RETURN y",
       "InvalidArgumentType: [... IN list] expects a list or null, got date('2020-01-01') (a date)", "2:26"},
      {"MATCH (n:P) WITH n WHERE duration('P1D')[0] = 1 RETURN n",
       "InvalidArgumentType: value[index] expects a list, map, node, relationship or null, got duration('P1D') (a "
       "duration)",
       "2:26"},
      {"MATCH (n:P) RETURN n.v ORDER BY 1 IN n", "InvalidArgumentType: IN expects a list or null on its right, got n",
       "2:38"},
      {"MATCH (n:P) WHERE true AND n RETURN n.v", "InvalidArgumentType: AND expects boolean operands, got n (a node)",
       "2:28"},
      {"MATCH (n:P) SET n.x = NOT date('2020-01-01')",
       "InvalidArgumentType: NOT expects boolean operands, got date('2020-01-01') (a date)", "2:27"},
      // Functions.
      {"MATCH p = (n:P)-->() WITH id(p) AS i RETURN i",
       "InvalidArgumentType: id() expects a node, relationship or null, got p (a path)", "2:30"},
      {"MATCH (n:P) SET n.x = size(nodes(n))",
       "InvalidArgumentType: nodes() expects a path or null, got n (a node)", "2:34"},
      {"MATCH (n:P) WITH n, length(duration('P1D')) AS l RETURN l",
       "InvalidArgumentType: length() expects a path or null, got duration('P1D') (a duration)", "2:28"},
      {"MATCH (n:P) SET n.x = toInteger([1])",
       "InvalidArgumentType: toInteger() expects a boolean, number, string or null, got [1] (a list)", "2:33"},
      {"MATCH (n:P) WITH sum('a') AS s RETURN s",
       "InvalidArgumentType: sum() expects a number, duration or null, got 'a' (a string)", "2:22"},
      {"MATCH (n:P) SET n.x = substring('abc', null)",
       "InvalidArgumentType: substring() expects an integer, got null", "2:40"},
      {"MATCH (n:P) WITH n, substring(null, 0, null) AS s RETURN s",
       "InvalidArgumentType: substring() expects an integer, got null", "2:40"},
      {"MATCH p = (n:P)-->() WITH avg(p) AS s RETURN s",
       "InvalidArgumentType: avg() expects a number, duration or null, got p (a path)", "2:31"},
      {"MATCH (n:P) WITH percentileDisc(n.v, 'a') AS s RETURN s",
       "InvalidArgumentType: percentileDisc() expects a number or null, got 'a' (a string)", "2:38"},
      // Temporal constructors of literal arguments.
      {"MATCH (n:P) WITH n, date('a') AS d RETURN d", "invalid date() temporal literal 'a': invalid date", "2:21"},
      {"MATCH (n:P) CREATE (:X {d: time({minute: 1})})", "temporal constructor missing required field 'hour'",
       "2:28"},
      {"MATCH (n:P) WITH n, datetime(date('2020-01-01')) AS d RETURN d",
       "InvalidArgumentType: datetime() expects a string, map, local datetime, datetime or null, got "
       "date('2020-01-01') (a date)",
       "2:30"},
      {"MATCH (n:P) WITH n, date.truncate('day', date('2020-01-01'), 2) AS d RETURN d",
       "date.truncate() temporal truncate third argument must be a map", "2:21"},
  };
  // Many of these statements match the fixture's :P nodes, so they would have rows to work on if
  // they were allowed to run. The checks on the report are as strict as in the test before: full
  // header and exact location.
  for (const Case& c : cases) {
    const std::string out = start_error(std::string("CREATE (:W)-[:T]->(:W);\n") + c.statement);
    EXPECT_TRUE(out.starts_with(std::string("Error: ") + c.error + "\n")) << c.statement << "\n" << out;
    EXPECT_NE(out.find(std::string("─[:") + c.location + "]"), std::string::npos) << c.statement << "\n" << out;
  }
  // The writing first line is what makes a leftover countable here. A property such as n.x set on
  // an existing node would not change the number of nodes or relationships. The check stands
  // before the scripts below, which do write to the graph.
  EXPECT_EQ(graph_size(), "2,1");

  // Kinds that fit, and kinds known only when the statement runs, keep their
  // answers and their run-time checks.
  struct Answer {
    // A complete script this time, run as it stands with no writing line before it.
    const char* script;
    // The form rows() gives: columns are joined by a comma, rows by a vertical bar, and a string
    // inside a list keeps its quotes, as in [1,"b"], while one in its own column does not.
    const char* expected;
  };
  // These guard against refusing too much. January 31 plus one month has no 31st to land on and
  // becomes the last day of February, the 29th in 2020. substring(null, 1) answers null, whereas a
  // null second argument is refused in the table above. In [x IN [n.v] | x * 2] the kind of x
  // depends on a stored value, so it cannot be judged before the statement runs. The last script
  // stores a date on the node with v 1 and reads it back.
  const Answer answers[] = {
      {"RETURN toString(date('2020-01-31') + duration('P1M')), toString(duration('P1D') * 2)", "2020-02-29,P2D"},
      {"RETURN 'a' + 1, 1 + 'a', 'a' + true, [1] + 'b', null - 1", "a1,1a,atrue,[1,\"b\"],null"},
      {"MATCH (n:P {v: 1}) RETURN [x IN [n.v] | x * 2], 2 IN [n.v, 2]", "[2],true"},
      // Null arguments the functions answer with null.
      {"RETURN substring(null, 1), split('a', null), round(1.5, null), range(1, null), toInteger(null)",
       "null,null,null,null,null"},
      {"RETURN date.truncate(null, date('2020-01-01')), duration.between(null, date('2020-01-02')), date(null)",
       "null,null,null"},
      {"MATCH (n:P {v: 1}) WITH n, date('2020-01-01') AS d SET n.d = d RETURN toString(n.d - duration('P1D'))",
       "2019-12-31"},
  };
  for (const Answer& a : answers) EXPECT_EQ(rows(a.script), a.expected) << a.script;
  char* err = nullptr;
  // Both operands of % are stored properties, so their kinds are known only when the row is read.
  // The script passes the check at its start, the first statement stores 'a' in n.s, and the
  // second then fails on 1 % 'a'.
  EXPECT_NE(nuxo_run(db_, "MATCH (n:P {v: 1}) SET n.s = 'a'; MATCH (n:P {v: 1}) SET n.x = n.v % n.s", &err), NUXO_OK);
  // The words differ from the "arithmetic expects" text in the table, which shows that this
  // failure came from the check made while running.
  EXPECT_NE(take_error(err).find("modulo operands must be numeric"), std::string::npos);
  // n.s holds what the first statement stored, so the later failure did not undo it. n.x was not
  // set, and a missing property reads as null.
  EXPECT_EQ(rows("MATCH (n:P {v: 1}) RETURN n.s, n.x"), "a,null");
}

// Every entry point refuses the script before it runs any of it.
TEST_F(CapiStartRefusals, EveryEntryPointRefusesAtStart) {
  // The first line is valid and would create a :W node; the second reads a name that nothing
  // binds. Counting :W nodes at the end then shows whether one of the calls below ran the first
  // line before it looked at the second.
  const char* script = "CREATE (:W);\nMATCH (n:W) RETURN nn";
  // The newline closes the header, so the prefix checks below compare the full first line of the
  // report and not only its beginning.
  const std::string header = "Error: Variable `nn` not defined\n";
  char* err = nullptr;

  EXPECT_NE(nuxo_run(db_, script, &err), NUXO_OK);
  EXPECT_TRUE(take_error(err).starts_with(header));
  // The same pointer serves several calls. Setting it back to null keeps a call that fails without
  // reporting from being checked against the pointer left by the call before it.
  err = nullptr;
  nuxo_table* table = nullptr;
  // This call gets the same script of two statements, and the expected refusal is still the one
  // for the undefined name in the second.
  EXPECT_NE(nuxo_exec_one(db_, script, &table, &err), NUXO_OK);
  EXPECT_TRUE(take_error(err).starts_with(header));
  // EXPLAIN stands before a single statement here. The helper puts "error: " in front of the
  // report, so that is added to the expected header. rfind with position 0 can match only at the
  // very start, which makes the comparison with 0 a prefix test.
  EXPECT_EQ(compact_explain_on(db_, "EXPLAIN MATCH (n:W) RETURN nn").rfind("error: " + header, 0), 0u);

  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  // Written inside the open transaction before the two refusals, so that the commit below can show
  // whether a refused script costs the transaction its earlier work.
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:Kept)", nullptr), NUXO_OK);
  err = nullptr;
  // A refusal inside a transaction concerns the script alone. The transaction stays open and
  // usable, which the next call and the commit depend on.
  EXPECT_NE(nuxo_tx_run(tx, script, &err), NUXO_OK);
  EXPECT_TRUE(take_error(err).starts_with(header));
  err = nullptr;
  // Starts as null so that the check after the call means something: an uninitialised pointer
  // could not show whether a stream was handed out.
  nuxo_tx_stream* stream = nullptr;
  EXPECT_NE(nuxo_tx_exec_start(tx, script, &stream, &err), NUXO_OK);
  // A refused start gives no stream, so the test has nothing to read or close before it commits.
  EXPECT_EQ(stream, nullptr);
  EXPECT_TRUE(take_error(err).starts_with(header));
  // The commit has to succeed after two refused scripts. It also ends the transaction before the
  // counts below, which go through rows() and not through the transaction.
  ASSERT_EQ(nuxo_tx_commit(tx, nullptr), NUXO_OK);

  // The script went to four calls, two on the database and two in the transaction. If one of them
  // had run its first line, there would be a :W node here.
  EXPECT_EQ(rows("MATCH (n:W) RETURN count(n)"), "0");
  // The node written before the refusals was committed with the transaction, so they did not roll
  // it back.
  EXPECT_EQ(rows("MATCH (n:Kept) RETURN count(n)"), "1");
}

// A failure found only while a statement runs still rolls back that
// statement alone: the statements before it stay.
TEST_F(CapiStartRefusals, RunTimeFailuresStayWithTheirStatement) {
  char* err = nullptr;
  // The values come from stored properties, so nothing about their kinds is certain when the
  // script starts. The CREATE completes, and the second statement fails on 1 % 'a' once it reads
  // the node.
  EXPECT_NE(nuxo_run(db_, "CREATE (:W {v: 1, s: 'a'}); MATCH (n:W) RETURN n.v % n.s", &err), NUXO_OK);
  // Only the fact of the failure and what remains in the graph matter in this test, so the text is
  // taken and dropped.
  take_error(err);
  // One row with 1 means the node of the first statement is there, and there once. Had the whole
  // script been rolled back, no row would match.
  EXPECT_EQ(rows("MATCH (n:W) RETURN n.v"), "1");
}

// A pattern test anywhere but as a condition of WHERE (alone or under AND, OR
// and NOT) failed only while its statement ran, in the engine's words.
TEST_F(CapiStartRefusals, PatternTestsOutsideWhereConditionsRefusedAtStart) {
  // This constant is local to the test, but the last refused case of the next test spells out the
  // same words. A change to the message has to be made in both places.
  constexpr const char* kPatternTest =
      "a pattern test (exists(pattern) or EXISTS { ... }) in this position is not supported: use it only as the "
      "WHERE condition of MATCH, OPTIONAL MATCH, WITH or EXISTS { MATCH ... }, alone or joined by AND, OR and NOT";
  struct Case {
    const char* statement;
    const char* error;
    const char* location;
  };
  // What counts is how the test is joined to the rest of the condition, not merely that it stands
  // in a WHERE. NOT exists((n)-->()) IS NULL reads as NOT (exists(...) IS NULL), so the test is an
  // operand of IS NULL and is refused at column 21, although NOT over a test alone is accepted.
  // The last two cases use a bare pattern, as an operand of = and as the condition of CASE, and so
  // expect the message for a pattern used as a value.
  const Case cases[] = {
      {"MATCH (n) RETURN exists((n)-->()) AS e", kPatternTest, "2:18"},
      {"MATCH (n) RETURN EXISTS { (n)-->() } AS q", kPatternTest, "2:18"},
      {"MATCH (n) WITH n, exists((n)-->()) AS x RETURN x", kPatternTest, "2:19"},
      {"MATCH (n) RETURN n.v ORDER BY exists((n)-->())", kPatternTest, "2:31"},
      {"MATCH (n) WHERE exists((n)-->()) XOR n.v = 1 RETURN n", kPatternTest, "2:17"},
      {"MATCH (n) RETURN CASE WHEN exists((n)-->()) THEN 1 ELSE 0 END AS c", kPatternTest, "2:28"},
      {"MATCH (n) RETURN [x IN [1] WHERE exists((n)-->())] AS l", kPatternTest, "2:34"},
      {"MATCH (n) WHERE any(x IN [1] WHERE EXISTS { (n)-->() }) RETURN n", kPatternTest, "2:36"},
      {"MATCH (n) WHERE NOT exists((n)-->()) IS NULL RETURN n", kPatternTest, "2:21"},
      {"MATCH (n) SET n.e = exists((n)-->())", kPatternTest, "2:21"},
      {"MATCH (n) MERGE (x:Q {k: exists((n)-->())})", kPatternTest, "2:26"},
      {"MATCH (n) WITH n WHERE (n)-->() = true RETURN n", kPatternAsValue, "2:24"},
      {"MATCH (n) WHERE CASE WHEN (n)-->() THEN true ELSE false END RETURN n", kPatternAsValue, "2:27"},
  };
  for (const Case& c : cases) {
    const std::string out = start_error(std::string("CREATE (:W)-[:T]->(:W);\n") + c.statement);
    EXPECT_TRUE(out.starts_with(std::string("Error: ") + c.error + "\n")) << c.statement << "\n" << out;
    EXPECT_NE(out.find(std::string("─[:") + c.location + "]"), std::string::npos) << c.statement << "\n" << out;
  }
  // The MERGE case would itself add a :Q node, so a run of the refused statement would show in
  // this count as well as a run of the line before it.
  EXPECT_EQ(graph_size(), "2,1");

  // As conditions of WHERE they answer, on every road.
  struct Answer {
    const char* script;
    const char* expected;
  };
  // The node with v 1 has the outgoing relationship and the node with v 2 the incoming one. In the
  // second script v 1 fails on both sides of OR, while v 2 has nothing outgoing and is above 0. In
  // the third, for v 1, the inner NOT gives false, false OR false stays false, and the outer NOT
  // keeps the node. The OPTIONAL MATCH keeps v 2 with a null m because no relationship leaves it.
  const Answer answers[] = {
      {"MATCH (n:P) WHERE exists((n)-->()) RETURN n.v", "1"},
      {"MATCH (n:P) WHERE NOT (n)-->() AND n.v > 0 OR (n)<--() RETURN n.v", "2"},
      {"MATCH (n:P) WHERE NOT (NOT exists(((n)-->())) OR false) RETURN n.v", "1"},
      {"MATCH (n:P) WHERE EXISTS { (n)-->() } RETURN n.v", "1"},
      {"MATCH (n:P) WITH n WHERE (n)-->() RETURN n.v", "1"},
      {"MATCH (n:P) OPTIONAL MATCH (n)-->(m) WHERE exists((m)<--()) RETURN n.v, m.v ORDER BY n.v", "1,2|2,null"},
      {"MATCH (n:P) WHERE EXISTS { MATCH (n)-->(m) WHERE NOT (m)-->() RETURN 1 } RETURN n.v", "1"},
  };
  // These scripts only read, so their order does not matter and one failing answer does not
  // disturb the next.
  for (const Answer& a : answers) EXPECT_EQ(rows(a.script), a.expected) << a.script;
}

// Near misses of the refused forms keep answering.
// EXISTS { ... RETURN ... } runs as a condition of a MATCH's WHERE, alone,
// joined by AND or under NOT, and returns rows unpaged and unaggregated; the
// pattern form takes one pattern without a path variable. Anything else was
// refused only when the statement ran, after the line before had committed.
TEST_F(CapiStartRefusals, SubqueryTestsRefusedAtStartWhereTheyCannotRun) {
  // Applies to the form with RETURN and only to where it stands. A case whose place is fine but
  // whose content is not, such as LIMIT in the subquery, expects its own message.
  constexpr const char* kPosition =
      "EXISTS { ... RETURN ... } in this position is not supported: use it as the WHERE condition of a MATCH (not "
      "OPTIONAL MATCH), alone, joined by AND or under NOT; EXISTS { pattern WHERE ... } is taken in any condition";
  struct Case {
    const char* statement;
    const char* error;
    const char* location;
  };
  // AND and NOT are each accepted around this form, but an AND under a NOT is not: NOT (n.v > 2
  // AND EXISTS { ... }) is refused. Parentheses do not change the judgement, and the location
  // skips them: the keyword is at column 28 without them and at 30 behind two. Faults inside the
  // braces, such as LIMIT or count(*), are reported at the EXISTS keyword, column 17, and not at
  // the inner clause. Naming r in a walk such as [r*1..2] is refused in the pattern form and in a
  // pattern comprehension.
  const Case cases[] = {
      {"MATCH (n) WITH n WHERE NOT EXISTS { MATCH (n)-->() RETURN 1 } RETURN n", kPosition, "2:28"},
      {"MATCH (n) WHERE n.v > 2 OR EXISTS { MATCH (n)-->() RETURN 1 } RETURN n", kPosition, "2:28"},
      {"MATCH (n) WHERE n.v > 2 OR ((EXISTS { MATCH (n)-->() RETURN 1 })) RETURN n", kPosition, "2:30"},
      {"MATCH (n) WHERE NOT (n.v > 2 AND EXISTS { MATCH (n)-->() RETURN 1 }) RETURN n", kPosition, "2:34"},
      {"MATCH (x) OPTIONAL MATCH (x)-->(n) WHERE EXISTS { MATCH (n)-->() RETURN 1 } RETURN n", kPosition, "2:42"},
      {"MATCH (n) WHERE EXISTS { MATCH (n)-->() RETURN 1 LIMIT 1 } RETURN n",
       "SKIP or LIMIT in the RETURN of EXISTS { ... } is not supported", "2:17"},
      {"MATCH (n) WHERE EXISTS { MATCH (n)-->() RETURN count(*) AS c } RETURN n",
       "An aggregate in the RETURN of EXISTS { ... } is not supported", "2:17"},
      {"MATCH (n) WHERE EXISTS { p = (n)-->() } RETURN n",
       "A path variable in EXISTS { pattern } is not supported: write EXISTS { MATCH p = pattern ... RETURN 1 }",
       "2:17"},
      {"MATCH (n) WHERE EXISTS { (n)-->(), (n)<--() } RETURN n",
       "EXISTS { pattern } of several comma-separated patterns is not supported: write EXISTS { MATCH pattern, "
       "pattern RETURN 1 }",
       "2:17"},
      {"MATCH (n) WHERE EXISTS { (n)-[r*1..2]->(m) WHERE m.v = 2 } RETURN n",
       "Naming the variable-length relationship 'r' in a pattern test is not supported: leave it unnamed, or write "
       "EXISTS { MATCH pattern ... RETURN 1 }",
       "2:17"},
      {"MATCH (n) RETURN size([(n)-[r*1..2]->(m) | m]) AS s",
       "Naming the variable-length relationship 'r' in a pattern test is not supported: leave it unnamed, or write "
       "EXISTS { MATCH pattern ... RETURN 1 }",
       "2:23"},
      {"MATCH (n) RETURN size([p = (n)-->() | p]) AS s",
       "A path variable in a pattern comprehension is not supported: count the pattern's matches with "
       "size([(a)-->(b) | b])",
       "2:24"},
      // MATCH before the pattern without RETURN is neither form of the test.
      {"MATCH (n) WHERE EXISTS { MATCH (n)-->(), (n)<--() } RETURN n",
       kExistsMatchWithoutReturn, "2:17"},
      {"MATCH (n) WHERE EXISTS { MATCH p = (n)-->() } RETURN n", kExistsMatchWithoutReturn, "2:17"},
      {"MATCH (n) WHERE EXISTS { MATCH (n)-[r*1..2]->(m) WHERE m.v = 2 } RETURN n", kExistsMatchWithoutReturn, "2:17"},
      {"WITH 1 AS x MATCH (n) WHERE EXISTS { MATCH (n)-->(m) WHERE m.v > x } RETURN n", kExistsMatchWithoutReturn,
       "2:29"},
      {"MATCH (n) RETURN EXISTS { MATCH (n)-->() } AS e",
       "a pattern test (exists(pattern) or EXISTS { ... }) in this position is not supported: use it only as the "
       "WHERE condition of MATCH, OPTIONAL MATCH, WITH or EXISTS { MATCH ... }, alone or joined by AND, OR and NOT",
       "2:18"},
  };
  for (const Case& c : cases) {
    const std::string out = start_error(std::string("CREATE (:W)-[:T]->(:W);\n") + c.statement);
    EXPECT_TRUE(out.starts_with(std::string("Error: ") + c.error + "\n")) << c.statement << "\n" << out;
    EXPECT_NE(out.find(std::string("─[:") + c.location + "]"), std::string::npos) << c.statement << "\n" << out;
  }
  // The statements in this table only read, so the count could change only through the CREATE
  // placed before each of them.
  EXPECT_EQ(graph_size(), "2,1");

  struct Answer {
    const char* script;
    const char* expected;
  };
  // The accepted neighbours of the refused forms. A NOT directly over the test may be joined by
  // AND: v 1 has an outgoing relationship and drops out, v 2 has only an incoming one and stays.
  // After WITH the pattern form is taken where the form with RETURN is not. With MATCH and RETURN
  // inside the braces, a named walk [r*1..2], a path variable and several patterns are accepted,
  // and a test may hold another test.
  const Answer answers[] = {
      {"MATCH (n:P) WHERE NOT EXISTS { MATCH (n)-->() RETURN 1 } AND (n)<--() RETURN n.v", "2"},
      {"MATCH (n:P) WHERE (EXISTS { MATCH (n)-->() RETURN 1 }) RETURN n.v", "1"},
      {"MATCH (n:P) WHERE EXISTS { (n)-[*1..2]->(m) WHERE m.v = 2 } RETURN n.v", "1"},
      {"MATCH (n:P) WHERE EXISTS { MATCH (n)-[r*1..2]->(m) WHERE m.v = 2 RETURN 1 } RETURN n.v", "1"},
      {"MATCH (n:P) WITH n WHERE NOT EXISTS { (n)-->() } RETURN n.v", "2"},
      {"MATCH (n:P) WHERE EXISTS { MATCH p = (n)-->(), (m:P) RETURN 1 } RETURN n.v", "1"},
      {"MATCH (n:P) WHERE EXISTS { MATCH (n)-->(m) WHERE EXISTS { MATCH (m)<--() RETURN 1 } RETURN 1 } RETURN n.v",
       "1"},
  };
  for (const Answer& a : answers) EXPECT_EQ(rows(a.script), a.expected) << a.script;
}

// Each script keeps close to something the start check refuses and has to answer all the same.
// Tightening a rule there should be tried against this table, since a refusal that reaches too far
// shows up here as an error text in place of rows.
TEST_F(CapiStartRefusals, ValidNearMissesStillAnswer) {
  struct Case {
    const char* script;
    const char* expected;
  };
  // The cases share one graph and run in order, and the order matters: the CREATE with :U gives
  // the node with v 1 a second outgoing relationship, after which size([(a)-->(b) | b.v]) would
  // answer 2 instead of 1. n.v + count(*) is allowed because n.v is itself a projected item and so
  // a grouping key. LIMIT 1 + 1 is an expression but a constant one, and keeps 3 and 1. MERGE,
  // unlike CREATE, takes a relationship without a direction. Where both groups count 1, k decides
  // the order, so 0 comes first.
  const Case cases[] = {
      {"MATCH (n:P) WITH n.v AS v RETURN v ORDER BY v", "1|2"},
      {"MATCH (n:P) WITH n, n.v AS v RETURN n.v + v ORDER BY v", "2|4"},
      {"MATCH (a:P {v: 1}) RETURN size([(a)-->(b) | b.v])", "1"},
      {"UNWIND [1, 2] AS x RETURN [y IN [x] | y + x] AS l", "[2]|[4]"},
      {"UNWIND [1, 2] AS x RETURN size(collect(x)), [y IN collect(x) | y * 2]", "2,[2,4]"},
      {"MATCH (n:P) RETURN n.v, n.v + count(*) AS c ORDER BY n.v", "1,2|2,3"},
      {"MATCH (n:P) RETURN n.v % 2 AS k, count(*) AS c ORDER BY count(*), k", "0,1|1,1"},
      {"MATCH (n:P) RETURN count(n) AS c ORDER BY count(n)", "2"},
      {"UNWIND [3, 1, 2] AS x RETURN x LIMIT 1 + 1", "3|1"},
      {"RETURN 1 IN [1, 2], 1 IN null, 1 IN []", "true,null,false"},
      {"RETURN count(*), COUNT(1), Coalesce(null, 2)", "1,1,2"},
      {"RETURN date('2020-01-02').day, datetime.fromepoch(0, 0).year, duration.between(date('2020-01-01'), "
       "date('2020-01-03')).days",
       "2,1970,2"},
      {"MATCH (a:P {v: 1}), (b:P {v: 2}) MERGE (a)-[:T]-(b) RETURN a.v", "1"},
      {"MATCH (a:P {v: 1}) CREATE (a)-[:U]->(:Q) RETURN a.v", "1"},
      {"MATCH (a:P {v: 1}) MERGE (a)-[:T]->(b:P {v: 2}) RETURN b.v", "2"},
      {"MATCH (a) WHERE exists((a)-->()) RETURN a.v", "1"},
      {"RETURN 1 AS a UNION ALL RETURN 1 AS a UNION ALL RETURN 2 AS a", "1|1|2"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
}

// EXISTS { MATCH pattern [WHERE ...] } without RETURN is refused where it is
// written, wherever the test stands and whatever the road; the script runs
// nothing. It answered as the pattern form.
TEST_F(CapiStartRefusals, ExistsMatchWithoutReturnRefusedAtStart) {
  // There is no field for the error because the cases share one message,
  // kExistsMatchWithoutReturn.
  struct Case {
    const char* statement;
    const char* location;  // line:column
  };
  // The test to blame is the one that lacks RETURN, even inside another test. In the pattern form
  // holding a nested EXISTS { MATCH (m)<--() }, the outer keyword at column 19 is fine and the
  // inner one at 44 is reported. The last case would also write n.seen, which the check at the end
  // of the test looks for.
  const Case cases[] = {
      {"MATCH (n:P) WHERE EXISTS { MATCH (n)-->() } RETURN n.v", "2:19"},
      {"MATCH (n:P) WHERE EXISTS { MATCH (n)-->(m) WHERE m.v > 1 } RETURN n.v", "2:19"},
      {"MATCH (n:P) WHERE NOT EXISTS { MATCH (n)-->() } RETURN n.v", "2:23"},
      {"MATCH (n:P) WHERE n.v > 1 OR EXISTS { MATCH (n)-->() } RETURN n.v", "2:30"},
      {"MATCH (n:P) WITH n WHERE EXISTS { MATCH (n)<--() } RETURN n.v", "2:26"},
      {"MATCH (n:P) OPTIONAL MATCH (n)-->(m) WHERE EXISTS { MATCH (m)<--() } RETURN n.v", "2:44"},
      {"MATCH (n:P) WHERE EXISTS { MATCH (n)-[*1..2]->(m) WHERE m.v = 2 } RETURN n.v", "2:19"},
      {"MATCH (n:P) WHERE EXISTS { (n)-->(m) WHERE EXISTS { MATCH (m)<--() } } RETURN n.v", "2:44"},
      {"MATCH (n:P) WHERE EXISTS { MATCH (n)-->(m) WHERE NOT EXISTS { MATCH (m)-->() } RETURN 1 } RETURN n.v", "2:54"},
      {"MATCH (n:P) WHERE EXISTS { MATCH (n)-->() } SET n.seen = true RETURN n.v", "2:19"},
  };
  for (const Case& c : cases) {
    // A single node is enough as the write before the statement; if it were left behind, the count
    // below would read "3,1".
    const std::string out = start_error(std::string("CREATE (:W);\n") + c.statement);
    // Searches the whole report instead of comparing its first line, so text around the message is
    // allowed here. The location is still matched exactly through its brackets.
    EXPECT_NE(out.find(kExistsMatchWithoutReturn), std::string::npos) << c.statement << "\n" << out;
    EXPECT_NE(out.find(std::string("[:") + c.location + "]"), std::string::npos) << c.statement << "\n" << out;
  }
  EXPECT_EQ(graph_size(), "2,1");
  // An empty string means a result with no rows. A missing n.seen reads as null, which WHERE does
  // not accept as true, so a row here would mean the SET in the last case had run.
  EXPECT_EQ(rows("MATCH (n:P) WHERE n.seen RETURN n.v"), "");
}

// A name the pattern form of EXISTS declares has no value after the test:
// reading or matching it later is refused there, before anything runs. It
// failed while running, unlocated, or matched as the test's node.
TEST_F(CapiStartRefusals, PatternTestVariablesRefusedAfterTheTest) {
  // Only the end of the message, without the name in front, because the cases use different names:
  // b in most of them and r in one. The loop therefore searches for it and cannot compare a full
  // header.
  constexpr const char* kNoValue =
      "is declared only inside a pattern test (EXISTS { pattern }): it has no value after it";
  struct Case {
    const char* statement;
    const char* location;  // line:column of the later use
  };
  // The location is the later use and not the declaration inside the braces. In the first case the
  // test closes at column 38, RETURN starts at 40, and b stands at 52. A later use counts as such
  // even in the same WHERE, as with AND b.v > 0, and even where a new MATCH (b:P) could have bound
  // the name afresh.
  const Case cases[] = {
      {"MATCH (a:P) WHERE EXISTS { (a)-->(b) } RETURN a.v, b.v", "2:52"},
      {"MATCH (a:P) WHERE EXISTS { (a)-->(b) } MATCH (b:P) RETURN a.v, b.v", "2:47"},
      {"MATCH (a:P) WHERE EXISTS { (a)-->(b) } OPTIONAL MATCH (a)<--(b) RETURN a.v", "2:62"},
      {"MATCH (a:P) WHERE EXISTS { (a)-->(b) } WITH a, b RETURN a.v", "2:48"},
      {"MATCH (a:P) WHERE EXISTS { (a)-[r]->() } RETURN type(r)", "2:54"},
      {"MATCH (a:P) WHERE EXISTS { (a)-->(b) } SET b.x = 1", "2:44"},
      {"MATCH (a:P) WHERE EXISTS { (a)-->(b) } AND b.v > 0 RETURN a.v", "2:44"},
  };
  for (const Case& c : cases) {
    const std::string out = start_error(std::string("CREATE (:W);\n") + c.statement);
    EXPECT_NE(out.find(kNoValue), std::string::npos) << c.statement << "\n" << out;
    EXPECT_NE(out.find(std::string("[:") + c.location + "]"), std::string::npos) << c.statement << "\n" << out;
  }
  // Besides the node on the first line, the SET case would change the graph too, but only by a
  // property, which this count does not include.
  EXPECT_EQ(graph_size(), "2,1");

  // Inside the test, and names bound before it, answer as they did.
  const std::pair<const char*, const char*> answers[] = {
      {"MATCH (a:P) WHERE EXISTS { (a)-->(b) WHERE b.v > 1 } RETURN a.v", "1"},
      {"MATCH (a:P) WHERE EXISTS { (a)-->(b) WHERE EXISTS { (b)<--() } } RETURN a.v", "1"},
      {"MATCH (a:P), (b:P) WHERE EXISTS { (a)-->(b) } RETURN a.v, b.v", "1,2"},
      {"MATCH (a:P) WHERE EXISTS { (a)-->(b) } RETURN a.v", "1"},
  };
  // When b is bound by the MATCH before the test, the test only reads it, so b.v has a value
  // afterwards. Of the four pairs of :P nodes only 1 with 2 has the relationship, which gives
  // "1,2". Inside the braces the declared name can be read by the test's own WHERE and by a test
  // nested in it.
  for (const auto& [script, expected] : answers) EXPECT_EQ(rows(script), expected) << script;
}

// Names whose kind is not certain, and inner names that shadow outer ones,
// are never refused for the kind they might have.
TEST_F(CapiStartRefusals, ShadowedAndUncertainKindsAnswer) {
  struct Case {
    const char* script;
    const char* expected;
  };
  // In the shadowing cases the outer value is often one that would fail if it were used. With x
  // bound to 0, [x IN [1, 2] | 10 / x] has to divide by the inner 1 and 2, giving 10 and 5, and x
  // reads 0 again after the list. A string x outside would make x.num a certain error, but the
  // inner x is a map. In the later cases the kind comes from a list element, a stored property or
  // a null, and an OPTIONAL MATCH that finds nothing leaves nulls that labels(), type() and
  // length() answer with null.
  const Case cases[] = {
      // The inner name holds inside its comprehension only.
      {"WITH 0 AS x RETURN [x IN [1, 2] | 10 / x] AS l", "[10,5]"},
      {"UNWIND [0] AS x RETURN [x IN [1, 2] | 10 / x] AS l, x", "[10,5],0"},
      {"WITH 'a' AS x RETURN [x IN [{num: 1}] | x.num] AS l", "[1]"},
      {"WITH [1] AS x RETURN any(x IN [{v: 2}] WHERE x.v = 2) AS b", "true"},
      {"MATCH (r:P {v: 1}) RETURN [r IN [[1, 2]] | size(r)] AS l, r.v", "[2],1"},
      {"MATCH p = (:P {v: 1})-->() RETURN [p IN [{name: 'a'}] | p.name] AS l, length(p)", "[\"a\"],1"},
      {"RETURN [x IN ['a'] | [x IN [3] | x % 2]] AS l", "[[1]]"},
      {"WITH 123 AS x WITH {num: 1} AS x RETURN x.num", "1"},
      {"WITH 1 AS y, 2 AS z RETURN [y IN [5] | y + z] AS l, z, y", "[7],2,1"},
      {"WITH 1 AS y, 2 AS z RETURN [y IN [5] WHERE y > z | y] AS l, z", "[5],2"},
      // Values of no certain kind, maps and nulls.
      {"UNWIND [{num: 1}] AS m RETURN m.num", "1"},
      {"MATCH (n:P {v: 1}) WITH n.v AS v RETURN [x IN [v] | x % 2] AS l", "[1]"},
      {"WITH {num: 1} AS x RETURN x.num, properties(x).num", "1,1"},
      {"WITH null AS x RETURN x.num, properties(null), labels(null), type(null)", "null,null,null,null"},
      {"RETURN length(null) AS l, size(null) AS s", "null,null"},
      {"OPTIONAL MATCH p = (n:Nope)-[r]->() RETURN labels(n), type(r), length(p), n.v", "null,null,null,null"},
      {"MATCH p = (a:P {v: 1})-[r]->() RETURN type(r), labels(a), length(p), size(nodes(p))", "T,[\"P\"],1,2"},
      {"RETURN none(x IN [1, 3] WHERE x % 2 = 0), [x IN ['a'] | x + 'b']", "true,[\"ab\"]"},
      {"MATCH (n:P) WHERE n.v = 1 AND (n)-->() RETURN n.v", "1"},
  };
  // The scripts only read, so each one sees the fixture's graph unchanged. A refusal would come
  // back from rows() as text and fail the comparison, with the script printed beside it.
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
}

}  // namespace
