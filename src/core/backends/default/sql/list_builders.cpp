/*
 * Builds SQL text for list, quantifier and boolean functions over run-time values. The value-level
 * builders at the end mostly choose by operand: leaf text may be repeated, so it is converted to
 * JSON and expanded inline, while anything larger goes once into a nuxo_cypher function. The
 * JSON-level builders pass their input through bind_operands_once before using it in several
 * tests. Booleans travel as the blobs X'01' and X'00', with NULL for unknown.
 */
#include "core/backends/default/sql/list_builders.h"

#include <vector>

#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

std::string call1_grouped(std::string_view name, std::string_view x) {
  // The inner parentheses keep the operand a single argument: a bare SELECT is accepted by SQLite
  // as a function argument only in parentheses of its own.
  return std::string(name) + "((" + std::string(x) + "))";
}

// A quantifier over a JSON input: `decisive` is the first test (with its
// result), the rest is shared.
std::string quantifier_sql(std::string_view json_input, std::string_view decisive_test, std::string_view decisive,
                           std::string_view last_tests) {
  // The order of the tests gives three-valued logic. The decisive test comes before the null test,
  // so all() over [false,null] is false while [true,null] is NULL. json_valid must come before
  // json_type, which raises an error on malformed JSON. An element that is neither boolean nor
  // null makes the result NULL unless the decisive test has already matched.
  return bind_operands_once({std::string(json_input)}, [&](const std::vector<std::string>& v) {
    return fill_template(
        "(CASE\n"
        "            WHEN {p} IS NULL THEN NULL\n"
        "            WHEN json_valid({p}) = 0 THEN NULL\n"
        "            WHEN json_type({p}) <> 'array' THEN NULL\n"
        "            WHEN {decisive_test} THEN {decisive}\n"
        "            WHEN EXISTS (SELECT 1 FROM json_each({p}) AS je WHERE je.type = 'null') THEN NULL\n"
        "            WHEN EXISTS (SELECT 1 FROM json_each({p}) AS je WHERE je.type NOT IN ('true', 'false', "
        "'null')) THEN NULL\n"
        "{last_tests}"
        "           END)",
        {{"p", parenthesized(v[0])}, {"decisive_test", fill_template(decisive_test, {{"p", parenthesized(v[0])}})},
         {"decisive", decisive}, {"last_tests", fill_template(last_tests, {{"p", parenthesized(v[0])}})}});
  });
}

}  // namespace

std::string split_value_sql(std::string_view text, std::string_view delimiter) {
  return bind_operands_once({std::string(text), std::string(delimiter)}, [](const std::vector<std::string>& v) {
    const std::string t = "CAST((" + v[0] + ") AS TEXT)";
    const std::string d = "CAST((" + v[1] + ") AS TEXT)";
    // The delimiter is appended to the text so that the last piece ends with one too. Splitting
    // 'a,b' at ',' starts with rest 'a,b,', then takes part 'a' leaving 'b,', then part 'b'
    // leaving '', which stops the recursion. The seed row has ord 0 and is filtered out. Empty
    // text gives one empty piece. An empty delimiter has its own branch, since the recursion could
    // never shorten rest with it.
    return json_value_sql(fill_template(
        "(CASE\n"
        "            WHEN ({text_sql}) IS NULL OR ({delim_sql}) IS NULL THEN NULL\n"
        "            WHEN {delim} = '' THEN json_array({text})\n"
        "            ELSE (\n"
        "              WITH RECURSIVE __split(rest, part, ord) AS (\n"
        "                SELECT ({text} || {delim}) AS rest, NULL AS part, 0 AS ord\n"
        "                UNION ALL\n"
        "                SELECT\n"
        "                  substr(rest, instr(rest, {delim}) + length({delim})) AS rest,\n"
        "                  substr(rest, 1, instr(rest, {delim}) - 1) AS part,\n"
        "                  ord + 1 AS ord\n"
        "                FROM __split\n"
        "                WHERE rest <> ''\n"
        "              )\n"
        "              SELECT COALESCE(json_group_array(part), json_array())\n"
        "              FROM (SELECT part FROM __split WHERE ord > 0 ORDER BY ord)\n"
        "            )\n"
        "           END)",
        {{"text_sql", v[0]}, {"delim_sql", v[1]}, {"text", t}, {"delim", d}}));
  });
}

std::string reverse_value_sql(std::string_view json_input) {
  return bind_operands_once({std::string(json_input)}, [](const std::vector<std::string>& v) {
    const std::string p = parenthesized(v[0]);
    // json_each yields strings unquoted and booleans as 1 or 0, so each element is turned back
    // into JSON text by its type before json() parses it; [1,true,"a"] becomes ["a",true,1]. The
    // descending integer key reverses the order.
    const std::string list_rev = json_value_sql(fill_template(
        "(SELECT COALESCE(json_group_array(json(elem_json)), json_array())\n"
        "           FROM (\n"
        "             SELECT\n"
        "               CASE\n"
        "                 WHEN je.type IN ('array', 'object') THEN je.value\n"
        "                 WHEN je.type = 'text' THEN json_quote(je.value)\n"
        "                 WHEN je.type = 'true' THEN 'true'\n"
        "                 WHEN je.type = 'false' THEN 'false'\n"
        "                 WHEN je.type = 'null' THEN 'null'\n"
        "                 ELSE CAST(je.value AS TEXT)\n"
        "               END AS elem_json\n"
        "             FROM json_each({p}) AS je\n"
        "             ORDER BY CAST(je.key AS INTEGER) DESC\n"
        "           ))",
        {{"p", p}}));
    // Extracting '$' removes the JSON quotes and escapes, so that characters of the string are
    // reversed and not those of its encoding.
    const std::string s = "CAST(json_extract(" + p + ", '$') AS TEXT)";
    // Walks from the last character to the first. For 'ab' the rows are (2,''), (1,'b') and
    // (0,'ba'), and the row with i = 0 holds the answer. An empty string starts at 0 and returns
    // '' at once.
    const std::string text_rev = fill_template(
        "(WITH RECURSIVE \"__nuxo_reverse\"(i, out) AS (\n"
        "             SELECT length({s}), ''\n"
        "             UNION ALL\n"
        "             SELECT i - 1, out || substr({s}, i, 1)\n"
        "             FROM \"__nuxo_reverse\"\n"
        "             WHERE i > 0\n"
        "           )\n"
        "           SELECT out FROM \"__nuxo_reverse\" WHERE i = 0)",
        {{"s", s}});
    // Only the branch that matches the JSON type is used. A path goes to the run-time function as
    // a tagged value, and other types give NULL.
    return fill_template(
        "(CASE\n"
        "            WHEN {p} IS NULL THEN NULL\n"
        "            WHEN json_valid({p}) = 0 THEN NULL\n"
        "            WHEN json_type({p}) = 'array' THEN {list_rev}\n"
        "            WHEN json_type({p}) = 'text' THEN {text_rev}\n"
        "            WHEN {is_path} THEN nuxo_cypher_reverse({path})\n"
        "            ELSE NULL\n"
        "           END)",
        {{"p", p},
         {"list_rev", list_rev},
         {"text_rev", text_rev},
         {"is_path", path_json_test_sql(p)},
         {"path", json_value_sql(p)}});
  });
}

std::string range_sql(std::string_view start, std::string_view end, std::string_view step) {
  // The arguments are inserted without parentheses of their own, so each must already be a
  // complete expression; a bare SELECT would not parse here.
  return "nuxo_cypher_range(" + std::string(start) + ", " + std::string(end) + ", " + std::string(step) + ")";
}

std::string bool_list_all_sql(std::string_view json_input) {
  // One false decides the result even beside nulls. An empty list passes every test and ends at
  // X'01'.
  return quantifier_sql(json_input, "EXISTS (SELECT 1 FROM json_each({p}) AS je WHERE je.type = 'false')", "X'00'",
                        "            ELSE X'01'\n");
}

std::string bool_list_any_sql(std::string_view json_input) {
  // The mirror of all(): one true decides, so [true,null] is true, and an empty list gives X'00'.
  return quantifier_sql(json_input, "EXISTS (SELECT 1 FROM json_each({p}) AS je WHERE je.type = 'true')", "X'01'",
                        "            ELSE X'00'\n");
}

std::string bool_list_single_sql(std::string_view json_input) {
  // Two trues settle the answer as false whatever else the list holds, so [true,true,null] gives
  // X'00'. With [true,null] the null might be a second true, so the result is NULL.
  return quantifier_sql(json_input, "(SELECT COUNT(*) FROM json_each({p}) AS je WHERE je.type = 'true') > 1", "X'00'",
                        "            WHEN (SELECT COUNT(*) FROM json_each({p}) AS je WHERE je.type = 'true') = 1 THEN "
                        "X'01'\n"
                        "            ELSE X'00'\n");
}

std::string bool_int_to_value_sql(std::string_view condition) {
  // This form writes the condition twice, which is acceptable only for a leaf. In the other form a
  // NULL condition matches neither WHEN and falls to ELSE NULL.
  if (is_leaf_sql(condition)) {
    return fill_template("CASE WHEN ({c}) IS NULL THEN NULL WHEN ({c}) THEN X'01' ELSE X'00' END", {{"c", condition}});
  }
  // The same truth test with the condition evaluated once: SQL truth is a
  // non-zero numeric value.
  return fill_template("(CASE CAST(({c}) AS NUMERIC) <> 0 WHEN 1 THEN X'01' WHEN 0 THEN X'00' ELSE NULL END)",
                       {{"c", condition}});
}

std::string bool_value_truth_sql(std::string_view value) {
  // The reverse of bool_int_to_value_sql: X'01' gives 1, X'00' gives 0 and any other value gives
  // NULL. The integer 1 is therefore not taken as true.
  if (is_leaf_sql(value)) {
    return fill_template(
        "CASE WHEN ({x}) IS NULL THEN NULL WHEN typeof({x}) = 'blob' THEN CASE WHEN ({x}) = X'01' THEN 1 WHEN ({x}) "
        "= X'00' THEN 0 ELSE NULL END ELSE NULL END",
        {{"x", value}});
  }
  // Only a BLOB equals a BLOB literal: the simple CASE gives the same answer
  // with one evaluation.
  return fill_template("(CASE ({x}) WHEN X'01' THEN 1 WHEN X'00' THEN 0 ELSE NULL END)", {{"x", value}});
}

std::string list_argument_sql(std::string_view x, std::string_view place) {
  return "nuxo_cypher_list_argument((" + std::string(x) + "), " + sql_string_literal(place) + ")";
}

// head() and last() of any value: a list's element, a TypeError for
// anything but a list or NULL.
std::string head_of_value_sql(std::string_view x) {
  return "nuxo_cypher_list_element(" + list_argument_sql(x, "head()") + ", 0)";
}
std::string last_of_value_sql(std::string_view x) {
  // Index -1 selects the last element, so the list text need not be repeated to work out its
  // length.
  return "nuxo_cypher_list_element(" + list_argument_sql(x, "last()") + ", -1)";
}
std::string reverse_of_value_sql(std::string_view x) {
  // The function receives the value itself, whereas the inline form below needs it as JSON text
  // first. The quantifiers that follow make the same choice.
  if (!is_leaf_sql(x)) return call1_grouped("nuxo_cypher_reverse", x);
  return reverse_value_sql(value_to_json_text_sql(x));
}
std::string all_of_value_sql(std::string_view x) {
  if (!is_leaf_sql(x)) return call1_grouped("nuxo_cypher_all", x);
  return bool_list_all_sql(value_to_json_text_sql(x));
}
std::string any_of_value_sql(std::string_view x) {
  if (!is_leaf_sql(x)) return call1_grouped("nuxo_cypher_any", x);
  return bool_list_any_sql(value_to_json_text_sql(x));
}
std::string single_of_value_sql(std::string_view x) {
  if (!is_leaf_sql(x)) return call1_grouped("nuxo_cypher_single", x);
  return bool_list_single_sql(value_to_json_text_sql(x));
}

// The operand is used once in any case, so no separate leaf form is needed.
std::string size_of_value_sql(std::string_view x) { return call1_grouped("nuxo_cypher_size", x); }

std::string ceil_of_value_sql(std::string_view x) {
  if (!is_leaf_sql(x)) return call1_grouped("nuxo_cypher_ceil", x);
  // CAST truncates toward zero, so only positive fractions need the extra 1: 2.3 becomes 2 + 1 =
  // 3, -2.3 becomes -2, and 2.0 equals its cast and gives 2. NULL fails both comparisons and stays
  // NULL through the last cast.
  return fill_template(
      "(CASE WHEN ({x}) = CAST(({x}) AS INTEGER) THEN CAST(({x}) AS INTEGER) WHEN ({x}) > 0 THEN CAST(({x}) AS "
      "INTEGER) + 1 ELSE CAST(({x}) AS INTEGER) END)",
      {{"x", x}});
}

}  // namespace nuxo::core
