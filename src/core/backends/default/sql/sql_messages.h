/*
 * Gathers the error wording of the SQL emitters in one namespace. Fixed texts are inline constexpr
 * views over string literals, so they allocate nothing, stay valid for the whole run and can be
 * included from many source files. Texts with a run-time detail are functions that return an owned
 * string. A caller picks the text and wraps it in a QueryError itself; sql_literals.cpp, for
 * example, uses invalid_query for refusals and internal_error for broken invariants, so the kind
 * of error cannot be read from a constant here.
 */
#pragma once
// Message texts of the expression and read SQL emitters. Internal errors name
// the routine whose invariant broke; user refusals are InvalidQuery texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuxo::core::msg {

// Used as a prefix: prim_literal_sql adds ": " and the encoder's own error. A view must be turned
// into a std::string before such a concatenation.
inline constexpr std::string_view kCanonicalPropertyValue = "canonical PropertyValue should encode";
// Raised as an internal error by json_extract_literal_sql, whose callers must keep lists away from
// it.
inline constexpr std::string_view kListInJsonExtract = "List constants are not supported in json_extract context";
// A refusal of the query, raised by prim_literal_sql before it encodes the list. The IN form does
// not raise it, since it writes elements singly and has a literal for NaN and the infinities.
inline constexpr std::string_view kNonFiniteFloatList = "float list constants must hold finite values";
inline constexpr std::string_view kPatternPropScalar = "pattern predicate property values must be scalar literals";
// The three list comprehension texts differ in the routine they name. The inner and outer ones say
// that the expression should have gone to the staged pipeline; the local one says it is
// unsupported there.
inline constexpr std::string_view kListComprehensionInner =
    "scalar_expr_sql_inner: list comprehensions should be routed to the staged pipeline";
inline constexpr std::string_view kListComprehensionOuter =
    "outer_scalar_expr_sql: list comprehensions should be routed to the staged pipeline";
inline constexpr std::string_view kListComprehensionLocal =
    "expr_sql_local_scalar: list comprehensions are not supported in local Expr";
inline constexpr std::string_view kPatternCountLocal = "expr_sql_local_scalar: pattern counts require a graph row source";
inline constexpr std::string_view kPatternCountOuter = "outer_scalar_expr_sql: pattern counts require a graph row source";
// The two literals are joined by the compiler, so the space that ends the first one is needed
// between "map" and "computed".
inline constexpr std::string_view kStagedNestedReference =
    "not supported in the reading clauses before a write: a node or relationship inside a list or map "
    "computed before the projection";
inline constexpr std::string_view kRuntimeRefsStaged = "runtime refs are only supported in the staged hybrid pipeline";
inline constexpr std::string_view kEmptyPathNodes = "empty path nodes";
inline constexpr std::string_view kPathEdgesUnderflow = "PathBinding edges underflow";
inline constexpr std::string_view kReturnOnlyFailed = "RETURN-only SQL emission failed";
inline constexpr std::string_view kReturnGraphValue = "RETURN graph value requires MATCH or OPTIONAL MATCH";
inline constexpr std::string_view kReturnGraphAggregate =
    "RETURN aggregate cannot reference a graph variable without MATCH";
// The percentile texts come in pairs. This one and kPercentileMissing state the rule to be kept;
// the two names ending in Emit word the same conditions for the emission stage, where the first
// says lowering should already have rejected the query.
inline constexpr std::string_view kPercentileDistinct = "DISTINCT is not supported for percentile aggregates";
inline constexpr std::string_view kPercentileMissing = "percentile aggregate requires a percentile argument";
inline constexpr std::string_view kPercentileDistinctEmit =
    "DISTINCT percentile aggregates should be rejected during lowering";
inline constexpr std::string_view kPercentileMissingEmit = "percentile aggregate missing percentile argument";
// SQLite reads SQL text only up to the first NUL, so a name holding one would cut short a
// statement it was written into.
inline constexpr std::string_view kNulInName = "names in a query must not contain the NUL character";

std::string unsupported_ordered_cmp(std::string_view op);
// Takes the known values as ready-made text, because the message layer knows nothing of path
// bindings.
std::string unknown_path_var(std::int64_t var, std::string_view known, std::size_t count);
std::string local_var_unsupported(std::int64_t number);
std::string local_graph_unsupported(std::string_view access);
std::string local_binop_unsupported(std::string_view op);
std::string return_only_scalar_unsupported(std::string_view expr);
std::string return_only_json_unsupported(std::string_view expr);
std::string return_only_item_unsupported(std::string_view item);
std::string return_only_agg_arg_unsupported(std::string_view arg);
std::string return_only_group_by_unsupported(std::string_view item);
std::string cannot_reference_variable(std::string_view what);
// The limit is a parameter, so the text follows whatever bound the caller enforces; it is reported
// in bytes.
std::string generated_sql_too_long(std::size_t limit);
// Graph access on a variable the read scope does not hold: `access` names the
// access as its message does ("id(node): unknown node variable").
std::string unknown_graph_variable(std::string_view access, std::string_view var);
std::string unknown_edge_variable_for_key(std::string_view endpoint, std::string_view key, std::string_view var);
// The global filter emitters: an access (written "NodeId(3)") whose id the
// segment's SELECT does not join.
std::string global_access_not_joined(std::string_view access, std::string_view id_set);
// The node flag must match the kind of var, as it decides whether the text blames node_ids or
// edge_ids.
std::string global_prop_not_joined(std::string_view routine, bool node, std::int64_t var, std::string_view key);
std::string global_prop_join_missing(std::string_view routine, std::string_view join_key);
std::string global_pred_label_not_joined(std::int64_t var);
// Reports a broken order of stages: validation is expected before emission.
// kPatternPredicateUnvalidated says the same of pattern predicates, and kExistsSubqueryUnrouted of
// subqueries that should have been routed elsewhere.
inline constexpr std::string_view kPatternCountUnvalidated =
    "pattern comprehension lowering should be validated before SQL emission";
inline constexpr std::string_view kPatternEmpty = "pattern predicate must not be empty";
inline constexpr std::string_view kPathRowColumnMissing = "path_row_select_sql: column not filled by the expansion";
inline constexpr std::string_view kPatternNoLeftNode = "pattern predicate relationship is missing a left node";
inline constexpr std::string_view kPatternVarLenAlias =
    "pattern predicate variable-length relationship aliases are not supported yet";
inline constexpr std::string_view kExistsWhereNested =
    "nested existential predicates in pattern-form EXISTS WHERE are not supported yet";
inline constexpr std::string_view kExistsWhereMissingRhs = "existential subquery WHERE predicate missing RHS";
// The node flag is accepted but does not alter the text.
std::string exists_where_unknown_alias(bool node, std::string_view var);
std::string global_access_label_not_joined(std::int64_t var, std::string_view label);
std::string global_label_op_unsupported(std::string_view op);
inline constexpr std::string_view kPatternPredicateUnvalidated =
    "pattern predicate lowering should be validated before read SQL emission";
inline constexpr std::string_view kExistsSubqueryUnrouted =
    "full EXISTS subqueries must be routed to staged semi-apply before read SQL emission";
inline constexpr std::string_view kLabelEqNeRhs = "Label Eq/Ne requires RHS";
// Names only a boolean right-hand side, while kLocalLabelBoolRhs, its counterpart for local
// filters, also admits a null constant.
inline constexpr std::string_view kLabelBoolRhs = "global_pred_sql: Label comparison only supports Bool RHS right now";
inline constexpr std::string_view kBinaryOpRhs = "binary op requires rhs";
// The local counterpart, kLocalInRhsList, is worded "IN needs RHS list", so the two can be told
// apart in an error report.
inline constexpr std::string_view kInRhsList = "IN requires rhs list";
inline constexpr std::string_view kGlobalInNonConst =
    "Global IN: non-const RHS (prop/rowfield/bind/expr) not supported";
// Raised by in_list_literal_sql for a constant that is not a typed list, which covers scalars and
// mixed lists such as [1, 'a']. Typed boolean lists are accepted there as well as strings and
// numbers.
inline constexpr std::string_view kInListHomogeneous = "IN list must be homogeneous string/number for local filters";
inline constexpr std::string_view kStringPredicateRhs = "string predicate requires rhs";
std::string global_scalar_var_unsupported(std::int64_t var);

// Read-segment emitters.
inline constexpr std::string_view kEdgeTypeLookupFailed = "edge_type id lookup failed";
inline constexpr std::string_view kLabelGroupLookupFailed = "label group ids lookup failed";
inline constexpr std::string_view kLabelIdsLookupFailed = "label ids lookup failed";
// The escapes are real newlines, so the message prints over three lines and shows the marker as it
// is searched for, with SELECT alone on its line.
inline constexpr std::string_view kMissingMainSelect = "emit_read: missing main SELECT marker (\nSELECT\n)";
// This text and the next two refuse NOT, OR and terms that are not comparisons, each with its own
// wording.
inline constexpr std::string_view kHopPredicateNot = "varlen hop_predicate with NOT is not supported yet";
inline constexpr std::string_view kHopPredicateOr = "varlen hop_predicate with OR is not supported yet in read emitter";
inline constexpr std::string_view kHopPredicateTerm =
    "varlen hop_predicate term other than a comparison is not supported yet in read emitter";
// The bound is written into the text, unlike the one in generated_sql_too_long, so changing the
// limit means changing this string too. A bound of exactly 64 is not refused by this wording.
inline constexpr std::string_view kVarlenBoundAbove64 = "variable-length relationship bound above 64 is not supported";
inline constexpr std::string_view kLocalBinaryRhs = "binary PropOp requires rhs";
inline constexpr std::string_view kLocalInRhsList = "IN needs RHS list";
inline constexpr std::string_view kLocalLabelRhs = "Label RHS not supported in local property join comparisons (yet)";
inline constexpr std::string_view kLocalRowRhsOps =
    "BindCol/RowField RHS only supported for '=' and '<>' in local property joins";
inline constexpr std::string_view kLocalUnsupportedRhs = "Unsupported RHS for binary comparison";
// Ordered comparisons of booleans are refused by this text; only equality and inequality are named
// as supported.
inline constexpr std::string_view kLocalBoolOps = "Boolean comparison only supports '=' and '<>' here";
inline constexpr std::string_view kLocalInNonConst =
    "IN with non-constant RHS (Prop/Label/RowField/BindCol/Expr) not supported in local filters";
inline constexpr std::string_view kLocalLabelContext = "Label local filter only supported in node contexts";
inline constexpr std::string_view kLocalLabelBoolRhs = "Label predicate currently only supports Bool/Null const RHS";
inline constexpr std::string_view kLocalEdgeTypeContext = "EdgeType local filter only supported in edge contexts";
inline constexpr std::string_view kLocalTypeInList = "type(r) IN requires a string-list RHS";
inline constexpr std::string_view kLocalTypeInNonConst = "type(r) IN with non-constant RHS not supported in local filters";
inline constexpr std::string_view kLocalScalarRhs = "scalar RHS expected for local comparison";
inline constexpr std::string_view kLocalPropRhs = "RHS property access not supported in local filters yet";
inline constexpr std::string_view kLocalLabelScalarRhs = "RHS label test not supported in local filters (not a scalar RHS)";
// For id(...) a constant right-hand side of IN is not what this text refuses; string predicates
// have their own refusal in the next constant.
inline constexpr std::string_view kIdLocalInNonConst = "id(...) IN with non-constant RHS is not supported in local filters";
inline constexpr std::string_view kIdLocalStringPredicate = "String predicates are not valid for id(...) local filters";
std::string local_label_op_unsupported(std::string_view op);
std::string prop_op_not_comparison(std::string_view op);
// The expected column comes first and the one found second; both are views, so the compiler does
// not catch a swap.
std::string id_local_filter_column(std::string_view expected, std::string_view got);
std::string local_filter_lhs_unsupported(std::string_view operand);
// "collect_gf_prop_refs[(graph)]: {node|edge}-kind var {} not in {node|edge}_ids for key {}".
std::string gf_ref_not_in_segment(bool graph, bool node, std::int64_t var, std::string_view key);
std::string gf_label_not_in_segment(std::int64_t var, std::string_view label);

}  // namespace nuxo::core::msg
