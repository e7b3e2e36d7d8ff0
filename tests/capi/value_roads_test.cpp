// Values through the C functions on every road a query gives them: floats
// keep every bit (checked on their bit patterns), lists and maps of any
// length build, range() refuses what it cannot make, values without a
// meaning are errors, and a map held in a variable answers every key
// spelling.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

// The first cell of the first row, copied out of the cursor.
struct Cell {
  // Stays -1 when the statement fails or yields no row, which lets a test tell that no cell was
  // read.
  int32_t kind = -1;
  double float_value = 0;
  // Owns its bytes, so it stays usable after first_cell has closed the cursor and the table.
  std::string text;
  // Empty unless starting the statement or fetching the row failed. The expect helpers check it
  // first, so that a failure shows the engine's message rather than a wrong kind.
  std::string error;
};

class CapiValueRoads : public ScriptTest {
 protected:
  // Runs the script, fetches one row and copies its first cell. The result comes back by value,
  // and the cursor and table are closed before returning, so callers have nothing to release.
  Cell first_cell(const std::string& script, const nuxo_query_params* params = nullptr) {
    const NuxoExecOptions options{0, 0, params};
    nuxo_table* table = nullptr;
    char* err = nullptr;
    Cell out;
    // A failure at this point returns before a cursor is opened; the message is taken over through
    // take_error.
    if (nuxo_exec_one_with_options(db_, script.c_str(), &options, &table, &err) != NUXO_OK) {
      out.error = take_error(err);
      return out;
    }
    nuxo_rows* cursor = nullptr;
    EXPECT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
    // The buffer has room for four columns, but only the first is looked at, so the scripts passed
    // in return a single column.
    NuxoResultCell cells[4];
    std::uint64_t n = 0;
    const int rc = nuxo_rows_next(cursor, cells, 4, &n, &err);
    // A return of 1 means a row was read and 0 means there was none, which leaves kind at -1 and
    // error empty. Other codes are failures whose message is kept.
    if (rc == 1) {
      out.kind = cells[0].kind;
      out.float_value = cells[0].float_value;
      out.text.assign(reinterpret_cast<const char*>(cells[0].ptr), cells[0].len);
    } else if (rc != 0) {
      out.error = take_error(err);
    }
    // The cursor was opened on the table, so it is closed first. By now the text has been copied
    // out of the cell.
    nuxo_rows_close(cursor);
    nuxo_table_close(table);
    return out;
  }

  // For statements run for their effect. A failed ASSERT leaves this helper alone, not the test
  // that called it, so the checks after it still run.
  void run(const std::string& script) {
    char* err = nullptr;
    // The streamed message is evaluated only when the assertion fails, which is after nuxo_run has
    // had its chance to fill err.
    ASSERT_EQ(nuxo_run(db_, script.c_str(), &err), NUXO_OK) << script << ": " << take_error(err);
  }
};

// Comparing bit patterns is stricter than ==, which treats -0.0 and 0.0 as equal.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Every element of a JSON list cell must be a float with the bits of `want`.
void expect_float_list(const Cell& cell, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(cell.error, "") << what;
  // The kind is checked before parsing, so a scalar cell fails with its text shown instead of
  // reaching the JSON parser.
  ASSERT_EQ(cell.kind, NUXO_CELL_JSON) << what << ": " << cell.text;
  const auto list = nlohmann::json::parse(cell.text);
  ASSERT_TRUE(list.is_array()) << what << ": " << cell.text;
  // The sizes must agree before the loop, which indexes both lists by the positions of want.
  ASSERT_EQ(list.size(), want.size()) << what << ": " << cell.text;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // A 1.0 printed as 1 would parse as an integer and still convert to the same double, so the
    // bits alone would not notice that the value had lost its float type.
    ASSERT_TRUE(list[i].is_number_float()) << what << ": " << cell.text;
    EXPECT_EQ(bits(list[i].get<double>()), bits(want[i])) << what << ": " << cell.text;
  }
}

// The scalar counterpart of expect_float_list. The check on the kind rejects an integer cell even
// where the number would be equal.
void expect_float(const Cell& cell, double want, const std::string& what) {
  ASSERT_EQ(cell.error, "") << what;
  ASSERT_EQ(cell.kind, NUXO_CELL_FLOAT) << what << ": " << cell.text;
  EXPECT_EQ(bits(cell.float_value), bits(want)) << what << ": " << cell.float_value;
}

struct FloatCase {
  // Pasted into the script as it stands, so it has to be valid both as Cypher and as the text
  // given to toFloat().
  const char* literal;
  // The same number as read by the C++ compiler, which serves as the reference for the bits.
  double value;
};

// Values that SQLite's own decimal reading or JSON printing (15 digits)
// changes, and the signed zero.
const FloatCase kFloats[] = {
    {"0.30000000000000004", 0.30000000000000004},
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"-0.0", -0.0},
    {"123456789.12345679", 123456789.12345679},
    {"1e-300", 1e-300},
    {"1.5e-300", 1.5e-300},
    {"4.9e-324", 4.9e-324},
    {"2.2250738585072014e-308", 2.2250738585072014e-308},
    {"-8.98846567431158e307", -8.98846567431158e307},
    {"1.0", 1.0},
};

TEST_F(CapiValueRoads, FloatsKeepEveryBitOnEveryRoad) {
  for (const FloatCase& c : kFloats) {
    const std::string v = c.literal;
    expect_float(first_cell("RETURN " + v + " AS x"), c.value, "literal " + v);
    expect_float(first_cell("WITH " + v + " AS x RETURN x"), c.value, "WITH " + v);
    expect_float(first_cell("UNWIND [" + v + ", " + v + "] AS x RETURN x"), c.value, "UNWIND " + v);
    // The 2.5 beside the value shows that neighbours in a list are kept as well, and it gives the
    // list a second element whose position is checked.
    expect_float_list(first_cell("RETURN [" + v + ", 2.5] AS l"), {c.value, 2.5}, "list literal " + v);
    expect_float_list(first_cell("WITH [" + v + "] AS l RETURN l"), {c.value}, "list through WITH " + v);
    // The list is built from a variable instead of literals, so the value has already passed
    // through WITH before it is placed in the list.
    expect_float_list(first_cell("WITH " + v + " AS x RETURN [x, x] AS l"), {c.value, c.value},
                      "list built of " + v);
    expect_float_list(first_cell("WITH " + v + " AS x WITH [x] AS l RETURN l"), {c.value},
                      "list built of " + v + " through WITH");
    expect_float(first_cell("WITH " + v + " AS x WITH x AS y RETURN y"), c.value, "WITH twice " + v);
    // toFloat() gets the number as a string, which tests the function's own reading of the digits
    // rather than that of a literal in the script.
    expect_float(first_cell("WITH toFloat('" + v + "') AS x RETURN x"), c.value, "toFloat through WITH " + v);
    // Elements read out of a list or map held in a variable.
    const std::string list = "[" + v + ", " + v + "]";
    expect_float(first_cell("WITH " + list + " AS l RETURN l[0]"), c.value, "element of a list in a variable " + v);
    // A negative index counts from the end, so -1 reads the second of the two equal elements.
    expect_float(first_cell("WITH " + list + " AS l RETURN l[-1]"), c.value, "last element " + v);
    expect_float(first_cell("WITH " + list + " AS l UNWIND l AS x RETURN x"), c.value, "UNWIND of a variable " + v);
    expect_float(first_cell("UNWIND [" + list + "] AS l RETURN l[1]"), c.value, "element after UNWIND " + v);
    expect_float_list(first_cell("WITH " + list + " AS l RETURN [x IN l | x] AS r"), {c.value, c.value},
                      "comprehension over a variable " + v);
    // One map carries the value twice, as a plain member and inside a list member, so both ways of
    // reading a member can use the same text.
    const std::string map = "{a: " + v + ", b: [" + v + "]}";
    expect_float(first_cell("WITH " + map + " AS m RETURN m.a"), c.value, "member of a map in a variable " + v);
    expect_float(first_cell("WITH " + map + " AS m RETURN m['a']"), c.value, "member by a key value " + v);
    expect_float_list(first_cell("WITH " + map + " AS m RETURN m.b"), {c.value}, "list member " + v);
    expect_float(first_cell("UNWIND [" + map + ", " + map + "] AS m RETURN m.a"), c.value, "member after UNWIND " + v);
    expect_float(first_cell("WITH [" + map + "] AS l UNWIND l AS m RETURN m.a"), c.value,
                 "member after UNWIND of a variable " + v);
    expect_float_list(first_cell("WITH [" + map + "] AS l RETURN [m IN l | m.a] AS r"), {c.value},
                      "member in a comprehension " + v);

    // set_f64 takes the double itself, so no decimal text is involved on the way in. The handle is
    // made anew for each value and freed after both reads.
    nuxo_query_params* params = nuxo_query_params_new();
    ASSERT_EQ(nuxo_query_params_set_f64(params, text_view("p"), c.value, nullptr), NUXO_OK);
    expect_float(first_cell("RETURN $p AS x", params), c.value, "parameter " + v);
    expect_float_list(first_cell("RETURN [$p, $p] AS l", params), {c.value, c.value}, "parameter list " + v);
    nuxo_query_params_free(params);
  }
}

// Random doubles, many of which a reading that is not correctly rounded
// gets one ulp off, read back from a member of a map.
TEST_F(CapiValueRoads, RandomFloatsReadExactlyFromMapMembers) {
  // The fixed seed makes the generator yield the same sequence in each run, so a failing value can
  // be reproduced.
  std::mt19937_64 random(29);
  for (int i = 0; i < 200; ++i) {
    double d = 0;
    // Random bits may spell an infinity or a NaN, which have no numeric literal. Drawing again
    // until the value is finite keeps signs, tiny values and subnormals in play.
    do {
      d = std::bit_cast<double>(random());
    } while (!std::isfinite(d));
    char buffer[40];
    // Seventeen significant digits are enough to identify any double. The longest result, with
    // sign, point and a three-digit exponent, takes 24 characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    std::string v = buffer;
    if (auto plus = v.find("e+"); plus != std::string::npos) v.erase(plus + 1, 1);  // Cypher spells no '+'
    // Text with neither a point nor an exponent would be read as an integer, so 5 becomes 5.0.
    if (v.find_first_of(".e") == std::string::npos) v += ".0";
    expect_float(first_cell("WITH {a: " + v + "} AS m RETURN m.a"), d, "member " + v);
    expect_float(first_cell("UNWIND [{a: " + v + "}] AS m RETURN m.a"), d, "member after UNWIND " + v);
  }
}

TEST_F(CapiValueRoads, FloatsArriveExactInStorage) {
  int i = 0;
  for (const FloatCase& c : kFloats) {
    const std::string v = c.literal;
    // Each value gets its own labels, such as W0, W0t and W0u for the first, so that a MATCH finds
    // the nodes of one write and not those of an earlier round.
    const std::string label = "W" + std::to_string(i++);
    run("WITH " + v + " AS x CREATE (:" + label + " {k: x})");
    expect_float(first_cell("MATCH (n:" + label + ") RETURN n.k"), c.value, "written through WITH " + v);
    run("WITH toFloat('" + v + "') AS x CREATE (:" + label + "t {k: x})");
    expect_float(first_cell("MATCH (n:" + label + "t) RETURN n.k"), c.value, "written through toFloat " + v);
    // Two nodes are written, one for each list element. The filter k <> 2.5 in the read leaves the
    // node with the tested value, which works because 2.5 is not in kFloats.
    run("WITH [" + v + ", 2.5] AS l UNWIND l AS x CREATE (:" + label + "u {k: x})");
    expect_float(first_cell("MATCH (n:" + label + "u) WHERE n.k <> 2.5 RETURN n.k"), c.value,
                 "written through UNWIND of a list in a variable " + v);
  }
  // Whole numbers are the delicate case for a stored list: both elements must come back as floats,
  // not as 1 and 2.
  run("WITH [1.0, 2.0] AS l CREATE (:V {k: l})");
  expect_float_list(first_cell("MATCH (n:V) RETURN n.k"), {1.0, 2.0}, "float list through WITH");
}

TEST_F(CapiValueRoads, OutOfRangeFloatLiteralIsAnErrorAtTheLiteral) {
  // The largest finite double is about 1.8e308, so this literal has no finite value. It must be an
  // error and not turn into infinity.
  const Cell cell = first_cell("RETURN 1.34E999");
  EXPECT_NE(cell.error.find("Floating point number is too large"), std::string::npos) << cell.error;
  // No cell was read, so kind still has its initial value.
  EXPECT_EQ(cell.kind, -1);
}

// "0, 1, ..., n-1" with each item written by `item`.
template <class F>
std::string items(int n, F item) {
  std::string out;
  // The separator is a plain character pointer, so item has to return a std::string for the + to
  // join text. That is why some callers wrap their literals in std::string. With n 3 and plain
  // numbers the result is 0, 1, 2.
  for (int i = 0; i < n; ++i) out += (i > 0 ? ", " : "") + item(i);
  return out;
}

TEST_F(CapiValueRoads, ListsAndMapsOfAnyLength) {
  const auto number = [](int i) { return std::to_string(i); };
  // The variable z makes each element an expression to compute rather than a literal. With z at 0,
  // element i still equals i, so index 1000 must give 1000.
  const auto computed = [](int i) { return "z + " + std::to_string(i); };
  const auto entry = [](int i) { return "k" + std::to_string(i) + ": 1"; };
  // Gives every key the value of z, which the scripts set to 1, so k1000 reads as 1 just as in the
  // literal map.
  const auto computed_entry = [](int i) { return "k" + std::to_string(i) + ": z"; };
  struct Case {
    std::string script;
    std::string expected;
  };
  // Reading the last element shows that a long list was not cut short, which the size alone would
  // not prove for its content. Index 39 is odd, so the alternating lists end in true and 1, and
  // 0x39 is 57. The doubled backslash puts an escape into the script, which comes back as a real
  // line break.
  const Case cases[] = {
      {"RETURN size([" + items(2000, number) + "]) AS s", "2000"},
      {"RETURN [" + items(2000, number) + "][1999] AS s", "1999"},
      {"WITH 0 AS z RETURN size([" + items(2000, computed) + "]) AS s", "2000"},
      {"WITH 0 AS z RETURN [" + items(1001, computed) + "][1000] AS s", "1000"},
      {"RETURN size(keys({" + items(1001, entry) + "})) AS s", "1001"},
      {"RETURN {" + items(1001, entry) + "}.k1000 AS s", "1"},
      {"WITH 1 AS z RETURN size(keys({" + items(1001, computed_entry) + "})) AS s", "1001"},
      {"WITH 1 AS z RETURN {" + items(1001, computed_entry) + "}.k1000 AS s", "1"},
      // Long lists of literal tokens of every kind.
      {"RETURN [" + items(40, [](int i) { return "'s" + std::to_string(i) + "\\n'"; }) + "][39] AS s", "s39\n"},
      {"RETURN [" + items(40, [](int i) { return "0x" + std::to_string(i); }) + "][39] AS s", "57"},
      {"RETURN [" + items(40, [](int i) { return std::to_string(i) + ".5"; }) + "][39] AS s", "39.5f"},
      {"RETURN [" + items(40, [](int i) { return std::string(i % 2 == 0 ? "null" : "true"); }) + "][39] AS s", "true"},
      {"RETURN [" + items(40, [](int i) { return std::string(i % 2 == 0 ? "'a'" : "1"); }) + "][39] AS s", "1"},
  };
  // The scripts run to thousands of characters, so a failure shows only the first 60.
  for (const Case& c : cases) EXPECT_EQ(rows(c.script.c_str()), c.expected) << c.script.substr(0, 60);

  const std::string long_list = "[" + items(1001, number) + "]";
  nuxo_query_params* params = nuxo_query_params_new();
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view("p"), text_view(long_list), nullptr), NUXO_OK);
  const NuxoExecOptions with{0, 0, params};
  EXPECT_EQ(rows("RETURN size($p) AS s", &with), "1001");
  // Even positions hold their index and odd ones a string, so the parameter is a long list without
  // a single element type.
  const std::string mixed = "[" + items(1001, [](int i) { return i % 2 == 0 ? std::to_string(i) : "\"a\""; }) + "]";
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view("m"), text_view(mixed), nullptr), NUXO_OK);
  EXPECT_EQ(rows("RETURN size($m) AS s", &with), "1001");
  nuxo_query_params_free(params);

  // The last element is read back as well as the size, so a list cut short or reordered in storage
  // would show.
  run("WITH [" + items(2000, number) + "] AS x CREATE (:V {k: x})");
  EXPECT_EQ(rows("MATCH (v:V) RETURN size(v.k), v.k[1999]"), "2000,1999");
}

TEST_F(CapiValueRoads, RangeRefusesFloatsAndRangesTooLongToBuild) {
  struct Case {
    const char* script;
    const char* expected;
  };
  // The limit counts values, not the size of the bounds: 1 to 10000000 in steps of 7 makes 9999999
  // / 7 + 1 = 1428572 values and passes. The range from the smallest integer to 1 has
  // 9223372036854775810 values, more than a signed 64-bit integer can hold, and the message must
  // still give that count. The range ending at the largest integer must stop without stepping past
  // it.
  const Case cases[] = {
      {"RETURN range(1, 3) AS r", "[1,2,3]"},
      {"RETURN range(3, 1, -1) AS r", "[3,2,1]"},
      {"RETURN range(1, null) AS r", "null"},
      {"WITH 9223372036854775806 AS a RETURN range(a, 9223372036854775807) AS r",
       "[9223372036854775806,9223372036854775807]"},
      {"UNWIND [3.5, 1e308, 1.0/0] AS f RETURN range(1, f) AS r",
       "error: TypeError: range() arguments must be integers"},
      {"UNWIND ['1'] AS t RETURN range(t, 3) AS r", "error: TypeError: range() arguments must be integers"},
      {"RETURN range(-9223372036854775808, 1) AS r",
       "error: range() would make 9223372036854775810 values, more than the limit of 10000000"},
      {"WITH 1 AS s RETURN size(range(s, 10000001)) AS r",
       "error: range() would make 10000001 values, more than the limit of 10000000"},
      {"RETURN size(range(1, 10000000, 7)) AS r", "1428572"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;

  // Arguments certainly no integer are refused at start.
  const Case refused[] = {
      {"RETURN range(1, 3.5) AS r", "InvalidArgumentType: range() expects an integer or null, got 3.5 (a float)"},
      {"RETURN range(1, 3, 0.5) AS r", "InvalidArgumentType: range() expects an integer or null, got 0.5 (a float)"},
      {"RETURN range('1', 3) AS r", "InvalidArgumentType: range() expects an integer or null, got '1' (a string)"},
  };
  // Only the first line of the report is compared, and the added line break makes sure the message
  // ends there. Refusals at start begin with Error, unlike the TypeError that arises while rows
  // are computed.
  for (const Case& c : refused) {
    EXPECT_TRUE(rows(c.script).starts_with(std::string("error: Error: ") + c.expected + "\n")) << c.script;
  }
}

// size() of a value that has none, range() with a step of 0, a map read by a
// key that is no string and IN over a value that is no list are errors on
// every road, and a statement that meets one keeps none of its writes.
TEST_F(CapiValueRoads, ValuesWithoutMeaningAreErrors) {
  // Each property serves as a wrong operand somewhere below: b and k have no size, zero is the
  // forbidden step, k is no string key, and neither k nor s is a list. No property named seen
  // exists yet, which the last checks rely on.
  run("CREATE (:V {b: true, k: 5, zero: 0, l: [1, 2], s: 'ab'})");
  const std::string size_error = "error: TypeError: InvalidArgumentValue: size() expects a list, string, or null";
  const std::string step_error = "error: ArgumentError: NumberOutOfRange: range() step must not be 0";
  const std::string key_error = "error: TypeError: MapElementAccessByNonString: map[key] expects a string or null key";
  const std::string in_error = "error: TypeError: InvalidArgumentType: IN expects a list or null on its right";
  struct Case {
    const char* script;
    std::string expected;
  };
  // UNWIND and stored properties hide the kind of a value until rows are computed, so these errors
  // come at run time. The closing cases show what stays valid: size() counts characters, giving 5
  // for 'héllo' although é takes two bytes in UTF-8, and a null key or null list gives null.
  const Case cases[] = {
      // RETURN without MATCH. (A value of certain kind, size(true), m[1], 1 IN 123,
      // is refused at start.)
      {"RETURN range(1, 5, 0) AS r", step_error},
      {"RETURN [x IN range(1, 3, 0) | x] AS r", step_error},
      {"WITH {a: 1} AS m UNWIND [1] AS k RETURN m[k] AS v", key_error},
      {"WITH {`1`: 5} AS m UNWIND [1] AS k RETURN m[k] AS v", key_error},
      {"UNWIND [123] AS y WITH y AS x RETURN 1 IN x AS v", in_error},
      {"UNWIND [{a: 1}] AS y WITH y AS x RETURN 1 IN x AS v", in_error},
      // Reads.
      {"MATCH (n:V) RETURN size(n.b) AS s", size_error},
      {"MATCH (n:V) RETURN size(n.k) AS s", size_error},
      // A node read where its kind is not certain (a node itself is refused at start).
      {"MATCH (n:V) WITH [n] AS l RETURN size(l[0]) AS s", size_error},
      {"MATCH (n:V) RETURN range(1, n.k, n.zero) AS r", step_error},
      {"MATCH (n:V) RETURN 1 IN n.k AS v", in_error},
      {"MATCH (n:V) WHERE 1 IN n.s RETURN n.k", in_error},
      {"MATCH (n:V) WHERE size(n.b) > 0 RETURN n.k", size_error},
      {"MATCH (n:V) WITH n, {a: 1} AS m RETURN m[n.k] AS v", key_error},
      // Rows of UNWIND and WITH.
      {"UNWIND [true] AS x RETURN size(x) AS s", size_error},
      {"UNWIND [0] AS z RETURN range(1, 5, z) AS r", step_error},
      {"UNWIND [0] AS z UNWIND range(1, 5, z) AS x RETURN x", step_error},
      {"UNWIND [123] AS x RETURN 1 IN x AS v", in_error},
      {"UNWIND [123] AS x WITH x WHERE 1 IN x RETURN x", in_error},
      {"UNWIND [{a: 1}] AS m RETURN m[1] AS v", key_error},
      // Values that have them still answer.
      {"UNWIND [[1, 2], 'héllo', null] AS x RETURN size(x) AS s", "2|5|null"},
      {"MATCH (n:V) RETURN size(n.l), size(n.s), 2 IN n.l, n.k IN null", "2,2,true,null"},
      {"WITH {a: 1, `1`: 2} AS m, null AS k RETURN m['a'], m['1'], m[k]", "1,2,null"},
      {"RETURN range(1, 5, 2) AS r", "[1,3,5]"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
  // The kind of these operands is known before running, even through a WITH that binds a literal
  // to x. The message shows a literal operand as written, but a variable by its name.
  const Case refused[] = {
      {"RETURN size(true) AS s", "size() expects a list, string or null, got true (a boolean)"},
      {"RETURN size(5) AS s", "size() expects a list, string or null, got 5 (an integer)"},
      {"RETURN size({a: 1}) AS s", "size() expects a list, string or null, got {a: 1} (a map)"},
      {"RETURN size(date('2020-01-01')) AS s",
       "size() expects a list, string or null, got date('2020-01-01') (a date)"},
      {"WITH 123 AS x RETURN 1 IN x AS v", "IN expects a list or null on its right, got x"},
      {"WITH {a: 1} AS x RETURN 1 IN x AS v", "IN expects a list or null on its right, got x"},
  };
  for (const Case& c : refused) {
    EXPECT_TRUE(rows(c.script).starts_with("error: Error: InvalidArgumentType: " + c.expected + "\n")) << c.script;
  }

  // Writes: the failing statement keeps none of its writes.
  const Case writes[] = {
      {"MATCH (n:V) SET n.seen = 1 RETURN size(n.b) AS s", size_error},
      {"MATCH (n:V) SET n.seen = size(n.k)", size_error},
      {"MATCH (n:V) SET n.seen = 1 RETURN range(1, n.k, n.zero) AS r", step_error},
      {"MATCH (n:V) SET n.seen = 1 WITH n WHERE 1 IN n.k RETURN n.k", in_error},
      {"MATCH (n:V) CREATE (:W {v: {a: 1}[n.k]})", key_error},
  };
  // The first, third and fourth statements set seen to 1 before the failing part, so they test
  // that a finished change is undone, not merely that a later one is skipped.
  for (const Case& c : writes) EXPECT_EQ(rows(c.script), c.expected) << c.script;
  // The node itself was written by an earlier statement and remains; only the property from the
  // failed ones must be absent.
  EXPECT_EQ(rows("MATCH (n:V) RETURN n.seen"), "null");
  EXPECT_EQ(rows("MATCH (n:W) RETURN count(n)"), "0");
}

// Keys that also name a whole row value or a binds column inside the engine,
// and keys no identifier spells without quotes.
TEST_F(CapiValueRoads, MapInAVariableAnswersEveryKeySpelling) {
  // The quoted entries keep their backticks, so the same text can stand both in the map literal
  // and after the dot.
  const char* keys[] = {"``", "value", "`__self`", "`__value`", "id", "a", "`a b`", "`a.b`", "`it's`", "`ключ`"};
  for (const char* key : keys) {
    const std::string k = key;
    // The second member makes a mix-up visible: reading the wrong member gives 8 and reading the
    // whole map gives neither number.
    const std::string map = "{" + k + ": 7, other: 8}";
    // The five reads take the map from a literal, a WITH, an UNWIND, two WITHs in a row and a
    // comprehension, since the key must mean the same wherever the map is held.
    EXPECT_EQ(rows(("RETURN " + map + "." + k + " AS v").c_str()), "7") << k;
    EXPECT_EQ(rows(("WITH " + map + " AS m RETURN m." + k + " AS v").c_str()), "7") << k;
    EXPECT_EQ(rows(("UNWIND [" + map + "] AS m RETURN m." + k + " AS v").c_str()), "7") << k;
    EXPECT_EQ(rows(("WITH " + map + " AS m WITH m RETURN m." + k + " AS v").c_str()), "7") << k;
    EXPECT_EQ(rows(("RETURN [m IN [" + map + "] | m." + k + "] AS v").c_str()), "[7]") << k;
  }
  // Written through a key that names a whole value inside.
  run("WITH {value: 7, `__value`: 8} AS m CREATE (:K {v: m.value, w: m.`__value`})");
  EXPECT_EQ(rows("MATCH (n:K) RETURN n.v, n.w"), "7,8");
  // A variable whose name joins another's with the key does not stand in
  // for the key.
  EXPECT_EQ(rows("WITH {k: 1} AS m, 2 AS m__k RETURN m.k AS v"), "1");
}

// A property read takes the road its value calls for, whatever held the
// value: a map's member, a temporal value's component, a node's or
// relationship's property (also when carried in a list or map), NULL for
// NULL; anything else is refused as before.
TEST_F(CapiValueRoads, PropertyReadsFollowTheValueTheyRead) {
  // The x values differ, so a pattern can pick one node by value, and 'r' is distinct from the
  // numbers used for w in the maps.
  run("CREATE (:N {x: 5})-[:R {w: 'r'}]->(:N {x: 6})");
  // Lists that mix kinds show that the choice is made for each row: the year of a map is its
  // member 1, that of a date is 2020, and a map without the key gives null. The collected nodes
  // are checked by their sum, 5 + 6 = 11, because collect() promises no order. A member named
  // `__nuxo$type` is an ordinary key here and must not change how the map is read.
  const std::pair<const char*, const char*> cases[] = {
      {"WITH {a: 1, b: 'x'} AS m RETURN m.a, m.b, m.c", "1,x,null"},
      {"WITH {a: -0.0, b: 0.1, c: 1.0E308} AS m RETURN m.a, m.b, m.c", "-0f,0.1f,1e+308f"},
      {"WITH {a: [1, 2.5, 'x', null, [true]], b: {c: {d: 'e'}}} AS m RETURN m.a, m.b, m.b.c.d",
       "[1,2.5,\"x\",null,[true]],{\"c\":{\"d\":\"e\"}},e"},
      {"WITH {a: null, `__nuxo$type`: 'other'} AS m RETURN m.a, m.`__nuxo$type`", "null,other"},
      {"WITH {a: date('2020-01-02')} AS m RETURN m.a, m.a.year, date('2021-03-04').month", "2020-01-02,2020,3"},
      {"WITH duration({days: 3}) AS d RETURN d.days", "3"},
      {"MATCH (n:N {x: 5}) WITH {n: n} AS m RETURN m.n.x", "5"},
      {"MATCH (n:N) WITH collect(n) AS l RETURN l[0].x + l[1].x", "11"},
      {"MATCH ()-[r:R]->() WITH [{r: r}] AS l UNWIND l AS m RETURN m.r.w", "r"},
      {"MATCH (n:N {x: 6}) WITH [n] AS l UNWIND l AS m RETURN m.x", "6"},
      {"WITH null AS m RETURN m.a", "null"},
      {"UNWIND [{year: 1}, date('2020-01-01'), {a: 2}] AS m RETURN m.year", "1|2020|null"},
      {"MATCH (n:N {x: 5}) UNWIND [{a: 1}, n, null, {x: 7}] AS m RETURN m.x", "null|5|null|7"},
      {"MATCH ()-[r:R]->() UNWIND [r, {w: 7}] AS m RETURN m.w", "r|7"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(rows(query), expected) << query;
  // Every list starts with a map that could answer, so the error has to come from the second
  // element. A string that merely looks like a map is refused too, and so is the year of a local
  // time, which has none.
  for (const char* refused : {"UNWIND [{a: 1}, 1] AS m RETURN m.a", "UNWIND [{a: 1}, '{\"a\": 1}'] AS m RETURN m.a",
                              "UNWIND [{a: 1}, [1]] AS m RETURN m.a", "UNWIND [{a: 1}, 0.0 / 0.0] AS m RETURN m.a",
                              "UNWIND [{a: 1}, localtime('12:00')] AS m RETURN m.year"}) {
    // Just the leading "error: " is required, not the wording. It also shows that the good first
    // row is not handed back when a later one fails.
    EXPECT_EQ(rows(refused).rfind("error: ", 0), 0U) << refused << ": " << rows(refused);
  }
}

}  // namespace
