/*
 * Puts names, expression texts and counts into fixed wording and hands the result back as an
 * owning std::string, so the views passed in need to live no longer than the call. The builders
 * keep no state, have no call order and do not test whether the refusal applies: the caller has
 * decided that by choosing one. Two of them branch on their input, expects_args for the plural and
 * scalar_function_planning_error for the lead. unsupported_dynamic_expr and
 * is_unsupported_dynamic_expr belong together, since the second recognizes the text of the first
 * by a shared prefix.
 */
#include "core/engine/engine_messages.h"

#include <fmt/format.h>

namespace nuxo::core::msg {

// The parentheses are part of the wording, so `name` comes without them: "size" gives "size()
// expects exactly 1 argument". Braces inside an argument are copied as text, because fmt reads
// placeholders in the format string alone.
std::string expects_exactly_one_argument(std::string_view name) {
  return fmt::format("{}() expects exactly 1 argument", name);
}
std::string expects_exactly_two_arguments(std::string_view name) {
  return fmt::format("{}() expects exactly 2 arguments", name);
}
std::string expects_at_least_one_argument(std::string_view name) {
  return fmt::format("{}() expects at least 1 argument", name);
}
std::string expects_two_or_three_arguments(std::string_view name) {
  return fmt::format("{}() expects 2 or 3 arguments", name);
}
std::string expects_zero_or_one_argument(std::string_view name) {
  return fmt::format("{}() expects 0 or 1 argument", name);
}
// States the same count as expects_exactly_one_argument but without the word "exactly". Swapping
// the two changes the text a user sees and breaks code that compares whole messages.
std::string expects_one_argument(std::string_view name) { return fmt::format("{}() expects 1 argument", name); }
std::string expects_two_arguments(std::string_view name) { return fmt::format("{}() expects 2 arguments", name); }
// The dots are literal text standing for the call's arguments, which are not passed in: "abs"
// gives "abs(DISTINCT ...) is not supported".
std::string distinct_not_supported(std::string_view name) {
  return fmt::format("{}(DISTINCT ...) is not supported", name);
}

// Does not look at how `name` begins; the caller has to have matched it. Both prefixes are spelled
// out in the text, so a further hidden prefix has to be added here by hand.
std::string reserved_projection_name(std::string_view name) {
  return fmt::format("the name '{}' is reserved: names beginning with __ob_ or __agg_ cannot be RETURN or WITH columns",
                     name);
}

// Prints the name without quotes, so an empty name leaves nothing visible after "variable".
// undefined_variable puts its name in quotes, where an empty one still shows as ''.
std::string unknown_variable(std::string_view name) { return fmt::format("unknown variable {}", name); }

// Differs from check_unknown_scalar_var in its ending, "in WHERE expression" against "in
// expression", which tells a maintainer which of the two reported the name.
std::string resolve_unknown_scalar_var(std::string_view name) { return fmt::format("Unknown scalar var '{}' in WHERE expression", name); }
std::string unknown_runtime_node_ref(std::string_view name) { return fmt::format("Unknown runtime node ref '{}'", name); }
std::string unknown_runtime_edge_ref(std::string_view name) { return fmt::format("Unknown runtime edge ref '{}'", name); }
std::string unknown_runtime_path_ref(std::string_view name) { return fmt::format("Unknown runtime path ref '{}'", name); }
std::string unknown_node_var_in_node_id(std::string_view name) { return fmt::format("Unknown node var '{}' in NodeId()", name); }
std::string unknown_edge_var_in_edge_id(std::string_view name) { return fmt::format("Unknown edge var '{}' in EdgeId()", name); }
std::string unknown_edge_var_in_start_node_id(std::string_view name) { return fmt::format("Unknown edge var '{}' in startNode().id", name); }
std::string unknown_edge_var_in_end_node_id(std::string_view name) { return fmt::format("Unknown edge var '{}' in endNode().id", name); }
// Takes the variable and the property key apart and joins the key to the call: "r" and "user" give
// "Unknown edge var 'r' in startNode().user". Passing "r.user" as the name would put the key
// inside the quotes.
std::string unknown_edge_var_in_start_node_prop(std::string_view name, std::string_view key) { return fmt::format("Unknown edge var '{}' in startNode().{}", name, key); }
std::string unknown_edge_var_in_end_node_prop(std::string_view name, std::string_view key) { return fmt::format("Unknown edge var '{}' in endNode().{}", name, key); }
std::string unknown_edge_var_in_type(std::string_view name) { return fmt::format("Unknown edge var '{}' in type()", name); }
std::string unknown_node_var_in_labels(std::string_view name) { return fmt::format("Unknown node var '{}' in labels()", name); }
std::string unknown_node_var_in_label_predicate(std::string_view name) { return fmt::format("Unknown node var '{}' in label predicate", name); }
std::string unknown_var_in_graph_prop(std::string_view name) { return fmt::format("Unknown var '{}' in Graph::Prop", name); }
std::string unknown_var_in_keys(std::string_view name) { return fmt::format("Unknown var '{}' in keys()", name); }
std::string unknown_var_in_properties(std::string_view name) { return fmt::format("Unknown var '{}' in properties()", name); }
std::string unknown_var_in_key_value_strings(std::string_view name) { return fmt::format("Unknown var '{}' in key/value strings", name); }
std::string unknown_path_var_in_nodes(std::string_view name) { return fmt::format("Unknown path var '{}' in nodes()", name); }
std::string unknown_path_var_in_relationships(std::string_view name) { return fmt::format("Unknown path var '{}' in relationships()", name); }
std::string unknown_path_var_in_length(std::string_view name) { return fmt::format("Unknown path var '{}' in length()", name); }
std::string check_unknown_scalar_var(std::string_view name) { return fmt::format("Unknown scalar var '{}' in expression", name); }
std::string check_unknown_row_var(std::string_view name) { return fmt::format("Unknown row var '{}' in expression", name); }
std::string check_unknown_node_var(std::string_view name) { return fmt::format("Unknown node var '{}' in graph expression", name); }
std::string check_unknown_edge_var(std::string_view name) { return fmt::format("Unknown edge var '{}' in graph expression", name); }
std::string check_unknown_var_in_graph_prop(std::string_view name) { return fmt::format("Unknown var '{}' in graph property expression", name); }
std::string check_unknown_var_in_graph(std::string_view name) { return fmt::format("Unknown var '{}' in graph expression", name); }
std::string check_unknown_path_var(std::string_view name) { return fmt::format("Unknown path var '{}' in path expression", name); }
// `function` comes without parentheses. With "p" and "length" the result is "Unknown path var 'p'
// in length()", the very text of unknown_path_var_in_length("p"), so the message alone cannot tell
// which builder made it.
std::string check_unknown_path_var_in(std::string_view name, std::string_view function) { return fmt::format("Unknown path var '{}' in {}()", name, function); }
// The resolver's name is plain text inside the message. Renaming that function does not change it
// here, so the two have to be edited together to keep the message useful for finding the place.
std::string missing_correlated_var(std::string_view name) { return fmt::format("missing correlated var id in resolve_filter_sym for pattern predicate: '{}'", name); }
std::string missing_pattern_expr_correlation(std::string_view name) { return fmt::format("missing correlated var id in pattern expression: '{}'", name); }
// Reports an edge name, the next builder a node name. The caller chooses by the role the name has
// in the pattern, since nothing here can tell the two apart.
std::string unknown_global_pattern_edge_var(std::string_view name) { return fmt::format("resolve_filter_sym_global_with_unwind: unknown edge var '{}' in pattern predicate", name); }
std::string unknown_global_pattern_node_var(std::string_view name) { return fmt::format("resolve_filter_sym_global_with_unwind: unknown node var '{}' in pattern predicate", name); }

std::string current_temporal_arity(std::string_view name) { return fmt::format("{}() current temporal constructor expects 0 or 1 arguments", name); }
// Yields the same text as expects_exactly_two_arguments for the same name. The split follows the
// caller's area, so rewording one leaves the other as it was.
std::string temporal_expects_two_arguments(std::string_view name) { return fmt::format("{}() expects exactly 2 arguments", name); }
// Spells out what the arguments are as well as how many, because the third is optional: two
// arguments are a unit and a temporal value, three add the map.
std::string truncate_arity(std::string_view name) {
  return fmt::format("{}() expects 2 or 3 arguments: a unit, a temporal value and an optional map", name);
}
// Concerns the type of an argument that is present; a wrong number of arguments belongs to
// truncate_arity.
std::string truncate_third_argument(std::string_view name) { return fmt::format("{}() temporal truncate third argument must be a map", name); }
std::string temporal_constructor_arity(std::string_view name) { return fmt::format("{}() temporal constructor expects exactly 1 argument", name); }

// `expr` is the text of the refused expression, put in as given. The wording covers WITH, RETURN
// and WHERE together, whereas unsupported_return_projection and unsupported_in_set name a narrower
// position.
std::string unsupported_projection_or_where(std::string_view expr) { return fmt::format("Unsupported expression in WITH/RETURN projection or WHERE: {}", expr); }
std::string label_predicate_lhs(std::string_view expr) { return fmt::format("label predicate lhs must be a variable, got {}", expr); }
std::string label_predicate_needs_graph_var(std::string_view name) { return fmt::format("label predicate requires a graph variable, got '{}'", name); }
std::string label_predicate_got_relationship(std::string_view name) { return fmt::format("label predicate requires a node variable, got relationship '{}'", name); }
std::string id_requires_graph_var(std::string_view name) { return fmt::format("id() requires a graph variable, got '{}'", name); }
// This text says "got node" and type_requires_relationship_got_path says "got path". The kind is
// fixed in the wording, so the caller must know what the name is bound to before it chooses.
std::string type_requires_relationship_got_node(std::string_view name) { return fmt::format("type() requires a relationship variable, got node '{}'", name); }
std::string labels_requires_node_got_relationship(std::string_view name) { return fmt::format("labels() requires a node variable, got relationship '{}'", name); }
// Gives the same text as expects_args("range", "2 or 3", count): a count of 1 ends in "got 1".
std::string range_arity(std::size_t count) { return fmt::format("range() expects 2 or 3 args, got {}", count); }
std::string properties_requires_graph_var(std::string_view name) { return fmt::format("properties() requires a graph variable, got '{}'", name); }
// Takes an expression's text where properties_requires_graph_var takes a variable's name, and
// prints it without quotes. It also lists map and null as accepted, so it suits a place where
// those are allowed.
std::string properties_expects_map_or_null(std::string_view expr) { return fmt::format("properties() expects a graph variable, map, or null, got {}", expr); }

std::string unsupported_builtin_return(std::string_view expr) { return fmt::format("Unsupported builtin scalar expression in RETURN/WITH: {}", expr); }
// Extends the wording of kPropertyKeyNotStatic with the refused key expression. Where no text of
// that expression is at hand, the constant serves.
std::string property_key_not_static(std::string_view expr) { return fmt::format("property access rhs must be Var or String, got {}", expr); }
std::string label_predicate_requires_node_var(std::string_view name) { return fmt::format("label predicate requires a node variable, got '{}'", name); }
// The singular is chosen by comparing `counts` with exactly "1". Thus "size", "1", 2 gives "size()
// expects 1 arg, got 2", while "0" and "2 or 3" both take "args"; a padded "1 " would take the
// plural too.
std::string expects_args(std::string_view name, std::string_view counts, std::size_t given) {
  return fmt::format("{}() expects {} {}, got {}", name, counts, counts == "1" ? "arg" : "args", given);
}
std::string type_requires_relationship_got_path(std::string_view name) { return fmt::format("type() requires a relationship variable, got path '{}'", name); }
std::string labels_requires_node_got_path(std::string_view name) { return fmt::format("labels() requires a node variable, got path '{}'", name); }
std::string length_requires_path_var(std::string_view name) { return fmt::format("length() requires a path variable, got '{}'", name); }

std::string unsupported_in_set(std::string_view expr) { return fmt::format("Unsupported expression in SET: {}", expr); }
std::string unsupported_set_function(std::string_view name) { return fmt::format("Unsupported function in SET expression: {}", name); }
std::string properties_expects_graph_var(std::string_view name) { return fmt::format("properties() expects a graph variable, got '{}'", name); }

std::string length_unknown_path(std::string_view name) { return fmt::format("length(): unknown path {}", name); }
// Here `name` is the function's, as in "nodes() arg must be a path variable". In
// length_unknown_path just above it is the variable's, because there the function is fixed.
std::string path_function_arg(std::string_view name) { return fmt::format("{}() arg must be a path variable", name); }
std::string type_not_edge_variable(std::string_view name) { return fmt::format("type(): {} is not an edge variable", name); }
std::string labels_not_node_variable(std::string_view name) { return fmt::format("labels(): {} is not a node variable", name); }
// Wraps the text of an inner error, so the result reads from the outer cause to the inner one:
// "unsupported aggregate argument: unknown variable x".
std::string unsupported_aggregate_argument(std::string_view error) { return fmt::format("unsupported aggregate argument: {}", error); }
std::string unsupported_percentile_argument(std::string_view error) { return fmt::format("unsupported percentile argument: {}", error); }

std::string unsupported_return_projection(std::string_view expr) { return fmt::format("Unsupported expression in RETURN/WITH projection: {}", expr); }
// Leads with the word InvalidArgumentValue, as non_boolean_operand leads with InvalidArgumentType.
// Code or tests that look at the beginning of a message would miss it if other text were put in
// front.
std::string temporal_component_unknown(std::string_view type, std::string_view key) {
  return fmt::format("InvalidArgumentValue: a {} has no component '{}'", type, key);
}
// The function's name comes last and without parentheses, unlike in distinct_not_supported, which
// rejects DISTINCT for the function it names and does not mention aggregates.
std::string distinct_only_for_aggregates(std::string_view name) { return fmt::format("DISTINCT is only supported for aggregate functions: {}", name); }
// An error that already begins with the call is returned as it is, so the name is not said twice:
// "round" with "round() expects 1 or 2 arguments" stays unchanged. The starts_with test must come
// first, since it ensures that substr gets a position within `error`. Requiring "(" next keeps a
// mere shared beginning from counting: "to" does not match "toLower() ...". The match is
// case-sensitive.
std::string scalar_function_planning_error(std::string_view name, std::string_view error, std::string_view args) {
  // The error names the call itself when it begins "name(".
  if (error.starts_with(name) && error.substr(name.size()).starts_with("(")) return std::string(error);
  // Reached when the error begins otherwise. "lower" with argument text "x" and kToLowerArity
  // gives "lower(x): toLower()/lower() expects exactly 1 argument", because that text starts with
  // the other spelling.
  return fmt::format("{}({}): {}", name, args, error);
}
// `args` is the finished text between the parentheses, separators included; an empty one gives
// "name()".
std::string scalar_function_no_item(std::string_view name, std::string_view args) { return fmt::format("Scalar function produced no ReturnItem: {}({})", name, args); }
std::string unknown_return_function(std::string_view name, std::string_view args) { return fmt::format("Unknown function in RETURN: {}({})", name, args); }

std::string undefined_variable(std::string_view name) { return fmt::format("undefined variable '{}'", name); }

std::string unwind_cannot_resolve(std::string_view name) { return fmt::format("UNWIND literal list cannot resolve variable '{}'", name); }
std::string bind_expects_string(std::string_view expr) { return fmt::format("BIND() expects a string literal, got {}", expr); }

std::string nonneg_int_literal(std::string_view procedure, std::string_view name) { return fmt::format("{} {} must be a non-negative integer literal", procedure, name); }

std::string non_boolean_operand(std::string_view word, std::string_view operand) {
  return fmt::format("InvalidArgumentType: {} expects boolean operands, got {}", word, operand);
}

// `max_branches` is the limit and not the number reached, as the wording is "more than". Passing
// the count that broke the limit would misstate the bound.
std::string dnf_too_large(std::size_t max_branches) {
  return fmt::format("filter has more than {} branches in disjunctive normal form", max_branches);
}

std::string range_bound_not_integer(std::string_view expr) {
  return fmt::format("Range bound must be an integer literal; got {}", expr);
}
// The inline_props builders separate the ways a value can be refused: not constant where it must
// be, a base that is no variable, a key that is no name, an unsupported form, and a reference that
// did not resolve.
std::string inline_props_non_constant(std::string_view expr) {
  return fmt::format("an inline property value here must be a constant: {}", expr);
}
std::string inline_props_rhs_base(std::string_view expr) {
  return fmt::format("an inline property value must read a variable's property (e.g. r.user), got {}", expr);
}
std::string inline_props_rhs_key(std::string_view expr) {
  return fmt::format("an inline property value must read a property by name, got {}", expr);
}
// Besides refusing the value it points the user to WHERE, where the same comparison can be written
// as a condition.
std::string inline_props_unsupported(std::string_view expr) {
  return fmt::format("unsupported inline property value: {} (compare it in WHERE)", expr);
}
// Joins its two parts with a dot: "r" and "user" give "unresolved property reference r.user in an
// inline property value".
std::string inline_props_unresolved(std::string_view var, std::string_view key) {
  return fmt::format("unresolved property reference {}.{} in an inline property value", var, key);
}
// The slot is signed, so a negative number is printed with its sign instead of as a huge positive
// one.
std::string node_slot_out_of_range(std::int64_t slot) { return fmt::format("apply_node_pattern: node id OOB: {}", slot); }

std::string pattern_predicate_unknown_node(std::string_view name) {
  return fmt::format("unknown node variable '{}' in pattern predicate", name);
}
std::string pattern_predicate_unknown_edge(std::string_view name) {
  return fmt::format("unknown edge variable '{}' in pattern predicate", name);
}
// `kind` and `expected` follow "a" and a comma directly, so they have to be bare nouns such as
// "node" or "relationship" for the sentence to read properly.
std::string alias_kind_mismatch(std::string_view what, std::string_view name, std::string_view kind,
                                std::string_view expected) {
  return fmt::format("{} alias '{}' is a {}, expected {}", what, name, kind, expected);
}
std::string alias_used_as_both(std::string_view what, std::string_view name, std::string_view first,
                               std::string_view second) {
  return fmt::format("{} alias '{}' is used as both {} and {}", what, name, first, second);
}
// Doubled braces print one literal brace, and the single pairs inside are the placeholders: key
// "age" and value "n.x" give "{age: n.x}". Removing one brace of a doubled pair would leave a
// malformed format string.
std::string pattern_predicate_property_not_literal(std::string_view key, std::string_view value) {
  return fmt::format("pattern predicate property {{{}: {}}} needs a literal value", key, value);
}

// The strict_missing texts say that a name has no id, where the unknown_ ones say that the name is
// unknown. This one and the six after it also contain the name of the function that looked for the
// id.
std::string strict_missing_scalar(std::string_view name) { return fmt::format("missing scalar var id in resolve_expr_strict: '{}'", name); }
std::string strict_missing_runtime_node(std::string_view name) { return fmt::format("missing runtime node ref id in resolve_expr_strict: '{}'", name); }
std::string strict_missing_runtime_edge(std::string_view name) { return fmt::format("missing runtime edge ref id in resolve_expr_strict: '{}'", name); }
std::string strict_missing_runtime_path(std::string_view name) { return fmt::format("missing runtime path ref id in resolve_expr_strict: '{}'", name); }
std::string strict_missing_node(std::string_view name) { return fmt::format("missing node var id in resolve_graph_strict: '{}'", name); }
std::string strict_missing_edge(std::string_view name) { return fmt::format("missing edge var id in resolve_graph_strict: '{}'", name); }
std::string strict_missing_labels(std::string_view name) { return fmt::format("missing node var id in labels(): '{}'", name); }
std::string strict_missing_label_predicate(std::string_view name) { return fmt::format("missing node var id in label predicate: '{}'", name); }
std::string strict_missing_keys(std::string_view name) { return fmt::format("missing var id in keys(): '{}'", name); }
std::string strict_missing_properties(std::string_view name) { return fmt::format("missing var id in properties(): '{}'", name); }
std::string strict_missing_key_value_strings(std::string_view name) { return fmt::format("missing var id in key/value strings(): '{}'", name); }
std::string where_unknown_variable(std::string_view name) { return fmt::format("Unknown variable '{}' in WHERE expression", name); }
std::string where_unknown_row_var(std::string_view name) { return fmt::format("Unknown row var '{}' in WHERE expression", name); }
std::string where_unknown_label_var(std::string_view name) { return fmt::format("Unknown node var '{}' in WHERE label predicate", name); }
std::string where_unknown_correlated_var(std::string_view name) { return fmt::format("Unknown correlated variable '{}' in pattern predicate", name); }
std::string global_unknown_label_var(std::string_view name) { return fmt::format("resolve_filter_sym_global_with_unwind: unknown node var '{}' in Label()", name); }
// Prints the name bare after a colon, unlike its quoted neighbours, so a search for the quoted
// name does not find this message.
std::string acc_strict_missing_label(std::string_view name) { return fmt::format("missing var id in acc_strict (Label): {}", name); }
// `kind` is text supplied by the caller and shown unquoted in parentheses, to tell apart lookups
// of the same name in different roles.
std::string global_unknown_var(std::string_view name, std::string_view kind) {
  return fmt::format("resolve_filter_sym_global_with_unwind: unknown var '{}' (kind={})", name, kind);
}

std::string driver_not_bound(std::string_view name) {
  return fmt::format("CREATE/MATCH driver '{}' is not bound by the preceding MATCH", name);
}

// `context` opens the sentence, so it should be a clause or construct name: "SET" gives "SET
// cannot reference a variable without MATCH, OPTIONAL MATCH, or UNWIND".
std::string variable_without_driver(std::string_view context) {
  return fmt::format("{} cannot reference a variable without MATCH, OPTIONAL MATCH, or UNWIND", context);
}

// `label` describes the argument at fault and has nothing to do with node labels. It follows the
// procedure's name after one space, with no parentheses added.
std::string string_literal_arg(std::string_view procedure, std::string_view label) {
  return fmt::format("{} {} must be a string literal or bound string parameter", procedure, label);
}

namespace {
// Shared by the builder and the test below, so that rewording it changes both at once. The colon
// and the trailing space belong to the prefix and are matched too.
constexpr std::string_view kUnsupportedDynamicExpr = "unsupported dynamic expr: ";
}  // namespace

std::string unsupported_dynamic_expr(std::string_view debug_text) {
  return fmt::format("{}{}", kUnsupportedDynamicExpr, debug_text);
}
// Looks at the beginning alone, so the message has to arrive unwrapped: with other text in front
// of the prefix the answer is false. An empty debug text still leaves the full prefix and is
// recognized.
bool is_unsupported_dynamic_expr(std::string_view message) { return message.starts_with(kUnsupportedDynamicExpr); }
// This text and the next lack the prefix above, so is_unsupported_dynamic_expr answers false for
// them and an unknown alias stays distinct from an unsupported form.
std::string dynamic_unknown_alias(std::string_view name) { return fmt::format("unknown alias '{}' in dynamic expr", name); }
std::string dynamic_unknown_property_alias(std::string_view name) {
  return fmt::format("unknown alias '{}' in dynamic property", name);
}

// Covers a key given once as a literal and once as a computed value. Two literals that disagree
// and two computed values have builders of their own below.
std::string create_literal_and_dynamic(std::string_view key) {
  return fmt::format("CREATE repeats property '{}' as both literal and dynamic on the same node", key);
}
std::string create_conflicting_literals(std::string_view key) {
  return fmt::format("CREATE repeats property '{}' with conflicting literal values", key);
}
std::string create_repeated_dynamic(std::string_view key) {
  return fmt::format("CREATE repeats dynamic property '{}' on the same node", key);
}
// A bound variable stands for a node that exists already, so labels or properties written on it in
// CREATE would alter that node instead of describing a new one.
std::string create_bound_variable_extended(std::string_view name) {
  return fmt::format("CREATE cannot add labels or properties to already bound variable '{}'", name);
}

}  // namespace nuxo::core::msg
