#pragma once
// Catalogue of the Cypher front end's user-visible texts. Every text the front
// end shows is built here, one function per message, so call sites cannot get
// a template wrong and tests can compare whole strings.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ql/lexer/lexical_diagnostic.h"

namespace nuxo::ql::msg {

// --- Syntax diagnostics: primary label texts and headers -------------------

std::string_view unsupported_characters();       // lexical: run of unknown characters
std::string_view integer_too_large();            // lexical: literal above i64::MAX
std::string_view float_too_large();              // lexical: literal above the largest double
std::string_view invalid_escape_sequence();      // lexical: bad escape in a string
std::string_view start_delimiter();              // label at an unterminated opener
std::string_view missing_end_delimiter();        // header for strings, comments, quoted names
std::string_view missing_group_end_delimiter();  // header for an unclosed bracket
std::string_view superfluous_delimiter();        // label at a closer without opener
std::string_view superfluous_group_end_delimiter();

// Header of most syntax diagnostics: the finished label text and the element.
std::string in_context(std::string_view text, std::string_view context);

// Suggestions are joined with " | ".
std::string did_you_mean(std::span<const std::string> suggestions);
std::string missing_before(std::string_view missing, std::string_view present);
std::string missing_after(std::string_view missing, std::string_view present);
std::string missing_for(std::string_view missing, std::string_view present);
std::string leading(std::string_view delimiter);
std::string repeating(std::string_view delimiter);
std::string trailing(std::string_view delimiter);
// Unexpected tokens without a label are quoted by their excerpt.
std::string unexpected_tokens_after(std::string_view excerpt, std::string_view previous);
std::string unexpected_after(std::string_view unexpected, std::string_view previous);
std::string superfluous_occurrence(std::string_view what);
std::string first_occurrence(std::string_view what);
std::string malformed(std::string_view what);
std::string expected_but_got(std::string_view expected, std::string_view found_excerpt);
std::string expected_but_got_labelled(std::string_view expected, std::string_view found,
                                      std::string_view found_excerpt);
std::string expected_after(std::string_view expected, std::string_view previous);
std::string wrong_position_of(std::string_view element);
std::string expected_after_reference(std::string_view reference);
std::string expected_before_reference(std::string_view reference);
// "{feature} is not supported", then ": {advice}" when there is advice.
std::string not_supported(std::string_view feature, std::string_view advice);
// A ";" inside brackets: the header, the label at the ";" and the one at the
// opener it cut off.
std::string separator_inside_group(GroupDelimiter group);
std::string_view separator_ends_statement();
std::string_view group_opened_here();

// --- Compliant-parser failures ----------------------------------------------

std::string_view failed_to_determine_location();
std::string_view invalid_syntax();
std::string tried_to_match(std::string_view rule);
std::string_view unexpected_tokens();
std::string unexpected_tokens_found(std::string_view found);
std::string expected(std::string_view expected);
std::string expected_but_found(std::string_view expected, std::string_view found);

// --- Analysis failures --------------------------------------------------------

std::string_view not_supported_yet();
std::string_view invalid_clause_composition();
std::string_view integer_literal_overflow();
// An expression nested deeper than the engine compiles, refused below
// `levels` levels.
std::string expression_too_deep(std::size_t levels);
// A chain of one operator (a + b + c ...) that the engine cannot compile:
// each link is a level of the compiled expression.
std::string operator_chain_too_long(std::string_view op, std::size_t links);

// --- Semantic errors ----------------------------------------------------------

std::string no_such_variable(std::string_view name);
std::string illegally_shadowing_variable(std::string_view name);
std::string reserved_variable_name(std::string_view name, std::string_view prefix);
// Types in their display form; the expected list is shown as "[A, B]".
std::string type_mismatch(std::span<const std::string> expected, std::string_view found);
std::string_view integer_division_by_zero();
std::string_view integer_modulo_by_zero();
std::string_view real_divide_by_zero();
std::string_view real_modulo_by_zero();
std::string_view integer_numeric_overflow();
std::string_view real_numeric_overflow();
std::string_view duplicate_map_key();
std::string_view index_variable_mismatch();
std::string_view vector_cache_policy_requires_embedder();
std::string_view constraint_variable_mismatch();
std::string_view invalid_range();
std::string_view invalid_relationship_direction();
std::string_view invalid_bare_dots();
// Queries without a meaning. Kinds are "node", "relationship", "path" or
// "value".
std::string variable_kind_conflict(std::string_view name, std::string_view bound, std::string_view used);
std::string repeated_relationship_variable(std::string_view name);
std::string duplicate_column_name(std::string_view name);
std::string variable_already_bound(std::string_view name);
std::string not_a_grouping_key(std::string_view name);
std::string_view aggregate_in_order_by();
std::string variable_not_projected(std::string_view name);
std::string pattern_predicate_new_variable(std::string_view name);
std::string pattern_test_variable(std::string_view name);
// "CREATE" or "MERGE".
std::string written_relationship_types(std::string_view clause);
std::string_view undirected_create();
std::string variable_length_write(std::string_view clause);
std::string merge_null_property(std::string_view key);
// A MERGE relationship's end named by its variable, or by "()" without one.
std::string merge_endpoint_unbound(const std::optional<std::string>& name);
std::string variable_not_defined(std::string_view name);
std::string unknown_function(std::string_view name);
std::string misplaced_aggregate(std::string_view name);
std::string non_constant_aggregate_argument(std::string_view name);
std::string_view unaliased_with_expression();
// "SKIP" or "LIMIT"; `value` is the source form of the refused constant.
std::string row_count_reads_variable(std::string_view clause, std::string_view name);
std::string invalid_row_count(std::string_view clause, const std::optional<std::string>& value);
std::string in_over_non_list(const std::optional<std::string>& value);
// "InvalidArgumentType: labels() expects a node or null, got p (a path)".
std::string invalid_argument_kind(std::string_view operation, std::string_view expected, std::string_view got);
// "InvalidPropertyType: {what} cannot be stored as a property, got {got}".
std::string invalid_property_type(std::string_view what, std::string_view got);
// The same without the expression, for a value refused while it is written.
std::string invalid_property_type(std::string_view what);
std::string_view pattern_as_value();
std::string bound_variable_length_relationship(std::string_view name, std::string_view bound);
std::string_view mixed_union();
std::string_view union_with_writes();
// "DifferentColumnsInUnion: expected columns ["a"], got ["b"]"
std::string different_union_columns(const std::vector<std::string>& expected, const std::vector<std::string>& got);
std::string walk_bound_too_large(std::uint64_t max_hops);
// `clause` is "RETURN" or "WITH".
std::string no_variables_in_scope(std::string_view clause);
std::string_view constraints_not_supported();
std::string_view foreach_not_supported();

// --- Error reports -------------------------------------------------------------

// The line after the last report shown, counting the reports left out.
std::string more_errors(std::size_t count);

// --- Internal failures leaving the front end ----------------------------------

// `codes` is the display of the failure list ("[LexingFailure]").
std::string parser_is_unsound(std::string_view codes);
std::string failed_to_create_error_report(std::string_view reason);
// Why a rendered report was refused: it is not UTF-8 from byte `index` on.
std::string invalid_utf8_at(std::size_t index);

}  // namespace nuxo::ql::msg
