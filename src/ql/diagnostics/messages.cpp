/*
 * Builds the message texts by filling fixed templates with the caller's words. Texts without
 * parameters are returned as views of string literals, which stay valid for the whole run; the
 * others are fresh strings owned by the caller. Source text enters only as a format argument,
 * never as the format string, so braces in a query are printed and not parsed. Quotes, backticks
 * and parentheses around a name mostly belong to the template, so callers pass the bare name. The
 * functions share no state and can be called in any order.
 */
#include "ql/diagnostics/messages.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace nuxo::ql::msg {

std::string_view unsupported_characters() { return "Unsupported character(s)"; }
std::string_view integer_too_large() { return "Integer is larger than i64::MAX"; }
std::string_view float_too_large() { return "Floating point number is too large"; }
std::string_view invalid_escape_sequence() { return "Invalid escape sequence"; }
std::string_view start_delimiter() { return "Start delimiter"; }
std::string_view missing_end_delimiter() { return "Missing end delimiter"; }
std::string_view missing_group_end_delimiter() { return "Missing group end delimiter"; }
std::string_view superfluous_delimiter() { return "Superfluous delimiter"; }
std::string_view superfluous_group_end_delimiter() { return "Superfluous group end delimiter"; }

// Appends to an already finished text: "trailing comma" and "list" give "trailing comma in list".
// The text is not altered, so its own punctuation stays in front of " in ".
std::string in_context(std::string_view text, std::string_view context) {
  return fmt::format("{} in {}", text, context);
}

// Suggestions are shown unquoted: "=" and "<>" give "Did you mean = | <>?". The list should hold
// at least one entry, since an empty one leaves nothing between "mean" and the question mark.
std::string did_you_mean(std::span<const std::string> suggestions) {
  return fmt::format("Did you mean {}?", fmt::join(suggestions, " | "));
}
// Only the second argument is quoted, because it may be text copied from the query while the first
// is a description. The two neighbours below follow the same pattern.
std::string missing_before(std::string_view missing, std::string_view present) {
  return fmt::format("Missing {} before '{}'", missing, present);
}
std::string missing_after(std::string_view missing, std::string_view present) {
  return fmt::format("Missing {} after '{}'", missing, present);
}
std::string missing_for(std::string_view missing, std::string_view present) {
  return fmt::format("Missing {} for '{}'", missing, present);
}
std::string leading(std::string_view delimiter) { return fmt::format("leading {}", delimiter); }
std::string repeating(std::string_view delimiter) { return fmt::format("repeating {}", delimiter); }
std::string trailing(std::string_view delimiter) { return fmt::format("trailing {}", delimiter); }
// The excerpt is quoted here but `previous` is not, so a caller that wants quotes around the
// preceding element has to supply them.
std::string unexpected_tokens_after(std::string_view excerpt, std::string_view previous) {
  return fmt::format("unexpected token(s) '{}' after {}", excerpt, previous);
}
// Takes a description in place of an excerpt and therefore adds no quotes.
std::string unexpected_after(std::string_view unexpected, std::string_view previous) {
  return fmt::format("unexpected {} after {}", unexpected, previous);
}
std::string superfluous_occurrence(std::string_view what) {
  return fmt::format("superfluous occurence of {}", what);
}
std::string first_occurrence(std::string_view what) { return fmt::format("first {}", what); }
std::string malformed(std::string_view what) { return fmt::format("malformed {}", what); }
// For a found element that has no description of its own; the excerpt alone tells the reader what
// was there.
std::string expected_but_got(std::string_view expected, std::string_view found_excerpt) {
  return fmt::format("Expected {} but got '{}'", expected, found_excerpt);
}
// Shows the description first and the excerpt in parentheses: "Expected a but got b ('c')" for the
// arguments a, b and c.
std::string expected_but_got_labelled(std::string_view expected, std::string_view found,
                                      std::string_view found_excerpt) {
  return fmt::format("Expected {} but got {} ('{}')", expected, found, found_excerpt);
}
std::string expected_after(std::string_view expected, std::string_view previous) {
  return fmt::format("expected {} after {}", expected, previous);
}
std::string wrong_position_of(std::string_view element) {
  return fmt::format("wrong position of {}", element);
}
// Completes a message about a misplaced element, so it names only the reference point and not the
// element that was expected there.
std::string expected_after_reference(std::string_view reference) {
  return fmt::format("expected after {}", reference);
}
std::string expected_before_reference(std::string_view reference) {
  return fmt::format("expected before {}", reference);
}

std::string not_supported(std::string_view feature, std::string_view advice) {
  // Empty advice drops the colon as well, so the text never ends in a dangling ": ".
  if (advice.empty()) return fmt::format("{} is not supported", feature);
  return fmt::format("{} is not supported: {}", feature, advice);
}
std::string separator_inside_group(GroupDelimiter group) {
  // The enum's numeric value is the index, so this order must match the declaration order of
  // GroupDelimiter and the value must be 0, 1 or 2. A new kind of bracket needs an entry here too.
  static constexpr std::string_view kOpeners[] = {"(", "[", "{"};
  return fmt::format("Unexpected ';' inside '{}'", kOpeners[static_cast<std::size_t>(group)]);
}
std::string_view separator_ends_statement() {
  return "';' ends the statement here: separate the items of a list or map with ','";
}
std::string_view group_opened_here() { return "the bracket opened here is never closed"; }

std::string_view failed_to_determine_location() {
  return "Failed to determine location of syntax error";
}
std::string_view invalid_syntax() { return "Invalid Syntax"; }
// "starting here" refers to the place the label points at, so the text makes sense only when
// attached to a location.
std::string tried_to_match(std::string_view rule) {
  return fmt::format("tried to match {} starting here", rule);
}
std::string_view unexpected_tokens() { return "unexpected token(s)"; }
// This group of messages puts found text in double quotes, unlike the single quotes used by the
// messages above. Whole-string comparisons depend on that difference.
std::string unexpected_tokens_found(std::string_view found) {
  return fmt::format("unexpected token(s) \"{}\"", found);
}
std::string expected(std::string_view expected) { return fmt::format("expected: {}", expected); }
// Differs from expected_but_got in the colon after "expected", the lower case and the double
// quotes, so the two are not interchangeable.
std::string expected_but_found(std::string_view expected, std::string_view found) {
  return fmt::format("expected: {} but got \"{}\"", expected, found);
}

std::string_view not_supported_yet() { return "Not supported yet"; }
std::string_view invalid_clause_composition() { return "Invalid clause composition"; }
// States the same limit as integer_too_large, but with an "IntegerOverflow: " prefix that names
// the kind of error.
std::string_view integer_literal_overflow() {
  return "IntegerOverflow: Integer is larger than i64::MAX";
}
// `levels` is the deepest nesting still accepted, as the text says "more than": with 100, the
// message speaks of an expression nested more than 100 levels deep.
std::string expression_too_deep(std::size_t levels) {
  return fmt::format("ExpressionTooDeep: Expression is nested more than {} levels deep", levels);
}
// Shares the "ExpressionTooDeep" prefix with the nesting message, so both limits are reported as
// one kind of error.
std::string operator_chain_too_long(std::string_view op, std::size_t links) {
  // The limit and the operator each appear twice, so they are passed twice in template order. With
  // "+" and 50 it reads "joins more than 50 terms with `+`: one expression takes at most 50 terms
  // of `+`".
  return fmt::format("ExpressionTooDeep: Expression joins more than {} terms with `{}`: one expression takes at most {} "
                     "terms of `{}`",
                     links, op, links, op);
}

std::string no_such_variable(std::string_view name) {
  return fmt::format("No such variable: '{}'", name);
}
std::string illegally_shadowing_variable(std::string_view name) {
  return fmt::format("Illegally shadowing variable '{}'", name);
}
// The prefix is printed without quotes, directly after "beginning with".
std::string reserved_variable_name(std::string_view name, std::string_view prefix) {
  return fmt::format("Reserved variable name '{}': names beginning with {} are reserved", name, prefix);
}
// The brackets are part of the template, so a single type still shows as a list: "expected:
// [Integer], got: String".
std::string type_mismatch(std::span<const std::string> expected, std::string_view found) {
  return fmt::format("expected: [{}], got: {}", fmt::join(expected, ", "), found);
}
std::string_view integer_division_by_zero() { return "Integer division by zero"; }
std::string_view integer_modulo_by_zero() { return "Integer modulo by zero"; }
std::string_view real_divide_by_zero() { return "Real divide by zero"; }
std::string_view real_modulo_by_zero() { return "Real modulo by zero"; }
std::string_view integer_numeric_overflow() { return "Integer numeric overflow"; }
std::string_view real_numeric_overflow() { return "Real numeric overflow"; }
std::string_view duplicate_map_key() { return "Duplicate map key"; }
std::string_view index_variable_mismatch() {
  return "The name of the node / relationship variable in command 'CREATE INDEX ...' differs "
         "between definition and when used for property lookup";
}
std::string_view vector_cache_policy_requires_embedder() {
  return "CREATE VECTOR INDEX cache_policy other than 'none' requires an embedder; stored vector "
         "indexes use the indexed property as the durable rebuild source";
}
std::string_view constraint_variable_mismatch() {
  return "The name of the node / relationship variable in command 'CREATE CONSTRAINT ...' "
         "differs between definition and when used for property lookup";
}
std::string_view invalid_range() {
  return "Invalid range: the end of the range is less than the start of the range";
}
std::string_view invalid_relationship_direction() { return "Invalid relationship direction"; }
std::string_view invalid_bare_dots() { return "Invalid bare dots"; }
// Both kinds follow the article "a", so they must be words that read correctly after it: "bound as
// a node and cannot be used as a path". The earlier binding comes first, the conflicting use
// second.
std::string variable_kind_conflict(std::string_view name, std::string_view bound, std::string_view used) {
  return fmt::format("Variable '{}' is bound as a {} and cannot be used as a {}", name, bound, used);
}
std::string repeated_relationship_variable(std::string_view name) {
  return fmt::format("Relationship variable '{}' is used more than once in one pattern", name);
}
std::string duplicate_column_name(std::string_view name) {
  return fmt::format("Multiple result columns are named '{}'", name);
}
std::string variable_already_bound(std::string_view name) {
  return fmt::format("Variable '{}' is already declared", name);
}
std::string not_a_grouping_key(std::string_view name) {
  return fmt::format("Variable '{}' is not a grouping key and cannot be mixed with an aggregate", name);
}
std::string_view aggregate_in_order_by() { return "ORDER BY cannot aggregate when the projection has no aggregate"; }
std::string variable_not_projected(std::string_view name) {
  return fmt::format("Variable '{}' is not projected and cannot be read after DISTINCT or aggregation", name);
}
std::string pattern_predicate_new_variable(std::string_view name) {
  return fmt::format("A pattern predicate cannot introduce variable '{}'", name);
}
std::string pattern_test_variable(std::string_view name) {
  // The doubled braces are fmt's escape for literal ones; the reader sees "EXISTS { pattern }".
  // Single braces would be taken as a replacement field.
  return fmt::format("Variable `{}` is declared only inside a pattern test (EXISTS {{ pattern }}): it has no value "
                     "after it",
                     name);
}
// The clause is a parameter because the same rule is reported for more than one writing clause;
// the direction rule below has its clause fixed in the text.
std::string written_relationship_types(std::string_view clause) {
  return fmt::format("A relationship in {} must have exactly one type", clause);
}
std::string_view undirected_create() { return "A relationship in CREATE must have a direction (-> or <-)"; }
std::string variable_length_write(std::string_view clause) {
  return fmt::format("A relationship in {} cannot have a variable length", clause);
}
std::string merge_null_property(std::string_view key) {
  return fmt::format("MERGE cannot match property '{}' to null: no node or relationship has a null property", key);
}
std::string merge_endpoint_unbound(const std::optional<std::string>& name) {
  // The quotes are added here and not in the template because only a real name gets them: a
  // variable n shows as 'n', an anonymous endpoint as bare ().
  const std::string endpoint = name ? "'" + *name + "'" : std::string("()");
  return fmt::format("MERGE relationship endpoint {} must be bound before the MERGE or carry labels or properties",
                     endpoint);
}
std::string variable_not_defined(std::string_view name) { return fmt::format("Variable `{}` not defined", name); }
std::string unknown_function(std::string_view name) { return fmt::format("Unknown function '{}'", name); }
// The template adds the parentheses, so the name is passed without them: "count" becomes
// "count()". The next function does the same.
std::string misplaced_aggregate(std::string_view name) {
  return fmt::format("Aggregate function {}() can only be used in the items of RETURN, WITH and their ORDER BY",
                     name);
}
std::string non_constant_aggregate_argument(std::string_view name) {
  return fmt::format("{}() cannot be used in the argument of an aggregate function", name);
}
std::string_view unaliased_with_expression() { return "An expression in WITH must be aliased with AS"; }
std::string row_count_reads_variable(std::string_view clause, std::string_view name) {
  return fmt::format("{} cannot read variable '{}': it must be a constant", clause, name);
}
std::string invalid_row_count(std::string_view clause, const std::optional<std::string>& value) {
  // Without a source form to show, the sentence stops before ", got". With SKIP and -1 it ends in
  // "must be a non-negative integer, got -1".
  if (!value) return fmt::format("{} must be a non-negative integer", clause);
  return fmt::format("{} must be a non-negative integer, got {}", clause, *value);
}
std::string in_over_non_list(const std::optional<std::string>& value) {
  // The literal and the template below repeat the same wording, so a change to one has to be made
  // in the other.
  if (!value) return "InvalidArgumentType: IN expects a list or null on its right";
  return fmt::format("InvalidArgumentType: IN expects a list or null on its right, got {}", *value);
}
// Unlike the aggregate messages, this adds no parentheses to the operation, so a function name
// must arrive with them already attached.
std::string invalid_argument_kind(std::string_view operation, std::string_view expected, std::string_view got) {
  return fmt::format("InvalidArgumentType: {} expects {}, got {}", operation, expected, got);
}
std::string invalid_property_type(std::string_view what, std::string_view got) {
  return fmt::format("InvalidPropertyType: {} cannot be stored as a property, got {}", what, got);
}
std::string invalid_property_type(std::string_view what) {
  return fmt::format("InvalidPropertyType: {} cannot be stored as a property", what);
}
std::string_view pattern_as_value() {
  return "A pattern can only be used as a predicate in WHERE or exists(), not as a value";
}
// `bound` is a whole verb phrase that completes the sentence: "is a node" gives "Variable 'r' is a
// node: a variable-length relationship can walk only ...".
std::string bound_variable_length_relationship(std::string_view name, std::string_view bound) {
  return fmt::format(
      "Variable '{}' {}: a variable-length relationship can walk only a list of relationships from an earlier clause",
      name, bound);
}
std::string_view mixed_union() { return "UNION and UNION ALL cannot be mixed in one query"; }
std::string_view union_with_writes() { return "UNION branches with writes are not supported yet"; }
// Both lists are printed in the order given, so columns that differ only in position can still be
// told apart in the message.
std::string different_union_columns(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  // ["a", "b"]: each name double-quoted, quotes and backslashes escaped.
  const auto quoted_list = [](const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      out += '"';
      for (char c : names[i]) {
        // Without the escape, a column name holding a quote would look like the end of its entry:
        // a"b is shown as "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
    }
    return out + "]";
  };
  return fmt::format("DifferentColumnsInUnion: expected columns {}, got {}", quoted_list(expected), quoted_list(got));
}
// The number is the largest accepted bound, not the one the query asked for.
std::string walk_bound_too_large(std::uint64_t max_hops) {
  return fmt::format("variable-length relationship bound above {} is not supported", max_hops);
}
// The star is literal, giving "RETURN * is not allowed ..." for "RETURN".
std::string no_variables_in_scope(std::string_view clause) {
  return fmt::format("{} * is not allowed when there are no variables in scope", clause);
}
std::string_view constraints_not_supported() { return "constraints are not supported"; }
std::string_view foreach_not_supported() { return "FOREACH is not supported"; }

std::string more_errors(std::size_t count) {
  // Only a count of exactly 1 is singular: 1 gives "1 more error", 3 gives "3 more errors". Zero
  // would also take the plural, "0 more errors".
  return fmt::format("... and {} more error{}", count, count == 1 ? "" : "s");
}

// Adds no brackets of its own; they come with the list text, as in "parser is unsound:
// [LexingFailure]".
std::string parser_is_unsound(std::string_view codes) {
  return fmt::format("parser is unsound: {}", codes);
}
// Keeps the "parser is unsound: " start of the message above, so both internal failures can be
// recognised by the same prefix.
std::string failed_to_create_error_report(std::string_view reason) {
  return fmt::format("parser is unsound: failed to create error report {}", reason);
}
// Gives a byte offset, not a character position; the two differ once multi-byte characters precede
// it.
std::string invalid_utf8_at(std::size_t index) { return fmt::format("invalid UTF-8 from byte {}", index); }

}  // namespace nuxo::ql::msg
