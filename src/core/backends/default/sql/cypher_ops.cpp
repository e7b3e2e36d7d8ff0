/*
 * Builds SQLite expression text for Cypher operators out of the text of their operands. Most
 * arithmetic and comparison builders wrap the operands in one engine function call, while plus,
 * division, membership and string tests use CASE templates that repeat them. Since a repeated
 * operand would be evaluated repeatedly, those builders use the template for leaves only or go
 * through bind_operands_once. The later functions write typed conditions on a property row's value
 * column and assemble CASE expressions from these parts.
 */
#include "core/backends/default/sql/cypher_ops.h"

#include <cstddef>
#include <vector>

#include "core/backends/default/sql/list_builders.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// Each operand gets its own parentheses, so one that contains a comma or a loosely binding
// operator still arrives as a single argument: eq with x and 1 gives nuxo_cypher_eq((x), (1)).
std::string call2(std::string_view name, std::string_view a, std::string_view b) {
  return std::string(name) + "((" + std::string(a) + "), (" + std::string(b) + "))";
}

// The operators whose template repeats both operands: the exact template for
// leaf operands, one engine function call (same result) otherwise.
std::string engine_or_template(std::string_view a, std::string_view b, std::string_view engine_function,
                               std::string (*exact)(std::string_view, std::string_view)) {
  // The template names each operand several times, which costs little for a leaf but would run a
  // subquery or function call again at every mention.
  if (all_leaf_sql({a, b})) return exact(a, b);
  return call2(engine_function, a, b);
}

// Joins two texts inline with || and leaves every other non-null pair to nuxo_cypher_plus. Both
// operands appear in each arm that uses them, so this is for leaf operands; plus_sql makes that
// check.
std::string plus_template(std::string_view a, std::string_view b) {
  return fill_template(
      "(CASE\n"
      "            WHEN ({a}) IS NULL OR ({b}) IS NULL THEN NULL\n"
      "            WHEN typeof({a}) = 'text' AND typeof({b}) = 'text'\n"
      "                THEN (({a}) || ({b}))\n"
      "            ELSE nuxo_cypher_plus({a}, {b})\n"
      "        END)",
      {{"a", a}, {"b", b}});
}

// Sends a pair with at least one temporal operand to nuxo_cypher_temporal_div and other non-null
// pairs to nuxo_cypher_div.
std::string div_template(std::string_view a, std::string_view b) {
  return temporal_dispatch_sql(a, b, "nuxo_cypher_temporal_div", call2("nuxo_cypher_div", a, b));
}

// Turns one json_each row, which must have the alias je, back into an engine value. SQLite reports
// JSON true and false as the integers 1 and 0 in je.value, so the type is tested first and
// booleans become one-byte blobs; otherwise true would look the same as the number 1.
constexpr std::string_view kJsonElementTemplate =
    "(CASE\n"
    "            WHEN je.type = 'null' THEN NULL\n"
    "            WHEN je.type = 'true' THEN X'01'\n"
    "            WHEN je.type = 'false' THEN X'00'\n"
    "            WHEN je.type IN ('array', 'object') THEN {nested}\n"
    "            ELSE je.value\n"
    "           END)";

}  // namespace

std::string eq_sql(std::string_view a, std::string_view b) { return call2("nuxo_cypher_eq", a, b); }
std::string ne_sql(std::string_view a, std::string_view b) { return call2("nuxo_cypher_ne", a, b); }

// Picks the function by the exact operator text and reports any other text as an error, so no
// unknown operator reaches the SQL.
Result<std::string, QueryError> ordered_cmp_sql(std::string_view a, std::string_view op, std::string_view b) {
  std::string_view name;
  if (op == "<") {
    name = "nuxo_cypher_lt";
  } else if (op == "<=") {
    name = "nuxo_cypher_lte";
  } else if (op == ">") {
    name = "nuxo_cypher_gt";
  } else if (op == ">=") {
    name = "nuxo_cypher_gte";
  } else {
    return Err(internal_error(msg::unsupported_ordered_cmp(op)));
  }
  return call2(name, a, b);
}

std::string pow_sql(std::string_view a, std::string_view b) { return call2("nuxo_cypher_pow", a, b); }

std::string div_sql(std::string_view a, std::string_view b) {
  return engine_or_template(a, b, "nuxo_cypher_div", div_template);
}
// SQLite's - and * turn text into numbers and integer overflow into floats:
// the engine functions check both.
std::string mul_sql(std::string_view a, std::string_view b) { return call2("nuxo_cypher_mul", a, b); }
std::string sub_sql(std::string_view a, std::string_view b) { return call2("nuxo_cypher_sub", a, b); }
std::string negate_sql(std::string_view a) { return "nuxo_cypher_neg((" + std::string(a) + "))"; }
std::string mod_sql(std::string_view a, std::string_view b) { return call2("nuxo_cypher_mod", a, b); }

std::string plus_sql(std::string_view a, std::string_view b) {
  // nuxo_cypher_plus gives the CASE's result for every pair of values.
  if (all_leaf_sql({a, b})) return plus_template(a, b);
  return "nuxo_cypher_plus((" + std::string(a) + "), (" + std::string(b) + "))";
}

std::string plus_chain_sql(std::span<const std::string> operands) {
  const std::size_t n = operands.size();
  // An empty chain is the SQL constant NULL and a single operand is returned as it is, only
  // parenthesised. From three operands on, the chain form below applies.
  if (n == 0) return "NULL";
  if (n == 1) return parenthesized(operands[0]);
  if (n == 2) return plus_sql(operands[0], operands[1]);

  // Holds the sum computed by engine functions. It is either the whole result or the ELSE arm of
  // the CASE, so it has to be right for every mix of operand types.
  std::string fallback;
  if (n <= 100) {
    fallback = "nuxo_cypher_plus_chain(";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) fallback += ", ";
      fallback += operands[i];
    }
    fallback += ")";
  } else {
    // Long chains are folded from the left: a, b, c, d becomes ((a + b) + c) + d. The order
    // matters because + joins text as well as adding numbers, so another grouping could change the
    // result.
    fallback = plus_sql(operands[0], operands[1]);
    for (std::size_t i = 2; i < n; ++i) fallback = plus_sql(fallback, operands[i]);
  }
  bool leaves = true;
  for (const auto& op : operands) leaves = leaves && is_leaf_sql(op);
  // The chain function gives the CASE's result; without leaves the CASE
  // would repeat every operand five times.
  if (!leaves) return fallback;

  // Numbers go through the chain function, which checks integer overflow.
  std::vector<std::string> any_null, all_text, concat;
  // The three lists stay parallel, one entry per operand in the original order; concat depends on
  // that order, as joining text is not commutative.
  for (const auto& op : operands) {
    any_null.push_back("(" + op + ") IS NULL");
    all_text.push_back("typeof(" + op + ") = 'text'");
    concat.push_back(parenthesized(op));
  }
  // For leaves a, b, c this gives NULL if one of them is NULL, (a) || (b) || (c) if all three are
  // text, and nuxo_cypher_plus_chain(a, b, c) for the rest. One number among the texts is enough
  // to take the last arm.
  return "(CASE WHEN " + join_sql(any_null, " OR ") + " THEN NULL WHEN " + join_sql(all_text, " AND ") + " THEN (" +
         join_sql(concat, " || ") + ") ELSE " + fallback + " END)";
}

// Both operands are bound first because the template repeats the list in nearly every arm and the
// left side in both EXISTS tests. The list is brought to JSON text, then its elements are compared
// one by one with nuxo_cypher_eq.
std::string in_list_sql(std::string_view x, std::string_view list) {
  return bind_operands_once({std::string(x), std::string(list)}, [](const std::vector<std::string>& v) {
    const std::string& lhs = v[0];
    const std::string rhs_paren = parenthesized(v[1]);
    const std::string rhs_text = "CAST(" + rhs_paren + " AS TEXT)";
    const std::string rhs_json = "nuxo_value_to_json_text(" + rhs_paren + ")";
    // Text that already is a JSON array or object is used unchanged and everything else is
    // converted. The number 5 casts to '5', which is valid JSON but neither array nor object, so
    // it is converted too. json_valid comes before json_type because json_type raises an error on
    // malformed JSON.
    const std::string list_json = fill_template(
        "(CASE\n"
        "            WHEN {rhs_paren} IS NULL THEN NULL\n"
        "            WHEN json_valid({rhs_text}) <> 0\n"
        "             AND json_type({rhs_text}) IN ('array', 'object') THEN {rhs_text}\n"
        "            ELSE {rhs_json}\n"
        "           END)",
        {{"rhs_paren", rhs_paren}, {"rhs_text", rhs_text}, {"rhs_json", rhs_json}});
    const std::string element = fill_template(kJsonElementTemplate, {{"nested", json_value_sql("je.value")}});
    // The order of the arms gives the three-valued result. A match wins over an undetermined
    // comparison: 1 IN [null, 1] is 1, 2 IN [null, 1] is NULL and 2 IN [1] is 0. An empty list
    // gives 0 even for a NULL left side, since no element is compared. The json_type arm precedes
    // the EXISTS tests because json_each would also walk an object's members.
    return fill_template(
        "(CASE\n"
        "            WHEN ({rhs}) IS NULL THEN NULL\n"
        "            WHEN {list_json} IS NULL THEN NULL\n"
        "            WHEN json_valid({list_json}) = 0 THEN NULL\n"
        "            WHEN json_type({list_json}) <> 'array' THEN nuxo_cypher_in_list_check({list_json})\n"
        "            WHEN EXISTS (\n"
        "                SELECT 1\n"
        "                FROM json_each({list_json}) je\n"
        "                WHERE nuxo_cypher_eq(({lhs}), {element}) = 1\n"
        "            ) THEN 1\n"
        "            WHEN EXISTS (\n"
        "                SELECT 1\n"
        "                FROM json_each({list_json}) je\n"
        "                WHERE nuxo_cypher_eq(({lhs}), {element}) IS NULL\n"
        "            ) THEN NULL\n"
        "            ELSE 0\n"
        "           END)",
        {{"rhs", v[1]}, {"list_json", list_json}, {"lhs", lhs}, {"element", element}});
  });
}

// The operands are bound once, then wrapped in a CASE that gives NULL when either one is NULL or
// not text. The type test keeps SQLite's string functions from silently reading a number as text,
// so 12 STARTS WITH '1' is NULL, not 1.
std::string string_predicate_sql(std::string_view a, std::string_view b, StringPredicate kind) {
  return bind_operands_once({std::string(a), std::string(b)}, [kind](const std::vector<std::string>& v) {
    const std::string l = parenthesized(v[0]);
    const std::string r = parenthesized(v[1]);
    std::string test;
    switch (kind) {
      // Comparing a substring, unlike LIKE, treats % and _ as plain characters. An empty prefix
      // matches every text, since substr(l, 1, 0) is the empty text.
      case StringPredicate::StartsWith: test = fill_template("substr({l}, 1, length({r})) = {r}", {{"l", l}, {"r", r}}); break;
      case StringPredicate::EndsWith:
        // For 'hello' and 'lo' the start position is 5 - 2 + 1 = 4, and the text from there on is
        // 'lo'. The length test comes first and rules out a suffix longer than the text, for which
        // the start would be 0 or negative; SQLite counts a negative start from the end.
        test = fill_template("length({r}) <= length({l}) AND substr({l}, length({l}) - length({r}) + 1) = {r}",
                             {{"l", l}, {"r", r}});
        break;
      // instr gives the position of the first match counted from 1, and 0 when there is none.
      case StringPredicate::Contains: test = fill_template("instr({l}, {r}) > 0", {{"l", l}, {"r", r}}); break;
    }
    return fill_template(
        "(CASE\n"
        "            WHEN {l} IS NULL OR {r} IS NULL THEN NULL\n"
        "            WHEN typeof({l}) <> 'text' OR typeof({r}) <> 'text' THEN NULL\n"
        "            WHEN {test} THEN 1\n"
        "            ELSE 0\n"
        "           END)",
        {{"l", l}, {"r", r}, {"test", test}});
  });
}

// Recognises a temporal value by its storage class and first byte. The result is a bare AND
// expression, so it must be parenthesised before it is combined with OR, as temporal_dispatch_sql
// does.
std::string temporal_value_test_sql(std::string_view x) {
  return fill_template("typeof({x}) = 'blob' AND substr(({x}), 1, 1) IN (X'10', X'11', X'12', X'13', X'14', X'15')",
                       {{"x", x}});
}

// One temporal operand is enough to choose `function`; `plain` is used when neither is temporal.
// Apart from `plain`, the text names each operand four times, so operands that are costly to
// evaluate should be bound before the call.
std::string temporal_dispatch_sql(std::string_view a, std::string_view b, std::string_view function,
                                  std::string_view plain) {
  const std::string a_temporal = temporal_value_test_sql(a);
  const std::string b_temporal = temporal_value_test_sql(b);
  return fill_template(
      "(CASE\n"
      "            WHEN ({a}) IS NULL OR ({b}) IS NULL THEN NULL\n"
      "            WHEN ({a_is_temporal}) OR ({b_is_temporal})\n"
      "                THEN {name}(({a}), ({b}))\n"
      "            ELSE {plain}\n"
      "           END)",
      {{"a", a}, {"b", b}, {"a_is_temporal", a_temporal}, {"b_is_temporal", b_temporal}, {"name", function},
       {"plain", plain}});
}

// `op` goes into the SQL unchanged and must be a SQLite infix operator. The plain arm follows
// SQLite's own conversion rules, not those of the nuxo_cypher functions.
std::string temporal_or_infix_sql(std::string_view a, std::string_view b, std::string_view function,
                                  std::string_view op) {
  const std::string plain = "((" + std::string(a) + ") " + std::string(op) + " (" + std::string(b) + "))";
  return temporal_dispatch_sql(a, b, function, plain);
}

// The type test has to go with every numeric comparison: SQLite sorts all text after all numbers,
// so value > 5 alone would also hold for 'abc'. The builders below return such tests joined with
// AND and without outer parentheses, which matters when a caller adds OR or NOT.
std::string numeric_value_test_sql(std::string_view alias) {
  return "typeof(" + std::string(alias) + ".value) IN ('integer','real')";
}
// The counterpart for text: without it value < 'x' would hold for every number, as numbers sort
// before text.
std::string text_value_test_sql(std::string_view alias) { return "typeof(" + std::string(alias) + ".value) = 'text'"; }
namespace {
// "{test} AND {alias}.value {op} {operand}", built in one buffer.
std::string value_test_and_cmp(std::string test, std::string_view alias, std::string_view op,
                               std::string_view operand) {
  // The 13 extra characters are the fixed pieces: 5 for " AND ", 7 for ".value " and 1 for the
  // space before the operand. Changing a piece calls for a new sum to keep the single allocation.
  test.reserve(test.size() + alias.size() + op.size() + operand.size() + 13);
  test.append(" AND ").append(alias).append(".value ").append(op).append(" ").append(operand);
  return test;
}
}  // namespace
std::string numeric_value_cmp_sql(std::string_view alias, std::string_view op, std::string_view literal) {
  return value_test_and_cmp(numeric_value_test_sql(alias), alias, op, literal);
}
std::string text_value_eq_sql(std::string_view alias, std::string_view literal) {
  return value_test_and_cmp(text_value_test_sql(alias), alias, "=", literal);
}
std::string text_value_in_sql(std::string_view alias, std::string_view list) {
  return text_value_test_sql(alias) + " AND " + std::string(alias) + ".value IN " + std::string(list);
}
// No ESCAPE clause is written, so every % and _ in the pattern works as a wildcard.
std::string text_value_like_sql(std::string_view alias, std::string_view pattern) {
  return text_value_test_sql(alias) + " AND " + std::string(alias) + ".value LIKE " + std::string(pattern);
}
std::string text_value_cmp_sql(std::string_view alias, std::string_view op, std::string_view value) {
  return text_value_test_sql(alias) + " AND " + std::string(alias) + ".value " + std::string(op) + " " +
         std::string(value);
}
std::string value_prefix12_sql(std::string_view alias) { return "substr(" + std::string(alias) + ".value,1,12)"; }
// A necessary condition for equality, not a sufficient one: 'abcdefghijklm' and 'abcdefghijklz'
// differ but share their first 12 characters. A caller that needs equality must also compare the
// full values.
std::string text_prefix12_eq_sql(std::string_view alias, std::string_view value) {
  return value_prefix12_sql(alias) + " = substr(" + std::string(value) + ",1,12)";
}
// Matches the literal as it stands or, when it is a blob starting with one of the two listed
// bytes, its canonical form. The OR sits in its own parentheses, so the blob test on the column
// applies to both ways.
std::string bool_value_eq_sql(std::string_view alias, std::string_view literal) {
  return fill_template(
      "typeof({alias}.value) = 'blob' AND ({alias}.value = {lit} OR (typeof({lit}) = 'blob' AND substr({lit}, 1, 1) "
      "IN (X'03', X'30') AND {alias}.value = nuxo_cypher_canonical_property_value({lit})))",
      {{"alias", alias}, {"lit", literal}});
}

// The case numbers are positions in the PrimV variant. Reordering its alternatives without
// changing this switch would make std::get throw or pick the wrong test.
Result<std::string, QueryError> pattern_prop_literal_test_sql(std::string_view alias, const PrimV& value) {
  switch (value.index()) {
    // A constant false condition: no property row matches this alternative.
    case 0: return std::string("0=1");
    case 1: return bool_value_eq_sql(alias, std::get<BoolV>(value).value ? "X'01'" : "X'00'");
    case 2:
      // The numeric test accepts integer and real rows alike, and SQLite compares the two by
      // value, so the constant 1 also finds a stored 1.0.
      return numeric_value_cmp_sql(alias, "=", "CAST(" + int_sql_literal(std::get<IntV>(value).value) + " AS NUMERIC)");
    case 3:
      return numeric_value_cmp_sql(alias, "=", "CAST(" + float_shortest_sql(std::get<FloatV>(value).value) + " AS NUMERIC)");
    case 4: return text_value_eq_sql(alias, sql_string_literal(std::get<StringV>(value).value));
    default: return Err(QueryError::invalid_query(std::string(msg::kPatternPropScalar)));
  }
}

std::string case_value_sql(const std::optional<std::string>& test,
                           const std::vector<std::pair<std::string, std::string>>& arms, std::string_view otherwise) {
  // Builds the CASE for either form. With test x, one arm (1, 'a') and NULL otherwise it gives
  // (CASE WHEN (nuxo_cypher_eq((x), (1))) THEN ('a') ELSE (NULL) END). An undetermined comparison
  // is NULL, which SQLite does not take as true, so the search moves on to the next arm. There
  // must be at least one arm, because SQLite has no CASE without WHEN.
  const auto assemble = [&](const std::string* t) {
    std::vector<std::string> parts{"CASE"};
    for (const auto& [w, r] : arms) {
      if (t != nullptr) {
        parts.push_back("WHEN (" + eq_sql(*t, w) + ") THEN (" + r + ")");
      } else {
        parts.push_back("WHEN (" + bool_value_truth_sql(w) + ") = 1 THEN (" + r + ")");
      }
    }
    parts.push_back("ELSE (" + std::string(otherwise) + ") END");
    return parenthesized(join_sql(parts, " "));
  };
  if (!test) return assemble(nullptr);
  // The test is repeated once per arm.
  if (arms.size() <= 1) return assemble(&*test);
  // With two or more arms the test text would be evaluated again for each arm tried, so it is
  // bound once and the arms compare against the bound value.
  return bind_operands_once({*test}, [&](const std::vector<std::string>& v) { return assemble(&v[0]); });
}

}  // namespace nuxo::core
