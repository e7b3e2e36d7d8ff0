/*
 * Gives the compiler's stages one vocabulary of refusals, so that wording is changed here and not
 * where an error is raised. A text with nothing to fill in is a constant; one that quotes a name,
 * an expression or a number is a function returning a new string. The constants view string
 * literals, which last as long as the program, so such a view may be kept. A caller picks the
 * entry for its own stage, as similar texts exist for several stages. One text is also read back:
 * is_unsupported_dynamic_expr lets code react to a message.
 */
#pragma once
// Message texts of compilation and lowering: script compilation, the function
// registry, the IR builders and block lowering. Callers wrap them in QueryError
// values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuxo::core::msg {

// Argument counts of built-in functions; `name` is the canonical name.
std::string expects_exactly_one_argument(std::string_view name);
// The builders of this group differ in the number they state and in the word "exactly". The count
// actually given is not reported; expects_args does that.
std::string expects_exactly_two_arguments(std::string_view name);
std::string expects_at_least_one_argument(std::string_view name);
std::string expects_two_or_three_arguments(std::string_view name);
std::string expects_zero_or_one_argument(std::string_view name);
std::string expects_one_argument(std::string_view name);
std::string expects_two_arguments(std::string_view name);
std::string distinct_not_supported(std::string_view name);

// Takes just the name and says nothing of the place. The builders of the next group name the place
// as well and help more where it is known.
std::string unknown_variable(std::string_view name);
// A RETURN or WITH column named like the projections the lowering hides.
std::string reserved_projection_name(std::string_view name);

// Variable resolution and reference checks.
std::string resolve_unknown_scalar_var(std::string_view name);
// The three runtime builders separate node, edge and path references. A name reported through the
// wrong one would send the reader to the wrong kind of variable.
std::string unknown_runtime_node_ref(std::string_view name);
std::string unknown_runtime_edge_ref(std::string_view name);
std::string unknown_runtime_path_ref(std::string_view name);
std::string unknown_node_var_in_node_id(std::string_view name);
std::string unknown_edge_var_in_edge_id(std::string_view name);
std::string unknown_edge_var_in_start_node_id(std::string_view name);
std::string unknown_edge_var_in_end_node_id(std::string_view name);
// `key` is the property read from the node at the relationship's start, while `name` is the
// relationship variable itself, the part that could not be found.
std::string unknown_edge_var_in_start_node_prop(std::string_view name, std::string_view key);
std::string unknown_edge_var_in_end_node_prop(std::string_view name, std::string_view key);
std::string unknown_edge_var_in_type(std::string_view name);
std::string unknown_node_var_in_labels(std::string_view name);
std::string unknown_node_var_in_label_predicate(std::string_view name);
std::string unknown_var_in_graph_prop(std::string_view name);
std::string unknown_var_in_keys(std::string_view name);
std::string unknown_var_in_properties(std::string_view name);
std::string unknown_var_in_key_value_strings(std::string_view name);
std::string unknown_path_var_in_nodes(std::string_view name);
std::string unknown_path_var_in_relationships(std::string_view name);
std::string unknown_path_var_in_length(std::string_view name);
std::string check_unknown_scalar_var(std::string_view name);
std::string check_unknown_row_var(std::string_view name);
std::string check_unknown_node_var(std::string_view name);
std::string check_unknown_edge_var(std::string_view name);
std::string check_unknown_var_in_graph_prop(std::string_view name);
std::string check_unknown_var_in_graph(std::string_view name);
std::string check_unknown_path_var(std::string_view name);
// The general form for path functions, with the function's name as an argument and without
// parentheses.
std::string check_unknown_path_var_in(std::string_view name, std::string_view function);
std::string missing_correlated_var(std::string_view name);
std::string missing_pattern_expr_correlation(std::string_view name);
std::string unknown_global_pattern_edge_var(std::string_view name);
std::string unknown_global_pattern_node_var(std::string_view name);

// Temporal calls; `name` as written.
std::string current_temporal_arity(std::string_view name);
std::string temporal_expects_two_arguments(std::string_view name);
std::string truncate_arity(std::string_view name);
std::string truncate_third_argument(std::string_view name);
std::string temporal_constructor_arity(std::string_view name);

// Constants suffice for these, since the dotted function name is fixed in the text. The first
// names two values, seconds and nanoseconds, and the second a single one.
inline constexpr std::string_view kFromEpochArity = "datetime.fromepoch() expects seconds and nanoseconds";
inline constexpr std::string_view kFromEpochMillisArity = "datetime.fromepochmillis() expects milliseconds";
// Describes the function instead of quoting a call, so the same text can serve more than one
// function of this family.
inline constexpr std::string_view kDurationBetweenArity = "duration between function expects exactly 2 arguments";
// The loose date and time readers of duration.between() operands.
inline constexpr std::string_view kInvalidDateYear = "invalid date year";
// Refuses the literal as a whole, whereas the year, month and day texts point to the component
// that failed. kInvalidTimeLiteral stands in the same relation to the time components.
inline constexpr std::string_view kInvalidDateLiteral = "invalid date literal";
inline constexpr std::string_view kInvalidDateMonth = "invalid date month";
inline constexpr std::string_view kInvalidDateDay = "invalid date day";
inline constexpr std::string_view kInvalidTimeHour = "invalid time hour";
inline constexpr std::string_view kInvalidTimeMinute = "invalid time minute";
inline constexpr std::string_view kInvalidTimeSecond = "invalid time second";
inline constexpr std::string_view kInvalidFractionalSecond = "invalid fractional second";
inline constexpr std::string_view kInvalidTimeLiteral = "invalid time literal";

// About the type of the arguments. A wrong number of them is range_arity and a step of zero is
// kRangeStepZero, so range() has three separate refusals.
inline constexpr std::string_view kUnwindRangeIntegerArgs = "range() in UNWIND expects integer arguments";

// Expression lowering of staged blocks, RETURN/WITH items and SET positions.
std::string unsupported_projection_or_where(std::string_view expr);
std::string label_predicate_lhs(std::string_view expr);
std::string label_predicate_needs_graph_var(std::string_view name);
std::string label_predicate_got_relationship(std::string_view name);
std::string id_requires_graph_var(std::string_view name);
std::string type_requires_relationship_got_node(std::string_view name);
std::string labels_requires_node_got_relationship(std::string_view name);
std::string range_arity(std::size_t count);
std::string properties_requires_graph_var(std::string_view name);
std::string properties_expects_map_or_null(std::string_view expr);

// The form without the refused expression; property_key_not_static begins with the same words and
// adds ", got" and the expression's text.
inline constexpr std::string_view kPropertyKeyNotStatic = "property access rhs must be Var or String";
inline constexpr std::string_view kLabelPredicateNeedsLabel = "label predicate requires at least one label";
// Names both spellings, so it fits whichever the user wrote. kDynamicLowerArity further down holds
// the same text for computed CREATE values; a change of wording has to be made in both to keep
// them alike.
inline constexpr std::string_view kToLowerArity = "toLower()/lower() expects exactly 1 argument";
// Written as a constant because "1 or 2" fits none of the argument count builders above, which
// cover other ranges.
inline constexpr std::string_view kRoundArity = "round() expects 1 or 2 arguments";
inline constexpr std::string_view kRandArity = "rand() expects exactly 0 arguments";

// RETURN/WITH scalar lowering.
std::string unsupported_builtin_return(std::string_view expr);
std::string property_key_not_static(std::string_view expr);
std::string label_predicate_requires_node_var(std::string_view name);
// "{name}() expects {counts} arg(s), got {given}"; `counts` as "1", "2 or 3".
std::string expects_args(std::string_view name, std::string_view counts, std::size_t given);
std::string type_requires_relationship_got_path(std::string_view name);
std::string labels_requires_node_got_path(std::string_view name);
std::string length_requires_path_var(std::string_view name);

// SET-position lowering.
std::string unsupported_in_set(std::string_view expr);
std::string unsupported_set_function(std::string_view name);
std::string properties_expects_graph_var(std::string_view name);
// This text and the next quote no variable, so they also fit an argument that is not a variable at
// all, where the type_requires and labels_requires builders would have no name to show.
inline constexpr std::string_view kTypeExpectsRelationship = "type() expects a relationship variable";
inline constexpr std::string_view kLabelsExpectsNode = "labels() expects a node variable";

// Registry entries in RETURN/WITH items.
std::string length_unknown_path(std::string_view name);
std::string path_function_arg(std::string_view name);
std::string type_not_edge_variable(std::string_view name);
std::string labels_not_node_variable(std::string_view name);
// `error` is the message of the inner failure and is appended after a colon. Pass it without a
// prefix of its own saying the same, or the reader sees it twice.
std::string unsupported_aggregate_argument(std::string_view error);
std::string unsupported_percentile_argument(std::string_view error);

// RETURN/WITH items.
std::string unsupported_return_projection(std::string_view expr);
// A pattern comprehension is counted (size of it), never listed.
inline constexpr std::string_view kPatternComprehensionValue =
    "pattern comprehensions are supported only as the argument of size()";
std::string distinct_only_for_aggregates(std::string_view name);
// A property read of a temporal value that names no component of its type.
std::string temporal_component_unknown(std::string_view type, std::string_view key);
// A scalar call the lowering refused: `error`, led by "name(args): " unless it
// names the call itself.
std::string scalar_function_planning_error(std::string_view name, std::string_view error, std::string_view args);
std::string scalar_function_no_item(std::string_view name, std::string_view args);
std::string unknown_return_function(std::string_view name, std::string_view args);
// SKIP and LIMIT apply to the result as a whole, so their value has to be known without looking at
// a row; a variable would have a different value from row to row.
inline constexpr std::string_view kSkipLimitDependsOnVariables = "SKIP/LIMIT expression must not depend on variables";

// Projection scope checks.
std::string undefined_variable(std::string_view name);

// Clause order within a query block.
inline constexpr std::string_view kMatchAfterWrite = "MATCH cannot appear after CREATE/MERGE/SET/DELETE in a single block";
// Names CREATE, MERGE and SET, as the UNWIND text does, while the MATCH and CALL texts name DELETE
// as well. They are therefore not interchangeable.
inline constexpr std::string_view kOptionalMatchAfterWrite =
    "OPTIONAL MATCH cannot appear after CREATE/MERGE/SET in a single block";
inline constexpr std::string_view kUnwindAfterWrite = "UNWIND cannot appear after CREATE/MERGE/SET in a single block";
inline constexpr std::string_view kCallAfterWrite = "CALL cannot appear after CREATE/MERGE/SET/DELETE in a single block";
// For a statement that neither produces rows nor writes or returns anything.
// kHybridBlockWithoutDriver is the narrower relative: it mentions neither CALL nor RETURN.
inline constexpr std::string_view kStatementWithoutDriver =
    "statement has no driver (MATCH/UNWIND/CALL) and no writes/return";

// Row drivers of staged blocks.
std::string unwind_cannot_resolve(std::string_view name);
std::string bind_expects_string(std::string_view expr);
// With a step of zero the sequence would stay at its start and not reach its end: range(1, 5, 0)
// would yield 1 forever.
inline constexpr std::string_view kRangeStepZero = "range() step must not be 0";
// The angle brackets are part of the text shown to the user and mark where a name goes; nothing is
// filled in. bind_expects_string quotes the refused expression instead.
inline constexpr std::string_view kExpectedBind = "expected BIND('<name>')";
inline constexpr std::string_view kBindArity = "BIND() expects exactly one argument";

// Shared block operations.
std::string nonneg_int_literal(std::string_view procedure, std::string_view name);
// A lone relationship has no end nodes to attach to, so a single element has to be a node. The
// backticks are shown to the user as written.
inline constexpr std::string_view kMergeSingleElement =
    "MERGE with a single pattern element must be a node, e.g. `MERGE ()` or `MERGE (n)`";
// Contains {k:v} with single braces because it is a finished text. Used as an fmt format string it
// would be read as a placeholder and fail; pass it as an argument if it has to be combined with
// other text.
inline constexpr std::string_view kMergeSimplePatterns =
    "MERGE supports only simple patterns: (a)-[:T]->(b:Lbl {k:v}) or single-node (n:Lbl {k:v})";
// The left, middle and right texts follow the three elements of a pattern such as (a)-[:T]->(b),
// so the message tells which position holds the wrong element.
inline constexpr std::string_view kMergeLeftNode = "MERGE: left must be a node";
inline constexpr std::string_view kMergeMiddleRelationship = "MERGE: middle must be a relationship";
// MERGE creates what it does not find, and a variable length does not say how many relationships
// that would be.
inline constexpr std::string_view kMergeVariableLength = "Variable-length MERGE not supported";
// A relationship that may have to be created needs a type to be stored with, so leaving it out
// cannot mean "any type" as it does in MATCH.
inline constexpr std::string_view kMergeTypeRequired = "Relationship type is required in MERGE (e.g. [:CAMEO])";
inline constexpr std::string_view kMergeRightNode = "MERGE: right must be a node";
inline constexpr std::string_view kHybridBlockWithoutDriver = "hybrid block has no driver (MATCH/UNWIND) and no writes";
inline constexpr std::string_view kMultipleProcedureCalls =
    "multiple procedure calls in the same staged segment are not supported yet";

// "InvalidArgumentType: WHERE expects boolean operands, got ValueE(IntV(1))":
// `word` is WHERE, AND, OR, XOR or NOT; `operand` the refused operand's debug
// form.
std::string non_boolean_operand(std::string_view word, std::string_view operand);

// The payload of an aborted expression resolver that carries no text.
inline constexpr std::string_view kResolverPanicked = "expression resolver panicked";

// Filter normal forms.
inline constexpr std::string_view kDnfNotFilter =
    "to_dnf: NOT filter encountered; caller must avoid DNF on formulas with NOT";
inline constexpr std::string_view kDnfExistentialFilter =
    "to_dnf: existential filter encountered; caller must avoid DNF on existential filters";
// Turning AND over OR into disjunctive form multiplies branches: (a OR b) AND (c OR d) becomes 4,
// and ten such two-way ORs joined by AND become 1024. A short filter can thus reach the limit.
std::string dnf_too_large(std::size_t max_branches);

// MATCH pattern lowering.
inline constexpr std::string_view kMatchWithoutPatterns = "MATCH requires one or more patterns";
// A well-formed pattern has an odd number of elements: (a) has 1, (a)-[r]->(b) has 3. The three
// texts below name the particular position that breaks this order.
inline constexpr std::string_view kPatternNotAlternating = "MATCH pattern must be node-(rel-node)*";
inline constexpr std::string_view kPatternStartsWithNode = "pattern must start with a node";
inline constexpr std::string_view kRelationFollowedByNode = "relation must be followed by a node";
inline constexpr std::string_view kExpectedRelationship = "expected relationship element";
std::string range_bound_not_integer(std::string_view expr);
std::string inline_props_non_constant(std::string_view expr);
std::string inline_props_rhs_base(std::string_view expr);
std::string inline_props_rhs_key(std::string_view expr);
std::string inline_props_unsupported(std::string_view expr);
std::string inline_props_unresolved(std::string_view var, std::string_view key);
// The parameter is a signed 64-bit number, so a slot below zero can be reported as well as one
// past the end.
std::string node_slot_out_of_range(std::int64_t slot);

// Fallback WHERE lowering of MATCH.
inline constexpr std::string_view kFallbackXor = "XOR in WHERE not supported";
// The fallback texts about IS NULL and IS NOT NULL are kept apart so that the message repeats the
// operator the user wrote.
inline constexpr std::string_view kFallbackIsNullNeedsProp = "IS NULL needs property access";
inline constexpr std::string_view kFallbackIsNotNullNeedsProp = "IS NOT NULL needs property access";
// IN has a text for each side: this one for the tested value, which has to be a property, and the
// next for the list, which has to be literal. STARTS WITH, ENDS WITH and CONTAINS below are paired
// in the same way.
inline constexpr std::string_view kFallbackInNeedsProp = "IN needs prop";
inline constexpr std::string_view kFallbackInNeedsList = "IN needs literal list";
inline constexpr std::string_view kFallbackStartsWithNeedsProp = "STARTS WITH needs prop";
inline constexpr std::string_view kFallbackStartsWithNeedsLiteral = "STARTS WITH needs literal";
inline constexpr std::string_view kFallbackEndsWithNeedsProp = "ENDS WITH needs prop";
inline constexpr std::string_view kFallbackEndsWithNeedsLiteral = "ENDS WITH needs literal";
inline constexpr std::string_view kFallbackContainsNeedsProp = "CONTAINS needs prop";
inline constexpr std::string_view kFallbackContainsNeedsLiteral = "CONTAINS needs literal";
inline constexpr std::string_view kFallbackBareProperty = "bare property predicate must be a property access";
inline constexpr std::string_view kFallbackLabelOnNode = "label predicate must be on a node variable";
// A leaf is a part of the condition that holds no further AND, OR or NOT. This text refuses its
// kind, while kFallbackComparisonShape refuses a comparison whose two sides do not fit.
inline constexpr std::string_view kFallbackLeafKind = "WHERE leaf must be comparison/predicate";
inline constexpr std::string_view kFallbackComparisonShape =
    "Comparison must be between a property and a literal/bindcol, or two properties (fallback)";
inline constexpr std::string_view kPatternPredicateEmpty = "pattern predicate must not be empty";
// Needed beside kPatternPredicateEmpty because an empty pattern breaks no alternation, and calling
// it out of order would mislead.
inline constexpr std::string_view kPatternPredicateAlternation =
    "pattern predicate must alternate node and relationship elements";
std::string pattern_predicate_unknown_node(std::string_view name);
std::string pattern_predicate_unknown_edge(std::string_view name);
// "{what} alias '{name}' is a {kind}, expected {expected}"; `what` is "pattern
// predicate", "existential subquery" or "pattern comprehension".
std::string alias_kind_mismatch(std::string_view what, std::string_view name, std::string_view kind,
                                std::string_view expected);
// For one name given two roles, such as "pattern predicate alias 'x' is used as both node and
// relationship". alias_kind_mismatch compares a single known kind with the one expected.
std::string alias_used_as_both(std::string_view what, std::string_view name, std::string_view first,
                               std::string_view second);
// Concerns patterns separated by commas within one subquery: (a)-->(b), (b)-->(c) has two parts,
// while the single chain (a)-->(b)-->(c) is one part however long it grows.
inline constexpr std::string_view kExistsOnePatternPart =
    "existential subquery pattern form currently supports exactly one pattern part";
inline constexpr std::string_view kExistsPathVariable = "existential subquery path variables are not supported yet";
inline constexpr std::string_view kComprehensionPathVariable =
    "pattern comprehension path variables are not supported yet";
// `key` and `value` are shown together in braces, in the form the user wrote them in the pattern.
std::string pattern_predicate_property_not_literal(std::string_view key, std::string_view value);
// The bound itself is allowed by the wording: *1..64 is within it and *1..65 is above. The number
// is fixed in the text and has to follow any change of the limit that is enforced.
inline constexpr std::string_view kPatternPredicateBoundAbove64 =
    "pattern predicate variable-length bound above 64 is not supported";

// The WHERE builder.
inline constexpr std::string_view kWhereLeafNotComparison = "WHERE leaf must be a comparison";
inline constexpr std::string_view kWhereProducedNoFilter = "WHERE expression produced no filter";

// Symbol resolution of filters and WHERE conversion.
inline constexpr std::string_view kPathGraphNotResolvable =
    "path graph expressions are not supported in resolve_filter_sym";
// An aggregate has a value once rows are grouped, whereas WHERE tests rows one at a time before
// that, so there is nothing yet to compare.
inline constexpr std::string_view kAggregateInWhere = "Aggregates are not allowed in WHERE (use HAVING)";
// The strict_missing group reports a name for which no id was found. It takes the bare name, and
// the builder chosen supplies the kind of lookup.
std::string strict_missing_scalar(std::string_view name);
std::string strict_missing_runtime_node(std::string_view name);
std::string strict_missing_runtime_edge(std::string_view name);
std::string strict_missing_runtime_path(std::string_view name);
std::string strict_missing_node(std::string_view name);
std::string strict_missing_edge(std::string_view name);
std::string strict_missing_labels(std::string_view name);
std::string strict_missing_label_predicate(std::string_view name);
std::string strict_missing_keys(std::string_view name);
std::string strict_missing_properties(std::string_view name);
std::string strict_missing_key_value_strings(std::string_view name);
std::string where_unknown_variable(std::string_view name);
std::string where_unknown_row_var(std::string_view name);
std::string where_unknown_label_var(std::string_view name);
std::string where_unknown_correlated_var(std::string_view name);
std::string global_unknown_label_var(std::string_view name);
std::string acc_strict_missing_label(std::string_view name);
std::string global_unknown_var(std::string_view name, std::string_view kind);

// `name` is the variable that was to supply the rows, quoted so that the user can compare it with
// the names in the preceding MATCH.
std::string driver_not_bound(std::string_view name);

// "{context} cannot reference a variable without MATCH, OPTIONAL MATCH, or UNWIND".
std::string variable_without_driver(std::string_view context);

// Accepts two sources in its wording, a literal or a bound string parameter, so it does not suit
// an argument that has to be a literal in the query text.
std::string string_literal_arg(std::string_view procedure, std::string_view label);

// Computed values of writes (CREATE properties).
std::string unsupported_dynamic_expr(std::string_view debug_text);
// Whether `message` is the refusal above.
bool is_unsupported_dynamic_expr(std::string_view message);
std::string dynamic_unknown_alias(std::string_view name);
std::string dynamic_unknown_property_alias(std::string_view name);
// The constants here do not begin with the prefix that is_unsupported_dynamic_expr looks for, so
// that test is false for them.
inline constexpr std::string_view kDynamicPropertyKey = "property key must be an identifier or string";
inline constexpr std::string_view kDynamicLowerArity = "toLower()/lower() expects exactly 1 argument";
inline constexpr std::string_view kDynamicTrimArity = "trim() expects exactly 1 argument";
inline constexpr std::string_view kDynamicSubstringArity = "substring() expects 2 or 3 arguments";

// CREATE patterns.
inline constexpr std::string_view kCreatePatternEmpty = "CREATE pattern is empty";
inline constexpr std::string_view kCreatePatternStart = "CREATE pattern must start with a node pattern";
// Names the elements Node and Relationship; a pattern whose first element is wrong has its own
// text above, and an empty one has kCreatePatternEmpty.
inline constexpr std::string_view kCreatePatternAlternate = "CREATE pattern must alternate Node and Relationship";
// A pattern like -[:T*1..3]-> may match one, two or three relationships, which leaves open how
// many CREATE would have to make.
inline constexpr std::string_view kCreateVarLength = "CREATE does not support variable-length relationships";
inline constexpr std::string_view kCreateRelTypeMissing = "CREATE relationship type is missing";
// A stored relationship runs from one node to another, and (a)-[:T]-(b) does not say which of them
// is the start.
inline constexpr std::string_view kCreateUndirected = "CREATE only supports directed relationships (-> or <-)";
// Without a row driver there is no row from which to compute a value, so CREATE ({x: 1}) can stand
// alone, but a property read from a variable cannot.
inline constexpr std::string_view kDetachedCreate =
    "Detached CREATE with non-literal expressions requires a row driver (UNWIND or prior MATCH)";
std::string create_literal_and_dynamic(std::string_view key);
std::string create_conflicting_literals(std::string_view key);
std::string create_repeated_dynamic(std::string_view key);
std::string create_bound_variable_extended(std::string_view name);

// SQLite's limits, in the terms of the query that reached them.
inline constexpr std::string_view kSqliteExpressionTooDeep =
    "expression too large: at most 1000 nested operators, AND/OR terms or CASE levels can be compiled";
// The terms count together in one query part: 30 pattern elements and 35 property reads make 65
// and pass the limit, though neither group does so alone. Splitting the query into parts gives
// each its own count.
inline constexpr std::string_view kSqliteTooManyJoins =
    "query too large: at most 64 pattern elements, UNWIND clauses and property reads can be joined in one query part";
// A separate limit from the 64 joined terms above, with property tests counted in place of
// property reads, so the two messages ask the user to reduce different things.
inline constexpr std::string_view kSqliteTooManyFromTerms =
    "query too large: at most 200 pattern elements, UNWIND clauses and property tests can be read in one query part";
inline constexpr std::string_view kSqliteTooManyColumns = "too many columns: a RETURN or WITH projects at most 2000 values";
// Counts the combined queries and not the UNION words between them: 4096 queries are joined by
// 4095 UNIONs.
inline constexpr std::string_view kSqliteTooManyUnions = "too many UNION parts: at most 4096 queries can be combined";
// Literals count along with parameters, so a query with few parameters but a very long literal
// list can reach the number.
inline constexpr std::string_view kSqliteTooManyVariables = "too many query parameters and literals: at most 32766 in one query";
inline constexpr std::string_view kSqliteTooManyArguments = "too many arguments in one function call or list";
// The size is in bytes, so text outside ASCII, at two to four bytes a character in UTF-8, reaches
// it with fewer characters. The figures in these texts are plain text and do not follow SQLite's
// settings.
inline constexpr std::string_view kSqliteValueTooBig = "value too large: a string or list holds at most 1000000000 bytes";

}  // namespace nuxo::core::msg
